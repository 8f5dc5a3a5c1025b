// Homing: the failure text per missing home bit and the jog gear of the homing profiles.
#include <gtest/gtest.h>
#include <iconv.h>

#include <memory>
#include <string>

#include "machine/texts.h"
#include "motion/motion.h"
#include "motion_io_fixture.h"

namespace {

// Turns the GBK failure text into UTF-8 so that it can be compared with readable literals; a
// failed conversion returns a marker string that matches no expected text. The failure-text test
// sets which axes take part, then feeds home bytes to HomeFailureText. The gear test fills all
// five gears of axis 3 with distinct values, installs the configuration and reads back through
// GearProfile which gear a choice selects.
std::string GbkToUtf8(const std::string& in) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
    // Four output bytes per input byte is more than UTF-8 needs for GBK, and the extra 4 keep the
    // buffer non-empty for empty input. The input is copied because iconv takes a non-const
    // pointer.
    std::string src(in), out(in.size() * 4 + 4, '\0');
    char* s = src.data();
    char* d = out.data();
    size_t inLeft = src.size(), outLeft = out.size();
    size_t r = iconv(cd, &s, &inLeft, &d, &outLeft);
    // Closed before the result is checked, so the descriptor is released on the failure path too.
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "<invalid GBK>";
    // iconv has counted outLeft down to the unused bytes; cutting them off removes the zero
    // padding, which would break the comparison.
    out.resize(out.size() - outLeft);
    return out;
}

class HomeFailureText : public pvxtest::MotionObjectTest {};

TEST_F(HomeFailureText, NamesEveryParticipatingAxisWithoutItsHomeBit) {
    pvx::Motion& m = *motion;
    m.EditConfig([&](pvx::MotionConfig& edited) { edited.homingAxis[1] = 1; });
    m.EditConfig([&](pvx::MotionConfig& edited) { edited.homingAxis[2] = 1; });
    m.EditConfig([&](pvx::MotionConfig& edited) { edited.homingAxis[3] = 1; });
    m.EditConfig([&](pvx::MotionConfig& edited) { edited.homingAxis[4] = 0; });
    // Bit n - 1 stands for axis n: 0x12 has bit 1 set, so axis 2 is home while 1 and 3 are named.
    // Bit 4 changes nothing, as 0x10 and 0x00 give the same text.
    struct Case {
        uint8_t homeByte;
        const char* utf8;  // empty: success
    } cases[] = {
        {0x17, ""},  // 1, 2, 3 homed; 4 does not take part
        {0x1F, ""},
        {0x12, "1、3、轴回家失败!"},  // the others succeeded, 1 and 3 are named
        {0x10, "1、2、3、轴回家失败!"},
        {0x13, "3、轴回家失败!"},
        {0x00, "1、2、3、轴回家失败!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.homeByte));
        EXPECT_EQ(GbkToUtf8(m.Homes().HomeFailureText(c.homeByte)), c.utf8);
    }
    // GBK bytes as sent to the host.
    EXPECT_EQ(m.Homes().HomeFailureText(0x12), std::string(pvx::texts::kTextHomeAxis1) +
                                                   pvx::texts::kTextHomeAxis3 +
                                                   pvx::texts::kTextHomeAxesFailed);

    // Only the value 1 takes part; the fourth axis is named when it does.
    m.EditConfig([&](pvx::MotionConfig& edited) { edited.homingAxis[2] = 2; });
    m.EditConfig([&](pvx::MotionConfig& edited) { edited.homingAxis[4] = 1; });
    EXPECT_EQ(GbkToUtf8(m.Homes().HomeFailureText(0x10)), "1、3、4、轴回家失败!");
}

class HomeGearProfile : public pvxtest::MotionObjectTest {};

TEST_F(HomeGearProfile, GearIsFourMinusChoiceAndOutOfRangeTakesTheSlowest) {
    pvx::Motion& m = *motion;
    for (int g = 0; g < 5; ++g) {
        // Drive speeds run 500, 400, 300, 200, 100 from gear 0 to 4, and each other table has its
        // own block of ten, so a wrong value shows both its table and its gear.
        m.EditConfig(
            [&](pvx::MotionConfig& edited) { edited.jogDriveSpeed[3][g] = 100 * (5 - g); });
        m.EditConfig([&](pvx::MotionConfig& edited) { edited.jogStartSpeed[3][g] = 10 + g; });
        m.EditConfig([&](pvx::MotionConfig& edited) { edited.jogAccLine[3][g] = 20 + g; });
        m.EditConfig([&](pvx::MotionConfig& edited) { edited.jogDecLine[3][g] = 30 + g; });
        m.EditConfig([&](pvx::MotionConfig& edited) { edited.jogAccCurve[3][g] = 40 + g; });
        m.EditConfig([&](pvx::MotionConfig& edited) { edited.jogDecCurve[3][g] = 50 + g; });
    }
    m.UseConfig(*m.Config());  // as a start-up installs it: the focus speed is gear 4 of Z
    struct Case {
        int32_t choice;
        int gear;
    } cases[] = {{4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}, {100, 4}, {5, 4}, {-1, 4}};
    // Choice 3 gives gear 4 - 3 = 1, hence drive 400 and start 11. Choices 5 and -1 lie just
    // outside the range, where the plain subtraction would index past the table; they take gear 4,
    // drive 100.
    for (const Case& c : cases) {
        const pvx::AxisProfile p = m.Homes().GearProfile(3, c.choice);
        SCOPED_TRACE(c.choice);
        EXPECT_EQ(p.drive, 100 * (5 - c.gear));
        EXPECT_EQ(p.start, 10 + c.gear);
        EXPECT_EQ(p.accLine, 20 + c.gear);
        EXPECT_EQ(p.decLine, 30 + c.gear);
        EXPECT_EQ(p.accCurve, 40 + c.gear);
        EXPECT_EQ(p.decCurve, 50 + c.gear);
    }
}

}  // namespace
