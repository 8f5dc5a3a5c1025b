// The trace file: one buffered writer, each line behind a monotonic time stamp, written by
// its timer without an explicit flush.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/trace.h"
#include "support/wait_until.h"
#include "trace_text.h"

namespace {

// Opens the file afresh on each call, so a repeated call sees lines added since. getline removes
// the LF but would leave a CR in the line.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class TraceFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(trace_.Path().empty());
        path_ = trace_.Path();
    }
    // Runs while trace_ still exists, as members are destroyed after TearDown, so pending lines
    // are written out before the scoped file ends.
    void TearDown() override { pvx::platform::FlushTrace(); }
    pvxtest::ScopedTraceFile trace_;
    std::string path_;
};

TEST_F(TraceFile, LinesCarryMonotonicStampsInOrder) {
    const uint64_t before = pvx::platform::MonotonicMs();
    // Three line ends, LF, CR LF and none, must each give exactly one line.
    for (const char* text : {"first\n", "second\r\n", "third"}) PVX_DEBUG_TRACE(text);
    pvx::platform::FlushTrace();
    const uint64_t after = pvx::platform::MonotonicMs();
    auto lines = ReadLines(path_);
    ASSERT_EQ(lines.size(), 3u);
    const char* texts[] = {"first", "second", "third"};
    uint64_t last = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        unsigned long long s = 0;
        unsigned ms = 0;
        char rest[64] = {};
        // All three fields must match. The scan stops only at LF, so a CR left by the second text
        // would stay in rest and fail the comparison. The width 63 leaves room for the terminating
        // null.
        ASSERT_EQ(sscanf(lines[i].c_str(), "[%llu.%3u] %63[^\n]", &s, &ms, rest), 3) << lines[i];
        EXPECT_STREQ(rest, texts[i]);
        // Back to milliseconds for comparison with MonotonicMs: [12.345] gives 12 * 1000 + 345 =
        // 12345.
        const uint64_t stamp = s * 1000 + ms;
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        EXPECT_GE(stamp, last);
        last = stamp;
    }
}

TEST_F(TraceFile, TimerWritesWithoutAFlush) {
    PVX_DEBUG_TRACE("by the timer\n");
    std::vector<std::string> lines;
    // No FlushTrace comes before this, so the line can only arrive by the writer's own timer. The
    // file is read again every 10 ms for up to 2 s.
    pvx::test::WaitUntil(
        [&] {
            lines = ReadLines(path_);
            return !lines.empty();
        },
        std::chrono::seconds(2), std::chrono::milliseconds(10));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("] by the timer"), std::string::npos);
}

}  // namespace
