// Status reply parsing and readouts, axis conversions and the move-completion watch, driven
// through the receive area of a motion object that has no port.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "frames/frame.h"
#include "motion/motion.h"
#include "motion_io_fixture.h"
#include "support/wait_until.h"

namespace {

using pvx::Motion;
using pvx::StatusReply;

// A status reply with recognisable counts: scale n = 1000 * n, commanded n = -100 * n.
StatusReply SampleReply() {
    // Byte 0 set to 2 marks a status reply. The scale counts stand at bytes 1, 5, 9 and 13 and the
    // commanded ones at 17, 21, 25 and 29, high byte first, unlike the targets in the start frame.
    pvx::Frame f;
    f.u8(0, 2);
    for (int n = 1; n <= 4; ++n) {
        f.s32be(1 + 4 * (n - 1), 1000 * n);
        f.s32be(17 + 4 * (n - 1), -100 * n);
    }
    f.u8(33, 0x21).be16(34, 0xA1B2).be16(36, 0x0C0D).u8(40, 0x44).u8(58, 0xAA).u8(59, 0x5A);
    StatusReply r;
    r.bytes = f.bytes();
    return r;
}

class MotionStatus : public pvxtest::MotionObjectTest {
  protected:
    void SetUp() override {
        MotionObjectTest::SetUp();
        m = motion.get();
    }
    // Writing straight into the receive area takes the place of a controller's answer.
    void Put(const StatusReply& r) {
        for (size_t i = 0; i < r.bytes.size(); ++i) m->Link().Channel().SetRxByte(i, r.bytes[i]);
    }
    // Stores positions the way the readouts do: a reply with these scale and commanded counts
    // (index 1..4, completion byte kept) read by GetPositionEncPrfMulti.
    void StoreFromReply(std::array<int32_t, 5> scale, std::array<int32_t, 5> commanded) {
        StatusReply r;
        // Starting from the bytes already received keeps the completion byte that Arm put there;
        // an empty reply would wipe it before the watch reads it.
        m->Link().Channel().CopyRx(r.bytes.data(), r.bytes.size());
        pvx::Frame f(r.bytes);
        f.u8(0, 2);
        for (int n = 1; n <= 4; ++n)
            f.s32be(1 + 4 * (n - 1), scale[n]).s32be(17 + 4 * (n - 1), commanded[n]);
        r.bytes = f.bytes();
        Put(r);
        double e[5] = {}, p[5] = {};
        ASSERT_EQ(m->Readout().GetPositionEncPrfMulti(e, p), 0);
    }
    pvx::StoredPositions Stored() const { return m->Readout().Positions(); }
    Motion* m = nullptr;
};

// A set pattern bit picks the scale count and a clear one the commanded count: 5 is 4 + 1, so X
// and Z use the scale. Device type 1 fixes X to the scale and Y and Z to the commanded count
// whatever the pattern, while the fourth axis still follows it.
TEST(MotionStatusSelection, PatternAndDeviceTypeChooseTheCount) {
    const StatusReply r = SampleReply();
    struct Case {
        int32_t pattern, deviceType;
        int32_t expected[5];
    } cases[] = {
        {15, 0, {0, 1000, 2000, 3000, 4000}},
        {0, 0, {0, -100, -200, -300, -400}},
        {5, 0, {0, 1000, -200, 3000, -400}},
        {15, 1, {0, 1000, -200, -300, 4000}},  // X scale, Y and Z commanded
        {0, 1, {0, 1000, -200, -300, -400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " type " << c.deviceType);
        for (int n = 1; n <= 4; ++n) {
            EXPECT_EQ(pvx::AxisReadout::SelectPositionCount(r, n, c.pattern, c.deviceType),
                      c.expected[n]);
        }
    }
}

// A type is a single axis bit and an index runs from 1 to 4. Other input gives 0, which is no
// axis; that includes 3, which has two bits set.
TEST_F(MotionStatus, AxisConversions) {
    const int32_t types[] = {1, 2, 4, 8, 0, 3, 16, -1};
    const int16_t indices[] = {1, 2, 3, 4, 0, 0, 0, 0};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(pvx::AxisReadout::AxisConvertIndex(types[i]), indices[i]);
    const int32_t idx[] = {1, 2, 3, 4, 0, 5, -1};
    const int32_t bits[] = {1, 2, 4, 8, 0, 0, 0};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(pvx::AxisReadout::IndexConvertAxis(idx[i]), bits[i]);
}

TEST_F(MotionStatus, PositionReadoutsFollowTheSelection) {
    Put(SampleReply());
    m->Settings().SetResolution(2, 0.001);
    double x, y, z, t;
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.deviceType = 0; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.scaleAxes = 13; });  // Y without scale
    ASSERT_EQ(m->Readout().GetPositionXyz(&x, &y, &z, &t), 0);
    EXPECT_NEAR(x, 0.4, 1e-12);
    EXPECT_NEAR(y, -0.2, 1e-12);
    EXPECT_NEAR(z, 1.2, 1e-12);
    double a = 0;
    ASSERT_EQ(m->Readout().GetPositionEx(8, &a), 0);
    EXPECT_NEAR(a, 1.6, 1e-12);
    ASSERT_EQ(m->Readout().GetPositionEx(3, &a), 0);  // invalid: element 0
    EXPECT_EQ(a, 0.0);

