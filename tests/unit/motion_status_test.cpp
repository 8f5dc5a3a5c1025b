// Status reply parsing and readouts, axis conversions and the move-completion watch, driven
// through the receive area of a motion object that has no port.
#include <gtest/gtest.h>

#include <memory>

#include "frames/frame.h"
#include "motion/motion.h"

namespace {

using pvx::Motion;
using pvx::StatusReply;

// A status reply with recognisable counts: scale n = 1000 * n, commanded n = -100 * n.
StatusReply SampleReply() {
    // Axis n has its scale count big-endian at byte 1 + 4(n - 1) and its commanded count at 17 +
    // 4(n - 1): for axis 3 that is 3000 at byte 9 and -300 at byte 25. The opposite signs show at
    // once which of the two a readout picked.
    pvx::Frame f;
    f.u8(0, 2);
    for (int n = 1; n <= 4; ++n) {
        f.s32be(1 + 4 * (n - 1), 1000 * n);
        f.s32be(17 + 4 * (n - 1), -100 * n);
    }
    // Bytes 33 to 40 hold the values GetDIO is tested for, 58 and 59 those of GetAxisStatus. The
    // completion byte 39 is not filled here; Arm sets it for each move.
    f.u8(33, 0x21).be16(34, 0xA1B2).be16(36, 0x0C0D).u8(40, 0x44).u8(58, 0xAA).u8(59, 0x5A);
    StatusReply r;
    r.bytes = f.bytes();
    return r;
}

class MotionStatus : public ::testing::Test {
  protected:
    void SetUp() override { m = std::make_unique<Motion>(); }
    // Fills the receive area byte by byte, so that the readouts parse the reply as if it had come
    // over the port.
    void Put(const StatusReply& r) {
        for (size_t i = 0; i < r.bytes.size(); ++i) m->m_KV8_Serial.SetRxByte(i, r.bytes[i]);
    }
    std::unique_ptr<Motion> m;
};

TEST(MotionStatusSelection, PatternAndDeviceTypeChooseTheCount) {
    const StatusReply r = SampleReply();
    // expected is indexed by axis number, so element 0 is only a filler.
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
    // With device type 0, bit n - 1 of the pattern picks the scale for axis n: 5 is binary 0101,
    // so axes 1 and 3 read the scale and 2 and 4 the commanded count. With type 1 the first three
    // axes are fixed and only the fourth still follows the pattern.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " type " << c.deviceType);
        for (int n = 1; n <= 4; ++n) {
            EXPECT_EQ(Motion::SelectPositionCount(r, n, c.pattern, c.deviceType), c.expected[n]);
        }
    }
}

TEST_F(MotionStatus, AxisConversions) {
    // Only a single bit from 1 to 8 names an axis. A combination such as 3, or a value out of
    // range, gives index 0, the unused element of the position arrays.
    const int32_t types[] = {1, 2, 4, 8, 0, 3, 16, -1};
    const int16_t indices[] = {1, 2, 3, 4, 0, 0, 0, 0};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(m->AxisConvertIndex(types[i]), indices[i]);
    const int32_t idx[] = {1, 2, 3, 4, 0, 5, -1};
    const int32_t bits[] = {1, 2, 4, 8, 0, 0, 0};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(m->IndexConvertAxis(idx[i]), bits[i]);
}

