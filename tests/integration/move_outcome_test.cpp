// What a waited move answers when it does not reach its target, an abort with the probe watch
// running, and speed changes from another thread while moves start.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "integration/machine_fixture.h"

namespace {

using pvxsim::IsCommand;

class MoveOutcome : public pvxtest::MachineTest {
  protected:
    void Start(bool model, bool probe = false) {
        options().controller.model_enabled = model;
        if (probe) config().SetConfig("PROBE", "IS_PROBE", "1");
        ASSERT_EQ(StartMotion(false), 0);
        ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 2000)) << "no status polls";
    }
    int32_t MoveX(double x, int32_t mode) {
        return lib.PVX_MOTION_SET_POSITION_XYZ(0, x, 0.0, 0.0, mode, 0.0);
    }
};

TEST_F(MoveOutcome, AWaitedMoveAnswersOneUnlessItReachedItsTarget) {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    EXPECT_EQ(MoveX(0.2, 1), 0);

    controller().SetFailNextMove(true);
    EXPECT_EQ(MoveX(0.4, 1), 1) << "the controller reported a failure";
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_EX(1, 0.6, 1, 0.0), 0);

    // Refusals pass through the axis form.
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_EX(1, 0.1, 3, 0.0), 1) << "no such wait mode";
    ASSERT_EQ(MoveX(5.0, 2), 0);
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_EX(1, 0.1, 1, 0.0), 158);
    ASSERT_TRUE(events().WaitFor(56, 4, 5000));

    // A silent controller: the move times out.
    controller().SetSilent(true);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(MoveX(1.0, 1), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(9));
    // The failure, the controller lost after the silence limit, and the time-out.
    EXPECT_EQ(events().Count(500), 3);
}

// The abort reaches the waited move every time, and the probe watch still reports the next
// touch afterwards.
TEST_F(MoveOutcome, AnAbortEndsTheMoveAndLeavesTheProbeWatchRunning) {
    ASSERT_NO_FATAL_FAILURE(Start(false, true));  // no completion: only the abort ends a move
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        const uint64_t from = frames().NextSeq();
        auto waited = std::async(std::launch::async, [this, i] { return MoveX(1.0 + i, 1); });
        ASSERT_TRUE(frames().WaitFor(1, 4, 2000, from).has_value());
        ASSERT_TRUE(WaitStatusPolls(2));  // the waited move watches its completion
        ASSERT_EQ(lib.PVX_MOTION_ABORT_MOTION(), 0);
        ASSERT_EQ(waited.wait_for(std::chrono::milliseconds(1000)), std::future_status::ready);
        EXPECT_EQ(waited.get(), 1);
    }
    controller().SetProbeState(3);
    EXPECT_TRUE(events().WaitFor(1001, 1, 2000)) << "the probe watch ended";
}

// Under the thread sanitizer: the move reads the drive speed while another thread sets it.
TEST_F(MoveOutcome, SpeedSetWhileMovesStart) {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int k = 0; !stop.load(); ++k) {
            lib.PVX_MOTION_SET_SPEED_EX(1 << (k % 3), 80.0 + k % 7);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(MoveX(0.05 * (i + 1), 1), 0);
    stop.store(true);
    setter.join();
}

// A waited move to X = 1 mm against a controller the test drives: a completion report only
// counts when the axes stand at the target, with the settling samples (SERVOMOTOR set) or one
// check of the positions (SERVOMOTOR 0); a report that cannot be cleared starts no move.
struct ReportRow {
    const char* name;
    const char* servoMotor;
    enum { Reached, StoodStill, NeverCleared } axes;
    int32_t answer;
};

class ReportedDone : public MoveOutcome, public ::testing::WithParamInterface<ReportRow> {};

TEST_P(ReportedDone, CountsOnlyAtTheTarget) {
    const ReportRow row = GetParam();
    options().controller.model_enabled = false;
    config().SetMotion("MOTORTYPE", "SERVOMOTOR", row.servoMotor);
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 2000)) << "no status polls";
    if (row.axes == ReportRow::NeverCleared) {
        // Reports "all done" whatever the clear requests say.
        controller().SetCompletionByte(0x10);
        controller().SetCompletionSticky(true);
    }
    const uint64_t from = frames().NextSeq();
    auto waited = std::async(std::launch::async, [this] { return MoveX(1.0, 1); });
    if (row.axes != ReportRow::NeverCleared) {
        ASSERT_TRUE(frames().WaitFor(1, 4, 2000, from).has_value());
        if (row.axes == ReportRow::Reached) controller().SetPosition(1, 2500);
        controller().SetCompletionByte(0x10);
    }
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waited.get(), row.answer);
    controller().SetCompletionSticky(false);
    if (row.axes == ReportRow::NeverCleared) {
        EXPECT_TRUE(frames().Matching(IsCommand(1, 4), from).empty()) << "a move was started";
        EXPECT_EQ(CountLog("[SetPositionXyz] Completion status not cleared = 16"), 1);
    }
    // Whatever the answer, the machine is free for the next move.
    controller().SetCompletionByte(0);
    const uint64_t again = frames().NextSeq();
    auto next = std::async(std::launch::async, [this] { return MoveX(0.0, 1); });
    ASSERT_TRUE(frames().WaitFor(1, 4, 3000, again).has_value());
    controller().SetPosition(1, 0);
    controller().SetCompletionByte(0x10);
    ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(next.get(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReportedDone,
    ::testing::Values(ReportRow{"SettledAtTarget", "7", ReportRow::Reached, 0},
                      ReportRow{"SettleShortOfTarget", "7", ReportRow::StoodStill, 1},
                      ReportRow{"AtTarget", "0", ReportRow::Reached, 0},
                      ReportRow{"ShortOfTarget", "0", ReportRow::StoodStill, 1},
                      ReportRow{"NeverClearedSettling", "7", ReportRow::NeverCleared, 1},
                      ReportRow{"NeverCleared", "0", ReportRow::NeverCleared, 1}),
    [](const ::testing::TestParamInfo<ReportRow>& info) { return info.param.name; });

}  // namespace
