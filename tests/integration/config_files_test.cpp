// Start-up against configuration files that cannot be read, files in the other encodings and
// line ends the profile readers take, values outside their key ranges, and the readouts before
// the controller's first status reply.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "integration/machine_fixture.h"
#include "support/wait_until.h"

namespace {

using pvxsim::IniFile;
using pvxtest::MachineTest;
using Clock = std::chrono::steady_clock;

// The escapes spell out two bytes for each Chinese character, so the text does not depend on the
// encoding of this source. Errors() compares event texts with it byte for byte.
const std::string kConfigMissing =
    "LX9_Config.ini\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xA1";  // LX9_Config.ini文件不存在！
const std::string kMotionMissing =
    "LX9_Motion.ini\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xA1";  // LX9_Motion.ini文件不存在！

// The controller stands at 10, 20, 30 mm (0.0004 mm per count).
constexpr int32_t kCounts[3] = {25000, 50000, 75000};
// kCounts times 0.0004: 25000 counts give 10.0 mm. The two arrays must change together, because
// the controller is set from one and the readout is compared with the other.
constexpr double kMm[3] = {10.0, 20.0, 30.0};

// Puts a zero high byte after each character, so "A" becomes FF FE 41 00. That is right for ASCII
// input only. The result holds NUL bytes and must be written as a std::string, not through
// c_str().
std::string Utf16LeWithBom(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}
// Replaces CR LF pairs only: "a\r\nb" with end "\n" gives "a\nb". A lone CR or LF, even a CR as
// the last character, is copied as it is.
std::string WithLineEnds(const std::string& crlf, const std::string& end) {
    std::string out;
    for (size_t i = 0; i < crlf.size(); ++i) {
        if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n') {
            out += end;
            // Steps over the LF of the pair; without this it would be copied after the new line
            // end.
            ++i;
        } else {
            out += crlf[i];
        }
    }
    return out;
}

class ConfigFiles : public MachineTest {
  protected:
    std::string PathOf(IniFile f) {
        return vm().BaseDir() + "/Config/" +
               (f == IniFile::Config ? "LX9_Config.ini" : "LX9_Motion.ini");
    }
    // The machine with file f written by `write` instead of the fixture.
    void StartWith(IniFile f, const std::function<void(const std::string& path)>& write) {
        // Omit has to come before StartMachine, so that the fixture leaves the file out. `write`
        // then runs before the caller's StartMotion, which is the call under test.
        config().Omit(f);
        // A fatal failure here returns from this helper only, so callers wrap StartWith in the
        // same macro to stop the test as well.
        ASSERT_NO_FATAL_FAILURE(StartMachine());
        write(PathOf(f));
        for (int a = 0; a < 3; ++a) controller().SetPosition(a + 1, kCounts[a]);
    }
    int Errors(const std::string& text) {
        int n = 0;
        // Each comparison adds 0 or 1; the code and the whole text must both match.
        for (const auto& e : events().Events()) n += e.code == 500 && e.text == text;
        return n;
    }
    // Waits for GET_POSITION_XYZ to answer 0 with the controller's positions.
    bool ReadsTruePositions(int ms) {
        // A failed call or a wrong position is tried again until the time is up, so this shows
        // that the true positions arrive, not that no wrong one came before them. The tolerance of
        // 1e-6 mm is far below one count, so an error of a single count does not pass.
        return pvx::test::WaitUntil(
            [&] {
                // Fresh zeros for each attempt keep values of an earlier call from counting as an
                // answer.
                double p[3] = {}, t = 0;
                return lib.PVX_MOTION_GET_POSITION_XYZ(0, &p[0], &p[1], &p[2], &t) == 0 &&
                       std::abs(p[0] - kMm[0]) < 1e-6 && std::abs(p[1] - kMm[1]) < 1e-6 &&
                       std::abs(p[2] - kMm[2]) < 1e-6;
            },
            std::chrono::milliseconds(ms));
    }
};

// One way to spoil one of the two files. `write` gets the file's path once the machine is there
// and may leave nothing at it.
struct Unreadable {
    const char* name;
    IniFile file;
    std::function<void(const std::string& path)> write;
    bool needsNonRoot;  // permissions do not stop root
};

