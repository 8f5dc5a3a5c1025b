// The controller start-up sequence as the virtual controller receives it: the frames byte for
// byte, their variants by configuration, the log lines and the worker threads created.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>

#include "integration/machine_fixture.h"

namespace {

using pvxsim::IniFile;
using pvxsim::RecordedFrame;
using pvxtest::MachineTest;

using Bytes = std::vector<uint8_t>;

// 64 bytes: the leading bytes given, then zeros.
Bytes Frame64(std::initializer_list<uint8_t> head) {
    // std::copy does not check the room in b, so head may hold at most 64 bytes. {1, 1, 0x0F, 4}
    // becomes these four bytes and 60 zeros.
    Bytes b(64, 0);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

std::string Hex(const Bytes& b) {
    return pvxsim::HexBytes(b.data(), b.size());
}

// Frames received before the first status request, i.e. the start-up sequence.
class StartupTest : public MachineTest {
  protected:
    std::vector<RecordedFrame> SequenceFrames() {
        // Waits up to 3 s for the first 4/1 request, which marks the end of the sequence. If none
        // comes, the failure is recorded without leaving the function, since ASSERT cannot be used
        // where a value is returned, and all frames so far are returned.
        auto first = frames().WaitFor(4, 1, 3000);
        EXPECT_TRUE(first.has_value()) << "no status request after start-up";
        std::vector<RecordedFrame> out;
        for (auto& f : frames().Snapshot()) {
            // Stops at the first request; this relies on Snapshot listing the frames by rising
            // seq.
            if (first && f.seq >= first->seq) break;
            out.push_back(f);
        }
        return out;
    }
    static std::vector<std::string> Names(const std::vector<RecordedFrame>& fs) {
        std::vector<std::string> out;
        for (auto& f : fs) {
            std::string n = std::to_string(f.Group()) + "/" + std::to_string(f.Code());
            if (f.Is(1, 1)) n += "." + std::to_string(f.At(3));
            out.push_back(n);
        }
        return out;
    }
    // Positions of the texts in the motion log, in order; -1 when missing.
    std::vector<int> LogPositions(const std::vector<std::string>& texts) {
        auto log = MotionLogTexts();
        std::vector<int> pos;
        size_t from = 0;
        for (auto& t : texts) {
            // Each search starts behind the previous hit, so a text that occurs only earlier
            // counts as missing. With the log A, B the texts B, A give 1, -1. A miss leaves the
            // start where it was, so the following texts can still be found.
            auto it = std::find(log.begin() + static_cast<long>(from), log.end(), t);
            if (it == log.end()) {
                pos.push_back(-1);
            } else {
                pos.push_back(static_cast<int>(it - log.begin()));
                from = static_cast<size_t>(it - log.begin()) + 1;
            }
        }
        return pos;
    }
};

TEST_F(StartupTest, FreshObjectSendsTheSequenceByteForByte) {
    config().SetMotion("SET_XYZ", "SET_XYZ_RESERVE", "3");
    config().SetMotion("SETPOSITION", "SETPOSITION_DELAY", "4");
    config().SetMotion("SETPOSITION", "SETPPSITION_PRECISION", "261");  // low byte 5
    config().SetMotion("MOTORTYPE", "SERVOMOTOR", "7");
    config().SetConfig("FUNCTION", "IS_USEEXTERNALTRIGGER", "1");
    config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "1");
    config().SetConfig("ASIX", "IS_HARD_LIMIT", "3");
    config().SetConfig("ASIX", "ISENABLE_AXIS", "6");
    config().SetConfig("FUNCTION", "IS_LIGHTTYPE", "2");
    config().SetConfig("LIGHTCONTROL", "IS_LIGHTTYPE", "9");  // not the one sent
    config().SetConfig("ASIX", "ISHAVE_AXISPATTERN", "13");
    config().SetConfig("ASIX", "AXIS_HOMEDIRECTION", "11");
    config().SetConfig("FUNCTION", "IS_COLLECT_POS", "1");
    config().SetConfig("FUNCTION", "IS_LIGHT_DEBUG", "1");
    config().SetConfig("IO", "IS_START_INPUT", "1");  // port bytes only with IS_USEROCKER 2
    config().SetConfig("IO", "START_INPUT_PORT", "258");
    // Lines written before the loader creates the Log folder would be lost.
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    std::filesystem::create_directories(vm().LogDir());
    ASSERT_EQ(StartMotion(false), 0);

    auto seq = SequenceFrames();
    // Different settings make swapped bytes visible. The fourth frame carries 3, 4 and the low
    // byte 5 in bytes 4 to 6; in 1/9 the servo motor value 7 is byte 2, the hard limit 3 byte 5,
    // the axis enable 6 byte 6 and the light type 2 byte 8. Bytes 14 and 15 stay 0 despite the
    // port 258, because byte 9, the rocker mode, is 0.
    const std::vector<Bytes> expected = {
        // Stop all axes over the constructor's buffer content (02 02 02 30 04 00 04).
        Frame64({4, 5, 0x0F, 0x4A, 4, 0, 4}),
        Frame64({1, 1, 0x0F, 4}),
        Frame64({1, 1, 0x0F, 4}),
        Frame64({1, 1, 1, 7, 3, 4, 5}),
        Frame64({1, 9, 7, 1, 1, 3, 6, 0, 2, 0, 13, 11, 1, 0, 0, 0, 1}),
    };
    ASSERT_EQ(seq.size(), expected.size()) << DumpFrames();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Hex(seq[i].bytes), Hex(expected[i]))
            << "frame " << i << ": " << pvxsim::DescribeFrame(seq[i].bytes.data());
    }
    // 5 + 5 + 10 ms of pacing lie between the stop frame and 1/9 (loose bound: shared host).
    EXPECT_GE(seq.back().time_ms - seq.front().time_ms, 12);

    auto pos = LogPositions(
        {"[Startup] In", "[Startup] LX9 PVX.dll version = 1.1.1, date = 2022.09.29 / 10:44 ",
         "[Startup] Connected scuuess", "[DriverAlarmStatus] In", "[DriverAlarmStatus] Out",
         "[Startup] Limit no Enable", "[Startup] SetpositionXyz Enable",
         "[Startup] Read LX9 Status Run", "[Startup] Out"});
    // LogPositions yields -1 for a line that is out of order as well, so this check covers order
    // and presence.
    for (size_t i = 0; i < pos.size(); ++i) EXPECT_GE(pos[i], 0) << "log line " << i;
    EXPECT_EQ(CountLog("[Startup] In"), 1);
    // The folder was made by the test, so the loader finds it and has nothing to report.
    EXPECT_EQ(CountLog("[Load_LX9_Motion_Inifile] Create Log Directory"), 0);
    EXPECT_EQ(CountLog("[Startup] Set Rocker Success"), 0);
    EXPECT_EQ(CountLog("[Startup] Set Gears Success"), 0);

    EXPECT_EQ(CountTrace("CreateThread!"), 1);
    EXPECT_EQ(CountTrace("CreateThreadData!"), 1);
    EXPECT_EQ(CountTrace("CreateThreadJOGStop!"), 1);
    EXPECT_EQ(CountTrace("CreateThreadIO!"), 0);
    EXPECT_EQ(events().Events().size(), 0u);
}

