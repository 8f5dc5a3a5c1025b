// PVX.dll in a Windows host that leaves without PVX_SHUTDOWM, under Wine: by returning from
// main, and after FreeLibrary. The host ends normally, promptly and without the C runtime's
// "abnormal program termination".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "wine_fixture.h"

namespace {

namespace fs = std::filesystem;

class WineHostLeaves : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() {
        wine_ = new winetest::WinePrefix;
        if (!wine_->Boot("/tmp/pvx-wine-leave-XXXXXX")) return;
        // A configuration without a controller (a start-up without one answers 1).
        const std::string root = wine_->Root();
        fs::create_directories(root + "/Config");
        std::ofstream(root + "/Config/LX9_Config.ini") << "[LX9]\r\nIS_USELX9=0\r\n";
        std::ofstream(root + "/Config/LX9_Motion.ini") << "[LOG]\r\nLOG_IS_OPEN_0=0\r\n";
    }
    static void TearDownTestSuite() {
        delete wine_;
        wine_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(wine_->Error().empty()) << wine_->Error(); }
    static winetest::WinePrefix* wine_;
};
winetest::WinePrefix* WineHostLeaves::wine_ = nullptr;

TEST_P(WineHostLeaves, WithoutShutdownQuietly) {
    const auto run = wine_->RunExe(
        PVX_WIN_LEAVE_HOST, winetest::Quote(winetest::WinPath(PVX_WIN_DLL)) + " " + GetParam(),
        "PVX_NO_UI=1 PVX_BASE_DIR=" + winetest::Quote(winetest::WinPath(wine_->Root())), 120);
    const std::string& out = run.out;
    EXPECT_EQ(run.rc, 0) << out;
    EXPECT_NE(out.find("MOTION_STARTUP 0"), std::string::npos) << out;
    EXPECT_NE(out.find("LEAVING"), std::string::npos) << out;
    EXPECT_EQ(out.find("abnormal program termination"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Host, WineHostLeaves, ::testing::Values("exit", "unload"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
