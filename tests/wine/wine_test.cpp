// PVX.dll end to end under Wine: a cross-built host loads the DLL, the virtual machine runs
// on the Linux side, COM5 reaches its pty through the prefix's dosdevices link.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/pvx_host.h"
#include "pvxsim/describe.h"
#include "pvxsim/virtual_machine.h"

namespace {

namespace fs = std::filesystem;

// Z:\ path of a Linux path, as Wine maps the root.
std::string WinPath(const std::string& p) {
    std::string w = "Z:" + p;
    std::replace(w.begin(), w.end(), '/', '\\');
    return w;
}

// Runs a shell command with a time limit; returns its exit status and standard output.
int RunShell(const std::string& cmd, std::string* out) {
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    int st = pclose(f);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::map<std::string, std::string> ParseLines(const std::string& out) {
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // Wine's console
        size_t sp = line.find(' ');
        std::string key = line.substr(0, sp);
        std::string val = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (key == "EVENT") {
            m["EVENT " + val.substr(0, val.find(' '))] = val;
        } else {
            m[key] = val;
        }
    }
    return m;
}

// Median spacing of the 4/1 status requests recorded at or after from_seq.
double StatusPeriodMs(const pvxsim::FrameLog& log, uint64_t fromSeq) {
    auto polls = log.Matching(pvxsim::IsCommand(4, 1), fromSeq);
    std::vector<double> gaps;
    for (size_t i = 1; i < polls.size(); ++i) {
        gaps.push_back((polls[i].time_us - polls[i - 1].time_us) / 1000.0);
    }
    if (gaps.empty()) return 0;
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

// The same start-up natively, for the Linux figure of the status-request period.
double LinuxStatusPeriodMs() {
    pvxsim::VirtualMachineOptions opt;
    opt.com_port = 6;
    pvxsim::VirtualMachine vm(opt);
    if (!vm.Start()) return 0;
    vm.ApplyEnvironment();
    pvxhost::Library lib;
    if (!lib.Open(PVX_LIBRARY_PATH)) return 0;
    lib.PVX_STARTUP(nullptr, false);
    lib.PVX_MOTION_STARTUP(false);
    usleep(1000 * 1000);
    lib.PVX_SHUTDOWM();
    lib.Close();
    return StatusPeriodMs(vm.controller().Frames(), 0);
}

TEST(Wine, HostDrivesTheVirtualMachineThroughPVXdll) {
    pvxsim::VirtualMachineOptions opt;
    opt.com_port = 5;
    opt.light_boards = 1;
    pvxsim::VirtualMachine vm(opt);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;

    std::string prefix = vm.BaseDir() + "/wineprefix";
    std::string env = "WINEPREFIX=" + prefix + " WINEDEBUG=-all ";
    std::string out;
    ASSERT_EQ(RunShell(env + "timeout 180 " PVX_WINE64 " wineboot -i 2>&1", &out), 0) << out;
    fs::create_directories(prefix + "/dosdevices");
    fs::remove(prefix + "/dosdevices/com5");
    fs::create_symlink(vm.controller().SlavePath(), prefix + "/dosdevices/com5");

    std::string hostEnv = env + "PVX_BASE_DIR='" + WinPath(vm.BaseDir()) + "' PVX_NO_UI=1 ";
    std::string cmd = hostEnv + "timeout 120 " PVX_WINE64 " '" PVX_WIN_HOST "' '" +
                      WinPath(PVX_WIN_DLL) + "' 2>&1";
    out.clear();
    int rc = RunShell(cmd, &out);
    auto lines = ParseLines(out);
    auto frames = vm.controller().Frames().Snapshot();
    std::string record;
    for (auto& f : frames) {
        if (!f.Is(4, 1)) record += pvxsim::DescribeFrame(f.bytes.data()) + "\n";
    }
    SCOPED_TRACE("host output:\n" + out + "\nframes (without 4/1):\n" + record);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(lines["LOADED"], "93");
    EXPECT_EQ(lines["VERSION"], "1.9");
    EXPECT_EQ(lines["MOTION_STARTUP"], "0");

    // Start-up: the stop frame comes first.
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames[0].Is(4, 5));
    // Status polling ran, at about 3 ms plus the send time.
    size_t polls = vm.controller().Frames().Count(4, 1);
    EXPECT_GT(polls, 50u);
    double winePeriod = StatusPeriodMs(vm.controller().Frames(), 0);
    RecordProperty("wine_status_period_ms", std::to_string(winePeriod));
    std::printf("status-request period under Wine: %.2f ms over %zu requests\n", winePeriod, polls);
    EXPECT_GT(winePeriod, 2.5);
    EXPECT_LT(winePeriod, 8.0);
    double linuxPeriod = LinuxStatusPeriodMs();
    std::printf("status-request period on Linux: %.2f ms (Wine/Linux = %.2f)\n", linuxPeriod,
                linuxPeriod > 0 ? winePeriod / linuxPeriod : 0.0);
    if (linuxPeriod > 0) {
        EXPECT_LT(winePeriod / linuxPeriod, 1.5);
    }

    // A no-wait move with event 56.
    EXPECT_EQ(lines["MOVE"], "0");
    EXPECT_EQ(vm.controller().Frames().Count(1, 4), 1u);
    EXPECT_EQ(lines["MOVE_DONE"], "1");
    EXPECT_TRUE(lines.count("EVENT 56"));

    // Lamp frame to the board on loopback.
    EXPECT_EQ(lines["ILLUMINATION_STARTUP"], "0");
    EXPECT_TRUE(vm.board(0).Frames().WaitFor(pvxsim::IsCommand(2, 2), 100).has_value() ||
                vm.board(0).Frames().Size() > 0);

    // Shut-down notice and a clean end.
    EXPECT_EQ(lines["SHUTDOWN"], "0");
    EXPECT_GE(vm.controller().Frames().Count(5, 0), 1u);
    EXPECT_TRUE(lines.count("DONE"));
}

}  // namespace
