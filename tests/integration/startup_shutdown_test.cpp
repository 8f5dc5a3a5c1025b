// Shut-down of the motion object: its frames, event 56, the worker threads closed in order,
// and completion within bounds when the controller is silent or gone.
#include <algorithm>
#include <chrono>

#include "integration/machine_fixture.h"

namespace {

using pvxtest::MachineTest;

class Shutdown : public MachineTest {
  protected:
    // Runs the export and returns its duration in ms.
    long long TimedShutdown(int32_t (*shutdown)()) {
        // steady_clock does not follow changes of the system time, so the measured span holds for
        // the bounds in the tests. The result is checked with EXPECT, since a function that
        // returns a value cannot use ASSERT.
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(shutdown(), 0);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - t0)
            .count();
    }
    std::vector<std::string> TraceFrom(const std::string& first) {
        auto lines = TraceLines();
        // If no line equals first, the iterator is lines.end() and the result is an empty vector,
        // so the caller's comparison fails rather than reading past the end.
        auto it = std::find(lines.begin(), lines.end(), first);
        return std::vector<std::string>(it, lines.end());
    }
};

TEST_F(Shutdown, SendsTheNoticeRaises56AndClosesEveryThread) {
    // These two settings add the input watch and the probe watch, so that all five workers exist
    // and their closing order can be seen.
    config().SetConfig("IO", "IS_IO_FUNTION", "1");
    config().SetConfig("PROBE", "IS_PROBE", "1");
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_TRUE(frames().WaitFor(4, 1, 3000).has_value());
    EXPECT_EQ(CountTrace("CreateThreadIO!"), 1);
    EXPECT_EQ(CountLog("[Startup] m_IsIOFuntion Enable"), 1);
    EXPECT_EQ(CountLog("[Startup] m_IsProbe Enable"), 1);
    const uint64_t mark = frames().NextSeq();

    const long long ms = TimedShutdown(lib.PVX_MOTION_SHUTDOWN);
    EXPECT_LT(ms, 2000);

    auto after = frames().Since(mark);
    std::vector<pvxsim::RecordedFrame> notices;
    for (auto& f : after) {
        if (f.Group() == 5) notices.push_back(f);
    }
    ASSERT_EQ(notices.size(), 1u) << DumpFrames(false, mark);
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(notices[0].At(i), i == 0 ? 5 : 0) << "byte " << i;
    }
    // The abort that follows the notice stops all axes.
    auto stop = std::find_if(after.begin(), after.end(), [](auto& f) { return f.Is(4, 5); });
    EXPECT_NE(stop, after.end()) << DumpFrames(false, mark);
    if (stop != after.end()) {
        EXPECT_GT(stop->seq, notices[0].seq);
    }

    // Fatal, because e56 is dereferenced below without a test for end().
    ASSERT_EQ(events().Count(56), 1);
    auto ev = events().Events();
    auto e56 = std::find_if(ev.begin(), ev.end(), [](auto& e) { return e.code == 56; });
    EXPECT_EQ(e56->type, 2);
    EXPECT_EQ(e56->subType, 6);
    EXPECT_EQ(e56->text, "");

    // Closed in order Workers().Completion(), Workers().InputWatch(), Workers().StatusRequest(),
    // Workers().ProbeWatch(), Workers().JogStop().
    std::vector<std::string> closes;
    for (auto& l : TraceFrom("CloseThread!")) {
        // rfind with position 0 is a prefix test: it keeps lines such as CloseThreadIO! and drops
        // other trace lines that may stand between them.
        if (l.rfind("Close", 0) == 0) closes.push_back(l);
    }
    // The completion and probe workers both trace CloseThread!, so only the first and fourth
    // places tell them apart.
    EXPECT_EQ(closes,
              (std::vector<std::string>{"CloseThread!", "CloseThreadIO!", "CloseThreadData!",
                                        "CloseThread!", "CloseThreadJOGStop!"}));
    EXPECT_EQ(CountTrace("PVX_Motion Destructor!"), 1);
    EXPECT_GE(CountTrace("PVX_THREAD_EXIT."), 1);
    EXPECT_EQ(CountLog("[Shutdown] In"), 1);
    EXPECT_EQ(CountLog("[Shutdown] Out"), 1);

    // Nothing polls any more (a window of 20 poll periods).
    const uint64_t end = frames().NextSeq();
    // Status requests repeat every 3 ms, so 60 ms would show about twenty of them if the polling
    // thread were still alive.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(frames().Since(end).size(), 0u) << DumpFrames(true, end);
}

TEST_F(Shutdown, CloseRockerSuppressesTheNotice) {
    config().SetConfig("ROCKER", "IS_CLOSEROCKER", "1");
    ASSERT_EQ(StartMotion(false), 0);
    const uint64_t mark = frames().NextSeq();
    TimedShutdown(lib.PVX_SHUTDOWM);
    for (auto& f : frames().Since(mark)) EXPECT_NE(f.Group(), 5) << DumpFrames(false, mark);
}

TEST_F(Shutdown, CompletesQuicklyWithASilentController) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_TRUE(frames().WaitFor(4, 1, 3000).has_value());
    controller().SetSilent(true);
    ASSERT_TRUE(WaitStatusPolls(3));  // requests go unanswered
    const long long ms = TimedShutdown(lib.PVX_SHUTDOWM);
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(events().Count(56), 1);
    std::cerr << "shut-down with a silent controller: " << ms << " ms\n";
}

TEST_F(Shutdown, NewStartupAfterShutdownCreatesEveryThreadAgain) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_MOTION_SHUTDOWN(), 0);
    ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
    // One creation for each start-up: after a shut-down the thread is made anew, whereas a second
    // start-up without one leaves the count at 1.
    EXPECT_EQ(CountTrace("CreateThread!"), 2);
    EXPECT_EQ(CountTrace("CreateThreadData!"), 2);
    EXPECT_EQ(CountTrace("CreateThreadJOGStop!"), 2);
    EXPECT_TRUE(frames().WaitFor(4, 1, 2000, frames().NextSeq()).has_value());
}

}  // namespace