TEST_F(StartupTest, FirstStartCreatesTheLogFolderAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    ASSERT_FALSE(std::filesystem::exists(vm().LogDir()));
    ASSERT_EQ(StartMotion(false), 0);
    EXPECT_TRUE(std::filesystem::is_directory(vm().LogDir()));
    EXPECT_EQ(CountLog("[Load_LX9_Motion_Inifile] Create Log Directory"), 1);
    // The folder exists by now, so the second start-up leaves the creation count at 1. Its own In
    // line is kept, whereas the first one was written before there was a folder to hold the log.
    ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
    EXPECT_EQ(CountLog("[Load_LX9_Motion_Inifile] Create Log Directory"), 1);
    EXPECT_EQ(CountLog("[Startup] In"), 1) << "only the second start-up's line can be kept";
}

// One start-up variant: ini overrides and a check of the sequence frames.
struct Variant {
    // Becomes part of the test name, so it has to be unique in kVariants and consist of letters,
    // digits and underscores.
    const char* name;
    std::vector<std::tuple<IniFile, const char*, const char*, const char*>> ini;
    // Gets the fixture as well, because the log and trace counts are read through it.
    std::function<void(const std::vector<RecordedFrame>&, StartupTest&)> check;
};
// Test listings (and so ctest names) show the variant by its name.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

