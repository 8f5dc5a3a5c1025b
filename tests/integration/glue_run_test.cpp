// Glue dispensing against the virtual controller: the program frames, the run start, its end
// report or an abort, and event 1002 each time.
#include <chrono>
#include <thread>
#include <vector>

#include "integration/machine_fixture.h"

namespace {

using pvxsim::IsCommand;
using pvxsim::RecordedFrame;
using pvxtest::MachineTest;
using Clock = std::chrono::steady_clock;

using pvxtest::Le16;
using pvxtest::Le32;

// Fixture for glue runs. Motion must already be started before LoadProgram, because loading sends
// frames to the controller, and a run is started only after it. ExpectGlueDoneEvents then checks
// what the run left in the event log.
class GlueRun : public MachineTest {
  protected:
    // One line of 10 mm along X (25000 counts at 0.0004 mm) and 13 trigger points along X.
    void LoadProgram() {
        // A single segment whose X end value is 10. At 0.0004 mm per count that gives 10 / 0.0004
        // = 25000, the value the path frame must carry.
        int32_t types[1] = {1}, dirs[1] = {0};
        double points[8] = {0, 0, 0, 0, 10, 0, 0, 0};
        ASSERT_EQ(lib.PVX_MOTION_GLUE_DISPENSER(types, dirs, points, 1), 0);
        // The arrays are sized per trigger point: one type, one delay, three coordinates and two
        // levels, so 13 points need 39 coordinates and 26 levels.
        std::vector<int32_t> ppsTypes(13, 0), delays(13, 5);
        std::vector<double> ppsPoints, levels(26, 0.5);
        // X runs from 1.0 to 13.0 in steps of 1 mm. The first point gives 1 / 0.0004 = 2500
        // counts, which the first 6/2 frame is checked for.
        for (int i = 0; i < 13; ++i) ppsPoints.insert(ppsPoints.end(), {1.0 + i, 0.0, 0.0});
        ASSERT_EQ(lib.PVX_MOTION_GLUE_PPSPNTS(ppsTypes.data(), ppsPoints.data(), nullptr,
                                              delays.data(), levels.data(), 13),
                  0);
    }
    // Milliseconds since t0.
    static long long Since(Clock::time_point t0) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    }
    // n is the total since the log began, not the number of new events, so a second run in the
    // same test has to pass 2.
    void ExpectGlueDoneEvents(int n) {
        int seen = 0;
        for (const auto& e : events().Events()) {
            if (e.code != 1002) continue;
            ++seen;
            EXPECT_EQ(e.type, 2);
            EXPECT_EQ(e.subType, 6);
            EXPECT_EQ(e.text, "");
        }
        EXPECT_EQ(seen, n);
    }
};

TEST_F(GlueRun, ProgramFramesAndARunEndingNormally) {
    options().controller.glue_run_ms = 300;
    ASSERT_EQ(StartMotion(false), 0);
    // Taken after start-up so that the searches below see only frames caused by loading and
    // running the program.
    const uint64_t mark = frames().NextSeq();
    ASSERT_NO_FATAL_FAILURE(LoadProgram());

    auto announce = frames().Matching(IsCommand(4, 16), mark);
    ASSERT_EQ(announce.size(), 1u);
    EXPECT_EQ(announce[0].At(2), 2);
    auto path = frames().Matching(IsCommand(1, 15), mark);
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0].At(2), 38);
    EXPECT_EQ(path[0].At(22), 1) << "X only";
    EXPECT_EQ(path[0].At(23), 2);
    EXPECT_EQ(Le32(path[0], 25), 25000);
    // The limit is below the nominal 200 ms to leave room for jitter in the time stamps.
    EXPECT_GE(path[0].time_ms - announce[0].time_ms, 150) << "paced 200 ms";

    auto heads = frames().Matching(IsCommand(6, 2), mark);
    // The 13 trigger points do not fit one block: the first head announces 12 and the second the
    // remaining 1.
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].At(4), 12);
    EXPECT_EQ(heads[1].At(3), 1);
    EXPECT_EQ(heads[1].At(4), 1);
    EXPECT_EQ(Le32(heads[0], 7), 2500);  // 1 mm in X counts
    EXPECT_EQ(frames().Matching(IsCommand(6, 3), mark).size(), 3u);

    // The clock starts before the call, so the time measured covers the whole 300 ms run; 280
    // leaves a small tolerance.
    const auto t0 = Clock::now();
    ASSERT_EQ(lib.PVX_MOTION_GLUE_DISPENSERSTART(1.0, 2.0, 0.5), 0);
    auto start = frames().WaitFor(1, 17, 1000, mark);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->At(2), 2) << "one light group + 1";
    EXPECT_EQ(start->At(3), 2) << "two path records";
    EXPECT_EQ(Le16(*start, 4), 500);
    EXPECT_EQ(Le16(*start, 6), 5000);
    EXPECT_EQ(Le16(*start, 8), 100);
    // The three start arguments in counts: 1.0 / 0.0004 = 2500, 2.0 / 0.0004 = 5000 and 0.5 /
    // 0.0004 = 1250.
    EXPECT_EQ(Le16(*start, 10), 2500);
    EXPECT_EQ(Le16(*start, 12), 5000);
    EXPECT_EQ(Le16(*start, 14), 1250);

    ASSERT_TRUE(events().WaitFor(1002, 1, 3000));
    EXPECT_GE(Since(t0), 280);
    ExpectGlueDoneEvents(1);
    EXPECT_EQ(CountLog("[GluedispenserDone] Run End Normal"), 1);

    // The watch is ready for the next run.
    ASSERT_EQ(lib.PVX_MOTION_GLUE_DISPENSERSTART(1.0, 2.0, 0.5), 0);
    // Waits for a total of two events, since the first run's event is still in the log.
    ASSERT_TRUE(events().WaitFor(1002, 2, 3000));
    ExpectGlueDoneEvents(2);
    EXPECT_EQ(CountLog("[GluedispenserDone] Run End Normal"), 2);
}

