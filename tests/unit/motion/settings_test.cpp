// Speed, acceleration and resolution settings under SPEEDTYPE, USE_SOFTWARE and SERVOMOTOR,
// host values that must not reach a conversion, and the stop-all frame.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>

#include "motion/motion.h"
#include "motion_io_fixture.h"
#include "support/param_name.h"

namespace {

using pvx::Motion;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class MotionSettings : public pvxtest::MotionObjectTest {
  protected:
    void SetUp() override {
        MotionObjectTest::SetUp();
        Fresh();
    }
    // A new motion object: 0.0004 mm per count on every axis, recognisable drive speeds.
    void Fresh() {
        // RenewMotion replaces the object, so m has to be taken again. The drive speeds start at
        // -7, a value that none of the conversions tested here stores, so an untouched element can
        // be recognised.
        RenewMotion();
        m = motion.get();
        for (int n = 0; n <= 4; ++n) m->Settings().SetMoveDriveSpeed(n, -7);
    }
    Motion* m = nullptr;
};

// SetSpeedEx under SPEEDTYPE, USE_SOFTWARE and SERVOMOTOR: the element of the drive speeds
// that changes, and its value, on a fresh motion object each.
struct SpeedExCase {
    int speedType, useSoftware, servo, axisType;
    double speed;
    // This is an index, while axisType is an axis bit: Z is 4 there and 3 here.
    int member;  // element expected to change; -1: none
    int32_t value;
};
const SpeedExCase kSpeedExCases[] = {
    {1, 0, 0, 1, 20.0, 1, 1000},      // mm/s -> units
    {1, 0, 0, 4, 20.7, 3, 1035},      // Z
    {0, 0, 0, 2, 20.0, 2, 1000},      // USE_SOFTWARE not 1 converts whatever SPEEDTYPE
    {0, 0, 0, 2, 2000.0, 2, 100000},  // below the raw cap of 65000: converted unbounded
    {0, 1, 0, 2, 20.7, 2, 20},        // units taken as they are
    {1, 1, 0, 2, 20.0, 2, 1000},
    {1, 1, 1, 2, 20.7, 1, 1000},  // one common speed:
                                  // truncated first, axis 1's
                                  // member
    {0, 1, 1, 8, 300.0, 1, 300},
    {1, 0, 0, 1, 0.0, 1, 0},
    {1, 0, 0, 1, -5.0, 1, 0},
    {1, 0, 0, 1, 1300.0, 1, 65000},  // cap: resolution * 50 * 65000 mm/s
    {1, 0, 0, 1, kInf, -1, 0},       // not a number of mm/s: refused
    {0, 1, 0, 1, 70000.0, 1, 65000},
    {1, 0, 0, 3, 20.0, -1, 0},  // invalid axis type
    {1, 0, 0, 1, kNan, -1, 0},
    {1, 0, 0, 1, 1e300, -1, 0},  // units beyond int32
    {1, 0, 0, 1, -1e300, -1, 0},
    {1, 0, 0, 1, DBL_MIN, -1, 0},  // positive but below one unit
    {0, 1, 0, 1, 0.5, -1, 0},
    {1, 1, 1, 2, 0.9, -1, 0},  // truncated to 0 mm/s first
};
// googletest finds PrintTo through the namespace of its argument and uses it to show a failing
// case, so it must stay in the same namespace as SpeedExCase. The name generator below uses the
// same text.
void PrintTo(const SpeedExCase& c, std::ostream* os) {
    *os << "speed " << c.speed << " type " << c.speedType << " sw " << c.useSoftware << " servo "
        << c.servo << " axis " << c.axisType;
}

// MotionSettings brings the fixture and WithParamInterface adds GetParam, so the same fixture can
// serve both TEST_F and TEST_P.
class SetSpeedEx : public MotionSettings, public ::testing::WithParamInterface<SpeedExCase> {};

TEST_P(SetSpeedEx, ChangesOneDriveSpeedOrRefuses) {
    const SpeedExCase& c = GetParam();
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.hostSpeedsInMm = c.speedType; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.softwareSpeeds = c.useSoftware; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.servoAxes = c.servo; });
    EXPECT_EQ(m->Speeds().SetSpeedEx(c.axisType, c.speed), c.member >= 0 ? 0 : 1);
    // All five elements are checked, slot 0 included, so a value written to the wrong axis shows.
    // With member -1 no index matches and each element must still be -7.
    for (int n = 0; n <= 4; ++n) {
        EXPECT_EQ(m->Settings().MoveDriveSpeed(n), n == c.member ? c.value : -7) << "element " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SetSpeedEx, ::testing::ValuesIn(kSpeedExCases),
                         [](const auto& info) {
                             // googletest wants unique test names made of letters, digits and
                             // underscores. This text has spaces and dots, so it goes through
                             // ParamName together with the index of the case.
                             std::ostringstream text;
                             PrintTo(info.param, &text);
                             return pvx::test::ParamName(text.str(), info.index);
                         });

