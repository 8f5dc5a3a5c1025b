// Jogging against the virtual controller: gear and braking in the profile, the stop held to
// 100 ms after the start, the limit watch before homing and the probing approach.
#include <limits>
#include <thread>
#include <vector>

#include "integration/machine_fixture.h"
#include "support/wait_until.h"

namespace {

using pvxsim::IsCommand;
using pvxsim::RecordedFrame;
using pvxtest::MachineTest;

using pvxtest::Le32;

class Jogging : public MachineTest {
  protected:
    // Places an axis and waits until a status reply carries it.
    void Place(int axis, int32_t counts) {
        controller().SetPosition(axis, counts);
        const uint64_t mark = frames().NextSeq();
        ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 1000, mark));
    }
    // Jogs and returns the profile frame sent for it.
    RecordedFrame JogProfile(int axisType, double speed) {
        const uint64_t mark = frames().NextSeq();
        EXPECT_EQ(lib.PVX_MOTION_JOG(axisType, speed), 0);
        auto p = frames().WaitFor(IsCommand(1, 1, 0), 1000, mark);
        EXPECT_TRUE(p.has_value());
        return p.value_or(RecordedFrame{});
    }
};

// Gears at 0.0004 mm per count: drive 50, 40, 20, 10, 5 mm/s = 2500 ... 250 units,
// start 5 mm/s = 250 units, so ramp = (drive - start) * 13 counts.
struct GearCase {
    const char* name;
    int axisType, axis;
    int32_t position;
    double speed;
    int32_t drive, start;
};
const GearCase kGearCases[] = {
    {"FarFromBothLimitsGearZero", 2, 2, 0, 0.9, 2500, 250},
    {"GearThree", 1, 1, 0, -0.3, 500, 250},
    // 25000 counts before +160 mm: k = 58500 / 25000 = 2
    {"XNearThePositiveLimit", 1, 1, 375000, 0.9, 1250, 250},
    {"YTowardMinus40", 2, 2, -75000, -0.9, 833, 250},        // k = 2 + 1
    {"XTowardMinus40", 1, 1, -75000, -0.9, 1250, 250},       // k = 2
    {"RaisedToTheStartSpeed", 1, 1, 399000, 0.9, 250, 250},  // 1000 counts before
};

class JogGear : public Jogging, public ::testing::WithParamInterface<GearCase> {};

TEST_P(JogGear, BrakesNearTheLimit) {
    const GearCase& c = GetParam();
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_NO_FATAL_FAILURE(Place(c.axis, c.position));
    const uint64_t mark = frames().NextSeq();
    RecordedFrame p = JogProfile(c.axisType, c.speed);
    EXPECT_EQ(p.At(2), c.axisType);
    EXPECT_EQ(Le32(p, 8), c.drive);
    EXPECT_EQ(Le32(p, 4), c.start);
    auto go = frames().WaitFor(IsCommand(1, c.speed > 0 ? 2 : 3), 1000, mark);
    ASSERT_TRUE(go.has_value());
    EXPECT_EQ(go->At(2), c.axisType);
    EXPECT_EQ(go->At(3), 0x53);
    auto lim = frames().Matching(IsCommand(1, 1, 4), mark);
    ASSERT_EQ(lim.size(), 1u);
    EXPECT_EQ(Le32(lim[0], 4), 0) << "not homed: limits off";
    EXPECT_EQ(Le32(lim[0], 8), 0);
    ASSERT_EQ(lib.PVX_MOTION_STOP_JOG(), 0);
    EXPECT_GE(CountLog("[Jog] Limit No Enable"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, JogGear, ::testing::ValuesIn(kGearCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Jogging, EarlyStopIsHeldToHundredMsAfterTheStart) {
    // The stop code follows the fourth axis alone.
    for (int n = 1; n <= 3; ++n)
        config().SetMotion("JOG_SPEED", "JOG_STOP_MODE_" + std::to_string(n), "1");
    ASSERT_EQ(StartMotion(false), 0);
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_JOG(1, 0.5), 0);
    // Well inside the library's 100 ms hold, which is what is tested.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(lib.PVX_MOTION_STOP_JOG(), 0);

    auto go = frames().WaitFor(IsCommand(1, 2), 1000, mark);
    auto stop = frames().WaitFor(IsCommand(1, 5), 1000, mark);
    ASSERT_TRUE(go && stop);
    const int64_t heldMs = stop->time_ms - go->time_ms;
    EXPECT_GE(heldMs, 95);
    EXPECT_LT(heldMs, 400);
    EXPECT_EQ(stop->At(2), 0x0F);
    EXPECT_EQ(stop->At(3), 0x4A);
    EXPECT_EQ(frames().Count(IsCommand(1, 5), mark), 1u);
    EXPECT_EQ(controller().Axis(1).mode, pvxsim::AxisSnapshot::Mode::Idle);

    bool logged = false;
    for (const auto& t : MotionLogTexts()) logged |= t.rfind("[StopJog] PushButtonTime = ", 0) == 0;
    EXPECT_TRUE(logged);

    // A stop long after the start is sent at once: the library's own clock finds no hold (no
    // second PushButtonTime line), and the stop frame follows the call without one.
    const uint64_t mark2 = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_JOG(1, 0.5), 0);
    auto go2 = frames().WaitFor(IsCommand(1, 2), 1000, mark2);
    ASSERT_TRUE(go2.has_value());
    // Past the 100 ms hold measured from the start frame, so the hold has surely ended.
    ASSERT_TRUE(pvx::test::WaitUntil([&] { return pvxsim::MonotonicMs() - go2->time_ms >= 150; },
                                     std::chrono::milliseconds(1000)));
    const int64_t before = pvxsim::MonotonicMs();
    ASSERT_EQ(lib.PVX_MOTION_STOP_JOG(), 0);
    auto stop2 = frames().WaitFor(IsCommand(1, 5), 1000, mark2);
    ASSERT_TRUE(stop2.has_value());
    // A held stop would come 100 ms after the call; the bound leaves a loaded host 90 ms.
    EXPECT_LT(stop2->time_ms - before, 90);
    int holds = 0;
    for (const auto& t : MotionLogTexts()) holds += t.rfind("[StopJog] PushButtonTime = ", 0) == 0;
    EXPECT_EQ(holds, 1) << "only the early stop was held";
}

TEST_F(Jogging, LimitWatchStopsTheAxisBeforeHoming) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_NO_FATAL_FAILURE(Place(1, 375000));
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_JOG(1, 0.9), 0);
    // Drive 1250 after braking: the watch stops 13 * 1250 counts before +160 mm.
    auto stop = frames().WaitFor(IsCommand(1, 20), 3000, mark);
    ASSERT_TRUE(stop.has_value()) << DumpFrames(false, mark);
    EXPECT_EQ(stop->At(2), 1);
    ASSERT_TRUE(controller().WaitIdle(1000));
    const auto a = controller().Axis(1);
    EXPECT_EQ(a.mode, pvxsim::AxisSnapshot::Mode::Idle);
    EXPECT_FALSE(a.limits_on);
    EXPECT_GE(a.scale_count, 400000 - 16250 - 500);
    EXPECT_LT(a.scale_count, 400000) << "stopped before the working limit";
    EXPECT_EQ(frames().Count(IsCommand(1, 20), mark), 1u);
    ASSERT_EQ(lib.PVX_MOTION_STOP_JOG(), 0);
}

