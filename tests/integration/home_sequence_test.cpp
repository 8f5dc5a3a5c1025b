// Homing at motion start-up against the virtual controller: the host question, the zeroing and
// per-axis frames, the run, the return move, the working limits and the failure paths.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "integration/machine_fixture.h"

namespace {

using pvxsim::IsCommand;
using pvxsim::RecordedFrame;
using pvxtest::MachineTest;

using pvxtest::Le32;

// Frames that are not status requests, oldest first.
std::vector<RecordedFrame> Commands(const std::vector<RecordedFrame>& all) {
    std::vector<RecordedFrame> out;
    for (const auto& f : all)
        if (!f.Is(4, 1)) out.push_back(f);
    return out;
}

class Homing : public MachineTest {
  protected:
    // Pre-homing counts and index marks of axes 1-4 (axis 4 does not take part).
    void PlaceAxes() {
        const int32_t pos[5] = {0, 10000, -5000, 2500, 3000};
        const int32_t index[5] = {0, 4000, -1000, 500, 0};
        for (int n = 1; n <= 4; ++n) {
            controller().SetPosition(n, pos[n]);
            controller().SetIndexPosition(n, index[n]);
        }
    }
    const RecordedFrame* Find(const std::vector<RecordedFrame>& cmds, size_t from, uint8_t g,
                              uint8_t c, int sub = -1, int bit = -1, size_t* at = nullptr) {
        for (size_t i = from; i < cmds.size(); ++i) {
            const RecordedFrame& f = cmds[i];
            if (!f.Is(g, c)) continue;
            if (sub >= 0 && f.At(3) != sub) continue;
            if (bit >= 0 && f.At(2) != bit) continue;
            if (at) *at = i;
            return &f;
        }
        return nullptr;
    }
};

TEST_F(Homing, StartupHomesReturnsAndEnablesLimits) {
    PlaceAxes();
    ASSERT_EQ(StartMotion(true), 0);

    // The question to the host.
    auto evs = events().Events();
    int asked = 0;
    for (const auto& e : evs) {
        if (e.code != 501) continue;
        ++asked;
        EXPECT_EQ(e.type, 2);
        EXPECT_EQ(e.subType, 3);
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(events().Count(500), 0);

    const auto cmds = Commands(frames().Snapshot());
    size_t at = 0;
    // Zeroing: positions of bits 1, 2, 4, 8 in order, 8 ms apart, then the home flags.
    // Time stamps are taken when the emulator reads a frame, so one late read can shorten a
    // single gap: the three gaps together still take at least two of them.
    const RecordedFrame* first = nullptr;
    const RecordedFrame* last = nullptr;
    for (int bit : {1, 2, 4, 8}) {
        const RecordedFrame* f = Find(cmds, at, 1, 1, 5, bit, &at);
        ASSERT_NE(f, nullptr) << "zeroing of bit " << bit;
        if (first == nullptr) first = f;
        last = f;
    }
    EXPECT_GE(last->time_us - first->time_us, 16000);
    const RecordedFrame* flags = Find(cmds, at, 1, 1, 6, 1, &at);
    ASSERT_NE(flags, nullptr);

    // Per axis 1..3: limits off, fast approach with gear 0 (choice 4), index search with gear 1
    // (choice 3) and the search time; 50 / 40 mm/s and 5 mm/s at 0.0004 mm per count.
    for (int n = 1; n <= 3; ++n) {
        const int bit = 1 << (n - 1);
        SCOPED_TRACE(n);
        const RecordedFrame* off = Find(cmds, at, 1, 1, 4, bit, &at);
        ASSERT_NE(off, nullptr);
        EXPECT_EQ(Le32(*off, 4), 0);
        EXPECT_EQ(Le32(*off, 8), 0);
        const RecordedFrame* fast = Find(cmds, at, 1, 1, 2, bit, &at);
        ASSERT_NE(fast, nullptr);
        EXPECT_EQ(Le32(*fast, 4), 250);   // start
        EXPECT_EQ(Le32(*fast, 8), 2500);  // drive
        EXPECT_EQ(Le32(*fast, 16), 10);   // acc line
        EXPECT_EQ(Le32(*fast, 24), 10);   // dec line
        EXPECT_EQ(Le32(*fast, 12), 0);    // curves
        const RecordedFrame* search = Find(cmds, at, 1, 1, 3, bit, &at);
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(Le32(*search, 8), 2000);
        EXPECT_EQ(search->At(28) | search->At(29) << 8, 1500);
    }
    EXPECT_EQ(Find(cmds, 0, 1, 1, 2, 8), nullptr) << "axis 4 does not take part";

    const RecordedFrame* start = Find(cmds, at, 1, 6, -1, -1, &at);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->At(2), 0x07);
    EXPECT_EQ(start->At(3), 0x53);
    EXPECT_EQ(start->At(4), 7);  // SERVOMOTOR
    EXPECT_EQ(start->At(5), 0x0F);

    // Return move: pre-homing count minus index mark; axis 4 keeps its pre-homing count.
    const RecordedFrame* move = Find(cmds, at, 1, 4, -1, -1, &at);
    ASSERT_NE(move, nullptr) << DumpFrames();
    EXPECT_GE(move->time_ms - start->time_ms, 950) << "1000 ms after the start";
    const int32_t expected[5] = {0, 6000, -4000, 2000, 3000};
    for (int n = 1; n <= 4; ++n) {
        EXPECT_LE(std::abs(Le32(*move, 9 + 4 * (n - 1)) - expected[n]), 1) << "axis " << n;
    }

    // Working limits of all four axes after the move, in counts.
    for (int bit : {1, 2, 4, 8}) {
        const RecordedFrame* lim = Find(cmds, at, 1, 1, 4, bit, &at);
        ASSERT_NE(lim, nullptr) << "limits of bit " << bit;
        EXPECT_NEAR(Le32(*lim, 4), 400000, 1);
        EXPECT_NEAR(Le32(*lim, 8), -100000, 1);
    }
    EXPECT_TRUE(controller().Axis(1).limits_on);

    EXPECT_EQ(CountLog("[HomeFindIndex] Go Home Success"), 1);
    EXPECT_EQ(CountLog("[HomeMachine] Out"), 1);
    bool homed = false;
    EXPECT_EQ(lib.PVX_MOTION_IS_HOMED(&homed), 0);
    EXPECT_TRUE(homed);

    // Homed: a jog switches the axis's working limits on.
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_JOG(2, 0.5), 0);
    ASSERT_EQ(lib.PVX_MOTION_STOP_JOG(), 0);
    auto lim = frames().WaitFor(IsCommand(1, 1, 4), 1000, mark);
    ASSERT_TRUE(lim.has_value());
    EXPECT_EQ(lim->At(2), 2);
    EXPECT_NEAR(Le32(*lim, 4), 400000, 1);
    EXPECT_EQ(CountLog("[Jog] Limit Enable, m_P_Work_Limit[AxisNumber] = "
                       "160.000000,m_N_Work_Limit[AxisNumber] = -40.000000"),
              1);
}

