// PVX.dll under Wine beside the Win32 reference loop (bench/windows/ref_loop.c), both against
// the same virtual controller in the same run. Figures, each as a ratio:
//   - status-request period, mean and p99, against the loop's (from the controller's 4/1
//     time stamps);
//   - completion raised by the controller -> event 56, p99, against the loop's period p99:
//     the host answers event 56 from its callback with a marker frame (7E 01), so both ends
//     are time stamps of the controller's record;
//   - PVX_MOTION_STARTUP (p50) against the 30 ms of waits its frame sequence prescribes;
//   - PVX_MOTION_SHUTDOWN (p50) against the 115 ms of waits of the shut-down.
// It also prints the wait primitive the library chose (its trace line).
//
//   wine_bench [moves=200] [cycles=15] [PVX.dll=the built one]
//   PVX_BENCH_WINEPREFIX=<folder>: a prefix to use (and keep); else a fresh one per run.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "pvxsim/pvxsim.h"
#include "support/temp_dir.h"
#include "wine/wine_shell.h"

namespace {

namespace fs = std::filesystem;
using bench::Mean;
using bench::Percentile;

constexpr double kStartupWaitsMs = 30.0;    // 5 + 5 + 10 + 10 ms between the start-up frames
constexpr double kShutdownWaitsMs = 115.0;  // frame pacing 15 ms, five thread closes of 20 ms
constexpr double kReferenceSeconds = 3.0;

using winetest::CloseOnExecAll;
using winetest::Quote;
using winetest::WinPath;

// Runs a shell command; each line of its output goes to onLine. Returns the exit status.
template <typename OnLine>
int RunShell(const std::string& cmd, OnLine onLine) {
    CloseOnExecAll();
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return -1;
    char line[1024];
    while (std::fgets(line, sizeof line, f) != nullptr) onLine(std::string(line));
    const int st = pclose(f);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int RunShell(const std::string& cmd) {
    return RunShell(cmd, [](const std::string& l) { std::fputs(l.c_str(), stderr); });
}

std::vector<double> RequestPeriods(const pvxsim::FrameLog& frames, uint64_t from, uint64_t to) {
    std::vector<double> periods;
    auto polls = frames.Matching(pvxsim::IsCommand(4, 1), from);
    for (size_t i = 1; i < polls.size(); ++i) {
        if (polls[i].seq >= to) break;
        periods.push_back(double(polls[i].time_us - polls[i - 1].time_us) / 1000.0);
    }
    return periods;
}

struct HostOutput {
    std::mutex mu;
    std::vector<double> startupMs, shutdownMs;
    double libraryShutdownMs = 0;
    std::atomic<int> cyclesDone{0};
    std::atomic<bool> ended{false};
    int rc = -1;
};

void ParseHostLine(const std::string& line, HostOutput* out) {
    std::istringstream in(line);
    std::string name;
    double v = 0;
    if (!(in >> name >> v)) return;
    std::lock_guard<std::mutex> lk(out->mu);
    if (name == "STARTUP_MS") out->startupMs.push_back(v);
    if (name == "SHUTDOWN_MS") {
        out->shutdownMs.push_back(v);
        ++out->cyclesDone;
    }
    if (name == "LIBRARY_SHUTDOWN_MS") out->libraryShutdownMs = v;
}

}  // namespace

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::atoi(argv[1]) : 200;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 15;
    const std::string dll = argc > 3 ? fs::absolute(argv[3]).string() : PVX_WIN_DLL;

    std::string prefix;
    bool ownPrefix = false;
    if (const char* p = std::getenv("PVX_BENCH_WINEPREFIX")) prefix = p;
    // The bench's own folder (its trace, and the prefix unless one is given), removed at
    // every return.
    const pvx::test::TempDir work("pvx-winebench");
    if (prefix.empty()) {
        prefix = work / "prefix";
        ownPrefix = true;
    }
    const std::string wineEnv = "WINEPREFIX=" + Quote(prefix) + " WINEDEBUG=-all ";
    if (!fs::exists(prefix + "/system.reg") &&
        RunShell(wineEnv + "timeout -k 5 180 " PVX_WINE64 " wineboot -i 2>&1") != 0) {
        std::fprintf(stderr, "wineboot failed\n");
        return 1;
    }

    pvxsim::VirtualMachineOptions options;
    options.controller.model_enabled = false;  // completion only when the bench raises it
    pvxsim::VirtualMachine vm(options);
    vm.config().SetMotion("MOTORTYPE", "SERVOMOTOR", "0");
    vm.config().SetMotion("LOG", "LOG_IS_OPEN_0", "1");
    std::string err;
    if (!vm.Start(&err)) {
        std::fprintf(stderr, "virtual machine: %s\n", err.c_str());
        return 1;
    }
    const int com = vm.options().com_port;
    const std::string link = prefix + "/dosdevices/com" + std::to_string(com);
    fs::create_directories(prefix + "/dosdevices");
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(vm.controller().SlavePath(), link);
    auto& frames = vm.controller().Frames();

