// The touch-probe object (set-up, data, manual touch) and the probe watch fed through the
// controller's receive area.
#include "probe/touch_probe.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "motion/motion.h"
#include "support/wait_until.h"
#include "unit/motion/motion_io_fixture.h"

namespace {

using pvx::Motion;
using pvx::TouchProbe;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::chrono::seconds kWait{2};

TEST(ProbeDirection, DeadBandOfThreeCounts) {
    struct Case {
        double start, target, res;
        int32_t dir;
    } cases[] = {
        {10, 10, 0.0004, 0},     {5, -5, 0.0004, 2},     {-5, 5, 0.0004, 1},
        {0, 0.001, 0.0004, 0},   {0, -0.001, 0.0004, 0}, {0, 0.0013, 0.0004, 1},
        {0, -0.0013, 0.0004, 2}, {0, 0.0000001, 0.0, 1}, {3, 3, 0.0, 0},
        {0, 0.02, 0.01, 0},      {0, 0.031, 0.01, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TouchProbe::ProbeDirection(c.start, c.target, c.res), c.dir)
            << c.start << " -> " << c.target << " at " << c.res;
    }
}

// A touch-probe object beside the shared fixture's motion object; Attach() hands it over.
class ProbeObject : public pvxtest::MotionObjectTest {
  protected:
    void TearDown() override {
        tp_.UseMotion(nullptr);
        MotionObjectTest::TearDown();
    }
    void Attach() { tp_.UseMotion(motion.get()); }

    TouchProbe tp_;
};

TEST_F(ProbeObject, SetupStoresThePointOnlyWithMotionAndFiniteValues) {
    EXPECT_EQ(tp_.SetupMeasurePoint(1, 2, 3, 4, 5, 6, 7, 8, 9), -1);
    EXPECT_EQ(tp_.Point().start[0], 0.0);
    EXPECT_EQ(tp_.DoMeasure(true), -1);

    Attach();
    ASSERT_EQ(tp_.SetupMeasurePoint(10, 10, 5, 10, 10, -5, 20, 2, 0.5), 0);
    EXPECT_EQ(tp_.Point().start[0], 10);
    EXPECT_EQ(tp_.Point().start[2], 5);
    EXPECT_EQ(tp_.Point().start[3], 0);
    EXPECT_EQ(tp_.Point().target[2], -5);
    EXPECT_EQ(tp_.Point().approachSpeed, 20);
    EXPECT_EQ(tp_.Point().touchSpeed, 2);
    EXPECT_EQ(tp_.Point().retractDistance, 0.5);

    for (int bad = 0; bad < 9; ++bad) {
        double v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        v[bad] = bad % 2 ? kNaN : -kInf;
        EXPECT_EQ(tp_.SetupMeasurePoint(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]), 1)
            << "value " << bad;
    }
    EXPECT_EQ(tp_.Point().start[0], 10);  // the last good point stays
    EXPECT_EQ(tp_.Point().retractDistance, 0.5);
}

TEST_F(ProbeObject, MeasureWithUnusableResolutionMovesNothing) {
    Attach();
    ASSERT_EQ(tp_.SetupMeasurePoint(0, 0, 0, 0, 0, -1, 20, 2, 0.5), 0);
    const double bad[] = {0.0, -0.0004, kNaN, kInf};
    for (double res : bad) {
        motion->Settings().SetResolution(1, res);
        EXPECT_EQ(tp_.DoMeasure(false), 1) << res;
        EXPECT_EQ(motion->Jogs().ProbeDirection(3), 0);
        EXPECT_EQ(motion->Jogs().ProbeSpeed(), 0);
    }
    // A touch speed whose controller units do not fit 32 bits is refused as well.
    motion->Settings().SetResolution(1, 0.0004);
    ASSERT_EQ(tp_.SetupMeasurePoint(0, 0, 0, 0, 0, -1, 20, 1e12, 0.5), 0);
    EXPECT_EQ(tp_.DoMeasure(false), 1);
    EXPECT_EQ(motion->Jogs().ProbeSpeed(), 0);
}

