// The configuration loaders: number conversions, defaults, buffer limits, key forms and the
// files' absence, against ini files in a temporary base folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/ini_parse.h"
#include "support/temp_dir.h"

namespace {

using pvx::ConfigAtof;
using pvx::ConfigAtoi;
using pvx::Motion;
using pvx::ThroughFloat;
using pvx::ToControllerUnits;

// The longest valid number at the start counts, after leading blanks, and text without one gives
// 0. An exponent without digits is dropped, so "1e" is 1. Hexadecimal is not read: "0x10" stops at
// the x and gives 0, where the C library's atof would give 16.
TEST(ConfigConversions, AtofPrefixRules) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"0.0004", 0.0004}, {"  -40", -40.0}, {"\t+1.5e2", 150.0},  {"1e", 1.0},
        {"2e+", 2.0},       {"3E-1x", 0.3},   {".5", 0.5},          {"5.", 5.0},
        {"12abc", 12.0},    {"1,5", 1.0},     {"abc", 0.0},         {"", 0.0},
        {"-", 0.0},         {".", 0.0},       {"- 1", 0.0},         {"0x10", 0.0},
        {"1e-999", 0.0},    {"160", 160.0},   {"-0.0004", -0.0004},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ConfigAtof(c.text), c.value) << c.text;
    // A number too large for a double becomes infinity with its sign, which ToControllerUnits
    // later saturates.
    EXPECT_EQ(ConfigAtof("1e999"), HUGE_VAL);
    EXPECT_EQ(ConfigAtof("-1e999"), -HUGE_VAL);
}

// Reading stops at the first character that is not a digit, so "3.9" is 3. Values beyond 32 bits
// stop at the nearest limit, a case the C library's atoi leaves undefined.
TEST(ConfigConversions, AtoiPrefixRulesSaturate) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"100", 100},
        {" -7x", -7},
        {"+42", 42},
        {"3.9", 3},
        {"abc", 0},
        {"", 0},
        {"--1", 0},
        {"99999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(ConfigAtoi(c.text), c.value) << c.text;
}

// Units are value / divisor cut toward zero: 100 / (0.0004 * 50) = 100 / 0.02 = 5000, and -7.9 / 1
// = -7. Results outside int32_t, infinity included, stop at the limits. A divisor that is zero,
// infinite or not a number is refused, as is a value that is not a number.
TEST(ConfigConversions, ControllerUnitsTruncateSaturateAndRefuseZero) {
    struct Case {
        double value, divisor;
        bool ok;
        int32_t units;
    } cases[] = {
        {100, 0.0004 * 50, true, 5000},
        {100, 0.0004 * 500, true, 500},
        {ThroughFloat(10), 0.0004 * 50, true, 500},
        {ThroughFloat(5), 0.0004 * 50, true, 250},
        {100, 0.01 * 50, true, 200},
        {-7.9, 1, true, -7},
        {7.9, 1, true, 7},
        {1e30, 1, true, INT32_MAX},
        {-1e30, 1, true, INT32_MIN},
        {HUGE_VAL, 0.02, true, INT32_MAX},
        {1, 0, false, 0},
        {1, -0.0, false, 0},
        {1, HUGE_VAL, false, 0},
        {1, std::nan(""), false, 0},
        {std::nan(""), 1, false, 0},
    };
    for (const Case& c : cases) {
        // The marker -123 shows that a refused conversion leaves the output untouched.
        int32_t out = -123;
        EXPECT_EQ(ToControllerUnits(c.value, c.divisor, &out), c.ok) << c.value << "/" << c.divisor;
        EXPECT_EQ(out, c.ok ? c.units : -123) << c.value << "/" << c.divisor;
    }
    // 1e300 exceeds the largest float, about 3.4e38, and turns into infinity; 0.1 keeps only float
    // precision.
    EXPECT_EQ(ThroughFloat(1e300), HUGE_VAL);
    EXPECT_EQ(ThroughFloat(-1e300), -HUGE_VAL);
    EXPECT_EQ(ThroughFloat(0.1), static_cast<double>(0.1f));
}

