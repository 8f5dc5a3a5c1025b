// Scan state kept between set-data, start point and start (no controller attached).
#include <limits>
#include <thread>
#include <vector>

#include "motion_io_fixture.h"

namespace {

using pvxtest::MotionObjectTest;

class ScanState : public MotionObjectTest {
  protected:
    // One millimetre is 100 counts here. The last targets start away from zero, so a relative
    // change can be told from an absolute one.
    void SetUp() override {
        MotionObjectTest::SetUp();
        for (int n = 1; n <= 4; ++n) motion->Settings().SetResolution(n, 0.01);
        motion->Positions().SetLastTargetCount(1, 1000);
        motion->Positions().SetLastTargetCount(2, -500);
    }
    // True when another thread can take the positioning lock now.
    bool PositionLockFree() {
        // The probe runs on a second thread because the owner of a recursive mutex can take it
        // again: try_lock on the test thread would succeed even with the lock left held. The join
        // comes before free is read, so the two threads do not race on it.
        bool free = false;
        std::recursive_mutex& lock = motion->Flags().PositionLock();
        std::thread t([&] {
            free = lock.try_lock();
            if (free) lock.unlock();
        });
        t.join();
        return free;
    }
};

// The first value is added to the last target of the scan axis: 2.0 mm is 200 counts, so 1000
// becomes 1200, and 5.0 mm later makes it 1700.
TEST_F(ScanState, StartCountsFollowTheFirstValueAndTheRunDirection) {
    const double forward[5] = {2.0, 3.0, 4.0, 5.0, 6.0};
    EXPECT_EQ(motion->Scan().DCCScanSetData(1, 100, 5, forward), 0);
    EXPECT_EQ(motion->Scan().Loaded().axis, 1);
    EXPECT_EQ(motion->Scan().Loaded().mode, 100);
    EXPECT_EQ(motion->Scan().Loaded().count, 5u);
    EXPECT_EQ(motion->Scan().Loaded().backward, 0);
    EXPECT_EQ(motion->Positions().LastTargetCount(1), 1200);

    // Mask 6: the lowest of Y and Z is the scan axis; 0.0 mm runs backward.
    const double backward[3] = {0.0, -1.0, -2.0};
    EXPECT_EQ(motion->Scan().DCCScanSetData(6, 100, 3, backward), 0);
    EXPECT_EQ(motion->Scan().Loaded().axis, 2);
    EXPECT_EQ(motion->Scan().Loaded().backward, 1);
    EXPECT_EQ(motion->Positions().LastTargetCount(2), -500);

    // A mask without X, Y or Z scans X; mode 102 tests the second value.
    const double two[2] = {5.0, 0.00005};
    // 0.00005 mm is above zero and still runs backward, so the direction is not a plain sign test.
    EXPECT_EQ(motion->Scan().DCCScanSetData(8, 102, 2, two), 0);
    EXPECT_EQ(motion->Scan().Loaded().axis, 1);
    EXPECT_EQ(motion->Scan().Loaded().backward, 1);
    EXPECT_EQ(motion->Positions().LastTargetCount(1), 1700);
}

// A start point replaces the last targets with absolute counts. The next set-data then shifts the
// scan axis by 20 counts instead of adding its first value: 200 becomes 180, not 400. DCCScanStart
// uses the start point up, so the same call afterwards adds 200 to 180.
TEST_F(ScanState, AStartPointMovesTwentyCountsAgainstTheRunUntilTheStart) {
    const double point[4] = {99.0, 1.0, 2.0, 3.0};  // element 0 is not read
    EXPECT_EQ(motion->Scan().SetScanStartPoint(point), 0);
    EXPECT_EQ(motion->Positions().LastTargetCount(1), 100);
    EXPECT_EQ(motion->Positions().LastTargetCount(2), 200);
    EXPECT_EQ(motion->Positions().LastTargetCount(3), 300);
    const double forward[1] = {2.0};
    EXPECT_EQ(motion->Scan().DCCScanSetData(2, 101, 1, forward), 0);
    EXPECT_EQ(motion->Positions().LastTargetCount(2), 180);
    EXPECT_EQ(motion->Scan().DCCScanStart(), 0);
    EXPECT_FALSE(motion->Scan().Loaded().startPointGiven);
    EXPECT_EQ(motion->Scan().DCCScanSetData(2, 101, 1, forward), 0);
    EXPECT_EQ(motion->Positions().LastTargetCount(2), 380) << "after the start: relative again";
}

TEST_F(ScanState, BadHostDataIsRefusedBeforeAnythingChanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double one[1] = {1.0};
    const double bad[3] = {1.0, nan, 2.0};
    const std::vector<double> many(150, 1.0);
    struct Case {
        int32_t mode;
        uint32_t count;
        const double* values;
    } cases[] = {
        {100, 3, bad},  {100, 0, one},           {101, 1, nullptr},
        {102, 1, one},  {101, 0xFFFFFFFFu, one},  // a negative host count
        {101, 1, &nan}, {100, 150, many.data()},  // over 100 positions
        {999, 1, one},  {7, 9, nullptr},          // not a scan mode
    };
    // The count has to be checked before the values are read, since the array one holds a single
    // element and a count of 0xFFFFFFFF would run far past it.
    for (const Case& c : cases) {
        EXPECT_EQ(motion->Scan().DCCScanSetData(1, c.mode, c.count, c.values), 1) << c.mode;
        EXPECT_EQ(motion->Scan().Loaded().axis, 0);
        EXPECT_EQ(motion->Scan().Loaded().count, 0u);
        EXPECT_EQ(motion->Scan().Loaded().mode, 0);
        EXPECT_EQ(motion->Positions().LastTargetCount(1), 1000);
    }
    // A refusal must not return with the positioning lock held, or other threads that need it
    // would block.
    EXPECT_TRUE(PositionLockFree());

    const double point[4] = {0, 1.0, nan, 3.0};
    // X is valid in this point, but the bad Y must keep it from being stored as well.
    EXPECT_EQ(motion->Scan().SetScanStartPoint(point), 1);
    EXPECT_EQ(motion->Scan().SetScanStartPoint(nullptr), 1);
    EXPECT_FALSE(motion->Scan().Loaded().startPointGiven);
    EXPECT_EQ(motion->Positions().LastTargetCount(1), 1000);

    motion->Settings().SetResolution(1, 0.0);
    EXPECT_EQ(motion->Scan().DCCScanSetData(1, 101, 1, one), 1) << "zero resolution never divides";
}

}  // namespace