    // Byte 13 starts the fourth scale count. Read under device type 0, it stores 9 mm; the later
    // read under type 1 gets a reply that says 1.6 mm, so a stored 9 proves that the fourth axis
    // was skipped.
    StatusReply nine = SampleReply();  // the fourth axis at 9 mm
    nine.bytes = pvx::Frame(nine.bytes).s32be(13, 22500).bytes();
    Put(nine);
    const double fourth = 22500 * 0.0004;
    ASSERT_EQ(m->Readout().GetPositionXyz(&x, &y, &z, &t), 0);
    Put(SampleReply());
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.deviceType = 1; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.scaleAxes = 15; });
    ASSERT_EQ(m->Readout().GetPositionXyz(&x, &y, &z, &t), 0);
    EXPECT_NEAR(y, -0.2, 1e-12);
    EXPECT_NEAR(z, -0.12, 1e-12);
    EXPECT_EQ(Stored().lastRead[4], fourth);  // the fourth axis is not read
    EXPECT_EQ(Stored().now[4], fourth);
    int32_t enc[3] = {};
    ASSERT_EQ(m->Readout().GetEncoderXyz(enc), 0);
    EXPECT_EQ(enc[0], 1000);
    EXPECT_EQ(enc[1], -200);
    EXPECT_EQ(enc[2], -300);

    double e[5] = {}, p[5] = {};
    ASSERT_EQ(m->Readout().GetPositionEncPrfMulti(e, p), 0);
    EXPECT_NEAR(e[2], 2.0, 1e-12);
    EXPECT_NEAR(p[2], -0.2, 1e-12);
    EXPECT_NEAR(Stored().commanded[4], -0.16, 1e-12);
    EXPECT_NEAR(Stored().now[2], 2.0, 1e-12);  // no device-type rule here

    // In 32 bits 0x10 - 0xFFFFFFF0 is 0x20, or 32; the same subtraction in a wider signed type
    // would go far below zero.
    m->MoveWatch().StampMoveStart(0xFFFFFFF0u);
    m->MoveWatch().StampMoveEnd(0x10u);
    ASSERT_EQ(m->Readout().GetPositionXyz(&x, &y, &z, &t), 0);
    EXPECT_EQ(t, 32.0);  // unsigned difference across the wrap
}

TEST_F(MotionStatus, WithoutReplyReadoutsKeepStoredValues) {
    // Products with 0.5 are exact in binary, so plain equality works: 3 counts are 1.5 mm and 9
    // counts 4.5 mm.
    for (int n = 1; n <= 4; ++n) m->Settings().SetResolution(n, 0.5);
    StoreFromReply({0, 3, 0, 0, 9}, {0, 0, 5, 0, 0});  // now 1.5 and 4.5, commanded Y 2.5
    // With byte 0 cleared the position readouts still return 0 and hand out the stored values,
    // GetEncoderXyz leaves the caller's array as it was, and GetDIO returns 1.
    m->Link().Channel().SetRxByte(0, 0);               // no reply from here on
    double x = 0, y = 0, z = 0, t = 0;
    ASSERT_EQ(m->Readout().GetPositionXyz(&x, &y, &z, &t), 0);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(Stored().lastRead[4], 4.5);
    double e[5] = {}, p[5] = {};
    ASSERT_EQ(m->Readout().GetPositionEncPrfMulti(e, p), 0);
    EXPECT_EQ(e[1], 1.5);
    EXPECT_EQ(p[2], 2.5);
    int32_t enc[3] = {7, 8, 9};
    ASSERT_EQ(m->Readout().GetEncoderXyz(enc), 0);
    EXPECT_EQ(enc[0], 7);
    int32_t v = 77;
    ASSERT_EQ(m->Readout().GetDIO(3, &v), 1);  // no reply, no light board: refused
    EXPECT_EQ(v, 77);
}