void WriteGarbage(const std::string& p) {
    // The length of 14 is needed because the literal contains a NUL: converted as a plain C string
    // it would end after 8 bytes and lose "zz=1".
    std::ofstream(p, std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\x00\x01zz=1", 14);
}
void WriteUnpermitted(const std::string& p) {
    std::ofstream(p, std::ios::binary) << "[LX9]\r\nIS_USELX9=1\r\n";
    // The temporary stream above is closed at the end of its statement, so the text is already in
    // the file when the permissions go.
    chmod(p.c_str(), 0);
}
void MakeFolder(const std::string& p) {
    std::filesystem::create_directories(p);
}
void WriteEmpty(const std::string& p) {
    // Opening the stream is enough to create the file with length zero; the temporary closes it at
    // once.
    std::ofstream(p, std::ios::binary);
}
// The file stays missing, because StartWith told the fixture to omit it.
void WriteNothing(const std::string&) {}

const Unreadable kUnreadable[] = {
    {"ConfigMissing", IniFile::Config, WriteNothing, false},
    {"ConfigFolder", IniFile::Config, MakeFolder, false},
    {"ConfigEmpty", IniFile::Config, WriteEmpty, false},
    {"ConfigGarbage", IniFile::Config, WriteGarbage, false},
    {"ConfigNoPermission", IniFile::Config, WriteUnpermitted, true},
    {"MotionFolder", IniFile::Motion, MakeFolder, false},
    {"MotionEmpty", IniFile::Motion, WriteEmpty, false},
    {"MotionGarbage", IniFile::Motion, WriteGarbage, false},
};

// GoogleTest finds this by argument type and prints the row's name in reports instead of the bytes
// of the struct. It must stay in the namespace of the struct.
void PrintTo(const Unreadable& c, std::ostream* os) {
    *os << c.name;
}

class UnreadableConfig : public ConfigFiles, public ::testing::WithParamInterface<Unreadable> {};

// A file that cannot be read fails the start-up with 1 after event 500, opens no port and
// sends nothing; GET_POSITION_XYZ answers 1 rather than positions nobody reported.
TEST_P(UnreadableConfig, FailsTheStartUp) {
    const Unreadable& c = GetParam();
    // Skips before the machine is started. Root could read the file in spite of mode 0, and the
    // start-up would not fail for the reason tested.
    if (c.needsNonRoot && geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    ASSERT_NO_FATAL_FAILURE(StartWith(c.file, c.write));
    EXPECT_EQ(StartMotion(false), 1);
    // The same "does not exist" text is expected for a folder, an empty file and garbage as for a
    // missing file, and exactly once.
    EXPECT_EQ(Errors(c.file == IniFile::Config ? kConfigMissing : kMotionMissing), 1);
    EXPECT_EQ(frames().Size(), 0u) << "the controller port was used";
    // The values of -1 serve as marks: x still being -1 afterwards shows that the failed call did
    // not write it.
    double x = -1, y = -1, z = -1, t = -1;
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 1);
    EXPECT_EQ(x, -1);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, UnreadableConfig, ::testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

struct Encoding {
    const char* name;
    std::function<std::string(const std::string& crlf)> encode;
};

// For UTF-16 with CR the line ends are replaced first. After widening, a zero byte stands between
// CR and LF, and WithLineEnds would find no pair.
const Encoding kEncodings[] = {
    {"CrLf", [](const std::string& t) { return t; }},
    {"Lf", [](const std::string& t) { return WithLineEnds(t, "\n"); }},
    {"Cr", [](const std::string& t) { return WithLineEnds(t, "\r"); }},
    {"Utf16LeBom", [](const std::string& t) { return Utf16LeWithBom(t); }},
    {"Utf16LeBomCr", [](const std::string& t) { return Utf16LeWithBom(WithLineEnds(t, "\r")); }},
};

void PrintTo(const Encoding& c, std::ostream* os) {
    *os << c.name;
}

class EncodedConfig : public ConfigFiles, public ::testing::WithParamInterface<Encoding> {};

// Both files in each encoding and line end the profile readers take: the start-up opens the
// controller and the positions are the controller's.
TEST_P(EncodedConfig, IsReadAsTheProfileReadersReadIt) {
    const Encoding& c = GetParam();
    const std::string configText = c.encode(config().Text(IniFile::Config));
    const std::string motionText = c.encode(config().Text(IniFile::Motion));
    // StartWith omits the other file, so the fixture writes neither and the callback below writes
    // both.
    config().Omit(IniFile::Motion);
    ASSERT_NO_FATAL_FAILURE(StartWith(IniFile::Config, [&](const std::string& p) {
        std::ofstream(p, std::ios::binary) << configText;
        std::ofstream(PathOf(IniFile::Motion), std::ios::binary) << motionText;
    }));
    EXPECT_EQ(StartMotion(false), 0);
    EXPECT_TRUE(frames().WaitFor(4, 1, 2000).has_value()) << "no status request";
    EXPECT_TRUE(ReadsTruePositions(2000));
    EXPECT_EQ(Errors(kConfigMissing) + Errors(kMotionMissing), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, EncodedConfig, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

// Until the controller's first status reply, the position readouts answer 1; then the
// controller's positions. With IS_USELX9 = 0 configured, the stored values are the answer.
TEST_F(ConfigFiles, ReadoutsAnswerOneUntilTheFirstStatusReply) {
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    for (int a = 0; a < 3; ++a) controller().SetPosition(a + 1, kCounts[a]);
    // Silence is set before the start-up, so no status reply can slip in ahead of the checks. The
    // start-up is still expected to answer 0.
    controller().SetSilent(true);
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_TRUE(WaitStatusPolls(3));  // requests go out, the silent controller answers none
    double x = -1, y = -1, z = -1, t = -1;
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 1);
    EXPECT_EQ(x, -1) << "an out-parameter was written";
    double enc[5] = {}, prf[5] = {};
    EXPECT_EQ(lib.PVX_MOTION_GET_ENCPRF_MULTI(0, enc, prf, 0), 1);
    int32_t counts[3] = {-1, -1, -1};
    EXPECT_EQ(lib.PVX_MOTION_GET_ENCODER_XYZ(counts), 1);
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_EX(1, &x, nullptr), 1);
    controller().SetSilent(false);
    EXPECT_TRUE(ReadsTruePositions(2000));
}

TEST_F(ConfigFiles, WithoutAControllerConfiguredTheStoredValuesAreTheAnswer) {
    config().SetConfig("LX9", "IS_USELX9", "0");
    ASSERT_EQ(StartMotion(false), 0);
    double x = -1, y = -1, z = -1, t = -1;
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
    // The change from -1 to 0.0 shows that the call wrote the stored value, while the frame count
    // below shows that no controller was asked.
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(frames().Size(), 0u);
}

struct OutOfRange {
    const char* name;
    IniFile file;
    const char* section;
    const char* key;
    const char* value;
    // The value appears as the parsed number, not as typed in the file: "1e300" is logged as
    // 1e+300, "abc" as 0, and "1e999", too large for a double, as inf.
    const char* logged;  // the key and value as the motion log names them
    // Null leaves the fixture's setting alone. The two rows with a speed of 5000 set it, since
    // TheEdgesOfTheRangesStart shows the same jog speed accepted without it.
    const char* rocker;  // IS_USEROCKER, or null
};

// Each row breaks one key. The drive speed 2000000000 is itself below the 32-bit limit of
// 2147483647, so a check of the bare number against that limit would let it through.
const OutOfRange kOutOfRange[] = {
    {"ResolutionTiny", IniFile::Motion, "RESOLUTION", "SCALE_RESOLUTION_1", "1e-300",
     "SCALE_RESOLUTION_1 = 1e-300", nullptr},
    {"ResolutionHuge", IniFile::Motion, "RESOLUTION", "SCALE_RESOLUTION_2", "1e300",
     "SCALE_RESOLUTION_2 = 1e+300", nullptr},
    {"ResolutionNegative", IniFile::Motion, "RESOLUTION", "SCALE_RESOLUTION_3", "-0.0004",
     "SCALE_RESOLUTION_3 = -0.0004", nullptr},
    {"ResolutionZero", IniFile::Motion, "RESOLUTION", "SCALE_RESOLUTION_4", "0",
     "SCALE_RESOLUTION_4 = 0", nullptr},
    {"ResolutionText", IniFile::Motion, "RESOLUTION", "SCALE_RESOLUTION_1", "abc",
     "SCALE_RESOLUTION_1 = 0", nullptr},
    {"LimitInfinite", IniFile::Motion, "LIMIT", "POS_WORKING_LIMIT_1", "1e999",
     "POS_WORKING_LIMIT_1 = inf", nullptr},
    {"LimitMinusInfinite", IniFile::Motion, "LIMIT", "NEG_WORKING_LIMIT_1", "-1e999",
     "NEG_WORKING_LIMIT_1 = -inf", nullptr},
    {"LimitBeyondCounts", IniFile::Motion, "LIMIT", "POS_WORKING_LIMIT_2", "1e300",
     "POS_WORKING_LIMIT_2 = 1e+300", nullptr},
    {"NegativeLimitAbovePositive", IniFile::Motion, "LIMIT", "NEG_WORKING_LIMIT_2", "200",
     "NEG_WORKING_LIMIT_2 = 200", nullptr},
    {"DriveSpeedBeyondInt32", IniFile::Motion, "SET_POSITION_SPEED", "SET_POTION_DRIVESPEED_1",
     "2000000000", "SET_POTION_DRIVESPEED_1 = 2000000000", nullptr},
    {"StartSpeedNegative", IniFile::Motion, "SET_POSITION_SPEED", "SET_POTION_STARTSPEED_2", "-5",
     "SET_POTION_STARTSPEED_2 = -5", nullptr},
    {"JogSpeedBeyondGearTable", IniFile::Motion, "JOG_SPEED", "JOG_DRIVESPEED_GEAR0_1", "5000",
     "JOG_DRIVESPEED_GEAR0_1 = 5000", "2"},
    {"RockerSpeedBeyondRockerTable", IniFile::Motion, "ROCKER_SPEED", "ROCKER_HDRIVESPEED_1",
     "5000", "ROCKER_HDRIVESPEED_1 = 5000", "1"},
    {"ProbeReturnInfinite", IniFile::Config, "PROBE", "PROBE_RETURN_POS", "1e999",
     "PROBE_RETURN_POS = inf", nullptr},
};

void PrintTo(const OutOfRange& c, std::ostream* os) {
    *os << c.name;
}

class RangedConfig : public ConfigFiles, public ::testing::WithParamInterface<OutOfRange> {};

// A value outside its key range fails the start-up with 1 and a motion-log line naming the key
// and the value; nothing is sent.
TEST_P(RangedConfig, OutsideFailsTheStartUp) {
    const OutOfRange& c = GetParam();
    // Settings go in before StartMachine, as the start-up has to find them in the files.
    config().Set(c.file, c.section, c.key, c.value);
    if (c.rocker != nullptr) config().SetConfig("ROCKER", "IS_USEROCKER", c.rocker);
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    std::filesystem::create_directories(vm().LogDir());  // LX9_Config.ini is read before it exists
    ASSERT_EQ(StartMotion(false), 1);
    int named = 0;
    // Counts the lines that contain the text anywhere, so the wording around it is free, but a
    // second line naming the same key and value fails the test.
    for (const auto& l : MotionLogTexts()) named += l.find(c.logged) != std::string::npos;
    EXPECT_EQ(named, 1) << "no log line names " << c.logged;
    EXPECT_EQ(frames().Size(), 0u) << DumpFrames();
}

INSTANTIATE_TEST_SUITE_P(Keys, RangedConfig, ::testing::ValuesIn(kOutOfRange),
                         [](const auto& info) { return std::string(info.param.name); });

// The edges of the ranges are inside; a jog speed that fits 32 bits is fine without the gear
// tables.
TEST_F(ConfigFiles, TheEdgesOfTheRangesStart) {
    // At 1e-6 mm per count one millimetre is 1,000,000 counts, against 2500 at 0.0004. The speeds
    // of axis 3 are set to 1 along with it below.
    config().SetMotion("RESOLUTION", "SCALE_RESOLUTION_3", "1e-6");
    config().SetMotion("RESOLUTION", "SCALE_RESOLUTION_4", "1");
    config().SetMotion("JOG_SPEED", "JOG_DRIVESPEED_GEAR0_1", "5000");
    config().SetMotion("SET_POSITION_SPEED", "SET_POTION_DRIVESPEED_3", "1");
    config().SetMotion("SET_POSITION_SPEED", "SET_POTION_STARTSPEED_3", "1");
    // Covers gears 0 to 4 with two keys each, ten in all, from JOG_DRIVESPEED_GEAR0_3 to
    // JOG_STARTSPEED_GEAR4_3.
    for (int g = 0; g < 5; ++g) {
        for (const char* k : {"JOG_DRIVESPEED_GEAR", "JOG_STARTSPEED_GEAR"})
            config().SetMotion("JOG_SPEED", std::string(k) + std::to_string(g) + "_3", "1");
    }
    EXPECT_EQ(StartMotion(false), 0);
}

}  // namespace
