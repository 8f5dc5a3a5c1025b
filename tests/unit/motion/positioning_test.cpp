// Positioning: distance-based speed, working-limit clamping, count conversion and the bytes of
// the profile, start and circle frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "frames/motion_frames.h"
#include "motion/motion.h"
#include "motion_io_fixture.h"

namespace {

using pvx::Frame;
using pvx::Motion;
using pvx::Positioning;

// The rows fit t * t / 20 + t / 2 + 8, with t the travel in thousands of counts, held between the
// two bounds: 30000 counts give 45 + 15 + 8 = 68. The upper bound is applied last, so it wins when
// the bounds cross.
TEST(MotionPosition, SpeedByDistanceTable) {
    struct Case {
        int32_t travel, upper, lower, expected;
    } cases[] = {
        {0, 150, 10, 10},         // 8 raised to the lower bound
        {1000, 150, 10, 10},      // 8.55
        {20000, 150, 10, 38},     // 20 + 10 + 8
        {-20000, 150, 10, 38},    // travel sign does not matter
        {30000, 150, 10, 68},     // 45 + 15 + 8
        {100000, 1000, 10, 558},  // 500 + 50 + 8
        {100000, 150, 10, 150},   // upper bound
        {0, 5, 10, 5},            // an upper bound below 10 wins
        {std::numeric_limits<int32_t>::min(), 150, 10, 150},
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 10,
         std::numeric_limits<int32_t>::max()},  // saturates instead of overflowing
    };
    // The lowest int32 has no positive counterpart in 32 bits, so dropping its sign needs a wider
    // type; at the highest the square term alone is about 2.3e11.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.travel);
        EXPECT_EQ(Positioning::SpeedByDistance(c.travel, c.upper, c.lower), c.expected);
    }
}

// Converting a double that is not a number or is out of range to int32 is undefined in C++, so an
// unusable scale or length must give 0 and a quotient that is too large must stop at the end of
// the range.
TEST(MotionPosition, CountConversionNeverDividesByZeroOrOverflows) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(pvx::MmToCounts(1.0, 0.0004), 2500);
    // The quotient is -2500.475, so rounding down would give -2501.
    EXPECT_EQ(pvx::MmToCounts(-1.00019, 0.0004), -2500);  // toward zero
    EXPECT_EQ(pvx::MmToCounts(1.0, 0.0), 0);
    EXPECT_EQ(pvx::MmToCounts(1.0, -0.0004), -2500);  // a reversed scale
    EXPECT_EQ(pvx::MmToCounts(1.0, nan), 0);
    EXPECT_EQ(pvx::MmToCounts(nan, 0.0004), 0);
    EXPECT_EQ(pvx::MmToCounts(1e30, 0.0004), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(pvx::MmToCounts(-inf, 0.0004), std::numeric_limits<int32_t>::min());
}

// The working-limit form keeps the sign of a negative resolution and gives 0 for an infinite
// quotient, where MmToCounts saturates.
TEST(MotionPosition, WorkingLimitCountsDivideBySignedResolution) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(pvx::MmToCountsSigned(1.0, 0.0004), 2500);
    EXPECT_EQ(pvx::MmToCountsSigned(1.0, -0.0004), -2500);
    EXPECT_EQ(pvx::MmToCountsSigned(1.0, 0.0), 0);
    // An infinite length gives 0 here, while the finite 1e30 below still saturates.
    EXPECT_EQ(pvx::MmToCountsSigned(inf, 0.0004), 0);
    EXPECT_EQ(pvx::MmToCountsSigned(1e30, 0.0004), std::numeric_limits<int32_t>::max());
}

// Operations of a motion object, built by the shared fixture.
class MotionPositionObject : public pvxtest::MotionObjectTest {};

// Five counts at 0.0004 mm are 0.002 mm, so the usable range is -39.998 to 159.998. A target
// exactly on a limit is pulled in too; 159.9979 is already inside and stays.
TEST_F(MotionPositionObject, ClampPullsTargetsFiveCountsInside) {
    Motion* m = motion.get();  // limits -40 / 160 mm, 0.0004 mm per count
    struct Case {
        int32_t axisType;
        double in, out;
    } cases[] = {
        {1, 50.0, 50.0},      {1, 160.0, 159.998},     {2, 200.0, 159.998}, {4, -40.0, -39.998},
        {8, -100.0, -39.998}, {1, 159.9979, 159.9979}, {3, 500.0, 500.0},  // invalid axis type:
                                                                           // unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        double p = c.in;
        EXPECT_NEAR(m->Positions().ClampToWorkingLimits(c.axisType, &p), c.out, 1e-9);
        EXPECT_NEAR(p, c.out, 1e-9);
    }
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.positiveWorkLimit[1] = 10.0; });
    m->EditConfig([&](pvx::MotionConfig& edited) {
        edited.negativeWorkLimit[1] = 20.0;
    });  // crossed limits: the negative test runs last
    double p = 15.0;
    // 15.0 is first cut to 9.998 by the positive limit and then raised to 20.002 by the negative
    // one; the other order would end at 9.998.
    EXPECT_NEAR(m->Positions().ClampToWorkingLimits(1, &p), 20.002, 1e-9);
}

