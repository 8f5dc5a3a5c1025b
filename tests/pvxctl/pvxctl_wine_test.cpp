// pvxctl.exe, the Windows build of the service tool, under Wine against the virtual machine on
// the Linux side: COM5 of the prefix reaches the controller's pty, the machine's files name
// COM6, so only --port COM5 reaches it. start, status, move, lamp, jog and stop in one shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "pvxsim/virtual_machine.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

std::string WinPath(const std::string& p) {
    std::string w = "Z:" + p;
    std::replace(w.begin(), w.end(), '/', '\\');
    return w;
}

using pvx::test::RunShell;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(PvxctlWine, StartStatusMoveLampStopOnTheEmulator) {
    const pvx::test::TempDir tmp("pvxctl-wine");
    const std::string prefix = tmp / "prefix";
    const std::string wine = "WINEPREFIX=" + Quote(prefix) + " WINEDEBUG=-all ";
    std::string out;
    ASSERT_EQ(RunShell(wine + "timeout -k 5 180 " PVX_WINE64 " wineboot -i 2>&1", &out), 0) << out;

    pvxsim::VirtualMachineOptions vo;
    vo.com_port = 6;
    pvxsim::VirtualMachine vm(vo);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    fs::create_directories(prefix + "/dosdevices");
    fs::remove(prefix + "/dosdevices/com5");
    fs::create_symlink(vm.controller().SlavePath(), prefix + "/dosdevices/com5");

    const std::string script = tmp / "script.txt";
    {
        std::ofstream f(script);
        f << "start\nstatus\nmove 1 2 3\nlamp 0 0.5\njog x 0.5\nstop\n";
    }
    out.clear();
    const int rc =
        RunShell(wine + "PVX_NO_UI=1 timeout -k 5 120 " PVX_WINE64 " " + Quote(PVXCTL_EXE) +
                     " --json --config " + Quote(WinPath(vm.BaseDir())) + " --port=COM5 shell < " +
                     Quote(script) + " 2>&1",
                 &out);
    std::string version;
    RunShell(wine + "timeout -k 5 60 " PVX_WINE64 " " + Quote(PVXCTL_EXE) + " --version 2>&1",
             &version);
    RunShell(wine + "timeout -k 5 30 " PVX_WINESERVER " -k 2>&1", &err);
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
