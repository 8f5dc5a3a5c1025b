// The motion log writer and event delivery through the machine object.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/devices.h"
#include "log/log_file.h"
#include "machine/machine.h"
#include "support/temp_dir.h"

namespace {

// Every test gets its own temporary base folder with a Log folder in it, and log paths such as
// "/Log/test.Log" resolve below it through PVX_BASE_DIR. The variable is process-wide, so TearDown
// removes it again.
class TempBase : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("PVX_BASE_DIR", dir_.c_str(), 1);
        std::filesystem::create_directory(dir_ + "/Log");
    }
    void TearDown() override { unsetenv("PVX_BASE_DIR"); }
    std::string Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    pvx::test::TempDir tmp_{"pvx-unit"};
    // Initialised from tmp_, so it must stay declared after it.
    std::string dir_ = tmp_.str();
};

using LogFile = TempBase;

TEST_F(LogFile, LinePrefixMillisecondsAndCrLf) {
    pvx::CLogFile log("/Log/test.Log");
    log.SetEnabled(true);
    log.Write("[Startup] In\n");
    log.Write("[Op] value = %d,%.4f\n", 7, 1.5);
    std::string text = Read(dir_ + "/Log/test.Log");
    // The match covers the whole file, so an extra line or a bare \n fails it. The caller's \n
    // arrives as \r\n, and the milliseconds follow the seconds after a colon.
    std::regex line(R"(\[\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d\] \[Startup\] In\r\n)"
                    R"(\[\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d\] \[Op\] value = 7,1\.5000\r\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(LogFile, DisabledWriterCreatesNoFileAndMissingFolderDropsLines) {
    pvx::CLogFile off("/Log/off.Log");
    off.Write("dropped\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/Log/off.Log"));

    pvx::CLogFile noFolder("/Missing/x.Log");
    noFolder.SetEnabled(true);
    // The folder does not exist yet, so this line is lost rather than queued; the same writer
    // succeeds once the folder appears, without being set up again.
    noFolder.Write("lost\n");
    std::filesystem::create_directory(dir_ + "/Missing");
    noFolder.Write("kept\n");
    std::string text = Read(dir_ + "/Missing/x.Log");
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_NE(text.find("kept\r\n"), std::string::npos);
}

TEST_F(LogFile, LongMessageIsCutAndConcurrentLinesStayWhole) {
    pvx::CLogFile log("/Log/long.Log");
    log.SetEnabled(true);
    std::string big(6000, 'x');
    log.Write("%s", big.c_str());
    std::string text = Read(dir_ + "/Log/long.Log");
    // The prefix "[dd/dd dd:dd:dd:ddd] " is 21 characters. The message has no newline, so no line
    // ending adds to the size.
    EXPECT_EQ(text.size(), 21u + pvx::CLogFile::kMaxMessage);

    pvx::CLogFile shared("/Log/shared.Log");
    shared.SetEnabled(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared, t] {
            for (int i = 0; i < 50; ++i) shared.Write("[T%d] line %03d abcdefghijklmnop\n", t, i);
        });
    }
    for (auto& th : threads) th.join();
    // Four threads write 50 lines each, 200 in all. getline removes only the \n, which is why the
    // pattern ends in \r.
    std::istringstream lines(Read(dir_ + "/Log/shared.Log"));
    std::regex whole(R"(\[[^\]]+\] \[T\d\] line \d\d\d abcdefghijklmnop\r)");
    int count = 0;
    for (std::string l; std::getline(lines, l); ++count) {
        ASSERT_TRUE(std::regex_match(l, whole)) << l;
    }
    EXPECT_EQ(count, 200);
}

TEST(MotionLogName, DailyFileUnderLog) {
    std::regex name(R"(/Log/\d{4}-\d\d-\d\d\.KV8_LX9\.Log)");
    EXPECT_TRUE(std::regex_match(pvx::MotionLogRelativePath(), name));
}

struct Call {
    int32_t type, subType, code;
    std::string text;
    int32_t* reply;
};
// Global because the callback is a plain function pointer with no context argument.
std::vector<Call> g_calls;
// Receives type, subtype, code, while FillEvent takes the code first. The 3 it writes lets the
// test see the reply travel back.
int32_t Record(int32_t type, int32_t subType, int32_t code, char* text, int32_t* reply) {
    g_calls.push_back({type, subType, code, text, reply});
    *reply = 3;
    return 0;
}

TEST(Events, CallbackArgumentOrderReplyAndDropWithoutMachine) {
    g_calls.clear();
    auto* machine = new pvx::Machine();
    auto installed = std::make_unique<pvx::InstalledMachine>(machine, nullptr);
    machine->SetEventCallback(&Record);
    machine->SetEventCallback(nullptr);  // keeps the registered one

    PVX_EVENT ev;
    pvx::FillEvent(ev, 501, 2, 3, nullptr);
    pvx::DeliverEvent(ev);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].type, 2);
    EXPECT_EQ(g_calls[0].subType, 3);
    EXPECT_EQ(g_calls[0].code, 501);
    EXPECT_EQ(g_calls[0].text, "");
    // The handler gets the address of the event's own reply field, so its answer is in ev once
    // DeliverEvent returns.
    EXPECT_EQ(g_calls[0].reply, &ev.reply);
    EXPECT_EQ(ev.reply, 3);

    std::string longText(400, 'a');
    pvx::FillEvent(ev, 500, 1, 1, longText.c_str());
    // Refilling the same event clears the 3 left by the first delivery.
    EXPECT_EQ(ev.reply, 0);
    EXPECT_EQ(std::string(ev.text).size(), 254u);  // 255 bytes with the terminator

    // The installation is undone before the machine is deleted; the delivery that follows finds no
    // machine, and the call count stays at 1.
    installed.reset();
    delete machine;
    pvx::DeliverEvent(ev);
    EXPECT_EQ(g_calls.size(), 1u);
    // SetEventCallback ignores null, so the global pointer is cleared directly to keep Record out
    // of later tests in this process.
    pvx::g_EventCallback.store(nullptr);
}

}  // namespace