TEST_F(MotionStatus, PositionReadoutsFollowTheSelection) {
    Put(SampleReply());
    // Axis 2 gets a resolution of its own, so its results show that each axis is scaled by its own
    // factor: -200 * 0.001 = -0.2, while axis 1 gives 1000 * 0.0004 = 0.4.
    m->Settings().SetResolution(2, 0.001);
    double x, y, z, t;
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.DEVICE_TYPE = 0; });
    m->EditConfig(
        [&](pvx::MotionConfig& edited) { edited.ISHAVE_AXISPATTERN = 13; });  // Y without scale
    ASSERT_EQ(m->GetPositionXyz(0, &x, &y, &z, &t), 0);
    EXPECT_NEAR(x, 0.4, 1e-12);
    EXPECT_NEAR(y, -0.2, 1e-12);
    EXPECT_NEAR(z, 1.2, 1e-12);
    double a = 0;
    ASSERT_EQ(m->GetPositionEx(8, &a), 0);
    EXPECT_NEAR(a, 1.6, 1e-12);
    // The variable still holds 1.6 from the call before, so reading 0.0 proves that the call wrote
    // it.
    ASSERT_EQ(m->GetPositionEx(3, &a), 0);  // invalid: element 0
    EXPECT_EQ(a, 0.0);

    m->EditConfig([&](pvx::MotionConfig& edited) { edited.DEVICE_TYPE = 1; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.ISHAVE_AXISPATTERN = 15; });
    // A marker that no count in the reply yields (axis 4 would read 1.6 or -0.16), so a read of
    // the fourth axis would show.
    m->m_LastReadPos[4] = 9.0;
    ASSERT_EQ(m->GetPositionXyz(0, &x, &y, &z, &t), 0);
    EXPECT_NEAR(y, -0.2, 1e-12);
    EXPECT_NEAR(z, -0.12, 1e-12);
    EXPECT_EQ(m->m_LastReadPos[4], 9.0);  // the fourth axis is not read
    EXPECT_EQ(m->m_NowPos[4], 9.0);
    int32_t enc[3] = {};
    // The encoder readout gives raw counts without a resolution, but follows the same device-type
    // rule: Y and Z come from the commanded counts.
    ASSERT_EQ(m->GetEncoderXyz(enc), 0);
    EXPECT_EQ(enc[0], 1000);
    EXPECT_EQ(enc[1], -200);
    EXPECT_EQ(enc[2], -300);

    double e[5] = {}, p[5] = {};
    // Here both sources are returned side by side, e from the scale and p from the commanded
    // counts, whatever DEVICE_TYPE says. Axis 2 therefore gives 2000 * 0.001 and -200 * 0.001.
    ASSERT_EQ(m->GetPositionEncPrfMulti(0, e, p), 0);
    EXPECT_NEAR(e[2], 2.0, 1e-12);
    EXPECT_NEAR(p[2], -0.2, 1e-12);
    EXPECT_NEAR(m->m_PrfPos[4], -0.16, 1e-12);
    EXPECT_NEAR(m->m_NowPos[2], 2.0, 1e-12);  // no device-type rule here

    // The start lies 16 ticks before the counter wraps and the end 16 after it. Only 32-bit
    // unsigned subtraction gives 32; a wider type would give a huge negative time.
    m->m_MoveStartTick = 0xFFFFFFF0u;
    m->m_MoveEndTick = 0x10u;
    ASSERT_EQ(m->GetPositionXyz(0, &x, &y, &z, &t), 0);
    EXPECT_EQ(t, 32.0);  // unsigned difference across the wrap
}

TEST_F(MotionStatus, WithoutReplyReadoutsKeepStoredValues) {
    // Distinct values in the stored arrays show which array each readout falls back to. The calls
    // still return 0, so a caller cannot tell a stored position from a fresh one by the result.
    m->m_NowPos[1] = 1.5;
    m->m_NowPos[4] = 4.5;
    m->m_PrfPos[2] = 2.5;
    double x = 0, y = 0, z = 0, t = 0;
    ASSERT_EQ(m->GetPositionXyz(0, &x, &y, &z, &t), 0);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(m->m_LastReadPos[4], 4.5);
    double e[5] = {}, p[5] = {};
    ASSERT_EQ(m->GetPositionEncPrfMulti(0, e, p), 0);
    EXPECT_EQ(e[1], 1.5);
    EXPECT_EQ(p[2], 2.5);
    // The encoder readout has no stored counts to fall back on: it returns 0 and leaves the
    // caller's array as it was.
    int32_t enc[3] = {7, 8, 9};
    ASSERT_EQ(m->GetEncoderXyz(enc), 0);
    EXPECT_EQ(enc[0], 7);
    int32_t v = 77;
    ASSERT_EQ(m->GetDIO(3, &v), 1);  // no reply, no light board: refused
    EXPECT_EQ(v, 77);
}