// Under a decimal comma the C library's conversions would stop at the point and read "0.0004" as
// 0. The locale names differ between systems, so the first one installed is used.
TEST(ConfigConversions, IndependentOfTheProcessLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "German"};
    const char* set = nullptr;
    for (const char* n : names) {
        if ((set = std::setlocale(LC_NUMERIC, n)) != nullptr) break;
    }
    if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_DOUBLE_EQ(ConfigAtof("0.0004"), 0.0004);
    EXPECT_DOUBLE_EQ(ConfigAtof("1,5"), 1.0);
    // The locale belongs to the whole process and is put back for later tests. The checks above
    // are EXPECT, so a failure still reaches this line.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(IniReader, PrivateProfileRules) {
    const std::string text =
        "\xEF\xBB\xBF[Lx9]\r\n"
        "  is_uselx9 = 1 \r\n"
        "; COMPORT=8\r\n"
        "COMPORT=5\r\n"
        "COMPORT=6\r\n"
        "EMPTY=\r\n"
        "NEG=-12abc\r\n"
        "TEXT=\"  quoted  \"\r\n"
        "[OTHER]\r\n"
        "COMPORT=9\r\n";
    // An empty value counts as missing for an integer, so EMPTY gives the default 7, whereas the
    // string read below returns it as empty text.
    struct Case {
        const char *section, *key;
        int def, value;
    } ints[] = {
        {"LX9", "IS_USELX9", 0, 1},  // BOM skipped, names case-insensitive, blanks trimmed
        {"LX9", "COMPORT", 0, 5},    // first match wins, comment skipped
        {"OTHER", "COMPORT", 0, 9}, {"LX9", "EMPTY", 7, 7},    {"LX9", "NEG", 0, -12},
        {"LX9", "MISSING", 3, 3},   {"NONE", "COMPORT", 4, 4},
    };
    for (const Case& c : ints) {
        EXPECT_EQ(pvx::platform::ini::ParseInt(text, c.section, c.key, c.def), c.value)
            << c.section << "/" << c.key;
    }
    // The surrounding quotes go, but the blanks inside them stay.
    EXPECT_EQ(pvx::platform::ini::ParseString(text, "LX9", "TEXT", "d", 50), "  quoted  ");
    // The size includes a terminator, so 6 leaves five characters. The default text is cut in the
    // same way: 12 characters with size 10 come back as 9.
    EXPECT_EQ(pvx::platform::ini::ParseString(text, "LX9", "TEXT", "d", 6), "  quo");
    EXPECT_EQ(pvx::platform::ini::ParseString(text, "LX9", "EMPTY", "d", 10), "");
    EXPECT_EQ(pvx::platform::ini::ParseString(text, "LX9", "NOPE", "0123456789AB", 10),
              "012345678");
}

// A motion object over a temporary base folder.
class ConfigLoad : public ::testing::Test {
  protected:
    // The base folder is set before the Motion object is made, and TearDown destroys the object
    // before the variable goes, so it lives entirely within the temporary folder.
    void SetUp() override {
        setenv("PVX_BASE_DIR", dir_.c_str(), 1);
        std::filesystem::create_directories(dir_ + "/Config");
        m_ = std::make_unique<Motion>();
    }
    void TearDown() override {
        m_.reset();
        unsetenv("PVX_BASE_DIR");
    }
    // Replaces the whole file. Binary mode keeps the \r\n line ends as the tests spell them.
    void Write(const char* name, const std::string& text) {
        std::ofstream(dir_ + "/Config/" + name, std::ios::binary) << text;
    }
    // Loads one file into a copy of the snapshot in use and installs the result.
    int32_t LoadConfig() {
        // Starting from the snapshot in use means that whatever the loader does not write keeps
        // its earlier value.
        pvx::MotionConfig next = *m_->Config();
        const int32_t r = m_->Load_LX9_Config_Inifile(m_->ConfigPath("LX9_Config.ini"), next);
        // Installed whatever the loader returned, so a test can also look at what a failed load
        // leaves behind.
        m_->UseConfig(next);
        return r;
    }
    int32_t LoadMotion() {
        pvx::MotionConfig next = *m_->Config();
        const int32_t r = m_->Load_LX9_Motion_Inifile(m_->ConfigPath("LX9_Motion.ini"), next);
        m_->UseConfig(next);
        return r;
    }

    // Declared first, so the folder outlives the members below it.
    pvx::test::TempDir tmp_{"pvx-config"};
    std::string dir_ = tmp_.str();
    std::unique_ptr<Motion> m_;
};

