// The end watch of a glue run: time-out and abort (no controller attached, so no end report).
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "motion_io_fixture.h"

namespace {

using pvxtest::MotionObjectTest;
using Clock = std::chrono::steady_clock;

// Puts in place by hand what a run's start leaves behind (watch kind, abort mark, time-out), then
// calls the blocking GluedispenserDone and checks its after-effects: one event, the watch kind
// back at kWatchPositioning, and the log text. The time-out case blocks the test thread itself,
// while the abort case needs a second thread so that the test can abort a watch that is already
// waiting. Both ends report the same event, so only the log tells them apart. Loading paths and
// points is checked without any watch.
class GlueWatch : public MotionObjectTest {
  protected:
    void ExpectOneGlueDoneEvent() {
        auto events = Recorded();
        // A fatal assertion here leaves only this helper, which is enough to keep events[0] from
        // being read when nothing was recorded.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, 1002);
        EXPECT_EQ(events[0].type, 2);
        EXPECT_EQ(events[0].subType, 6);
        EXPECT_EQ(events[0].text, "");
    }
};

TEST_F(GlueWatch, NoEndReportEndsAtTheTimeOutWithEvent1002) {
    motion->Glue().SetRunTimeoutMs(300);
    motion->Glue().SetAbortMark(motion->Flags().AbortMark());  // as the run's start takes it
    motion->Flags().SetWatchKind(pvx::kWatchGlueRun);
    const auto t0 = Clock::now();
    motion->Glue().GluedispenserDone();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    // The bound sits 10 ms under the 400 ms sum; the upper one is wide so that a loaded machine
    // does not fail the test.
    EXPECT_GE(ms.count(), 390);  // the first 100 ms pause and the 300 ms time-out
    EXPECT_LT(ms.count(), 2000);
    EXPECT_EQ(motion->Flags().WatchKind(), pvx::kWatchPositioning);
    ExpectOneGlueDoneEvent();
    const std::string log = MotionLog();
    EXPECT_NE(log.find("[GluedispenserDone] Run End Abnormal\r\n"), std::string::npos) << log;
}

TEST_F(GlueWatch, AnAbortEndsTheWatchAndIsConsumed) {
    motion->Flags().SetWatchKind(pvx::kWatchGlueRun);
    motion->Glue().SetAbortMark(motion->Flags().AbortMark());
    std::thread watch([&] { motion->Glue().GluedispenserDone(); });
    // The watch's own first 100 ms pause: the abort comes after it, in the wait for the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto t0 = Clock::now();
    motion->AbortMotion();
    // Joining first means the flags, events and log below are read after the watch has finished.
    watch.join();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    EXPECT_LT(ms.count(), 1000);
    EXPECT_FALSE(motion->Flags().AbortRequested());
    EXPECT_EQ(motion->Flags().WatchKind(), pvx::kWatchPositioning);
    ExpectOneGlueDoneEvent();
    const std::string log = MotionLog();
    EXPECT_EQ(log.find("Run End"), std::string::npos) << log;
}

TEST_F(GlueWatch, LoadingCountsRecordsAndGroupsForTheStart) {
    for (int n = 1; n <= 4; ++n) motion->Settings().SetResolution(n, 0.01);
    const int32_t types[3] = {0, 1, 3};
    const int32_t dirs[3] = {0, 0, 1};
    std::vector<double> points(4 * 6, 1.0);
    EXPECT_EQ(motion->Glue().LoadGluePath(types, dirs, points.data(), 3), 0);
    // Three segments give five records, so the count is not simply the number of segments passed
    // in.
    EXPECT_EQ(motion->Glue().SegmentCount(), 5);
    EXPECT_EQ(motion->Glue().LoadGluePath(types, nullptr, points.data(), 3), 1);
    EXPECT_EQ(motion->Glue().SegmentCount(), 5) << "a refused path leaves the loaded one";

    // 31 points do not fit one group, so the group count below reads 2; each point brings three
    // coordinates and two levels.
    std::vector<int32_t> ppsTypes(31, 0), delays(31, 1);
    std::vector<double> ppsPoints(3 * 31, 1.0), levels(2 * 31, 0.5);
    EXPECT_EQ(motion->Glue().LoadPpsPoints(ppsTypes.data(), ppsPoints.data(), delays.data(),
                                           levels.data(), 31),
              0);
    EXPECT_EQ(motion->Glue().PpsGroupCount(), 2);
    EXPECT_EQ(motion->Glue().LoadPpsPoints(ppsTypes.data(), ppsPoints.data(), delays.data(),
                                           levels.data(), -1),
              1);
    EXPECT_EQ(motion->Glue().PpsGroupCount(), 2);
    EXPECT_EQ(motion->Glue().GlueDispenser(std::numeric_limits<double>::infinity(), 0, 0), 1);
    EXPECT_FALSE(motion->Glue().DispensingStarted()) << "a refused start arms nothing";
}

}  // namespace