TEST_F(Homing, HostCancelsWithReplyThree) {
    events().SetHomeReply(3);
    ASSERT_EQ(StartMotion(true), 0);
    EXPECT_EQ(events().Count(501), 1);
    EXPECT_EQ(CountLog("[HomeMachine] Cancel"), 1);
    EXPECT_EQ(frames().Count(1, 6), 0u);
    EXPECT_EQ(frames().Count(IsCommand(1, 1, 5)), 0u) << "nothing zeroed";
}

TEST_F(Homing, AxisWithoutHomeBitIsNamedAndNothingFollows) {
    PlaceAxes();
    controller().SetHomeFail(2, true);
    ASSERT_EQ(StartMotion(true), 1);

    ASSERT_TRUE(events().WaitFor(500, 1, 1000));
    std::string text;
    for (const auto& e : events().Events())
        if (e.code == 500) text = e.text;
    EXPECT_EQ(text, "2\xA1\xA2\xD6\xE1\xBB\xD8\xBC\xD2\xCA\xA7\xB0\xDC!");  // 2、轴回家失败!

    const auto cmds = Commands(frames().Snapshot());
    size_t at = 0;
    ASSERT_NE(Find(cmds, 0, 1, 6, -1, -1, &at), nullptr);
    EXPECT_EQ(Find(cmds, at, 1, 4), nullptr) << "no return move";
    EXPECT_EQ(Find(cmds, at, 1, 1, 4), nullptr) << "no working limits";
    bool homed = true;
    EXPECT_EQ(lib.PVX_MOTION_IS_HOMED(&homed), 0);
    EXPECT_FALSE(homed);
}