TEST_F(MotionStatus, DigitalInputsAndAxisStatus) {
    Put(SampleReply());
    struct Case {
        int32_t kind, expected;
    } cases[] = {{2, 0x21}, {7, 0x44}, {3, 0xA1B2}, {258, 0x0C0D}, {5, -1}, {0, -1}};
    // An expected -1 marks a kind that must be refused. Since v starts at -1 in each pass, the
    // second check also proves that a refusal does not write to the output.
    for (const Case& c : cases) {
        int32_t v = -1;
        ASSERT_EQ(m->GetDIO(c.kind, &v), c.expected == -1 ? 1 : 0) << "kind " << c.kind;
        EXPECT_EQ(v, c.expected) << "kind " << c.kind;
    }
    int32_t s[2] = {};
    ASSERT_EQ(m->GetAxisStatus(s), 0);
    EXPECT_EQ(s[0], 0xAA);
    EXPECT_EQ(s[1], 0x5A);
}

TEST_F(MotionStatus, WithoutReplyInputsComeFromTheSelectedLightBoard) {
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.IS_USENUM = 1; });
    // The first byte, 5, marks an input report. On an ordinary board the value is the big-endian
    // pair in bytes 3 and 4.
    const uint8_t ordinary[5] = {5, 0, 0, 0x12, 0x34};
    m->StoreTcpReceive(ordinary, sizeof ordinary);
    int32_t v = -1;
    ASSERT_EQ(m->GetDIO(2, &v), 0);  // the kind is not used
    EXPECT_EQ(v, 0x1234);
    // With this flag set the value is the single byte 2 instead, which is why the two sample
    // reports fill different bytes.
    m->m_BoardKind8[0] = 1;
    const uint8_t kind8[5] = {5, 0, 0x7F, 0, 0};
    m->StoreTcpReceive(kind8, sizeof kind8);
    ASSERT_EQ(m->GetDIO(3, &v), 0);
    EXPECT_EQ(v, 0x7F);
    const uint8_t other[5] = {4, 1, 2, 3, 4};
    m->StoreTcpReceive(other, sizeof other);
    ASSERT_EQ(m->GetDIO(3, &v), 1);  // no input report: refused
    EXPECT_EQ(v, 0x7F);
    // Puts a valid input report back, so that the refusal below can only come from the selector
    // and not from the report before it.
    m->StoreTcpReceive(kind8, sizeof kind8);
    EXPECT_EQ(m->GetDIO(99, &v), 1);  // unknown selector
}

TEST_F(MotionStatus, NullOutPointersFail) {
    double d = 0;
    int32_t i = 0;
    // The position and encoder readouts return 0 without a reply, as the test of stored values
    // shows, so the 1 here comes from the null pointer alone.
    EXPECT_EQ(m->GetPositionXyz(0, &d, nullptr, &d, &d), 1);
    EXPECT_EQ(m->GetPositionEncPrfMulti(0, nullptr, &d), 1);
    EXPECT_EQ(m->GetEncoderXyz(nullptr), 1);
    EXPECT_EQ(m->GetPositionEx(1, nullptr), 1);
    EXPECT_EQ(m->GetPositionProbe(0, &d, &d, &d, nullptr), 1);
    EXPECT_EQ(m->GetDIO(3, nullptr), 1);
    EXPECT_EQ(m->GetAxisStatus(nullptr), 1);
    EXPECT_EQ(m->GetFirmwareVersion(nullptr), 1);
    EXPECT_EQ(m->GetPntsDistance(&d, nullptr), 1);
    EXPECT_EQ(m->GetPntsDistance(nullptr, &i), 1);
}

