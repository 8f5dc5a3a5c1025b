// Point-to-point moves through the exports against the virtual controller: no-wait and wait
// modes, refusal while busy, clamping, circle frames, failures, aborts and refused input.
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "integration/machine_fixture.h"

namespace {

using pvxsim::IsCommand;
using pvxsim::RecordedFrame;
using pvxtest::Le32;

// Sends moves through the library's exports and judges each one by its return code, by the frames
// the virtual controller recorded and by the events raised. Tests first wait for status polling,
// then take a frame bookmark so that earlier traffic does not count. With the controller's model
// enabled, moves finish on their own. With it off, a move stays open until the test sets a
// completion byte or aborts it. Event 56 marks the end of a move, with 500 before it on a failure,
// and most tests end with another move to show the machine is free.
const std::string kNowaitTimeout =
    "Nowait_LX9\xB6\xA8\xCE\xBB\xB3\xAC\xCA\xB1!";  // Nowait_LX9定位超时!

class MovePtp : public pvxtest::MachineTest {
  protected:
    // Starts the motion object (no homing) and waits until status polling runs.
    void StartPolling(bool model = true) {
        options().controller.model_enabled = model;
        // A fatal assertion in a helper only leaves the helper, so callers wrap this one in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(StartMotion(false), 0);
        ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 2000)) << "no status polls";
    }
    // Counts as the library computes them at 0.0004 mm per count.
    static int32_t Counts(double mm) { return static_cast<int32_t>(mm / 0.0004); }
    std::vector<RecordedFrame> Matching(uint8_t g, uint8_t c, uint64_t from, int sub = -1) {
        return frames().Matching(IsCommand(g, c, sub), from);
    }
    // Frames other than status requests since the bookmark.
    std::vector<RecordedFrame> Commands(uint64_t from) {
        std::vector<RecordedFrame> out;
        for (auto& f : frames().Since(from)) {
            // Polling goes on throughout a test, so without this filter a check that a refused
            // request sent nothing could not hold.
            if (!f.Is(4, 1)) out.push_back(f);
        }
        return out;
    }
    // Mode 1 blocks until the move ends and mode 2 returns once it has started. Other modes are
    // refused with 1.
    int32_t MoveXyz(double x, double y, double z, int32_t mode) {
        return lib.PVX_MOTION_SET_POSITION_XYZ(0, x, y, z, mode, 0.0);
    }
    // Keeps the order in which the events were raised, so a test can check that 500 comes before
    // 56 and that neither is repeated.
    std::vector<int32_t> Codes() {
        std::vector<int32_t> out;
        for (auto& e : events().Events()) {
            if (e.code == 56 || e.code == 500) out.push_back(e.code);
        }
        return out;
    }
};