TEST_F(ProbeObject, MeasureDataCopiesLatchedAndHitPositions) {
    double out[6] = {-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(tp_.GetMeasureData(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]), 0);
    for (double v : out) EXPECT_EQ(v, -1);  // no motion object: nothing written

    Attach();
    const double latch[4] = {1.5, -2.25, 3.125, 9.0};
    const double hit[3] = {1.6, -2.3, 3.2};
    motion->ProbeWatcher().StoreLatched(latch);
    motion->ProbeWatcher().StoreHit(hit);
    ASSERT_EQ(tp_.GetMeasureData(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]), 0);
    const double expect[6] = {1.5, -2.25, 3.125, 1.6, -2.3, 3.2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expect[i]) << i;

    double keep[6] = {7, 7, 7, 7, 7, 7};
    for (int null = 0; null < 6; ++null) {
        double* p[6] = {&keep[0], &keep[1], &keep[2], &keep[3], &keep[4], &keep[5]};
        p[null] = nullptr;
        EXPECT_EQ(tp_.GetMeasureData(p[0], p[1], p[2], p[3], p[4], p[5]), 1) << null;
    }
    for (double v : keep) EXPECT_EQ(v, 7);
}

TEST_F(ProbeObject, ManualTouchRefusesWhatCannotBecomeCounts) {
    EXPECT_EQ(tp_.SetManualTouchData(-1.0), 0);  // no motion object: accepted, no effect
    EXPECT_EQ(tp_.ManualTouchDistance(), 0.0);

    Attach();
    struct Case {
        double value, res;
        int32_t result;
        double stored;
    } cases[] = {
        {-1.0, 0.0004, 0, -1.0}, {kNaN, 0.0004, 1, -1.0}, {kInf, 0.0004, 1, -1.0},
        {2.5, 0.0, 1, -1.0},     {2.5, kNaN, 1, -1.0},    {1e9, 0.0004, 1, -1.0},
        {0.0, 0.0004, 0, 0.0},
    };
    for (const Case& c : cases) {
        motion->Settings().SetResolution(1, c.res);
        EXPECT_EQ(tp_.SetManualTouchData(c.value), c.result) << c.value << " at " << c.res;
        EXPECT_EQ(tp_.ManualTouchDistance(), c.stored) << c.value << " at " << c.res;
    }
}

// ---- the probe watch

class ProbeWatch : public ProbeObject {
  protected:
    void SetUp() override {
        ProbeObject::SetUp();
        Rx(0, 2);
        motion->Workers().ProbeWatch().SetState(pvx::kWorkerRunning);
        watch_ = std::thread([this] { motion->ProbeWatcher().Watch(); });
    }
    void TearDown() override {
        motion->Workers().ProbeWatch().SetState(pvx::kWorkerPaused);
        if (watch_.joinable()) watch_.join();
        ProbeObject::TearDown();
    }
    void Rx(size_t i, uint8_t v) { motion->Link().Channel().SetRxByte(i, v); }
    void RxBe32(size_t at, int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        for (int k = 0; k < 4; ++k) Rx(at + k, static_cast<uint8_t>(u >> (24 - 8 * k)));
    }
    double Latched(int i) { return motion->ProbeWatcher().Positions().latched[i]; }
    double Hit(int i) { return motion->ProbeWatcher().Positions().hit[i]; }
    // Sets the probe state and returns once the watch has read it, in a pass that began after
    // the call: the link forgets its replies, and the watch's next read of the status reply
    // (type 2 again) marks one seen. Twice, since a pass under way may have read the area
    // before the new state and still mark the first round.
    void WatchReads(uint8_t state) {
        Rx(57, state);
        for (int round = 0; round < 2; ++round) {
            motion->Link().ForgetReplies(true);
            Rx(0, 2);
            ASSERT_TRUE(
                pvx::test::WaitUntil([&] { return !motion->Link().AwaitingFirstStatus(); }, kWait))
                << "the watch did not read state " << int(state);
        }
    }
    // A window in which no event or latch may come, which nothing ends sooner: 300 ms outlasts
    // the watch's 200 ms settle before a hit.
    static void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Events 1001 recorded (every event recorded must be one).
    static int CountProbeHits() {
        int n = 0;
        for (const pvxtest::UnitEvent& c : Recorded()) {
            EXPECT_EQ(c.code, 1001);
            EXPECT_EQ(c.type, 2);
            EXPECT_EQ(c.subType, 6);
            n += c.code == 1001;
        }
        return n;
    }

