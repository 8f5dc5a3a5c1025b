// The controller link against a reference measured in the same run. The reference is the least
// C that keeps the 3 ms status-request cadence against the same virtual controller: one thread
// sleeps 3 ms and writes 4/1, one waits in poll() for replies and cuts them into 64-byte frames.
// Then the library runs the same moves. Figures, each as a ratio to the reference:
//   - status-request period, mean and p99 (from the controller's 4/1 time stamps);
//   - completion raised by the controller -> host event 56, p50 and p99, over no-wait moves
//     without settling (SERVOMOTOR = 0), against the reference's period p50 and p99;
//   - CPU of the library's threads while idle (polling, no move) against the reference's;
//   - PVX_MOTION_STARTUP time against the 30 ms of waits its start-up sequence prescribes.
//
//   latency_bench [moves=500] [log=1] [library=the built libPVX.so]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../tools/host/pvx_host.h"
#include "bench_stats.h"
#include "pvxsim/pvxsim.h"

namespace {

constexpr double kStartupWaitsMs = 30.0;  // 5 + 5 + 10 + 10 ms between the start-up frames
constexpr int kIdleWindowMs = 2000;
constexpr int kStartups = 20;

std::mutex g_mu;
std::condition_variable g_cv;
int64_t g_eventUs = 0;
int g_eventCount = 0;

// Records one completion seen (event 56 of the library, or a reply of the reference).
void NoteCompletion() {
    const int64_t now = pvxsim::MonotonicUs();
    std::lock_guard<std::mutex> lk(g_mu);
    g_eventUs = now;
    ++g_eventCount;
    g_cv.notify_all();
}

int32_t OnEvent(int32_t, int32_t, int32_t code, char*, int32_t*) {
    if (code == 56) NoteCompletion();
    return 0;
}

// Waits for the n-th completion; its time stamp, or -1 on time-out.
int64_t WaitCompletion(int n, int timeoutMs) {
    std::unique_lock<std::mutex> lk(g_mu);
    if (!g_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                       [&] { return g_eventCount >= n; })) {
        return -1;
    }
    return g_eventUs;
}

void ResetCompletions() {
    std::lock_guard<std::mutex> lk(g_mu);
    g_eventCount = 0;
}

using bench::Mean;
using bench::Percentile;

struct Figures {
    std::vector<double> periods;  // ms between 4/1 frames
    std::vector<double> latency;  // ms from completion raised to its detection
    double idleCpuMs = 0;         // CPU of the loop's threads over the idle window
};

// Periods of the 4/1 frames recorded since seq.
std::vector<double> RequestPeriods(pvxsim::FrameLog& frames, uint64_t seq) {
    std::vector<double> periods;
    auto polls = frames.Matching(pvxsim::IsCommand(4, 1), seq);
    for (size_t i = 1; i < polls.size(); ++i)
        periods.push_back(double(polls[i].time_us - polls[i - 1].time_us) / 1000.0);
    return periods;
}

// Raises completion `moves` times at a random phase of the poll and times its detection;
// `start` begins the move (or does nothing), `clear` resets the controller afterwards.
template <typename Start, typename Clear>
bool TimeMoves(pvxsim::Controller& c, int moves, Start start, Clear clear,
               std::vector<double>* out) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> phaseUs(0, 6000);
    ResetCompletions();
    for (int i = 0; i < moves; ++i) {
        if (!start(i)) {
            std::fprintf(stderr, "move %d refused\n", i);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + phaseUs(rng)));
        const int64_t raised = pvxsim::MonotonicUs();
        c.SetCompletionByte(0x11);
        const int64_t got = WaitCompletion(i + 1, 3000);
        if (got < 0) {
            std::fprintf(stderr, "move %d: no completion seen\n", i);
            return false;
        }
        out->push_back(double(got - raised) / 1000.0);
        clear();
    }
    return true;
}

// --- the reference loop ---