TEST_F(MovePtp, NoWaitMoveSettlesRaises56AndReportsItsDistanceOnce) {
    ASSERT_NO_FATAL_FAILURE(StartPolling());
    // The bookmark has to be taken before the call, or the profile and start frames could fall in
    // front of it.
    const uint64_t from = frames().NextSeq();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(MoveXyz(0.2, 0.1, 0.04, 2), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    ASSERT_TRUE(events().WaitFor(56, 1, 5000));

    auto profiles = Matching(1, 1, from, 1);
    ASSERT_EQ(profiles.size(), 3u) << DumpFrames(false, from);
    // Nominally 500, 250 and 100 counts. The cast truncates, so a quotient just below a whole
    // number loses a count, and the expected values must go through the same arithmetic as the
    // library's.
    const int32_t targets[3] = {Counts(0.2), Counts(0.1), Counts(0.04)};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(profiles[n].At(2), 1 << n);
        EXPECT_EQ(Le32(profiles[n], 28), targets[n]);
        EXPECT_EQ(Le32(profiles[n], 32), targets[n]);  // travel from 0
    }
    auto starts = Matching(1, 4, from);
    ASSERT_EQ(starts.size(), 1u);
    // One start frame launches the three axes together: 0x07 is the axis bits 1, 2 and 4. Their
    // targets follow as 32-bit values at offsets 9, 13 and 17.
    EXPECT_EQ(starts[0].At(2), 0x07);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(Le32(starts[0], 9 + 4 * n), targets[n]);
    // The start must follow the last profile, since it sets off the axes those frames prepare.
    EXPECT_GT(starts[0].seq, profiles[2].seq);

    const auto ev = events().Events();
    int n56 = 0;
    for (auto& e : ev) {
        EXPECT_NE(e.code, 500);
        if (e.code == 56) {
            ++n56;
            EXPECT_EQ(e.type, 2);
            EXPECT_EQ(e.subType, 6);
            EXPECT_NE(e.thread, std::this_thread::get_id());  // raised by the watch thread
        }
    }
    EXPECT_EQ(n56, 1);

    double x = 0, y = 0, z = 0, t = -1;
    ASSERT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
    // Five counts, or 0.002 mm, are allowed, because a settled axis need not stand on the exact
    // count.
    EXPECT_NEAR(x, 0.2, 5 * 0.0004);
    EXPECT_NEAR(y, 0.1, 5 * 0.0004);
    EXPECT_NEAR(z, 0.04, 5 * 0.0004);
    EXPECT_GT(t, 0.0);  // start frame to end of settling
    EXPECT_LT(t, 5000.0);

    double d = -1;
    // Both start values lie outside the accepted results, so an output the call left unwritten
    // would fail the checks below.
    int32_t ms = -5;
    ASSERT_EQ(lib.PVX_MOTION_GET_PTPDISTANCE(&d, &ms), 0);
    EXPECT_GE(d, 0.0);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 2000);
    // The first read uses up the record. A second read still returns 0 but yields -100 and -1,
    // which mean that there is nothing to report.
    ASSERT_EQ(lib.PVX_MOTION_GET_PTPDISTANCE(&d, &ms), 0);
    EXPECT_EQ(d, -100.0);
    EXPECT_EQ(ms, -1);
    EXPECT_EQ(lib.PVX_MOTION_GET_PTPDISTANCE(nullptr, &ms), 1);
    EXPECT_EQ(CountLog("[UpdateMotionState] Nowait CurrentMotionState E_KV8_MOTION_MOVETO"), 1);
}

TEST_F(MovePtp, WaitModeReturnsAfterCompletionOnTheCallingThread) {
    ASSERT_NO_FATAL_FAILURE(StartPolling());
    ASSERT_EQ(MoveXyz(0.1, 0.0, 0.0, 1), 0);
    // Completion was reported before the call returned, on the caller's thread.
    auto ev = events().Events();
    // There is no wait before this check: in mode 1 the event must already be there when the call
    // returns.
    ASSERT_EQ(Codes(), std::vector<int32_t>{56});
    for (auto& e : ev) {
        if (e.code == 56) {
            EXPECT_EQ(e.thread, std::this_thread::get_id());
        }
    }
    EXPECT_EQ(controller().ScaleCount(1), Counts(0.1));
    ASSERT_EQ(MoveXyz(0.0, 0.0, 0.0, 1), 0);  // not busy afterwards
    EXPECT_EQ(events().Count(56), 2);
}

TEST_F(MovePtp, MoveUnderWayRefusesTheNextWith158) {
    // With the model off the first move cannot finish by itself, so the following requests are
    // certain to meet a busy machine.
    ASSERT_NO_FATAL_FAILURE(StartPolling(false));
    ASSERT_EQ(MoveXyz(1.0, 0.0, 0.0, 2), 0);
    const uint64_t after = frames().NextSeq();
    EXPECT_EQ(MoveXyz(2.0, 0.0, 0.0, 2), 158);
    EXPECT_EQ(MoveXyz(2.0, 0.0, 0.0, 1), 158);
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZA(0, 2.0, 0.0, 0.0, 3.0, 2, 0.0), 158);
    EXPECT_TRUE(Matching(1, 1, after).empty());
    EXPECT_TRUE(Matching(1, 4, after).empty());
    // The four-axis export is refused with the same log text as the XYZ one, which makes three
    // lines for three refusals.
    EXPECT_EQ(CountLog("[SetPositionXyz] PVX_STATUS_MOTION_MOVING"), 3);

    // The position is set before the completion byte, so that the watch does not see a finished
    // move with X still at 0.
    controller().SetPosition(1, Counts(1.0));
    controller().SetCompletionByte(0x11);
    ASSERT_TRUE(events().WaitFor(56, 1, 3000));
    // The refused XYZA left no fourth-axis request behind.
    const uint64_t next = frames().NextSeq();
    ASSERT_EQ(MoveXyz(0.5, 0.0, 0.0, 2), 0);
    EXPECT_EQ(Matching(1, 1, next, 1).size(), 3u);
    auto start = Matching(1, 4, next);
    ASSERT_EQ(start.size(), 1u);
    // Offset 21 is the fourth target, 9 + 4 * 3. Had the refused 3.0 been kept, it would show
    // here, in mask bit 0x08 or as a fourth profile.
    EXPECT_EQ(Le32(start[0], 21), 0);
    EXPECT_EQ(start[0].At(2) & 0x08, 0);
}