class StartupVariant : public StartupTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(StartupVariant, Sequence) {
    for (auto& [file, section, key, value] : GetParam().ini)
        config().Set(file, section, key, value);
    ASSERT_EQ(StartMotion(false), 0);
    auto seq = SequenceFrames();
    // A failed ASSERT inside check leaves only the lambda, so the dump below still runs and shows
    // the frames.
    GetParam().check(seq, *this);
    if (HasFailure()) std::cerr << DumpFrames();
}

// sub is compared with byte 3; a negative value, the default, accepts any byte there, so
// CountOf(fs, 1, 1, 8) counts the gear frames and CountOf(fs, 1, 13) the rocker tables.
size_t CountOf(const std::vector<RecordedFrame>& fs, uint8_t g, uint8_t c, int sub = -1) {
    return static_cast<size_t>(std::count_if(fs.begin(), fs.end(), [&](const RecordedFrame& f) {
        return f.Is(g, c) && (sub < 0 || f.At(3) == sub);
    }));
}

const Variant kVariants[] = {
    {"NoRocker",
     {{IniFile::Config, "ROCKER", "IS_USEROCKER", "0"}},
     [](const std::vector<RecordedFrame>& fs, StartupTest& t) {
         EXPECT_EQ(CountOf(fs, 1, 13), 0u);
         EXPECT_EQ(CountOf(fs, 1, 1, 8), 0u);
         EXPECT_EQ(t.CountLog("[Startup] Set Rocker Success"), 0);
     }},
    {"RockerTable",
     {{IniFile::Config, "ROCKER", "IS_USEROCKER", "1"},
      {IniFile::Motion, "RESOLUTION", "SCALE_RESOLUTION_1", "0.01"},
      {IniFile::Motion, "ROCKER_SPEED", "ROCKER_HSTARTSPEED_0", "5"},
      {IniFile::Motion, "ROCKER_SPEED", "ROCKER_HSTARTSPEED_1", "5"},
      {IniFile::Motion, "ROCKER_SPEED", "ROCKER_ASPEED_2", "300"},
      {IniFile::Motion, "ROCKER_SPEED", "ROCKER_DSPEED_0", "7"}},
     [](const std::vector<RecordedFrame>& fs, StartupTest& t) {
         // Exactly one table is required first, because the find_if result below is dereferenced
         // without a test for end().
         ASSERT_EQ(CountOf(fs, 1, 13), 1u);
         EXPECT_EQ(CountOf(fs, 1, 1, 8), 0u);
         const RecordedFrame& f =
             *std::find_if(fs.begin(), fs.end(), [](auto& x) { return x.Is(1, 13); });
         // Words in this frame have the low byte first: FA 00 reads as 250. The gear frames below
         // use the opposite order.
         auto le16 = [&](size_t at) { return f.At(at) | (f.At(at + 1) << 8); };
         // High speeds: entry 0 with the constructor's 0.0004 mm, entry 1 with 0.01 mm.
         EXPECT_EQ(le16(2), 250);   // HStart[0] = 5 / (50 * 0.0004)
         EXPECT_EQ(le16(4), 1000);  // HDrive[0] = 20 / 0.02
         EXPECT_EQ(le16(6), 100);   // ASpeed[0]
         EXPECT_EQ(le16(8), 10);    // HStart[1] = 5 / (50 * 0.01)
         EXPECT_EQ(le16(10), 40);   // HDrive[1] = 20 / 0.5
         // An entry takes three words, 6 bytes, so ASpeed[i] lies at 6 + 6i, which is 18 for i =
         // 2. The second table starts at byte 20, after three entries, and ends at byte 37.
         EXPECT_EQ(le16(18), 300);  // ASpeed[2]
         EXPECT_EQ(le16(20), 100);  // LStart[0] = 2 / 0.02
         EXPECT_EQ(le16(22), 500);  // LDrive[0] = 10 / 0.02
         EXPECT_EQ(le16(24), 7);    // DSpeed[0]
         EXPECT_EQ(le16(36), 100);  // DSpeed[2]
         EXPECT_EQ(f.At(38), 0);    // entry 3 is not sent
         EXPECT_EQ(t.CountLog("[Startup] Set Rocker Success"), 1);
     }},
    {"GearTables",
     {{IniFile::Config, "ROCKER", "IS_USEROCKER", "2"},
      {IniFile::Config, "IO", "IS_START_INPUT", "1"},
      {IniFile::Config, "IO", "START_INPUT_PORT", "258"},
      {IniFile::Motion, "JOG_SPEED", "JOG_DRIVESPEED_GEAR4_2", "30"},
      {IniFile::Motion, "JOG_SPEED", "JOG_STARTSPEED_GEAR0_3", "2"},
      {IniFile::Motion, "JOG_SPEED", "JOG_LINE_GEAR1_4", "77"}},
     [](const std::vector<RecordedFrame>& fs, StartupTest& t) {
         EXPECT_EQ(CountOf(fs, 1, 13), 0u);
         std::vector<RecordedFrame> gears;
         for (auto& f : fs) {
             if (f.Is(1, 1) && f.At(3) == 8) gears.push_back(f);
         }
         ASSERT_EQ(gears.size(), 4u);
         auto be16 = [](const RecordedFrame& f, size_t at) {
             return (f.At(at) << 8) | f.At(at + 1);
         };
         // Byte 2 holds one bit per axis: 1, 2, 4, 8 for axes 1 to 4. The frames come in that
         // order, so gears[n] belongs to axis n + 1.
         for (int i = 0; i < 4; ++i) EXPECT_EQ(gears[static_cast<size_t>(i)].At(2), 1 << i);
         // Axis 2, j = 0 is gear 4: drive 30 / 0.02.
         EXPECT_EQ(be16(gears[1], 6), 1500);
         // Axis 3, j = 4 is gear 0: start 2 / 0.02; its drive (default table 50) 2500.
         EXPECT_EQ(be16(gears[2], 28), 100);
         // Gear entry j starts at byte 4 + 6j with its start, drive and line words, so j = 4 has
         // its drive at 30, and 50 / 0.02 gives 2500.
         EXPECT_EQ(be16(gears[2], 30), 2500);
         // Axis 4, j = 3 is gear 1: line 77.
         EXPECT_EQ(be16(gears[3], 4 + 18 + 4), 77);
         // Byte 34 is the first one after five entries of 6 bytes from byte 4.
         for (auto& g : gears) EXPECT_EQ(g.At(34), 0) << "gear frames start zeroed";
         auto cfg = std::find_if(fs.begin(), fs.end(), [](auto& x) { return x.Is(1, 9); });
         ASSERT_NE(cfg, fs.end());
         EXPECT_EQ(cfg->At(9), 2);
         // The port 258 is 0x0102 and goes out high byte first; it is sent here because the rocker
         // mode is 2.
         EXPECT_EQ(cfg->At(14), 0x01);
         EXPECT_EQ(cfg->At(15), 0x02);
         EXPECT_EQ(t.CountLog("[Startup] Set Gears Success"), 1);
     }},
    {"DeviceType3",
     {{IniFile::Config, "DEVICE", "DEVICE_TYPE", "3"}},
     [](const std::vector<RecordedFrame>& fs, StartupTest& t) {
         ASSERT_GE(fs.size(), 2u);
         EXPECT_TRUE(fs[0].Is(4, 5));
         EXPECT_TRUE(fs[1].Is(7, 21));
         EXPECT_EQ(fs[1].At(2), 0x0F) << "7/21 keeps the stop frame's bytes";
         // This device type gets no jog stop thread, while the data thread is created as usual.
         EXPECT_EQ(t.CountTrace("CreateThreadJOGStop!"), 0);
         EXPECT_EQ(t.CountTrace("CreateThreadData!"), 1);
     }},
    {"StopModeOfAxis4Decides0x4A",
     {{IniFile::Motion, "JOG_SPEED", "JOG_STOP_MODE_1", "1"},
      {IniFile::Motion, "JOG_SPEED", "JOG_STOP_MODE_4", "0"}},
     [](const std::vector<RecordedFrame>& fs, StartupTest&) {
         ASSERT_FALSE(fs.empty());
         EXPECT_TRUE(fs[0].Is(4, 5));
         // JOG_STOP_MODE_1 is 1 and has no effect: the 0 of axis 4 selects 0x4A. In the next
         // variant axis 1 has 0, and the 2 of axis 4 selects 5.
         EXPECT_EQ(fs[0].At(3), 0x4A);
     }},
    {"StopModeOfAxis4Decides5",
     {{IniFile::Motion, "JOG_SPEED", "JOG_STOP_MODE_1", "0"},
      {IniFile::Motion, "JOG_SPEED", "JOG_STOP_MODE_4", "2"}},
     [](const std::vector<RecordedFrame>& fs, StartupTest&) {
         ASSERT_FALSE(fs.empty());
         EXPECT_EQ(fs[0].At(3), 5);
     }},
};