TEST_F(MotionStatus, DigitalInputsAndAxisStatus) {
    Put(SampleReply());
    struct Case {
        int32_t kind, expected;
    } cases[] = {{2, 0x21}, {7, 0x44}, {3, 0xA1B2}, {258, 0x0C0D}, {5, -1}, {0, -1}};
    for (const Case& c : cases) {
        // The value starts at -1 for each row, so a refused kind, which must not write, can be
        // told from one that stored something.
        int32_t v = -1;
        ASSERT_EQ(m->Readout().GetDIO(c.kind, &v), c.expected == -1 ? 1 : 0) << "kind " << c.kind;
        EXPECT_EQ(v, c.expected) << "kind " << c.kind;
    }
    int32_t s[2] = {};
    ASSERT_EQ(m->Readout().GetAxisStatus(s), 0);
    EXPECT_EQ(s[0], 0xAA);
    EXPECT_EQ(s[1], 0x5A);
}

TEST_F(MotionStatus, WithoutReplyInputsComeFromTheSelectedLightBoard) {
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.boardCount = 1; });
    // Byte 0 = 5 marks an input report. An ordinary board has its inputs in bytes 3 and 4, high
    // byte first; a board flagged in boardKind8 has them in byte 2, the 0x7F further down.
    const uint8_t ordinary[5] = {5, 0, 0, 0x12, 0x34};
    m->Boards().StoreReply(ordinary, sizeof ordinary);
    int32_t v = -1;
    ASSERT_EQ(m->Readout().GetDIO(2, &v), 0);  // the kind is not used
    EXPECT_EQ(v, 0x1234);
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.boardKind8[0] = 1; });
    // The boards are handed the configuration here, so this call has to follow the edit.
    m->Boards().UseBoardTable(*m->Config());
    const uint8_t kind8[5] = {5, 0, 0x7F, 0, 0};
    m->Boards().StoreReply(kind8, sizeof kind8);
    ASSERT_EQ(m->Readout().GetDIO(3, &v), 0);
    EXPECT_EQ(v, 0x7F);
    const uint8_t other[5] = {4, 1, 2, 3, 4};
    m->Boards().StoreReply(other, sizeof other);
    ASSERT_EQ(m->Readout().GetDIO(3, &v), 1);  // no input report: refused
    EXPECT_EQ(v, 0x7F);
    m->Boards().StoreReply(kind8, sizeof kind8);
    // The kind does not choose a byte of the board's report, but it must still be a known one.
    EXPECT_EQ(m->Readout().GetDIO(99, &v), 1);  // unknown selector
}

TEST_F(MotionStatus, NullOutPointersFail) {
    double d = 0;
    int32_t i = 0;
    EXPECT_EQ(m->Readout().GetPositionXyz(&d, nullptr, &d, &d), 1);
    // The refusal has to come before any write: the second argument points to one double, while
    // this readout fills arrays indexed up to 4.
    EXPECT_EQ(m->Readout().GetPositionEncPrfMulti(nullptr, &d), 1);
    EXPECT_EQ(m->Readout().GetEncoderXyz(nullptr), 1);
    EXPECT_EQ(m->Readout().GetPositionEx(1, nullptr), 1);
    EXPECT_EQ(m->Readout().GetPositionProbe(&d, &d, &d, nullptr), 1);
    EXPECT_EQ(m->Readout().GetDIO(3, nullptr), 1);
    EXPECT_EQ(m->Readout().GetAxisStatus(nullptr), 1);
    EXPECT_EQ(m->Readout().GetFirmwareVersion(nullptr), 1);
    EXPECT_EQ(m->MoveWatch().GetPntsDistance(&d, nullptr), 1);
    EXPECT_EQ(m->MoveWatch().GetPntsDistance(nullptr, &i), 1);
}

// Without a reply each readout names itself in its failure line.
using ReadoutLog = pvxtest::MotionObjectTest;
// The three readouts return 0 even without a reply, so the log is where the failure shows, with
// one line per call.
TEST_F(ReadoutLog, FailureLinesNameTheirReadout) {
    double d[5] = {};
    int32_t counts[3] = {};
    ASSERT_EQ(motion->Readout().GetPositionXyz(&d[1], &d[2], &d[3], &d[4]), 0);
    ASSERT_EQ(motion->Readout().GetPositionEncPrfMulti(d, d), 0);
    ASSERT_EQ(motion->Readout().GetEncoderXyz(counts), 0);
    const std::string log = MotionLog();
    for (const std::string line :
         {"[GetPositionXyz] failed\r\n", "[GetPositionEncPrfMulti] failed\r\n",
          "[GetEncoderXyz] failed\r\n"}) {
        const size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << line << log;
        // If the line was missing, first is npos and first + 1 wraps to 0, so this second search
        // is still valid.
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << line << log;  // once
    }
}