    // The reference loop.
    const uint64_t refFrom = frames.NextSeq();
    if (RunShell(wineEnv + "timeout -k 5 60 " PVX_WINE64 " " + Quote(PVX_WIN_REF_LOOP) + " " +
                 std::to_string(com) + " " + std::to_string(kReferenceSeconds) + " 2>&1") != 0) {
        std::fprintf(stderr, "reference loop failed\n");
        return 1;
    }
    const std::vector<double> refPeriods = RequestPeriods(frames, refFrom, frames.NextSeq());

    // The library.
    const std::string trace = work / "pvx-winebench-trace.txt";
    fs::remove(trace, ec);
    HostOutput host;
    std::thread runner([&] {
        const std::string cmd = wineEnv + "PVX_BASE_DIR=" + Quote(WinPath(vm.BaseDir())) +
                                " PVX_NO_UI=1 PVX_TRACE=" + Quote(WinPath(trace)) +
                                " timeout -k 5 300 " PVX_WINE64 " " + Quote(PVX_WIN_BENCH_HOST) +
                                " " + Quote(WinPath(dll)) + " " + std::to_string(cycles) + " " +
                                std::to_string(moves) + " 2>&1";
        host.rc = RunShell(cmd, [&](const std::string& l) { ParseHostLine(l, &host); });
        host.ended = true;
    });
    while (host.cyclesDone.load() < cycles && !host.ended.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<double> latency;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> phaseUs(0, 6000);
    uint64_t from = frames.NextSeq(), movesFrom = 0, movesTo = 0;
    for (int i = 0; i < moves && !host.ended.load(); ++i) {
        // The move's start frame, then completion at a random phase of the polling.
        if (!frames.WaitForCount(pvxsim::IsCommand(1, 4), 1, 10000, from)) break;
        const uint64_t started = frames.Matching(pvxsim::IsCommand(1, 4), from).front().seq;
        if (i == 0) movesFrom = started;
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + phaseUs(rng)));
        const int64_t raised = pvxsim::MonotonicUs();
        vm.controller().SetCompletionByte(0x11);
        if (!frames.WaitForCount(pvxsim::IsCommand(0x7E, 1), 1, 5000, started)) break;
        const auto marker = frames.Matching(pvxsim::IsCommand(0x7E, 1), started).front();
        latency.push_back(double(marker.time_us - raised) / 1000.0);
        from = marker.seq + 1;
        movesTo = marker.seq;
    }
    runner.join();
    const std::vector<double> periods = RequestPeriods(frames, movesFrom, movesTo);

    std::string chosen = "(no trace line)";
    std::ifstream in(trace);
    for (std::string l; std::getline(in, l);) {
        if (l.find("Wait primitive") != std::string::npos) chosen = l;
    }
    if (ownPrefix) {
        RunShell(wineEnv + "timeout -k 5 30 " PVX_WINESERVER " -k 2>&1");
    }
    if (host.rc != 0 || int(latency.size()) != moves) {
        std::fprintf(stderr, "library run failed (exit %d, %zu of %d moves timed)\n", host.rc,
                     latency.size(), moves);
        return 1;
    }

    const double refMean = Mean(refPeriods), refP99 = Percentile(refPeriods, 99);
    const double mean = Mean(periods), p99 = Percentile(periods, 99);
    const double lat50 = Percentile(latency, 50), lat99 = Percentile(latency, 99);
    const double start50 = Percentile(host.startupMs, 50), stop50 = Percentile(host.shutdownMs, 50);
    std::printf("moves %d, start-up cycles %d, %s\n", moves, cycles, dll.c_str());
    std::printf("%s\n", chosen.c_str());
    std::printf("reference loop under Wine: period mean %.3f p50 %.3f p99 %.3f ms (%zu periods)\n",
                refMean, Percentile(refPeriods, 50), refP99, refPeriods.size());
    std::printf(
        "PVX.dll under Wine:        period mean %.3f p50 %.3f p99 %.3f ms; event 56 p50 %.3f "
        "p99 %.3f ms; start-up p50 %.2f ms; shut-down p50 %.2f ms (library %.2f ms)\n",
        mean, Percentile(periods, 50), p99, lat50, lat99, start50, stop50, host.libraryShutdownMs);
    std::printf(
        "ratios: period mean %.3f (<= 1.05), period p99 %.3f (<= 1.2), event 56 p99 %.2f "
        "(<= 1.5), start-up %.2f (<= 1.5), shut-down %.3f (<= 1.1)\n",
        mean / refMean, p99 / refP99, lat99 / refP99, start50 / kStartupWaitsMs,
        stop50 / kShutdownWaitsMs);
    return 0;
}