TEST_F(MovePtp, TargetsBeyondTheWorkingLimitsArePulledFiveCountsInside) {
    ASSERT_NO_FATAL_FAILURE(StartPolling(false));
    const uint64_t from = frames().NextSeq();
    // X and Y lie beyond the limits, while Z and the fourth axis lie exactly on them. Both cases
    // must end up inside.
    ASSERT_EQ(lib.PVX_MOTION_SET_POSITION_XYZA(0, 500.0, -100.0, 160.0, -40.0, 2, 0.0), 0);
    // Five counts are 0.002 mm, so the upper target is 159.998 mm, nominally 399995 counts, and
    // the lower one -39.998 mm, nominally -99995.
    const int32_t inside = static_cast<int32_t>((160.0 - 5 * 0.0004) / 0.0004);
    const int32_t insideNeg = static_cast<int32_t>((-40.0 + 5 * 0.0004) / 0.0004);
    const int32_t expected[4] = {inside, insideNeg, inside, insideNeg};
    auto profiles = Matching(1, 1, from, 1);
    ASSERT_EQ(profiles.size(), 4u) << DumpFrames(false, from);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(profiles[n].At(2), 1 << n);
        EXPECT_EQ(Le32(profiles[n], 28), expected[n]) << "axis " << n + 1;
    }
    auto starts = Matching(1, 4, from);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].At(2), 0x0F);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(Le32(starts[0], 9 + 4 * n), expected[n]);
    controller().SetCompletionByte(0x1F);
    ASSERT_TRUE(events().WaitFor(56, 1, 3000));
}

TEST_F(MovePtp, CircleRequestSends1_14Once) {
    ASSERT_NO_FATAL_FAILURE(StartPolling(false));
    controller().SetPosition(1, 1000);
    controller().SetPosition(2, -500);
    // The circle frame is relative to the counts the library last parsed, so fresh polls must
    // bring in the new positions before the move.
    ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 1000, frames().NextSeq()));
    ASSERT_EQ(lib.PVX_MOTION_SET_CIRCLEINTERPOLATE(2.0, 1.0, 9.0), 0);
    uint64_t from = frames().NextSeq();
    ASSERT_EQ(MoveXyz(3.0, 3.0, 0.0, 2), 0);
    auto circle = Matching(1, 14, from);
    ASSERT_EQ(circle.size(), 1u) << DumpFrames(false, from);
    // The circle frame takes the place of the normal start; sending both would start the axes
    // twice.
    EXPECT_TRUE(Matching(1, 4, from).empty());
    EXPECT_EQ(circle[0].At(2), 3);
    EXPECT_EQ(circle[0].At(4), 100);
    // For X that is 5000 - 1000 = 4000 counts. For Y, standing at -500, it is 2500 + 500 = 3000.
    EXPECT_EQ(Le32(circle[0], 26), Counts(2.0) - 1000);  // relative to the current counts
    EXPECT_EQ(Le32(circle[0], 30), Counts(1.0) + 500);
    controller().SetCompletionByte(0x13);
    ASSERT_TRUE(events().WaitFor(56, 1, 3000));

    from = frames().NextSeq();
    ASSERT_EQ(MoveXyz(0.0, 0.0, 0.0, 2), 0);
    // The first move used up the circle request, so this one goes out as a plain start again.
    EXPECT_TRUE(Matching(1, 14, from).empty());
    EXPECT_EQ(Matching(1, 4, from).size(), 1u);
    controller().SetCompletionByte(0x13);
    ASSERT_TRUE(events().WaitFor(56, 2, 3000));
}

