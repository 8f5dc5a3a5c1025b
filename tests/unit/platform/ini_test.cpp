// The INI reader sees every change of a file, also one that keeps its size and comes within
// the file system's time-stamp step, while it reads an unchanged file only once.
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(IniReader, EveryChangeOfAFileIsSeen) {
    const pvx::test::TempDir dir("pvx-ini");
    const std::string a = dir / "a.ini", b = dir / "b.ini";
    using pvx::platform::IniGetInt;
    WriteText(a, "[S]\nK=1\n");
    WriteText(b, "[S]\nK=7\n");
    EXPECT_EQ(IniGetInt("S", "K", 0, a), 1);
    WriteText(a, "[S]\nK=2\n");  // same size, at once
    EXPECT_EQ(IniGetInt("S", "K", 0, a), 2);
    // The reader's own wait: past its 200 ms settle the file's text is kept, and still read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(IniGetInt("S", "K", 0, a), 2);
    EXPECT_EQ(IniGetInt("S", "K", 0, b), 7);  // another file in between
    EXPECT_EQ(IniGetInt("S", "K", 0, a), 2);
    WriteText(a, "[S]\nK=3\n");
    EXPECT_EQ(IniGetInt("S", "K", 0, a), 3);
    EXPECT_EQ(pvx::platform::IniGetString("S", "K", "", 10, a), "3");
    unlink(a.c_str());
    EXPECT_EQ(IniGetInt("S", "K", -5, a), -5);
}

}  // namespace