// The completion watch on the calling thread, as a waited move runs it.
class MotionWatch : public MotionStatus {
  protected:
    void SetUp() override {
        MotionStatus::SetUp();
        saved_ = m->Workers().Completion().State();
        m->EditConfig([&](pvx::MotionConfig& edited) { edited.servoAxes = 0; });  // no settling
    }
    void TearDown() override {
        // This uses m, so it comes before the base class tears down.
        m->Workers().Completion().SetState(saved_);
        MotionStatus::TearDown();
    }
    // Puts the reply in place first, then opens the move and its watch, and sets the worker
    // running last. MarkWatchStarted is not called, so the move still counts as being armed.
    void Arm(uint8_t mask, uint8_t completion) {
        StatusReply r = SampleReply();
        r.SetCompletionByte(completion);
        Put(r);
        pvx::CompletionWatch& w = m->MoveWatch();
        w.BeginMove();
        w.SetMoveAxes(mask);
        w.MarkStart(m->Flags().AbortMark(), m->Link().Channel().ReplyCount());
        w.OpenWatch();
        m->Workers().Completion().SetState(pvx::kWorkerRunning);
    }
    // A watch that ends leaves the same state behind whether the move was reached, failed or was
    // aborted: machine free, phase 2, worker paused.
    void ExpectFinished() {
        EXPECT_EQ(m->MoveWatch().State(), 0);
        EXPECT_EQ(m->MoveWatch().Phase(), 2);
        EXPECT_EQ(m->Workers().Completion().State(), pvx::kWorkerPaused);
    }
    int32_t saved_ = 0;
};

// 0x13 lacks axis bit 0x04 of mask 0x07 but has the finished bit 0x10, which is enough by itself.
// An empty mask is done at once.
TEST_F(MotionWatch, CompletionByMaskOrFinishedBitIsReadOnce) {
    struct Case {
        uint8_t mask, completion;
    } cases[] = {{0x03, 0x03}, {0x07, 0x13}, {0x00, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.completion));
        Arm(c.mask, c.completion);
        for (int n = 1; n <= 4; ++n) m->Settings().SetResolution(n, 0.5);
        // 6 and 8 counts at 0.5 mm are 3 and 4 mm, so the distance from 0 is sqrt(9 + 16) = 5. The
        // resolutions must be set before this, as the readout converts while storing.
        StoreFromReply({}, {0, 6, 8, 0, 0});  // commanded X 3, Y 4 mm; current 0
        EXPECT_TRUE(m->MoveWatch().UpdateMotionState());
        ExpectFinished();
        StatusReply rx;
        m->Readout().ReadStatus(&rx);
        EXPECT_EQ(rx.CompletionByte(), 0);  // consumed
        double d = 0;
        int32_t t = 0;
        ASSERT_EQ(m->MoveWatch().GetPntsDistance(&d, &t), 0);
        EXPECT_NEAR(d, 5.0, 1e-12);
        EXPECT_GE(t, 0);
        // The first call used the result up, so the second hands out -100 and -1 although it still
        // returns 0.
        ASSERT_EQ(m->MoveWatch().GetPntsDistance(&d, &t), 0);
        EXPECT_EQ(d, -100.0);
        EXPECT_EQ(t, -1);
    }
}

// Bit 0x20 ends the watch just as completion does, but UpdateMotionState returns false and the
// time stays at -1, which tells the caller that no distance is available.
TEST_F(MotionWatch, FailureBitAndAbortEndTheWaitWithoutADistance) {
    Arm(0x07, 0x20);
    EXPECT_FALSE(m->MoveWatch().UpdateMotionState()) << "a failed move is not reported as reached";
    ExpectFinished();
    double d = 0;
    int32_t t = 0;
    m->MoveWatch().GetPntsDistance(&d, &t);
    EXPECT_EQ(t, -1);

    Arm(0x07, 0x01);  // one axis of three: not done
    // Arm records the abort mark, so the abort is raised after it. The watch also clears the
    // request, as checked below.
    m->AbortMotion();
    EXPECT_FALSE(m->MoveWatch().UpdateMotionState());
    ExpectFinished();
    EXPECT_FALSE(m->Flags().AbortRequested());
    m->MoveWatch().GetPntsDistance(&d, &t);
    EXPECT_EQ(t, -1);
}