    std::thread watch_;
};

TEST_F(ProbeWatch, OneEventPerTouchWithLatchedAndHitPositions) {
    WatchReads(0);
    const int32_t latched[4] = {25000, -12500, 2500, 10};
    for (int n = 1; n <= 4; ++n) RxBe32(41 + 4 * (n - 1), latched[n - 1]);
    const int32_t now[3] = {25100, -12400, 2600};
    for (int n = 1; n <= 3; ++n) {
        RxBe32(1 + 4 * (n - 1), now[n - 1]);
        RxBe32(17 + 4 * (n - 1), now[n - 1]);
    }
    Rx(57, 1);
    ASSERT_TRUE(pvx::test::WaitUntil([&] { return Latched(0) != 0.0; }, kWait));
    EXPECT_NEAR(Latched(0), 10.0, 1e-9);
    EXPECT_NEAR(Latched(1), -5.0, 1e-9);
    EXPECT_NEAR(Latched(2), 1.0, 1e-9);
    EXPECT_NEAR(Latched(3), 0.004, 1e-9);
    EXPECT_EQ(CountProbeHits(), 0);

    Rx(57, 3);
    ASSERT_TRUE(pvx::test::WaitUntil([] { return CountProbeHits() == 1; }, kWait));
    EXPECT_NEAR(Hit(0), 10.04, 1e-9);
    EXPECT_NEAR(Hit(1), -4.96, 1e-9);
    EXPECT_NEAR(Hit(2), 1.04, 1e-9);

    // State 3 still reported, and reported again after a latch without passing 0: no event.
    Settle(300);
    WatchReads(1);
    WatchReads(3);
    Settle(300);
    EXPECT_EQ(CountProbeHits(), 1);

    // Passing through 0 arms the next touch.
    WatchReads(0);
    Rx(57, 3);
    ASSERT_TRUE(pvx::test::WaitUntil([] { return CountProbeHits() == 2; }, kWait));
}

TEST_F(ProbeWatch, StateTwoClearsTheLatchAndAnAbortEndsOnlyTheTouchUnderWay) {
    RxBe32(41, 25000);
    Rx(57, 1);
    ASSERT_TRUE(pvx::test::WaitUntil([&] { return Latched(0) != 0.0; }, kWait));
    auto start = std::chrono::steady_clock::now();
    Rx(57, 2);
    ASSERT_TRUE(pvx::test::WaitUntil([&] { return Latched(0) == 0.0; }, kWait));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));

    // A reply of another type is not read as a probe report.
    Rx(0, 3);
    Rx(57, 1);
    Settle(30);
    EXPECT_EQ(Latched(0), 0.0);

    // An abort during a touch drops its hit; the watch goes on and reports the next touch.
    WatchReads(0);
    WatchReads(1);
    motion->AbortMotion();
    WatchReads(1);  // a pass after the abort took it
    WatchReads(3);
    Settle(300);
    EXPECT_EQ(CountProbeHits(), 0);
    WatchReads(0);
    Rx(57, 3);
    ASSERT_TRUE(pvx::test::WaitUntil([] { return CountProbeHits() == 1; }, kWait));
}

}  // namespace