TEST_F(MovePtp, FailedMoveReportsTheTimeoutTextThenFinished) {
    ASSERT_NO_FATAL_FAILURE(StartPolling());
    controller().SetFailNextMove(true);
    // A no-wait call still answers 0 here, because the failure only shows after the start. The
    // host learns of it through event 500.
    ASSERT_EQ(MoveXyz(0.05, 0.0, 0.0, 2), 0);
    ASSERT_TRUE(events().WaitFor(56, 1, 5000));
    // The order matters to a host that takes 56 as the end: the failure text must have arrived by
    // then.
    EXPECT_EQ(Codes(), (std::vector<int32_t>{500, 56}));
    for (auto& e : events().Events()) {
        if (e.code != 500) continue;
        EXPECT_EQ(e.text, kNowaitTimeout);
        EXPECT_EQ(e.type, 1);
        EXPECT_EQ(e.subType, 1);
    }
    double d = 0;
    int32_t ms = 0;
    ASSERT_EQ(lib.PVX_MOTION_GET_PTPDISTANCE(&d, &ms), 0);
    EXPECT_EQ(ms, -1);  // a failed move records no distance
    EXPECT_EQ(CountLog("[UpdateMotionState] Nowait Timeout"), 1);
    ASSERT_EQ(MoveXyz(0.0, 0.0, 0.0, 2), 0);  // the machine is free again
    ASSERT_TRUE(events().WaitFor(56, 2, 5000));
}

TEST_F(MovePtp, AbortEndsTheNoWaitWatch) {
    ASSERT_NO_FATAL_FAILURE(StartPolling(false));
    ASSERT_EQ(MoveXyz(1.0, 1.0, 0.0, 2), 0);
    // Further polls give the watch time to begin, so the abort meets a running watch and not one
    // about to start.
    ASSERT_TRUE(WaitStatusPolls(5));  // the watch is under way
    const uint64_t from = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_ABORT_MOTION(), 0);
    ASSERT_TRUE(events().WaitFor(56, 1, 1000));
    EXPECT_EQ(Codes(), std::vector<int32_t>{56});  // no timeout event
    auto stop = Matching(4, 5, from);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].At(2), 0x0F);
    EXPECT_EQ(stop[0].At(3), 0x4A);  // JOG_STOP_MODE_4 = 0
    EXPECT_TRUE(Matching(7, 21, from).empty());
    EXPECT_TRUE(Matching(1, 18, from).empty());
    // An answer of 0 instead of 158 shows that the abort also released the busy state.
    ASSERT_EQ(MoveXyz(0.0, 0.0, 0.0, 2), 0);
    controller().SetCompletionByte(0x10);
    ASSERT_TRUE(events().WaitFor(56, 2, 3000));
}

TEST_F(MovePtp, AbortEndsAWaitedMoveOnAnotherThread) {
    ASSERT_NO_FATAL_FAILURE(StartPolling(false));
    const uint64_t from = frames().NextSeq();
    // Mode 1 blocks its caller, so the move needs a thread of its own while this one sends the
    // abort.
    auto waited = std::async(std::launch::async, [this] { return MoveXyz(1.0, 0.0, 0.0, 1); });
    ASSERT_TRUE(frames().WaitFor(1, 4, 2000, from).has_value());
    ASSERT_TRUE(WaitStatusPolls(5));  // the waited move watches its completion
    // A zero timeout only asks for the state: the call must still be blocked, or the abort below
    // would prove nothing.
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ASSERT_EQ(lib.PVX_MOTION_ABORT_MOTION(), 0);
    ASSERT_EQ(waited.wait_for(std::chrono::milliseconds(2000)), std::future_status::ready);
    EXPECT_EQ(waited.get(), 1) << "an aborted move did not reach its target";
    EXPECT_EQ(Codes(), std::vector<int32_t>{56});
}