int64_t ThreadCpuNs(pthread_t t) {
    clockid_t id;
    if (pthread_getcpuclockid(t, &id) != 0) return 0;
    timespec ts{};
    clock_gettime(id, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool RunReference(pvxsim::VirtualMachine& vm, int moves, Figures* f) {
    const std::string path = vm.ComDir() + "/COM" + std::to_string(vm.options().com_port);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    std::atomic<bool> stop{false};
    std::atomic<bool> watching{false};
    std::thread writer([&] {
        uint8_t req[64] = {4, 1};
        while (!stop.load()) {
            timespec d{0, 3000000};
            nanosleep(&d, nullptr);
            if (write(fd, req, sizeof req) != static_cast<ssize_t>(sizeof req)) break;
        }
    });
    std::thread reader([&] {
        uint8_t frame[64];
        size_t have = 0;
        while (!stop.load()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            uint8_t buf[512];
            const ssize_t n = read(fd, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                frame[have++] = buf[i];
                if (have < sizeof frame) continue;
                have = 0;
                if (frame[0] == 2 && (frame[39] & 0x10) != 0 && watching.exchange(false))
                    NoteCompletion();
            }
        }
    });
    auto& frames = vm.controller().Frames();
    bool ok = frames.WaitForCount(pvxsim::IsCommand(4, 1), 5, 2000);
    const int64_t cpu0 = ThreadCpuNs(writer.native_handle()) + ThreadCpuNs(reader.native_handle());
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleWindowMs));
    const int64_t cpu1 = ThreadCpuNs(writer.native_handle()) + ThreadCpuNs(reader.native_handle());
    f->idleCpuMs = double(cpu1 - cpu0) / 1e6;
    const uint64_t seq = frames.NextSeq();
    ok = ok && TimeMoves(
                   vm.controller(), moves,
                   [&](int) {
                       watching = true;
                       return true;
                   },
                   [&] { vm.controller().SetCompletionByte(0); }, &f->latency);
    f->periods = RequestPeriods(frames, seq);
    stop = true;
    writer.join();
    reader.join();
    close(fd);
    return ok;
}

// --- the library ---

// Thread ids of this process.
std::set<int> Tasks() {
    std::set<int> ids;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return ids;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') ids.insert(std::atoi(e->d_name));
    }
    closedir(d);
    return ids;
}

// Run time of the given threads in ns (scheduler statistics).
int64_t TasksCpuNs(const std::set<int>& ids) {
    int64_t sum = 0;
    for (int id : ids) {
        std::ifstream in("/proc/self/task/" + std::to_string(id) + "/schedstat");
        long long ns = 0;
        if (in >> ns) sum += ns;
    }
    return sum;
}

int64_t Elapsed(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 t0)
        .count();
}