// Both files exist but hold a bare section, so every value checked here is a loader default.
// Without the files the constructor values would stay instead.
TEST_F(ConfigLoad, MissingKeysTakeTheLoaderDefaults) {
    Write("LX9_Config.ini", "[LX9]\r\n");
    Write("LX9_Motion.ini", "[MOTORTYPE]\r\n");
    ASSERT_EQ(LoadConfig(), 0);
    ASSERT_EQ(LoadMotion(), 0);
    const Motion& m = *m_;
    // LX9_Config.ini (several differ from the constructor values).
    EXPECT_EQ(m.Config()->controllerInUse, 0);
    EXPECT_EQ(m.Config()->compensationPulses, 20);
    EXPECT_EQ(m.Config()->scaleAxes, 15);
    // Speeds are stored in controller units: 2000 is 40 / (0.0004 * 50), the same division that
    // turns 3 into 150 in the next test.
    EXPECT_EQ(m.Config()->probeReturnSpeed, 2000);
    EXPECT_DOUBLE_EQ(m.Config()->probeReturnDistance, 10.0);
    EXPECT_EQ(m.Config()->fourthAxisSpeedForAll, 1);
    EXPECT_EQ(m.Config()->lightPlateOutput, 0);
    EXPECT_EQ(m.Config()->deviceType, 1);
    EXPECT_EQ(m.Config()->plcJobJogAxis, 0);
    EXPECT_EQ(m.Config()->controllerPort, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.Config()->boardAddress[i], "192.168.0.1");
        EXPECT_EQ(m.Config()->boardKind8[i], 0);
    }
    // LX9_Motion.ini.
    EXPECT_EQ(m.Config()->servoAxes, 1);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(m.Config()->settleToleranceCounts[n], 14000);
        EXPECT_DOUBLE_EQ(m.Settings().Resolution(n), 0.0004);
        EXPECT_DOUBLE_EQ(m.Config()->negativeWorkLimit[n], -40.0);
        EXPECT_DOUBLE_EQ(m.Config()->positiveWorkLimit[n], 160.0);
        EXPECT_EQ(m.Config()->homeApproachChoice[n], 100);
        EXPECT_EQ(m.Config()->settlePassesMax[n], 10);
        // Drive and start speed use different factors: 100 / (0.0004 * 50) = 5000 and 100 /
        // (0.0004 * 500) = 500.
        EXPECT_EQ(m.Settings().MoveDriveSpeed(n), 5000);
        EXPECT_EQ(m.Settings().MoveStartSpeed(n), 500);
        EXPECT_EQ(m.Config()->positionLine[n], 100);
        EXPECT_EQ(m.Config()->positionBuffer[n], 105);
        EXPECT_EQ(m.Config()->homingAxis[n], 1) << "second read, default 1";
        EXPECT_EQ(m.Config()->jogStopMode[n], 0);
        // The first index is the axis, the second the gear; gears run from 0 to 4, axes from 1 to
        // 4.
        for (int g = 0; g <= 4; ++g) {
            EXPECT_EQ(m.Config()->jogDriveSpeed[n][g], 500);
            EXPECT_EQ(m.Config()->jogStartSpeed[n][g], 500);
            EXPECT_EQ(m.Config()->jogAccLine[n][g], 10);
            EXPECT_EQ(m.Config()->jogDecLine[n][g], 10);
        }
    }
    // Follows the jog drive speed of axis 3 in gear 4, which has the same default of 500.
    EXPECT_EQ(m.Config()->autoFocusSpeed, 500);
    EXPECT_EQ(m.Config()->positionReserve, 2);
    EXPECT_EQ(m.Config()->settlePassesGood, 1);
    EXPECT_EQ(m.Config()->dispenserStartSpeed, 0);
    EXPECT_EQ(m.Config()->dispenserAccSpeed, 0);
    EXPECT_EQ(m.Config()->rockerHighStartSpeed[0], 250);
    EXPECT_EQ(m.Config()->rockerHighDriveSpeed[3], 1000);
    EXPECT_EQ(m.Config()->rockerHighAcc[2], 100);
    EXPECT_EQ(m.Config()->stepLowSpeed[9], 50);
    EXPECT_EQ(m.Config()->stepLoad[0], 2500);
    EXPECT_EQ(m.Config()->stepAcc[0], 1);
    // Element 0 of the per-axis arrays is never loaded.
    EXPECT_EQ(m.Config()->settleToleranceCounts[0], 5);
    EXPECT_EQ(m.Settings().MoveDriveSpeed(0), 20);
    EXPECT_DOUBLE_EQ(m.Settings().Resolution(0), 0.0004);
}