// The completion watch on the calling thread, as a waited move runs it.
class MotionWatch : public MotionStatus {
  protected:
    void SetUp() override {
        MotionStatus::SetUp();
        // The completion state is reached through the class, not through m, so a new object per
        // test does not renew it. It is saved here and put back in TearDown, or one test's state
        // would reach the next.
        saved_ = Motion::Workers().Completion().State();
        m->EditConfig([&](pvx::MotionConfig& edited) { edited.SERVOMOTOR = 0; });  // no settling
    }
    void TearDown() override {
        Motion::Workers().Completion().SetState(saved_);
        // The abort flag is a global too; left set, it could end the waits of later tests.
        pvx::g_AbortRequested.store(false);
    }
    // Sets up a move in flight whose reply already carries the given completion byte. The abort
    // mark is taken here, so only an abort made after Arm counts against this move.
    void Arm(uint8_t mask, uint8_t completion) {
        StatusReply r = SampleReply();
        r.bytes[39] = completion;
        Put(r);
        m->m_MoveAxisMask = mask;
        m->m_CurrentMotionState = pvx::E_KV8_MOTION_MOVETO;
        m->m_NowaitPhase = 0;
        m->m_MoveAbortMark = pvx::AbortMark();
        Motion::Workers().Completion().SetState(pvx::PVX_THREAD_RUNNING);
    }
    // Success, failure and abort all leave this same end state. What tells them apart is the
    // return value of UpdateMotionState and whether a distance can be read.
    void ExpectFinished() {
        EXPECT_EQ(m->m_CurrentMotionState.load(), 0);
        EXPECT_EQ(m->m_NowaitPhase.load(), 2);
        EXPECT_EQ(Motion::Workers().Completion().State(), pvx::PVX_THREAD_PAUSED);
    }
    int32_t saved_ = 0;
};

TEST_F(MotionWatch, CompletionByMaskOrFinishedBitIsReadOnce) {
    // The first case has every bit of the mask. In the second, bit 2 is missing (0x13 & 0x07 =
    // 0x03) but bit 0x10 finishes the move by itself. An empty mask waits for nothing and is
    // complete at once.
    struct Case {
        uint8_t mask, completion;
    } cases[] = {{0x03, 0x03}, {0x07, 0x13}, {0x00, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.completion));
        Arm(c.mask, c.completion);
        // Offsets of 3 on axis 1 and 4 on axis 2 give a distance of 5, the root of 9 + 16.
        m->m_PrfPos[1] = 3.0;
        m->m_NowPos[1] = 0.0;
        m->m_PrfPos[2] = 4.0;
        EXPECT_TRUE(m->UpdateMotionState());
        ExpectFinished();
        // Forty bytes are just enough to reach byte 39. It must be cleared, or the next move would
        // take this completion for its own.
        uint8_t rx[40] = {};
        m->m_KV8_Serial.CopyRx(rx, sizeof rx);
        EXPECT_EQ(rx[39], 0);  // consumed
        double d = 0;
        int32_t t = 0;
        ASSERT_EQ(m->GetPntsDistance(&d, &t), 0);
        EXPECT_NEAR(d, 5.0, 1e-12);
        EXPECT_GE(t, 0);
        // The first read used the result up; -100 and -1 stand for no distance available.
        ASSERT_EQ(m->GetPntsDistance(&d, &t), 0);
        EXPECT_EQ(d, -100.0);
        EXPECT_EQ(t, -1);
    }
}

TEST_F(MotionWatch, FailureBitAndAbortEndTheWaitWithoutADistance) {
    Arm(0x07, 0x20);
    EXPECT_FALSE(m->UpdateMotionState()) << "a failed move is not reported as reached";
    ExpectFinished();
    double d = 0;
    int32_t t = 0;
    m->GetPntsDistance(&d, &t);
    EXPECT_EQ(t, -1);

    Arm(0x07, 0x01);  // one axis of three: not done
    // The abort must follow Arm to lie past the move's mark. Without it the wait would go on,
    // since 0x01 covers only one bit of the mask 0x07.
    m->AbortMotion();
    EXPECT_FALSE(m->UpdateMotionState());
    ExpectFinished();
    EXPECT_FALSE(pvx::g_AbortRequested.load());
    m->GetPntsDistance(&d, &t);
    EXPECT_EQ(t, -1);
}