TEST(MotionPosition, ProfileFrameBytes) {
    const Frame f = pvx::PositionProfileFrame(3, 20, 0x01020304, 150, 40, -2500, -7);
    // From byte 4 on the values are 32-bit words, low byte first: 20, 0x01020304, 150 and 40,
    // zeros in bytes 20 to 27, then -2500 (0xFFFFF63C) and -7. Axis number 3 appears in byte 2 as
    // its bit, 1 << 2 = 4.
    const uint8_t expected[36] = {1,   1, 4, 1, 20,   0,    0,    0,    4,    3,    2,    1,
                                  150, 0, 0, 0, 40,   0,    0,    0,    0,    0,    0,    0,
                                  0,   0, 0, 0, 0x3C, 0xF6, 0xFF, 0xFF, 0xF9, 0xFF, 0xFF, 0xFF};
    for (size_t i = 0; i < 36; ++i) EXPECT_EQ(f[i], expected[i]) << "byte " << i;
    for (size_t i = 36; i < 64; ++i) EXPECT_EQ(f[i], 0) << "byte " << i;
}

// Some values are wider than the byte they are sent in, so a missing cut shows in the frame. The
// arrays are filled for axes 1 to 4; slot 0 is left alone.
pvx::MoveStartFields SampleFields(bool fourth) {
    pvx::MoveStartFields in;
    in.axisMask = 0x0B;
    in.servoMotor = 0x107;  // low byte sent
    in.fourthAxis = fourth;
    const int32_t targets[5] = {0, 2500, -1, 0x11223344, 77};
    for (int n = 1; n <= 4; ++n) {
        in.target[n] = targets[n];
        in.speedByDistance[n] = 10 * n;
        in.speedAdjustment[n] = 0x100 + n;
        in.stepDriveSpeed[n] = 0x1234 + n;
    }
    return in;
}

// Targets go out low byte first at bytes 9 to 24, but the step drive speeds at bytes 33 to 40 go
// high byte first. Speeds and adjustments between them take one byte per axis, so 0x101 arrives as
// 1.
TEST(MotionPosition, StartFrameBytes) {
    for (bool fourth : {false, true}) {
        SCOPED_TRACE(fourth);
        const Frame f = pvx::PositionStartFrame(SampleFields(fourth));
        const uint8_t head[9] = {1, 4, 0x0B, 0x53, 0x07, 0, 0, 0, 0};
        for (size_t i = 0; i < 9; ++i) EXPECT_EQ(f[i], head[i]) << "byte " << i;
        const uint8_t targets[12] = {0xC4, 0x09, 0,    0,    0xFF, 0xFF,
                                     0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11};
        for (size_t i = 0; i < 12; ++i) EXPECT_EQ(f[9 + i], targets[i]) << "byte " << 9 + i;
        // Without the fourth axis its target is sent as zero, although 77 was set; the mask in
        // byte 2 stays 0x0B either way.
        const uint8_t a4[4] = {uint8_t(fourth ? 77 : 0), 0, 0, 0};
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(f[21 + i], a4[i]) << "byte " << 21 + i;
        const uint8_t tail[16] = {10,   20,   30,   40,   1,    2,    3,    4,
                                  0x12, 0x35, 0x12, 0x36, 0x12, 0x37, 0x12, 0x38};
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(f[25 + i], tail[i]) << "byte " << 25 + i;
        for (size_t i = 41; i < 64; ++i) EXPECT_EQ(f[i], 0) << "byte " << i;
    }
}

// The two circle values take bytes 26 to 33, over the speeds of axes 2 to 4, the four adjustments
// and the high byte of the axis 1 step drive speed.
TEST(MotionPosition, CircleFrameOverwritesStartFields) {
    const Frame f = pvx::CircleStartFrame(SampleFields(false), -2, 0x01020304);
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[1], 14);
    EXPECT_EQ(f[2], 3);
    EXPECT_EQ(f[3], 0x53);
    EXPECT_EQ(f[4], 100);
    EXPECT_EQ(f[25], 10);  // speed byte of axis 1 survives
    const uint8_t circle[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(f[26 + i], circle[i]) << "byte " << 26 + i;
    EXPECT_EQ(f[34], 0x35);  // low byte of the axis 1 mm/s, after the circle values
}

}  // namespace

TEST_F(MotionPositionObject, CircleValuesWhoseCountsDoNotFitAreRefused) {
    Motion* m = motion.get();
    for (int n = 1; n <= 4; ++n) m->Settings().SetResolution(n, 0.0004);
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[][3] = {{1e300, 0, 0}, {0, -1e300, 0}, {0, 0, 1e6}, {inf, 0, 0}};
    for (const auto& c : cases) {
        // At 0.0004 mm per count int32 ends near 858993 mm, so 1e6 mm (2.5e9 counts) is refused
        // like 1e300. One bad value rejects the whole request.
        EXPECT_EQ(m->Positions().SetCircleInterpolate(c[0], c[1], c[2]), 1) << c[0] << " " << c[1];
        EXPECT_FALSE(m->Positions().PendingCircle().pending);
        EXPECT_EQ(m->Positions().PendingCircle().counts[1], 0);
    }
    ASSERT_EQ(m->Positions().SetCircleInterpolate(2.0, -1.0, 0.4), 0);
    const Positioning::CircleRequest circle = m->Positions().PendingCircle();
    EXPECT_TRUE(circle.pending);
    EXPECT_EQ(circle.counts[1], static_cast<int32_t>(2.0 / 0.0004));
    EXPECT_EQ(circle.counts[2], static_cast<int32_t>(-1.0 / 0.0004));
    EXPECT_EQ(circle.counts[3], static_cast<int32_t>(0.4 / 0.0004));
}