TEST_F(MotionSettings, GetSpeedExHonoursSpeedTypeAndCommonSpeed) {
    m->Settings().SetMoveDriveSpeed(1, 1000);
    m->Settings().SetMoveDriveSpeed(2, 2000);
    m->Settings().SetResolution(2, 0.001);
    double v = -1;
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.hostSpeedsInMm = 1; });
    ASSERT_EQ(m->Speeds().GetSpeedEx(1, &v), 0);
    EXPECT_NEAR(v, 20.0, 1e-9);
    ASSERT_EQ(m->Speeds().GetSpeedEx(2, &v), 0);
    EXPECT_NEAR(v, 100.0, 1e-9);
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.servoAxes = 1; });
    ASSERT_EQ(m->Speeds().GetSpeedEx(2, &v), 0);
    EXPECT_NEAR(v, 20.0, 1e-9);  // axis 1's member and resolution
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.hostSpeedsInMm = 0; });
    ASSERT_EQ(m->Speeds().GetSpeedEx(2, &v), 0);
    EXPECT_EQ(v, 1000.0);
    v = -1;
    ASSERT_EQ(m->Speeds().GetSpeedEx(3, &v), 1);  // invalid: refused, output untouched
    EXPECT_EQ(v, -1);
    // GetSpeedXyz has no common speed and reads element 0 for an invalid type.
    ASSERT_EQ(m->Speeds().GetSpeedXyz(2, &v), 0);
    EXPECT_EQ(v, 2000.0);
    ASSERT_EQ(m->Speeds().GetSpeedXyz(3, &v), 0);
    EXPECT_EQ(v, -7.0);
    EXPECT_EQ(m->Speeds().GetSpeedEx(1, nullptr), 1);
    EXPECT_EQ(m->Speeds().GetSpeedXyz(1, nullptr), 1);
}

// A number from -1 to 0 is a fraction of autoFocusSpeed and goes to the focus speed alone: half of
// 300 stores 150. Outside that range it sets the drive speed of axis 1, capped at 1000 mm/s or
// 50000 units.
TEST_F(MotionSettings, SetSpeedXyzFocusFractionAndCap) {
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.autoFocusSpeed = 300; });
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.hostSpeedsInMm = 1; });
    struct Case {
        double speed;
        int32_t focus, drive1;  // expected jogDriveSpeed[3][4], positionDriveSpeed[1]
    } cases[] = {
        {-0.5, 150, -7}, {0.0, 0, -7},  {-1.0, 300, -7}, {5000.0, 0, 50000}, {20.0, 0, 1000},
        {-2.0, 0, 0},    {kNan, 0, -7}, {1e300, 0, -7},  {-1e300, 0, -7},    {DBL_MIN, 0, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        m->Settings().SetFocusDriveSpeed(0);
        m->Settings().SetMoveDriveSpeed(1, -7);
        const bool fraction = c.speed >= -1 && c.speed <= 0;
        // A refusal is expected when axis 1 keeps -7 although the speed is not a fraction. -2.0 is
        // accepted and stores 0.
        EXPECT_EQ(m->Speeds().SetSpeedXyz(c.speed), c.drive1 == -7 && !fraction ? 1 : 0);
        EXPECT_EQ(m->Settings().FocusDriveSpeed(), c.focus);
        EXPECT_EQ(m->Settings().MoveDriveSpeed(1), c.drive1);
        EXPECT_EQ(m->Settings().MoveDriveSpeed(2), -7);
    }
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.hostSpeedsInMm = 0; });
    EXPECT_EQ(m->Speeds().SetSpeedXyz(60000.0), 0);
    EXPECT_EQ(m->Settings().MoveDriveSpeed(1), 50000);  // 1000 mm/s in units
    EXPECT_EQ(m->Speeds().SetSpeedXyz(123.9), 0);
    EXPECT_EQ(m->Settings().MoveDriveSpeed(1), 123);
}

