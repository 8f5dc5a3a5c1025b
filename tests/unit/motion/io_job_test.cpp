// Job start, bin results and host input checks of the I/O operations (no controller attached).
#include <limits>

#include "machine/texts.h"
#include "motion_io_fixture.h"

namespace {

using pvx::Motion;
using pvxtest::MotionObjectTest;

// Calls the I/O operations with good and bad input and checks the return code (0 accepted, 1
// refused) together with the state a refusal must leave alone. The job tests raise the bin count
// with SendBins first, so that a restart to 0 can be told from a count left as it was. A position
// below zero is produced by writing a reply into the link's receive bytes and reading it through
// GetPositionXyz before the job is started. The trigger-light and count tests need no such
// preparation.
class JobStart : public MotionObjectTest {
  protected:
    // Sends n bin results, so the bin count reads n since the last job start.
    void SendBins(int n) {
        const int32_t bin = 1;
        for (int i = 0; i < n; ++i) ASSERT_EQ(motion->Io().SendBinResult(&bin), 0);
    }
};

TEST_F(JobStart, RefusedBelowZeroWithEvent500AndTheStatusThreadLeftPaused) {
    const int32_t a[4] = {}, b[5] = {};
    const pvx::Frame reply = pvx::Frame(2, 0).s32be(5, -3);  // Y scale count: -0.0012 mm
    // Stands in for a controller's answer: -3 counts read as -0.0012 mm, that is 0.0004 mm per
    // count.
    for (size_t i = 0; i < pvx::kFrameSize; ++i) motion->Link().Channel().SetRxByte(i, reply[i]);
    double x, y, z, t;
    ASSERT_EQ(motion->Readout().GetPositionXyz(&x, &y, &z, &t), 0);
    // Checks the precondition; without a negative Y the refusal below would not be the one under
    // test.
    ASSERT_LT(y, 0.0);
    SendBins(7);
    // Set to running so that the pause made by the refused start is a visible change.
    motion->Workers().StatusRequest().SetState(pvx::kWorkerRunning);
    EXPECT_EQ(motion->Io().StartPlcJob(a, b, 0, 0, 0, 0), 1);
    EXPECT_EQ(motion->Workers().StatusRequest().State(), pvx::kWorkerPaused);
    EXPECT_EQ(motion->Io().BinCount(), 7) << "a refused job does not restart the bin count";
    auto events = Recorded();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, 500);
    EXPECT_EQ(events[0].type, 1);
    EXPECT_EQ(events[0].subType, 1);
    EXPECT_EQ(events[0].text, pvx::texts::kTextJobPositionBelowZero);
}

TEST_F(JobStart, NullJobValuesAreRefusedBeforeAnythingChanges) {
    const int32_t a[4] = {}, b[5] = {};
    motion->Workers().StatusRequest().SetState(pvx::kWorkerRunning);
    EXPECT_EQ(motion->Io().StartPlcJob(nullptr, b, 0, 0, 0, 0), 1);
    EXPECT_EQ(motion->Io().StartPlcJob(a, nullptr, 0, 0, 0, 0), 1);
    // Still running, unlike after the refusal for position: the null check comes before the status
    // thread is paused.
    EXPECT_EQ(motion->Workers().StatusRequest().State(), pvx::kWorkerRunning);
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(JobStart, JobRestartsTheBinCountAndEachResultAddsOne) {
    const int32_t a[4] = {}, b[5] = {};
    SendBins(41);
    EXPECT_EQ(motion->Io().StartPlcJob(a, b, 1, 2, 3, 4), 0);
    EXPECT_EQ(motion->Io().BinCount(), 0);
    const int32_t bin = 3;
    EXPECT_EQ(motion->Io().SendBinResult(&bin), 0);
    EXPECT_EQ(motion->Io().SendBinResult(&bin), 0);
    EXPECT_EQ(motion->Io().BinCount(), 2);
    // A null result is refused and not counted, so the count stays at 2.
    EXPECT_EQ(motion->Io().SendBinResult(nullptr), 1);
    EXPECT_EQ(motion->Io().BinCount(), 2);
    const std::string log = MotionLog();
    // The line end is part of the search, so a count such as 20 would not match.
    EXPECT_NE(log.find("[SendBinResult] m_IbinCount = 2\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[StartPlcJob] Out\r\n"), std::string::npos) << log;
}

using HostInput = MotionObjectTest;

TEST_F(HostInput, TriggerLightAndCountsRefuseBadInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The bad level is the last of the eight, so a check that stops early would miss it.
    double levels[8] = {1, 2, 3, 4, 5, 6, 7, nan};
    EXPECT_EQ(motion->Io().SetTriggerLight(1, 0, 0, 0, levels), 1);
    EXPECT_FALSE(motion->Io().TriggerLightSet()) << "a refused table is not a table";
    EXPECT_EQ(motion->Io().SetTriggerLight(-1, 0, 0, 0, levels), 1);
    EXPECT_EQ(motion->Io().SetTriggerLight(2, 0, 0, 0, nullptr), 1);
    levels[7] = 8;
    // From here each call has a single bad value among good ones; 256 is one above the largest
    // byte.
    EXPECT_EQ(motion->Io().SetTriggerLight(1, 256, 0, 0, levels), 1);  // settings are bytes
    EXPECT_EQ(motion->Io().SetTriggerLight(1, 0, -1, 0, levels), 1);
    EXPECT_EQ(motion->Io().SetTriggerLight(1, 0, 0, 300, levels), 1);
    levels[0] = -1;  // a level's 16-bit field
    EXPECT_EQ(motion->Io().SetTriggerLight(1, 0, 0, 0, levels), 1);
    // 6000 as a plain number would fit sixteen bits, yet it is refused: the accepted range of a
    // level is narrower than that.
    levels[0] = 6000;
    EXPECT_EQ(motion->Io().SetTriggerLight(1, 0, 0, 0, levels), 1);
    EXPECT_FALSE(motion->Io().TriggerLightSet());
    // With the level restored the same call succeeds, which shows that the changed value alone
    // caused the refusals.
    levels[0] = 1;
    EXPECT_EQ(motion->Io().SetTriggerLight(1, 0, 0, 0, levels), 0);
    EXPECT_TRUE(motion->Io().TriggerLightSet());

    // The start value -5 makes any write to the area visible.
    int32_t counts[10] = {}, area = -5;
    EXPECT_EQ(motion->Io().GetTriggleCount(nullptr, &area), 1);
    EXPECT_EQ(motion->Io().GetTriggleCount(counts, nullptr), 1);
    EXPECT_EQ(motion->Io().GetTriggleCount(counts, &area), 1);
    EXPECT_EQ(area, -5) << "no trigger-count reply: nothing written";
}

}  // namespace