INSTANTIATE_TEST_SUITE_P(Configurations, StartupVariant, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, SecondStartupResendsTheSequenceWithoutNewThreads) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_TRUE(frames().WaitFor(4, 1, 3000).has_value());
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
    auto again = frames().Since(mark);
    // Polling goes on while the sequence is resent, so status requests can fall between its
    // frames; counting one 1/9 and one 4/5 holds whatever the mixture.
    auto configs = std::count_if(again.begin(), again.end(), [](auto& f) { return f.Is(1, 9); });
    auto stops = std::count_if(again.begin(), again.end(), [](auto& f) { return f.Is(4, 5); });
    EXPECT_EQ(configs, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(CountLog("[Startup] Serial is opened"), 1);
    EXPECT_EQ(CountTrace("CreateThread!"), 1);
    EXPECT_EQ(CountTrace("CreateThreadData!"), 1);
    EXPECT_EQ(CountTrace("CreateThreadJOGStop!"), 1);
    // Status requests still run after the second start-up.
    EXPECT_TRUE(frames().WaitFor(4, 1, 2000, frames().NextSeq()).has_value());
}

TEST_F(StartupTest, ControllerNotInUseSendsNothingAndStillStartsThreads) {
    config().SetConfig("LX9", "IS_USELX9", "0");
    ASSERT_EQ(StartMotion(false), 0);
    EXPECT_EQ(CountTrace("CreateThread!"), 1);
    EXPECT_EQ(CountTrace("CreateThreadData!"), 1);
    lib.PVX_SHUTDOWM();
    // Checked after shut-down, so the frames of start-up, polling and shut-down are all covered.
    EXPECT_EQ(frames().Size(), 0u) << DumpFrames(true);
}

TEST_F(StartupTest, StartupExAndIsSupportedOnlyLog) {
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    // Starts at 0 so that the 1 checked below can only come from the call.
    int32_t supported = 0;
    EXPECT_EQ(lib.PVX_MOTION_IS_SUPPORTED(&supported), 0);
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(lib.PVX_MOTION_STARTUP_EX(5, true), 0);
    EXPECT_EQ(frames().Size(), 0u);
}

}  // namespace