TEST_F(GlueRun, AnAbortSends1_18AndEndsTheWatchWithEvent1002) {
    options().controller.glue_run_ms = 60000;  // the end report never comes in this test
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_NO_FATAL_FAILURE(LoadProgram());
    ASSERT_EQ(lib.PVX_MOTION_GLUE_DISPENSERSTART(0, 0, 0), 0);
    // Lets the watch go through many status polls first, so that a count of zero shows it is still
    // waiting and not merely slow to begin.
    ASSERT_TRUE(WaitStatusPolls(100));
    EXPECT_EQ(events().Count(1002), 0) << "no end report: still watching";

    const uint64_t mark = frames().NextSeq();
    const auto t0 = Clock::now();
    ASSERT_EQ(lib.PVX_MOTION_ABORT_MOTION(), 0);
    EXPECT_TRUE(frames().WaitFor(1, 18, 1000, mark).has_value()) << DumpFrames(false, mark);
    ASSERT_TRUE(events().WaitFor(1002, 1, 1000));
    // Well under the watch's 10 s limit, so it is the abort and not the timeout that ended it.
    EXPECT_LT(Since(t0), 1000);
    ExpectGlueDoneEvents(1);
    // An abort logs neither ending; only the event tells the host that the run is over.
    EXPECT_EQ(CountLog("[GluedispenserDone] Run End Normal"), 0);
    EXPECT_EQ(CountLog("[GluedispenserDone] Run End Abnormal"), 0);

    // 1/18 went out once: a second abort has no run to end.
    const uint64_t mark2 = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_ABORT_MOTION(), 0);
    // Gives a stray 1/18 time to arrive before its absence is checked.
    ASSERT_TRUE(WaitStatusPolls(10));
    EXPECT_EQ(frames().Matching(IsCommand(1, 18), mark2).size(), 0u);
}

// Without an end report the watch gives up after its 10 s limit, still with event 1002.
TEST_F(GlueRun, ARunWithoutAnEndReportTimesOutWithEvent1002) {
    options().controller.glue_run_ms = 60000;
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_NO_FATAL_FAILURE(LoadProgram());
    const auto t0 = Clock::now();
    ASSERT_EQ(lib.PVX_MOTION_GLUE_DISPENSERSTART(0, 0, 0), 0);
    // The wait is longer than the 10 s limit, and the 9500 ms lower bound rules out an early end.
    ASSERT_TRUE(events().WaitFor(1002, 1, 15000));
    EXPECT_GE(Since(t0), 9500);
    ExpectGlueDoneEvents(1);
    // The event is the same for every ending, so the log line is what tells a timeout from a
    // normal end or an abort.
    EXPECT_EQ(CountLog("[GluedispenserDone] Run End Abnormal"), 1);
    EXPECT_EQ(CountLog("[GluedispenserDone] Run End Normal"), 0);
}

TEST_F(GlueRun, BadProgramsAreRefusedBeforeAnyFrame) {
    ASSERT_EQ(StartMotion(false), 0);
    const uint64_t mark = frames().NextSeq();
    int32_t types[2] = {1, 3}, dirs[2] = {0, 0};
    double points[20] = {};
    // Each call spoils one argument, a negative count or a null array, and must return 1.
    EXPECT_EQ(lib.PVX_MOTION_GLUE_DISPENSER(types, dirs, points, -1), 1);
    EXPECT_EQ(lib.PVX_MOTION_GLUE_DISPENSER(nullptr, dirs, points, 2), 1);
    EXPECT_EQ(lib.PVX_MOTION_GLUE_DISPENSER(types, nullptr, points, 2), 1);
    int32_t ppsTypes[1] = {0}, delays[1] = {1};
    double levels[2] = {0.5, 0.5};
    EXPECT_EQ(lib.PVX_MOTION_GLUE_PPSPNTS(ppsTypes, nullptr, nullptr, delays, levels, 1), 1);
    EXPECT_EQ(lib.PVX_MOTION_GLUE_PPSPNTS(ppsTypes, points, nullptr, delays, levels, -4), 1);
    ASSERT_TRUE(WaitStatusPolls(5));
    // Status polling goes on in the background, so the list is not expected to be empty; any frame
    // other than 4/1 means a refused program reached the controller.
    for (const auto& f : frames().Since(mark)) {
        EXPECT_TRUE(f.Is(4, 1)) << "only status requests: " << int(f.Group()) << "/"
                                << int(f.Code());
    }
}

}  // namespace