TEST_F(Homing, AlreadyHomedAsksNothing) {
    controller().SetHomeByte(0x17);
    ASSERT_EQ(StartMotion(true), 0);
    EXPECT_EQ(events().Count(501), 0);
    EXPECT_EQ(CountLog("[HomeMachine] IsHomed No Need Go Home"), 1);
    EXPECT_EQ(frames().Count(1, 6), 0u);
}

TEST_F(Homing, AbortEndsTheWatch) {
    controller().SetHomeDelayMs(20000);  // the run would not finish within the test
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    std::thread aborter([&] {
        if (frames().WaitFor(1, 6, 5000)) {
            // Well into the home run's watch, which is what the abort ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            lib.PVX_MOTION_ABORT_MOTION();
        }
    });
    const int64_t t0 = pvxsim::MonotonicMs();
    const int32_t result = lib.PVX_MOTION_STARTUP(true);
    const int64_t took = pvxsim::MonotonicMs() - t0;
    aborter.join();
    EXPECT_EQ(result, 1);
    EXPECT_LT(took, 4000) << "ended by the abort, not by the 25000-pass limit";
    EXPECT_EQ(frames().Count(1, 4), 0u);
    EXPECT_EQ(events().Count(500), 0) << "an abort raises no event";
}

TEST_F(Homing, DeviceTypeTwoSkipsTheReturnMoveButEnablesLimits) {
    config().SetConfig("DEVICE", "DEVICE_TYPE", "2");
    PlaceAxes();
    ASSERT_EQ(StartMotion(true), 0);
    const auto cmds = Commands(frames().Snapshot());
    size_t at = 0;
    ASSERT_NE(Find(cmds, 0, 1, 6, -1, -1, &at), nullptr);
    EXPECT_EQ(Find(cmds, at, 1, 4), nullptr);
    for (int bit : {1, 2, 4, 8}) EXPECT_NE(Find(cmds, at, 1, 1, 4, bit), nullptr) << bit;
}

TEST_F(Homing, SafetyInputStopsHomingWithTheMessageBox) {
    config().SetConfig("IO", "IS_IO_FUNTION", "1");
    controller().SetSafetyByte(0xAA);  // emergency stop, door and curtain bits
    controller().SetHomeDelayMs(20000);
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    const int64_t t0 = pvxsim::MonotonicMs();
    EXPECT_EQ(lib.PVX_MOTION_STARTUP(true), 1);
    EXPECT_LT(pvxsim::MonotonicMs() - t0, 5000);
    // With PVX_NO_UI the box never blocks: its text goes to the trace.
    EXPECT_EQ(
        CountTrace(
            "\xBC\xB1\xCD\xA3\xBB\xF2\xB0\xB2\xC8\xAB\xC3\xC5\xBB\xF2\xB0\xB2"
            "\xC8\xAB\xB9\xE2\xC4\xBB\xB4\xA5\xB7\xA2\xA3\xA1"),  // 急停或安全门或安全光幕触发！
        1);
    EXPECT_EQ(frames().Count(1, 4), 0u) << "no return move";
    ASSERT_TRUE(events().WaitFor(9, 1, 1000));
    for (const auto& e : events().Events()) {
        if (e.code == 9) {
            EXPECT_EQ(e.text, std::string(1, '\x01'));
        }
    }
}

// A run whose end never comes: after 25000 watch passes (at least 25 s) the motion is
// stopped and the host told.
TEST_F(Homing, RunWithoutItsEndTimesOutWithAbortAndEvent) {
    controller().SetHomeDelayMs(600000);
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    const int64_t t0 = pvxsim::MonotonicMs();
    EXPECT_EQ(lib.PVX_MOTION_STARTUP(true), 1);
    const int64_t took = pvxsim::MonotonicMs() - t0;
    EXPECT_GE(took, 25000);
    EXPECT_LT(took, 90000);
    ASSERT_TRUE(events().WaitFor(500, 1, 1000));
    std::string text;
    for (const auto& e : events().Events())
        if (e.code == 500) text = e.text;
    EXPECT_EQ(text, "\xBB\xD8\xBC\xD2\xB3\xAC\xCA\xB1");  // 回家超时
    EXPECT_EQ(CountLog("[HomeFindIndex] Go Home Timeout PVX_STATUS_FAILED"), 1);
    auto start = frames().WaitFor(1, 6, 0);
    ASSERT_TRUE(start.has_value());
    EXPECT_TRUE(frames().WaitFor(4, 5, 0, start->seq).has_value()) << "AbortMotion stops all axes";
}

}  // namespace
