// Jog gear choice (speed fraction and rocker deflection) and braking before the working limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "motion/motion.h"
#include "motion_io_fixture.h"

namespace {

// A motion object whose jog tables of axis 2 hold recognisable values per gear.
class JogTables : public pvxtest::MotionObjectTest {
  protected:
    void SetUp() override {
        MotionObjectTest::SetUp();
        m = motion.get();
        const int drive[5] = {1000, 600, 400, 200, 50};
        for (int g = 0; g < 5; ++g) {
            m->EditConfig(
                [&](pvx::MotionConfig& edited) { edited.jogDriveSpeed[2][g] = drive[g]; });
            m->EditConfig([&](pvx::MotionConfig& edited) { edited.jogStartSpeed[2][g] = 10 + g; });
            m->EditConfig([&](pvx::MotionConfig& edited) { edited.jogAccLine[2][g] = 20 + g; });
            m->EditConfig([&](pvx::MotionConfig& edited) { edited.jogDecLine[2][g] = 30 + g; });
            m->EditConfig([&](pvx::MotionConfig& edited) { edited.jogAccCurve[2][g] = 40 + g; });
            m->EditConfig([&](pvx::MotionConfig& edited) { edited.jogDecCurve[2][g] = 50 + g; });
        }
    }
    // Gear whose values the profile holds (-1: the initial ones), checking all six agree.
    static int GearOf(const pvx::AxisProfile& o) {
        if (o.start == 1) return -1;
        int g = o.start - 10;
        EXPECT_EQ(o.accLine, 20 + g);
        EXPECT_EQ(o.decLine, 30 + g);
        EXPECT_EQ(o.accCurve, 40 + g);
        EXPECT_EQ(o.decCurve, 50 + g);
        return g;
    }
    pvx::Motion* m = nullptr;
};

TEST_F(JogTables, SpeedFractionPicksGearWithStrictBounds) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double speed;
        int gear;  // -1: no gear, all six stay 1
    } cases[] = {
        {0.9, 0},   {-0.9, 0}, {1.01, 0}, {1.0101, -1}, {0.82, 0},  {0.81, 1}, {0.62, 1},
        {0.61, 2},  {0.42, 2}, {0.41, 3}, {0.22, 3},    {0.21, 4},  {-0.1, 4}, {0.011, 4},
        {0.01, -1}, {0.0, -1}, {5.0, -1}, {inf, -1},    {-inf, -1}, {nan, -1},
    };
    for (const Case& c : cases) {
        pvx::AxisProfile o;
        double speed = c.speed;
        m->Jogs().GetJogSpeed(2, speed, o);
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(GearOf(o), c.gear);
        if (c.gear >= 0) {
            EXPECT_EQ(o.drive, m->Config()->jogDriveSpeed[2][c.gear]);
        }
        EXPECT_EQ(speed, 0.0) << "the fraction is consumed";
    }
}

TEST_F(JogTables, RockerDeflectionScalesGearZeroQuadratically) {
    struct Case {
        int32_t deflection;
        bool speed;
        int32_t drive;  // expected DriveSpeed
        int gear;       // gear of the other five values
        int32_t written;
    } cases[] = {
        {1000, true, 1000, 0, 1000},  // d = 1000 > 600: all of gear 0
        {800, true, 1000, 0, 800},    // d = 640 > 600: gear 0's drive, not d
        {775, true, 600, 1, 775},     // d = 600.6 -> 600, not above gear 1's 600
        {750, true, 562, 1, 750},    {500, true, 250, 2, 500},    {300, true, 90, 3, 300},
        {200, true, 40, 4, 200},     {10, false, 1, -1, 10},       // d = 0.1 -> 0: no speed
        {0, false, 1, -1, 0},        {5000, true, 1000, 0, 1000},  // clamped to 1000 and written
                                                                   // back
    };
    for (const Case& c : cases) {
        pvx::AxisProfile o;
        int32_t deflection = c.deflection;
        const bool got = m->Jogs().GetRockerJogSpeed(2, deflection, o);
        SCOPED_TRACE(c.deflection);
        EXPECT_EQ(got, c.speed);
        EXPECT_EQ(o.drive, c.drive);
        EXPECT_EQ(GearOf(o), c.gear);
        EXPECT_EQ(deflection, c.written);
    }
}

TEST(JogBrake, ReducesDriveSpeedNearTheLimit) {
    // drive 1000, start 100: ramp = 900 * 13 = 11700, braking below 2 * ramp = 23400 counts.
    struct Case {
        int axis;
        bool positive;
        int64_t dist;
        int32_t expected;
    } cases[] = {
        {1, true, 23400, 1000},                         // not closer than twice the ramp
        {1, true, 23399, 1000},                         // k = 1
        {1, true, 11700, 500},                          // k = 2
        {1, false, 5000, 250},                          // k = 4
        {2, true, 5000, 250},   {2, false, 5000, 200},  // Y toward its negative limit: k = 4 + 1
        {3, false, 5000, 250},  {4, false, 5000, 250}, {2, false, 11700, 333},  // k = 3
        {1, true, 100, 100},  // 1000 / 234 = 4, raised to the start speed
        {1, true, 0, 1000},   // at or past the limit: unchanged
        {1, false, -50, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "axis " << c.axis << " positive " << c.positive << " dist " << c.dist);
        EXPECT_EQ(pvx::Jogging::BrakeJogSpeed(c.axis, c.positive, c.dist, 1000, 100), c.expected);
    }
    // A drive speed at or below the start speed has no ramp and is never changed.
    EXPECT_EQ(pvx::Jogging::BrakeJogSpeed(1, true, 10, 100, 100), 100);
    EXPECT_EQ(pvx::Jogging::BrakeJogSpeed(1, true, 10, 50, 100), 50);
    // Extreme table values do not overflow.
    EXPECT_EQ(pvx::Jogging::BrakeJogSpeed(2, false, 1, INT32_MAX, 0), 0);
}

}  // namespace