bool RunLibrary(pvxsim::VirtualMachine& vm, pvxhost::Library& lib, int moves, Figures* f,
                std::vector<double>* startupMs) {
    lib.PVX_STARTUP(nullptr, false);
    lib.PVX_SET_EVENT_CALLBACK(&OnEvent);
    for (int i = 0; i < kStartups; ++i) {
        if (i > 0) lib.PVX_MOTION_SHUTDOWN();
        const auto t0 = std::chrono::steady_clock::now();
        if (lib.PVX_MOTION_STARTUP(false) != 0) {
            std::fprintf(stderr, "motion start-up failed\n");
            return false;
        }
        startupMs->push_back(double(Elapsed(t0)) / 1000.0);
    }
    lib.PVX_MOTION_SHUTDOWN();
    const std::set<int> others = Tasks();
    if (lib.PVX_MOTION_STARTUP(false) != 0) return false;
    std::set<int> ours;
    for (int id : Tasks()) {
        if (others.count(id) == 0) ours.insert(id);
    }
    auto& frames = vm.controller().Frames();
    if (!frames.WaitForCount(pvxsim::IsCommand(4, 1), 5, 2000)) {
        std::fprintf(stderr, "no status polls\n");
        return false;
    }
    const int64_t cpu0 = TasksCpuNs(ours);
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleWindowMs));
    f->idleCpuMs = double(TasksCpuNs(ours) - cpu0) / 1e6;
    const uint64_t seq = frames.NextSeq();
    const bool ok = TimeMoves(
        vm.controller(), moves,
        [&](int i) {
            const double x = (i % 2 == 0) ? 0.1 : 0.2;  // X alone, always more than 2 counts
            return lib.PVX_MOTION_SET_POSITION_XYZ(0, x, 0.0, 0.0, 2, 0.0) == 0;
        },
        [] {}, &f->latency);
    f->periods = RequestPeriods(frames, seq);
    lib.PVX_SHUTDOWM();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::atoi(argv[1]) : 500;
    const bool log = argc > 2 ? std::atoi(argv[2]) != 0 : true;
    const std::string library = argc > 3 ? argv[3] : PVX_LIBRARY_PATH;

    pvxsim::VirtualMachineOptions options;
    options.controller.model_enabled = false;  // completion only when the bench raises it
    pvxsim::VirtualMachine vm(options);
    vm.config().SetMotion("MOTORTYPE", "SERVOMOTOR", "0");
    vm.config().SetMotion("LOG", "LOG_IS_OPEN_0", log ? "1" : "0");
    std::string err;
    if (!vm.Start(&err)) {
        std::fprintf(stderr, "virtual machine: %s\n", err.c_str());
        return 1;
    }
    vm.ApplyEnvironment();

    Figures ref;
    if (!RunReference(vm, moves, &ref)) {
        std::fprintf(stderr, "reference loop failed\n");
        return 1;
    }
    pvxhost::Library lib;
    if (!lib.Open(library)) {
        std::fprintf(stderr, "%s\n", lib.error().c_str());
        return 1;
    }
    Figures pvx;
    std::vector<double> startupMs;
    if (!RunLibrary(vm, lib, moves, &pvx, &startupMs)) return 1;
    lib.Close();

    const double refMean = Mean(ref.periods), refP50 = Percentile(ref.periods, 50),
                 refP99 = Percentile(ref.periods, 99);
    const double mean = Mean(pvx.periods), p99 = Percentile(pvx.periods, 99);
    const double lat50 = Percentile(pvx.latency, 50), lat99 = Percentile(pvx.latency, 99);
    const double start50 = Percentile(startupMs, 50);
    std::printf("moves %d, motion log %s, %s\n", moves, log ? "on" : "off", library.c_str());
    std::printf(
        "reference: period mean %.3f p50 %.3f p99 %.3f ms; completion seen p50 %.3f "
        "p99 %.3f ms; idle CPU %.2f ms in %d ms\n",
        refMean, refP50, refP99, Percentile(ref.latency, 50), Percentile(ref.latency, 99),
        ref.idleCpuMs, kIdleWindowMs);
    std::printf(
        "library:   period mean %.3f p50 %.3f p99 %.3f ms; event 56 p50 %.3f p99 %.3f "
        "max %.3f ms; idle CPU %.2f ms in %d ms; start-up p50 %.2f min %.2f ms\n",
        mean, Percentile(pvx.periods, 50), p99, lat50, lat99, Percentile(pvx.latency, 100),
        pvx.idleCpuMs, kIdleWindowMs, start50, Percentile(startupMs, 0));
    std::printf(
        "ratios: period mean %.3f (<= 1.02), period p99 %.3f (<= 1.1), event 56 p50 %.2f "
        "(<= 0.7), p99 %.2f (<= 1.3), idle CPU %.2f (<= 1.0), start-up %.3f (<= 1.1)\n",
        mean / refMean, p99 / refP99, lat50 / refP50, lat99 / refP99, pvx.idleCpuMs / ref.idleCpuMs,
        start50 / kStartupWaitsMs);
    return 0;
}
