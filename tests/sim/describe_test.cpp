// Frame text used in failing tests, and the configuration files written for the virtual machine.
#include "pvxsim/describe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frames/frame.h"
#include "pvxsim/config_writer.h"
#include "pvxsim/frame_log.h"
#include "support/param_name.h"
#include "support/temp_dir.h"

namespace {

using pvx::Frame;

// The text serves as the expected description, as the printed parameter and as the source of the
// test's name, so each case needs a text of its own.
struct DescribeCase {
    Frame frame;
    const char* text;
};
// The cases also fix the byte order of each field, since the builders mix little-endian and
// big-endian calls. Working limits that are both zero read as "off". An unknown command prints its
// payload from byte 2 up to the last non-zero byte: with 0xAB at 2 and 1 at 5, that is AB 00 00
// 01.
const DescribeCase kDescribeCases[] = {
    {Frame(4, 1), "4/1 status request"},
    {Frame(1, 1)
         .u8(2, 1)
         .u8(3, 1)
         .s32le(4, 250)
         .s32le(8, 5000)
         .s32le(12, 100)
         .s32le(16, 105)
         .s32le(28, 25000)
         .s32le(32, -25000),
     "1/1.1 positioning profile axis=0x01 start=250 drive=5000 line=100 buffer=105 "
     "target=25000 travel=-25000"},
    {Frame(1, 1).u8(2, 0x0F).u8(3, 4), "1/1.4 working limits axis=0x0F off"},
    {Frame(1, 1).u8(2, 2).u8(3, 4).s32le(4, 400000).s32le(8, -100000),
     "1/1.4 working limits axis=0x02 pos=400000 neg=-100000"},
    {Frame(1, 12).u8(2, 4).u8(3, 0).be16(4, 25000).be16(6, 2000),
     "1/12 probe move mask=0x04 positive=0x00 return=25000 return_speed=2000"},
    {Frame(1, 23).s32be(2, 6250).be16(6, 2000), "1/23 manual touch count=6250 return_speed=2000"},
    {Frame(3, 2).be16(2, 0x1234), "3/2 digital outputs value=0x1234"},
    {Frame(7, 20).u8(2, 4).s32be(3, 1), "7/20 bin result bin=0x04 count=1"},
    {Frame(9, 9).u8(2, 0xAB).u8(5, 1), "9/9 unknown payload=[AB 00 00 01]"},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DescribeCase. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const DescribeCase& c, std::ostream* os) {
    *os << c.text;
}

class SimDescribeFrame : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(SimDescribeFrame, NamesCommandsAndFields) {
    EXPECT_EQ(pvxsim::DescribeFrame(GetParam().frame.data()), GetParam().text);
}

// gtest accepts only letters, digits and underscores in these names, so the text cannot be used as
// it is.
INSTANTIATE_TEST_SUITE_P(Frames, SimDescribeFrame, ::testing::ValuesIn(kDescribeCases),
                         [](const auto& info) { return pvx::test::ParamName(info.param.text); });

TEST(SimDescribe, NamesBoardOutputs) {
    // Only the word at byte 11 appears in the text; the other fields are filled to show that they
    // are left out.
    const Frame out = Frame(2, 2).u8(2, 1).u8(3, 0x36).u8(4, 4).be32(7, 0xFFFFFFFF).be32(11, 5);
    EXPECT_EQ(pvxsim::DescribeBoardFrame(out.data()), "2/2 outputs value=0x05");
}

TEST(SimDescribe, DumpLeavesOutPollsAndGivesRelativeTimes) {
    pvxsim::FrameLog log;
    const Frame poll(4, 1), stop = Frame(4, 5).u8(2, 0x0F).u8(3, 0x4A);
    // Times are in microseconds. The stop comes 12500 after the poll and prints as 12.500 ms, so
    // times count from the first logged frame even when the dump leaves that frame out.
    log.Add(poll.data(), 64, 1000000);
    log.Add(stop.data(), 64, 1012500);
    const std::string text = pvxsim::DumpFrames(log.Snapshot());
    EXPECT_NE(text.find("(1 frames left out)"), std::string::npos) << text;
    EXPECT_NE(text.find("+    12.500 ms  4/5 stop all axes mask=0x0F code=0x4A"), std::string::npos)
        << text;
}

TEST(SimConfigWriter, WritesDefaultsWithOverridesInCrLfLines) {
    pvxsim::ConfigWriter w(6);
    w.SetMotion("RESOLUTION", "scale_resolution_2", "0.01")  // names are case-insensitive
        .SetConfig("PROBE", "IS_PROBE", "1")
        .SetConfig("NEWSECTION", "KEY", "v")
        .Remove(pvxsim::IniFile::Motion, "LOG", "LOG_IS_OPEN_0");
    EXPECT_EQ(w.Get(pvxsim::IniFile::Config, "lx9com", "COMPORT"), "6");
    EXPECT_EQ(w.Get(pvxsim::IniFile::Motion, "RESOLUTION", "SCALE_RESOLUTION_2"), "0.01");
    EXPECT_EQ(w.Get(pvxsim::IniFile::Motion, "LOG", "LOG_IS_OPEN_0"), "");

    // Must outlive both the write and the read, as the files lie inside it.
    const pvx::test::TempDir tmp("pvxsim-cfg");
    const auto& dir = tmp.path();
    std::string err;
    ASSERT_TRUE(w.Write(dir.string(), &err)) << err;
    // Binary mode keeps the carriage returns that the checks below look for.
    std::ifstream in(dir / "Config" / "LX9_Config.ini", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // rfind with start 0 can match only at the beginning, so this checks what the file starts
    // with.
    EXPECT_EQ(text.rfind("[LX9]\r\nIS_USELX9=1\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("[PROBE]\r\nIS_PROBE=1\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n[NEWSECTION]\r\nKEY=v\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    // Visits every line feed and requires a carriage return before it, so one bare line feed
    // anywhere fails the test.
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        ASSERT_EQ(text[i - 1], '\r');
    EXPECT_TRUE(std::filesystem::exists(dir / "Config" / "LX9_Motion.ini"));
}

}  // namespace
