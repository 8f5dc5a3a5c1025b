// PVX.dll in a Windows host that leaves without PVX_SHUTDOWM, under Wine: by returning from
// main, and after FreeLibrary. The host ends normally, promptly and without the C runtime's
// "abnormal program termination".
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string WinPath(const std::string& unixPath) {
    std::string p = "Z:" + unixPath;
    for (char& c : p) {
        if (c == '/') c = '\\';
    }
    return p;
}

using pvx::test::RunShell;

class WineHostLeaves : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<pvx::test::TempDir>("pvx-wine-leave");
        root_ = dir_->str();
        // A configuration without a controller (a start-up without one answers 1).
        fs::create_directories(root_ + "/Config");
        std::ofstream(root_ + "/Config/LX9_Config.ini") << "[LX9]\r\nIS_USELX9=0\r\n";
        std::ofstream(root_ + "/Config/LX9_Motion.ini") << "[LOG]\r\nLOG_IS_OPEN_0=0\r\n";
    }
    static void TearDownTestSuite() {
        std::string ignored;
        RunShell("WINEPREFIX='" + root_ + "/prefix' " PVX_WINESERVER " -k 2>/dev/null", &ignored);
        dir_.reset();
    }
    static std::unique_ptr<pvx::test::TempDir> dir_;
    static std::string root_;
};
std::unique_ptr<pvx::test::TempDir> WineHostLeaves::dir_;
std::string WineHostLeaves::root_;

TEST_P(WineHostLeaves, WithoutShutdownQuietly) {
    const std::string cmd = "WINEPREFIX='" + root_ + "/prefix' WINEDEBUG=-all PVX_NO_UI=1 " +
                            "PVX_BASE_DIR='" + WinPath(root_) +
                            "' timeout -k 5 120 " PVX_WINE64 " '" PVX_WIN_LEAVE_HOST "' '" +
                            WinPath(PVX_WIN_DLL) + "' " + GetParam() + " 2>&1";
    std::string out;
    const int rc = RunShell(cmd, &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("MOTION_STARTUP 0"), std::string::npos) << out;
    EXPECT_NE(out.find("LEAVING"), std::string::npos) << out;
    EXPECT_EQ(out.find("abnormal program termination"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Host, WineHostLeaves, ::testing::Values("exit", "unload"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