// Five counts are 0.002 mm. In near X is 4 counts off, so three good samples are reached and the
// end tick is stamped. In far it is 6 counts off: the watch still ends, but the tick stays at the
// 0 set beforehand.
TEST_F(MotionWatch, SettlingNeedsTheConfiguredGoodSamples) {
    Arm(0x07, 0x17);
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.servoAxes = 7; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.deviceType = 0; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.settlePassesMax[1] = 20; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.settlePassesGood = 3; });
    // Targets within 5 counts of the reply's scale positions (0.4, 0.8, 1.2 mm).
    const double near[5] = {0, 0.4 + 4 * 0.0004, 0.8, 1.2,
                            99.0};  // HOME_MACHINE_AXIS_4 = 0: ignored
    m->MoveWatch().SetTargets(near);
    m->MoveWatch().StampMoveEnd(0);
    m->MoveWatch().UpdateMotionState();
    ExpectFinished();
    EXPECT_NE(m->MoveWatch().MoveEndTick(), 0u);  // settled after three good samples

    Arm(0x07, 0x17);
    const double far[5] = {0, 0.4 + 6 * 0.0004, 0.8, 1.2, 99.0};  // never within tolerance
    m->MoveWatch().SetTargets(far);
    m->MoveWatch().StampMoveEnd(0);
    m->MoveWatch().UpdateMotionState();
    ExpectFinished();
    EXPECT_EQ(m->MoveWatch().MoveEndTick(), 0u);
}

// A jog pauses the watch. A move whose watch it paused before the first test ends (event 56,
// machine free), on the caller's loop or on the woken watch thread; a move still being armed
// is left alone.
TEST_F(MotionWatch, AMoveWhoseWatchWasPausedBeforeItBeganEnds) {
    // With completion byte 0 the reply cannot end this move. The paused worker together with
    // MarkWatchStarted has to, or the waiting caller would never return.
    Arm(0x07, 0x00);
    m->MoveWatch().MarkWatchStarted();
    m->Workers().Completion().SetState(pvx::kWorkerPaused);
    m->MoveWatch().UpdateMotionState();
    EXPECT_EQ(m->MoveWatch().State(), 0);
    EXPECT_EQ(m->MoveWatch().Phase(), 2);

    m->CreateThread();
    Arm(0x07, 0x00);
    ASSERT_FALSE(m->MoveWatch().WatchStarted());  // still being armed
    m->Workers().Completion().SetState(pvx::kWorkerPaused);
    m->Workers().Completion().Signal();
    // A window in which the woken watch must leave the move alone; nothing ends it sooner.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m->MoveWatch().State(), pvx::E_KV8_MOTION_MOVETO);

    m->MoveWatch().MarkWatchStarted();
    m->Workers().Completion().Signal();
    // The result of WaitUntil is not used, so the state is tested again on the next line.
    pvx::test::WaitUntil([&] { return m->MoveWatch().State() == 0; }, std::chrono::seconds(1));
    EXPECT_EQ(m->MoveWatch().State(), 0);
    EXPECT_FALSE(m->MoveWatch().WatchStarted());
    m->CloseThread();
}

// The end of a move without a watch would go unnoticed, so each call returns 1 and the state is
// back at 0 afterwards.
TEST_F(MotionWatch, MoveWithoutAWatchIsRefusedAndLeavesTheMachineFree) {
    ASSERT_FALSE(m->Workers().Completion().Exists());  // no start-up: no motion-watch thread
    m->Workers().Completion().SetState(pvx::kWorkerPaused);
    EXPECT_EQ(m->Positions().SetPositionXyz(1.0, 0.0, 0.0, 2), 1);
    EXPECT_EQ(m->MoveWatch().State(), 0);
    m->Workers().Completion().SetState(pvx::kWorkerExit);  // shutting down
    EXPECT_EQ(m->Positions().SetPositionXyz(1.0, 0.0, 0.0, 1), 1);
    EXPECT_EQ(m->Positions().SetPositionXyza(1.0, 0.0, 0.0, 2.0, 1), 1);
    // The refused four-axis call must also take back its request for the fourth axis.
    EXPECT_FALSE(m->Positions().FourthAxisRequested());
    EXPECT_EQ(m->MoveWatch().State(), 0);
    EXPECT_EQ(m->MoveWatch().Phase(), 2);
}

}  // namespace
