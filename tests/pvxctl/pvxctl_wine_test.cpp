// pvxctl.exe, the Windows build of the service tool, under Wine against the virtual machine on
// the Linux side: COM5 of the prefix reaches the controller's pty, the machine's files name
// COM6, so only --port COM5 reaches it. start, status, move, lamp, jog and stop in one shell.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../wine/wine_fixture.h"
#include "pvxsim/virtual_machine.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using winetest::Quote;
using winetest::WinPath;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(PvxctlWine, StartStatusMoveLampStopOnTheEmulator) {
    winetest::WinePrefix wine;
    ASSERT_TRUE(wine.Boot("/tmp/pvxctl-wine-XXXXXX")) << wine.Error();

    pvxsim::VirtualMachineOptions vo;
    vo.com_port = 6;
    pvxsim::VirtualMachine vm(vo);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    wine.LinkCom(5, vm.controller().SlavePath());

    const std::string script = wine.Root() + "/script.txt";
    {
        std::ofstream f(script);
        f << "start\nstatus\nmove 1 2 3\nlamp 0 0.5\njog x 0.5\nstop\n";
    }
    const auto run = wine.RunExe(
        PVXCTL_EXE,
        "--json --config " + Quote(WinPath(vm.BaseDir())) + " --port=COM5 shell < " + Quote(script),
        "PVX_NO_UI=1", 120);
    const std::string& out = run.out;
    const int rc = run.rc;
    const std::string version = wine.RunExe(PVXCTL_EXE, "--version").out;
    wine.Remove();
    vm.Stop();

    EXPECT_EQ(rc, 0) << out;
    for (const char* part : {
             "{\"command\":\"start\",\"ok\":true,\"motion\":0,\"illumination\":0",
             "{\"command\":\"status\",\"ok\":true",
             "\"firmware\":\"PVXSIM-LX9 V1.00\"",
             "{\"command\":\"move\",\"ok\":true,\"status\":0,\"wait\":true,\"position\":{\"x\":1."
             "0000,"
             "\"y\":2.0000,\"z\":3.0000",
             "{\"command\":\"lamp\",\"ok\":true,\"status\":0}",
             "{\"command\":\"jog\",\"ok\":true,\"status\":0}",
             "{\"command\":\"stop\",\"ok\":true,\"status\":0}",
         }) {
        EXPECT_TRUE(Has(out, part)) << part << "\n" << out;
    }
    EXPECT_GT(vm.controller().Frames().Count(1, 4), 0u) << "no positioning start reached COM5";
    EXPECT_GT(vm.controller().Frames().Count(2, 2), 0u) << "no lamp frame reached COM5";
    EXPECT_TRUE(Has(version, "pvxctl " PVX_PRODUCT_VERSION ", interface 1.9")) << version;
}

}  // namespace