TEST_F(ConfigLoad, ValuesKeyFormsAndBufferLimits) {
    // Longer than the address buffer, to show the cut at 49 characters.
    const std::string longAddress(60, '7');
    // Mixes the accepted spellings: lower-case section and key names, blanks around the equals
    // sign, a quoted number with a unit behind it, and a commented-out key that must not count.
    Write("LX9_Config.ini",
          "[LX9]\r\nIS_USELX9 = 1\r\n"
          "[probe]\r\nprobe_return_speed=3\r\nPROBE_RETURN_POS=\"2.5mm\"\r\n"
          "; IS_USENUM=9\r\n[IPADDRESS]\r\nIS_USENUM=3\r\n"
          "IP_ADDRESS_0=192.168.1.5\r\nIP_ADDRESS_2=8:192.168.0.12\r\n"
          "IP_ADDRESS_3=" +
              longAddress +
              "\r\n"
              "[LX9COM]\r\nCOMPORT=7\r\n");
    // Only axis 1 gets its own resolution, so any speed converted with the wrong axis's resolution
    // comes out 25 times off.
    Write("LX9_Motion.ini",
          "[RESOLUTION]\r\nSCALE_RESOLUTION_1=0.01\r\n"
          "[SET_POSITION_SPEED]\r\nSET_POTION_DRIVESPEED_1=100\r\nSET_POTION_DRIVESPEED_2=100\r\n"
          "SET_POTION_STARTSPEED_1=100\r\n"
          "[HOME]\r\nHOME_MACHINE_AXIS_4=0\r\n"
          "[JOG_SPEED]\r\nJOG_DRIVESPEED_GEAR0_4=12345678.9\r\nJOG_LINE_GEAR3_2=33\r\n"
          "JOG_DRIVESPEED_GEAR4_3=7\r\n"
          "[GLUEDISPENSER]\r\nDISPENSER_STARTSPEED=100\r\nDISPENSER_DRIVESPEED=100\r\n"
          "[ROCKER_SPEED]\r\nROCKER_HSTARTSPEED_0=5\r\nROCKER_HSTARTSPEED_1=5\r\n"
          "ROCKER_ASPEED_1=12.7\r\nROCKER_DSPEED_3=1234567890123\r\n"
          "[SIXEIGHTSUBAREA]\r\nSIXEIGHT_SUBARE_7=3\r\n");
    ASSERT_EQ(LoadConfig(), 0);
    ASSERT_EQ(LoadMotion(), 0);
    const Motion& m = *m_;
    EXPECT_EQ(m.Config()->controllerInUse, 1);
    EXPECT_EQ(m.Config()->probeReturnSpeed, 150);
    // The quotes are removed by the ini reader, and the conversion stops at "mm".
    EXPECT_DOUBLE_EQ(m.Config()->probeReturnDistance, 2.5);
    EXPECT_EQ(m.Config()->boardCount, 3);
    EXPECT_EQ(m.Config()->controllerPort, 7);
    EXPECT_EQ(m.Config()->boardAddress[0], "192.168.1.5");
    EXPECT_EQ(m.Config()->boardKind8[0], 0);
    // The file has no entry for board 1, so it takes the default address although its neighbours
    // are set.
    EXPECT_EQ(m.Config()->boardAddress[1], "192.168.0.1");
    // The "8:" prefix sets the kind flag and is not part of the stored address.
    EXPECT_EQ(m.Config()->boardAddress[2], "192.168.0.12");
    EXPECT_EQ(m.Config()->boardKind8[2], 1);
    EXPECT_EQ(m.Config()->boardAddress[3], std::string(49, '7'));

    EXPECT_DOUBLE_EQ(m.Settings().Resolution(1), 0.01);
    // With a resolution of 0.01 the drive speed is 100 / (0.01 * 50) = 200 and the start speed 100
    // / (0.01 * 500) = 20.
    EXPECT_EQ(m.Settings().MoveDriveSpeed(1), 200);
    EXPECT_EQ(m.Settings().MoveStartSpeed(1), 20);
    // Axes without the key keep 0.0004 (a zero or non-numeric one fails the load: ConfigFiles).
    EXPECT_DOUBLE_EQ(m.Settings().Resolution(2), 0.0004);
    EXPECT_DOUBLE_EQ(m.Settings().Resolution(3), 0.0004);
    EXPECT_EQ(m.Settings().MoveDriveSpeed(2), 5000);
    EXPECT_EQ(m.Config()->homingAxis[3], 1);
    EXPECT_EQ(m.Config()->homingAxis[4], 0);
    // Text of 10 characters cut to 9 ("12345678."), then through a float.
    const auto cut =
        static_cast<int32_t>(std::trunc(static_cast<double>(12345678.0f) / (0.0004 * 50)));
    // About 617,283,900, still below INT32_MAX, so the check covers the text cut and not
    // saturation.
    EXPECT_EQ(m.Config()->jogDriveSpeed[4][0], cut);
    // The key names the gear first and the axis second, the reverse of the array order, and this
    // one key fills both the acceleration and the deceleration line.
    EXPECT_EQ(m.Config()->jogAccLine[2][3], 33);
    EXPECT_EQ(m.Config()->jogDecLine[2][3], 33);
    EXPECT_EQ(m.Config()->autoFocusSpeed, 350);  // gear 4 of axis 3: 7 / 0.02
    // The dispenser converts with axis 1's 0.01: 100 / 0.5 = 200 for drive and 100 / 5 = 20 for
    // start. At 0.0004 they would be 5000 and 500.
    EXPECT_EQ(m.Config()->dispenserStartSpeed, 20);
    EXPECT_EQ(m.Config()->dispenserDriveSpeed, 200);
    EXPECT_EQ(m.Config()->rockerHighStartSpeed[0], 250);  // element 0 resolution: 0.0004
    EXPECT_EQ(m.Config()->rockerHighStartSpeed[1], 10);   // SCALE_RESOLUTION_1 = 0.01
    // Read as an integer, so 12.7 loses its fraction, and it is stored without division by a
    // resolution.
    EXPECT_EQ(m.Config()->rockerHighAcc[1], 12);
    // Uncut, the 13 digits would have saturated at INT32_MAX.
    EXPECT_EQ(m.Config()->rockerLowAcc[3], 123456789);  // cut to 9 characters before atoi
    EXPECT_EQ(m.Config()->sixEightSectorMap[7], 3);
}