TEST_F(MovePtp, RefusedRequestsSendNothingAndLeaveTheMachineFree) {
    ASSERT_NO_FATAL_FAILURE(StartPolling(false));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One bookmark covers the whole test, so the count of one start frame near the end also rules
    // out a start from any refused request.
    const uint64_t from = frames().NextSeq();
    EXPECT_EQ(MoveXyz(1.0, 0.0, 0.0, 0), 1);
    EXPECT_EQ(MoveXyz(1.0, 0.0, 0.0, 3), 1);
    // NaN compares false with every limit, so clamping by comparison would let it through. It has
    // to be refused explicitly.
    EXPECT_EQ(MoveXyz(nan, 0.0, 0.0, 2), 1);
    EXPECT_EQ(MoveXyz(0.0, inf, 0.0, 1), 1);
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZA(0, 0.0, 0.0, 0.0, nan, 2, 0.0), 1);
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_EX(1, nan, 2, 0.0), 1);
    EXPECT_EQ(lib.PVX_MOTION_SET_CIRCLEINTERPOLATE(nan, 0.0, 0.0), 1);
    EXPECT_TRUE(Commands(from).empty()) << DumpFrames(false, from);
    EXPECT_EQ(CountLog("[SetPositionXyz] WaitMode = 0 not supported"), 1);
    ASSERT_EQ(MoveXyz(0.1, 0.0, 0.0, 2), 0);
    // A plain start also shows that the refused circle request was not kept, as that would have
    // sent 1/14 instead.
    EXPECT_EQ(Matching(1, 4, from).size(), 1u);
    controller().SetCompletionByte(0x11);
    ASSERT_TRUE(events().WaitFor(56, 1, 3000));
}

TEST_F(MovePtp, LatchedCompletionIsClearedBeforeTheStartAndTheClearIsBounded) {
    ASSERT_NO_FATAL_FAILURE(StartPolling(false));
    controller().SetCompletionByte(0x17);
    // The library must have read the latched byte from a reply before the move, or it would see
    // nothing to clear.
    ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 1000, frames().NextSeq()));
    uint64_t from = frames().NextSeq();
    ASSERT_EQ(MoveXyz(0.1, 0.0, 0.0, 2), 0);
    ASSERT_TRUE(frames().WaitFor(1, 4, 1000, from).has_value());  // recorded a moment later
    auto clears = Matching(4, 11, from);
    auto start = Matching(1, 4, from);
    ASSERT_GE(clears.size(), 1u);
    ASSERT_EQ(start.size(), 1u);
    // A clear sent after the start could wipe out the new move's own completion report.
    EXPECT_LT(clears.back().seq, start[0].seq);
    controller().SetCompletionByte(0x11);
    ASSERT_TRUE(events().WaitFor(56, 1, 3000));

    // A controller that stops answering with its completion report still latched: the clear
    // requests end after about a second and the move fails without a start frame, as the
    // latched report would be taken for its end.
    controller().SetCompletionByte(0x11);
    ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 1000, frames().NextSeq()));
    controller().SetSilent(true);
    from = frames().NextSeq();
    const auto t0 = std::chrono::steady_clock::now();
    // Even in no-wait mode this failure comes back from the call itself, because the clearing
    // takes place before the start.
    EXPECT_EQ(MoveXyz(0.2, 0.0, 0.0, 2), 1);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GT(took, std::chrono::milliseconds(800));
    EXPECT_LT(took, std::chrono::milliseconds(5000));
    // The bound is a count of 100 requests. Spread over about a second, that is roughly 10 ms for
    // each.
    EXPECT_EQ(Matching(4, 11, from).size(), 100u);
    EXPECT_TRUE(Matching(1, 4, from).empty());
    EXPECT_EQ(CountLog("[SetPositionXyz] Completion status not cleared = 17"), 1);
    // The controller must answer again before the next move, whose clear requests would otherwise
    // run into the same bound.
    controller().SetSilent(false);
    // The machine is free again: the next move starts once the report clears.
    from = frames().NextSeq();
    ASSERT_EQ(MoveXyz(0.0, 0.0, 0.0, 2), 0);
    EXPECT_EQ(Matching(1, 4, from).size(), 1u);
    controller().SetCompletionByte(0x11);
    ASSERT_TRUE(events().WaitFor(56, 2, 3000));
}

}  // namespace