TEST_F(Jogging, ProbeApproachClearsProbeStateAndArmsTheReturn) {
    ASSERT_EQ(StartMotion(false), 0);
    EXPECT_EQ(lib.PVX_MOTION_JOG_PROBE(0, 0.1), 1);
    EXPECT_EQ(lib.PVX_MOTION_JOG_PROBE(5, 0.1), 1);

    controller().SetProbeState(3);
    ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 1000, frames().NextSeq()));
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_JOG_PROBE(1, 0.1), 0);
    auto clear = frames().WaitFor(IsCommand(4, 11), 1000, mark);
    auto probe = frames().WaitFor(IsCommand(1, 12), 1000, mark);
    ASSERT_TRUE(clear && probe);
    EXPECT_LT(clear->seq, probe->seq);
    EXPECT_EQ(probe->At(2), 0) << "no probing direction set";
    // 10 mm at 0.0004 mm per count, 16-bit big-endian; return speed 40 * 50.
    EXPECT_EQ(probe->At(4) << 8 | probe->At(5), 25000);
    EXPECT_EQ(probe->At(6) << 8 | probe->At(7), 2000);
}

}  // namespace

namespace {

// The slowest jog: a fraction above 0 and up to 0.01 picks no gear and crawls with all six
// profile values 1, in the fraction's direction.
TEST_F(Jogging, CrawlBelowTheSlowestGearSendsProfileValuesOne) {
    ASSERT_EQ(StartMotion(false), 0);
    struct Case {
        int axisType;
        double speed;
    } cases[] = {{1, 0.005}, {2, -0.01}, {4, 1e-9}, {1, -std::numeric_limits<double>::min()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axisType << " speed " << c.speed);
        const uint64_t mark = frames().NextSeq();
        RecordedFrame p = JogProfile(c.axisType, c.speed);
        // Byte for byte: 1/1, axis bit, sub-function 0, six little-endian 1s, the rest 0.
        std::vector<uint8_t> expected(64, 0);
        expected[0] = 1;
        expected[1] = 1;
        expected[2] = static_cast<uint8_t>(c.axisType);
        for (int field = 0; field < 6; ++field) expected[4 + 4 * field] = 1;
        EXPECT_EQ(p.bytes, expected);
        auto go = frames().WaitFor(IsCommand(1, c.speed > 0 ? 2 : 3), 1000, mark);
        ASSERT_TRUE(go.has_value()) << DumpFrames(false, mark);
        EXPECT_EQ(go->At(2), c.axisType);
        EXPECT_EQ(go->At(3), 0x53);
        ASSERT_EQ(lib.PVX_MOTION_STOP_JOG(), 0);
        // The call queues the stop; it reaches the controller after the call returns.
        ASSERT_TRUE(frames().WaitFor(IsCommand(1, 5), 1000, mark).has_value());
    }
    // 0, NaN and fractions beyond the fastest gear stay refused, with nothing sent.
    const double refused[] = {0.0,       -0.0, std::numeric_limits<double>::quiet_NaN(),
                              1.0100001, -1.5, std::numeric_limits<double>::infinity()};
    for (double v : refused) {
        SCOPED_TRACE(testing::Message() << "speed " << v);
        const uint64_t mark = frames().NextSeq();
        EXPECT_EQ(lib.PVX_MOTION_JOG(1, v), 1);
        ASSERT_TRUE(WaitStatusPolls(3));
        EXPECT_EQ(frames().Count([](const RecordedFrame& f) { return !f.Is(4, 1); }, mark), 0u);
    }
}

}  // namespace