// An explicit 0 must survive the default of 1, and a value such as 3 is stored as it is, not
// reduced to a switch. Axes without a key get 1.
TEST_F(ConfigLoad, HomeMachineAxisSecondReadWins) {
    Write("LX9_Config.ini", "[LX9]\r\n");
    Write("LX9_Motion.ini", "[HOME]\r\nHOME_MACHINE_AXIS_1=0\r\nHOME_MACHINE_AXIS_2=3\r\n");
    ASSERT_EQ(LoadMotion(), 0);
    EXPECT_EQ(m_->Config()->homingAxis[1], 0);
    EXPECT_EQ(m_->Config()->homingAxis[2], 3);
    EXPECT_EQ(m_->Config()->homingAxis[3], 1);
    EXPECT_EQ(m_->Config()->homingAxis[4], 1);
}

// The second load starts from a snapshot whose flag is already 1, and an address without the "8:"
// prefix does not reset it; only the address is replaced.
TEST_F(ConfigLoad, KindEightFlagIsNeverClearedByAReload) {
    Write("LX9_Config.ini", "[IPADDRESS]\r\nIP_ADDRESS_1=8:10.0.0.2\r\n");
    ASSERT_EQ(LoadConfig(), 0);
    EXPECT_EQ(m_->Config()->boardKind8[1], 1);
    Write("LX9_Config.ini", "[IPADDRESS]\r\nIP_ADDRESS_1=10.0.0.3\r\n");
    ASSERT_EQ(LoadConfig(), 0);
    EXPECT_EQ(m_->Config()->boardKind8[1], 1);
    EXPECT_EQ(m_->Config()->boardAddress[1], "10.0.0.3");
}

// Only the value 1 turns the motion log on. A 2 switches it off again, yet the number itself is
// kept in the configuration.
TEST_F(ConfigLoad, LogSwitchFollowsLogIsOpen0) {
    Write("LX9_Motion.ini", "[LOG]\r\nLOG_IS_OPEN_0=1\r\n");
    ASSERT_EQ(LoadMotion(), 0);
    EXPECT_TRUE(pvx::g_MotionLog.load()->Enabled());
    Write("LX9_Motion.ini", "[LOG]\r\nLOG_IS_OPEN_0=2\r\n");
    ASSERT_EQ(LoadMotion(), 0);
    EXPECT_FALSE(pvx::g_MotionLog.load()->Enabled());
    EXPECT_EQ(m_->Config()->logEnabled[0], 2);
}

// A missing file makes the loader return 1 and leave the constructor values, which differ from the
// loader defaults: port 2 instead of 0, device type 0 instead of 1, and a return speed of 40
// instead of 2000.
TEST_F(ConfigLoad, MissingFilesKeepConstructorValuesAndStillCreateTheLogFolder) {
    ASSERT_EQ(LoadConfig(), 1);
    ASSERT_EQ(LoadMotion(), 1);
    EXPECT_EQ(m_->Config()->controllerPort, 2);
    EXPECT_EQ(m_->Config()->deviceType, 0);
    EXPECT_EQ(m_->Config()->probeReturnSpeed, 40);
    EXPECT_EQ(m_->Settings().MoveDriveSpeed(1), 20);
    EXPECT_EQ(m_->Config()->homingAxis[4], 0);
    // SetUp creates only Config, so the Log folder must come from the code under test.
    EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/Log"));
}

}  // namespace