// 10 mm/s at 0.02 mm/s per unit stores 500. Without conversion the fraction is cut, 42.5 to 42,
// and the refused infinity leaves that 42 in place.
TEST_F(MotionSettings, FocusSpeedRoundTrip) {
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.hostSpeedsInMm = 1; });
    EXPECT_EQ(m->Speeds().SetFocusSpeed(10.0), 0);
    EXPECT_EQ(m->Settings().FocusDriveSpeed(), 500);
    double v = 0;
    EXPECT_EQ(m->Speeds().GetFocusSpeed(&v), 0);
    EXPECT_NEAR(v, 10.0, 1e-9);
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.hostSpeedsInMm = 0; });
    EXPECT_EQ(m->Speeds().SetFocusSpeed(42.5), 0);
    EXPECT_EQ(m->Settings().FocusDriveSpeed(), 42);
    EXPECT_EQ(m->Speeds().SetFocusSpeed(kInf), 1);
    EXPECT_EQ(m->Settings().FocusDriveSpeed(), 42);
    EXPECT_EQ(m->Speeds().GetFocusSpeed(nullptr), 1);
}

// One unit of acceleration is 500 * resolution = 0.2, so 1000.0 stores 5000. Zero is stored as 1,
// which is why 0.2 and not 0.0 is read back.
TEST_F(MotionSettings, AccelerationAlwaysConverted) {
    m->EditConfig([&](pvx::MotionConfig& edited) {
        edited.hostSpeedsInMm = 0;
    });  // ignored by both directions
    EXPECT_EQ(m->Speeds().SetAccelerationEx(2, 0.0), 0);
    EXPECT_EQ(m->Settings().MoveStartSpeed(2), 1);
    double a = 0;
    EXPECT_EQ(m->Speeds().GetAccelerationEx(2, &a), 0);
    EXPECT_NEAR(a, 0.2, 1e-12);  // 500 * resolution
    EXPECT_EQ(m->Speeds().SetAccelerationEx(4, 1000.0), 0);
    EXPECT_EQ(m->Settings().MoveStartSpeed(3), 5000);
    EXPECT_EQ(m->Speeds().SetAccelerationEx(4, kNan), 1);
    EXPECT_EQ(m->Settings().MoveStartSpeed(3), 5000);
    // Fresh does not set the start speeds, so slot 0 is compared with its own earlier value.
    const int32_t before = m->Settings().MoveStartSpeed(0);
    EXPECT_EQ(m->Speeds().SetAccelerationEx(3, 1000.0), 1);  // invalid type: refused, nothing
    EXPECT_EQ(m->Settings().MoveStartSpeed(0), before);
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.servoAxes = 1; });
    m->Settings().SetMoveStartSpeed(1, 10);
    EXPECT_EQ(m->Speeds().GetAccelerationEx(4, &a), 0);
    EXPECT_NEAR(a, 2.0, 1e-12);  // axis 1's member
    a = -3;
    EXPECT_EQ(m->Speeds().GetAccelerationEx(16, &a), 1);
    EXPECT_EQ(a, -3);
    for (double bad : {1e300, -1e300, DBL_MIN}) {
        EXPECT_EQ(m->Speeds().SetAccelerationEx(4, bad), 1) << bad;
        EXPECT_EQ(m->Settings().MoveStartSpeed(3), 5000) << bad;
    }
    EXPECT_EQ(m->Speeds().GetAccelerationEx(1, nullptr), 1);
}