TEST_F(MotionWatch, SettlingNeedsTheConfiguredGoodSamples) {
    Arm(0x07, 0x17);
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.SERVOMOTOR = 7; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.DEVICE_TYPE = 0; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.m_SetPotion_Count[1] = 20; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.SETPOSITION_NUMBER = 3; });
    // Targets within 5 counts of the reply's scale positions (0.4, 0.8, 1.2 mm).
    m->m_PosThread[1] = 0.4 + 4 * 0.0004;
    m->m_PosThread[2] = 0.8;
    m->m_PosThread[3] = 1.2;
    m->m_PosThread[4] = 99.0;  // HOME_MACHINE_AXIS_4 = 0: ignored
    // Zero serves as the marker for a move that never settled: the end tick is written only when
    // the good samples are reached.
    m->m_MoveEndTick = 0;
    m->UpdateMotionState();
    ExpectFinished();
    EXPECT_NE(m->m_MoveEndTick.load(), 0u);  // settled after three good samples

    // The first wait consumed the completion byte and freed the machine, so the move has to be
    // armed again.
    Arm(0x07, 0x17);
    m->m_PosThread[1] = 0.4 + 6 * 0.0004;  // never within tolerance
    m->m_MoveEndTick = 0;
    // Axis 1 stays 6 counts off against a tolerance of 5. The wait must still end and free the
    // machine, but without an end tick.
    m->UpdateMotionState();
    ExpectFinished();
    EXPECT_EQ(m->m_MoveEndTick.load(), 0u);
}

// A jog pauses the watch. A move whose watch it paused before the first test ends (event 56,
// machine free), on the caller's loop or on the woken watch thread; a move still being armed
// is left alone.
TEST_F(MotionWatch, AMoveWhoseWatchWasPausedBeforeItBeganEnds) {
    // No completion bit is set, so this move could not finish by itself; only the paused watch
    // together with the armed flag ends it.
    Arm(0x07, 0x00);
    m->m_MoveWatchArmed = true;
    Motion::Workers().Completion().SetState(pvx::PVX_THREAD_PAUSED);
    m->UpdateMotionState();
    EXPECT_EQ(m->m_CurrentMotionState.load(), 0);
    EXPECT_EQ(m->m_NowaitPhase.load(), 2);

    m->CreateThread();
    Arm(0x07, 0x00);
    m->m_MoveWatchArmed = false;  // still being armed
    Motion::Workers().Completion().SetState(pvx::PVX_THREAD_PAUSED);
    Motion::Workers().Completion().Signal();
    // That nothing happens can only be checked by waiting: the woken thread gets time to end the
    // move wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m->m_CurrentMotionState.load(), pvx::E_KV8_MOTION_MOVETO);

    m->m_MoveWatchArmed = true;
    Motion::Workers().Completion().Signal();
    // Polls for up to 100 * 10 ms, about one second, because the watch thread ends the move in its
    // own time.
    for (int i = 0; i < 100 && m->m_CurrentMotionState.load() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(m->m_CurrentMotionState.load(), 0);
    EXPECT_FALSE(m->m_MoveWatchArmed.load());
    // Ends the thread before TearDown writes the saved state over its exit word.
    m->CloseThread();
}

TEST_F(MotionWatch, MoveWithoutAWatchIsRefusedAndLeavesTheMachineFree) {
    ASSERT_FALSE(Motion::Workers().Completion().Exists());  // no start-up: no motion-watch thread
    Motion::Workers().Completion().SetState(pvx::PVX_THREAD_PAUSED);
    // A refused move must leave the motion state at 0, or the machine would look busy with no
    // watch to free it.
    EXPECT_EQ(m->SetPositionXyz(0, 1.0, 0.0, 0.0, 2, 0.0), 1);
    EXPECT_EQ(m->m_CurrentMotionState.load(), 0);
    Motion::Workers().Completion().SetState(pvx::PVX_THREAD_EXIT);  // shutting down
    EXPECT_EQ(m->SetPositionXyz(0, 1.0, 0.0, 0.0, 1, 0.0), 1);
    EXPECT_EQ(m->SetPositionXyza(0, 1.0, 0.0, 0.0, 2.0, 1, 0.0), 1);
    // The refused four-axis move must not leave its fourth-axis flag set behind it.
    EXPECT_FALSE(m->m_MoveFourthAxis);
    EXPECT_EQ(m->m_CurrentMotionState.load(), 0);
    EXPECT_EQ(m->m_NowaitPhase.load(), 2);
}

}  // namespace
