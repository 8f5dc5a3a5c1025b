// The shared test helpers themselves: a helper that hides a fault would hide it in every test.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

TEST(Hex, SeparatorCaseAndRanges) {
    const std::vector<uint8_t> b = {0x00, 0x0A, 0xF0, 0xFF};
    EXPECT_EQ(pvx::test::Hex(b), "00 0A F0 FF");
    EXPECT_EQ(pvx::test::Hex(b, "", pvx::test::HexCase::kLower), "000af0ff");
    EXPECT_EQ(pvx::test::Hex(std::string("\x01\xab", 2), "-"), "01-AB");
    // The two numbers are a start and an exclusive end: bytes 1 and 2 give "0A F0", while a count
    // of 3 would add FF.
    EXPECT_EQ(pvx::test::Hex(b, 1, 3), "0A F0");
    EXPECT_EQ(pvx::test::Hex(b, 2, 99), "F0 FF");  // cut at the end
    EXPECT_EQ(pvx::test::Hex(b, 5, 9), "");
    EXPECT_EQ(pvx::test::Hex(std::vector<uint8_t>{}), "");
}

TEST(LittleEndian, FieldsAndBytesPastTheEnd) {
    const std::vector<uint8_t> b = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    EXPECT_EQ(pvx::test::Le32(b, 0), 0x12345678u);
    EXPECT_EQ(pvx::test::Le16(b, 0), 0x5678u);
    EXPECT_EQ(pvx::test::Le32s(b, 4), -1);
    // Only bytes 7 (FF) and 8 (01) exist here; offsets 9 and 10 count as 0, so the value is
    // 0x000001FF.
    EXPECT_EQ(pvx::test::Le32(b, 7), 0x01FFu);  // bytes past the end read as 0
    EXPECT_EQ(pvx::test::Le16(b, 8), 0x01u);
    EXPECT_EQ(pvx::test::Le32(b, 100), 0u);
}

TEST(RunShell, OutputAndExitStatus) {
    struct Case {
        const char* command;
        int status;
        const char* out;
    } cases[] = {
        {"printf 'a\\nb'", 0, "a\nb"},
        {"echo x; exit 3", 3, "x\n"},
        {"echo err 1>&2", 0, ""},  // standard error only when redirected
        {"(echo err 1>&2) 2>&1", 0, "err\n"},
        {"kill -9 $$", -1, ""},  // ended by a signal
        {"exec /nonexistent/program 2>/dev/null", 127, ""},
        {"cat; echo end", 0, "end\n"},  // nothing to read, never the test's terminal
    };
    for (const Case& c : cases) {
        // The prefix shows that RunShell appends to the string; a call that cleared it first would
        // lose "kept:".
        std::string out = "kept:";
        EXPECT_EQ(pvx::test::RunShell(c.command, &out), c.status) << c.command;
        EXPECT_EQ(out, std::string("kept:") + c.out) << c.command;
    }
}

TEST(RunShell, LargeOutputIsComplete) {
    std::string out;
    // The output is larger than a default Linux pipe holds (64 KiB), so the call has to read while
    // the command still runs; waiting for the exit first would block both sides.
    ASSERT_EQ(pvx::test::RunShell("head -c 300000 /dev/zero | tr '\\0' x", &out), 0);
    EXPECT_EQ(out, std::string(300000, 'x'));
}

// A command past its time-out is killed with everything it started, also a child that keeps
// the output pipe open, and the call returns soon after the time-out.
TEST(RunShell, TimeOutKillsTheWholeGroup) {
    const pvx::test::TempDir dir("pvx-support");
    const std::string pidFile = dir / "pid";
    std::string out;
    const auto start = Clock::now();
    // The background shell writes its own pid and then becomes sleep through exec, so the pid in
    // the file is that of the sleep. The foreground sleep keeps the command busy past 300 ms.
    const int status = pvx::test::RunShell(
        "echo started; sh -c 'echo $$ > " + pidFile + "; exec sleep 30' & sleep 30", &out, 300ms);
    const auto took = Clock::now() - start;
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out, "started\n");
    EXPECT_GE(took, 300ms);
    // Far below the 30 s of the sleeps: a call that waited for the pipe to close would miss this
    // bound.
    EXPECT_LT(took, 10s);
    std::ifstream in(pidFile);
    pid_t child = 0;
    // Without a pid the test must stop: child would be 0, and kill(0, 0) addresses the test's own
    // process group.
    ASSERT_TRUE(in >> child);
    // Gone, or a zombie that waits for whoever adopted it.
    auto ended = [child] {
        // Signal 0 delivers nothing and only asks whether the process exists. A zombie still
        // counts as existing, which is why the state is read next.
        if (kill(child, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        // The state is the third field of the stat line. Splitting at blanks works because the
        // name of this process holds none.
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state == "Z";
    };
    EXPECT_TRUE(pvx::test::WaitUntil(ended, 5s))
        << "the background child " << child << " outlived the time-out";
}

// The child holds none of the test's descriptors beyond 0-2.
TEST(RunShell, ChildInheritsNoDescriptor) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // deliberately without close-on-exec
    std::string out;
    // Descriptor 1 is open in the child and shows that the probe itself works; the two pipe ends
    // must print nothing. The final true gives status 0 although the last test in the loop fails.
    const std::string command = "for fd in 1 " + std::to_string(fds[0]) + " " +
                                std::to_string(fds[1]) +
                                "; do [ -e /proc/$$/fd/$fd ] && echo $fd; done; true";
    EXPECT_EQ(pvx::test::RunShell(command, &out), 0);
    EXPECT_EQ(out, "1\n");
    close(fds[0]);
    close(fds[1]);
}

TEST(TempDir, PrivateAndRemovedWithItsContents) {
    fs::path kept;
    {
        const pvx::test::TempDir a("pvx-support"), b("pvx-support");
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(fs::is_directory(a.path()));
        EXPECT_EQ(a.path().parent_path(), fs::temp_directory_path());
        EXPECT_EQ(a.path().filename().string().rfind("pvx-support-", 0), 0u);
        fs::create_directories(a.path() / "sub" / "deeper");
        std::ofstream(a / "sub/deeper/file.txt") << "x";
        kept = a.path();
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, FollowsTmpdir) {
    const pvx::test::TempDir outer("pvx-support");
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, because the pointer from getenv may not outlive a change of the
    // variable. Afterwards old is only tested for null.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", outer.str().c_str(), 1);
    {
        const pvx::test::TempDir inner("pvx-inner");
        EXPECT_EQ(inner.path().parent_path(), outer.path());
    }
    if (old) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    // inner ended with its scope, so its folder must be gone from outer.
    EXPECT_TRUE(fs::is_empty(outer.path()));
}

TEST(WaitUntil, EndsAsSoonAsTheConditionHoldsAndOtherwiseAtTheTimeOut) {
    int polls = 0;
    auto start = Clock::now();
    EXPECT_TRUE(pvx::test::WaitUntil([&] { return ++polls == 3; }, 5s));
    // One more poll after the condition held would make this 4.
    EXPECT_EQ(polls, 3);
    EXPECT_LT(Clock::now() - start, 4s);
    start = Clock::now();
    EXPECT_FALSE(pvx::test::WaitUntil([] { return false; }, 50ms));
    EXPECT_GE(Clock::now() - start, 50ms);
}

}  // namespace