TEST_F(MotionSettings, ResolutionInMmPerCountRefusesUnusableValues) {
    EXPECT_EQ(m->Speeds().SetScaleResolution(0.001, 0.002, 0.003), 0);
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(m->Speeds().GetScaleResolution(&x, &y, &z), 0);
    EXPECT_EQ(x, 0.001);
    EXPECT_EQ(y, 0.002);
    EXPECT_EQ(z, 0.003);
    // 2.0 and 1e-7 are finite and positive but refused too, so a check of the sign alone would not
    // be enough.
    for (double bad : {0.0, -0.0004, kNan, kInf, 1e300, DBL_MIN, 2.0, 1e-7}) {
        SCOPED_TRACE(bad);
        // Y is the bad one of the three, yet X must keep 0.001 and not take 0.005: the values have
        // to be checked together before one is stored.
        EXPECT_EQ(m->Speeds().SetScaleResolution(0.005, bad, 0.005), 1);
        EXPECT_EQ(m->Speeds().SetScaleResolutionEx(1, bad), 1);
        EXPECT_EQ(m->Speeds().GetScaleResolution(&x, &y, &z), 0);
        EXPECT_EQ(x, 0.001);  // none of the three stored
        EXPECT_EQ(y, 0.002);
    }
    const double slot0 = m->Settings().Resolution(0);
    EXPECT_EQ(m->Speeds().SetScaleResolutionEx(3, 0.0005), 1);  // invalid type: slot 0 untouched
    EXPECT_EQ(m->Settings().Resolution(0), slot0);
    EXPECT_EQ(m->Speeds().SetScaleResolutionEx(8, 0.0005), 0);
    double v = 0;
    EXPECT_EQ(m->Speeds().GetScaleResolutionEx(8, &v), 0);
    EXPECT_EQ(v, 0.0005);
    EXPECT_EQ(m->Speeds().GetScaleResolutionEx(3, &v), 0);  // invalid type: element 0
    EXPECT_EQ(v, 0.0004);
    EXPECT_EQ(m->Speeds().GetScaleResolution(&x, nullptr, &z), 1);
    EXPECT_EQ(m->Speeds().GetScaleResolutionEx(1, nullptr), 1);
}

TEST_F(MotionSettings, ZeroResolutionFromConfigurationNeverDivides) {
    // This setter takes the zero that SetScaleResolution refuses, so the speed and acceleration
    // conversions must guard against it themselves and leave the stored 33 and 4 as they were.
    m->Settings().SetResolution(1, 0.0);
    m->EditConfig([&](pvx::MotionConfig& edited) { edited.hostSpeedsInMm = 1; });
    m->Settings().SetMoveDriveSpeed(1, 33);
    EXPECT_EQ(m->Speeds().SetSpeedEx(1, 20.0), 1);
    EXPECT_EQ(m->Speeds().SetSpeedXyz(20.0), 1);
    EXPECT_EQ(m->Settings().MoveDriveSpeed(1), 33);
    m->Settings().SetMoveStartSpeed(1, 4);
    EXPECT_EQ(m->Speeds().SetAccelerationEx(1, 100.0), 1);
    EXPECT_EQ(m->Settings().MoveStartSpeed(1), 4);
}

// The mode at index 4 decides: 1 there gives code 5, while modes set for axes 1 to 3 keep 0x4A.
// Byte 2 is 0x0F, the bits of all four axes.
TEST(MotionStopAllFrame, FourthAxisModeDecidesTheStopCode) {
    struct Case {
        int32_t modes[5];
        uint8_t code;
    } cases[] = {
        {{0, 0, 0, 0, 0}, 0x4A},
        {{0, 1, 0, 0, 0}, 0x4A},
        {{0, 0, 0, 0, 1}, 5},
        {{0, 1, 1, 1, 0}, 0x4A},
    };
    for (const Case& c : cases) {
        const pvx::Frame f = pvx::StopAllFrame(c.modes);
        EXPECT_EQ(f[0], 4);
        EXPECT_EQ(f[1], 5);
        EXPECT_EQ(f[2], 0x0F);
        EXPECT_EQ(f[3], c.code);
        for (size_t i = 4; i < 64; ++i) EXPECT_EQ(f[i], 0);
    }
}

}  // namespace
