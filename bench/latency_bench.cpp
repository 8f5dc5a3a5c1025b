// Latency from the virtual controller raising the completion bit to the host's event 56, over
// no-wait moves without settling (SERVOMOTOR = 0), and the status-request period of the same
// run from the 4/1 time stamps.
//
//   latency_bench [moves=200] [log=1]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tools/host/pvx_host.h"
#include "pvxsim/pvxsim.h"

namespace {

std::mutex g_mu;
std::condition_variable g_cv;
int64_t g_event56Us = 0;
int g_event56Count = 0;

int32_t OnEvent(int32_t, int32_t, int32_t code, char*, int32_t*) {
    if (code != 56) return 0;
    const int64_t now = pvxsim::MonotonicUs();
    std::lock_guard<std::mutex> lk(g_mu);
    g_event56Us = now;
    ++g_event56Count;
    g_cv.notify_all();
    return 0;
}

// Waits for the n-th event 56; its time stamp, or -1 on time-out.
int64_t WaitEvent56(int n, int timeoutMs) {
    std::unique_lock<std::mutex> lk(g_mu);
    if (!g_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                       [&] { return g_event56Count >= n; })) {
        return -1;
    }
    return g_event56Us;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * double(v.size())));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::atoi(argv[1]) : 200;
    const bool log = argc > 2 ? std::atoi(argv[2]) != 0 : true;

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
    pvxhost::Library lib;
    if (!lib.Open(PVX_LIBRARY_PATH)) {
        std::fprintf(stderr, "%s\n", lib.error().c_str());
        return 1;
    }
    lib.PVX_STARTUP(nullptr, false);
    lib.PVX_SET_EVENT_CALLBACK(&OnEvent);
    if (lib.PVX_MOTION_STARTUP(false) != 0) {
        std::fprintf(stderr, "motion start-up failed\n");
        return 1;
    }
    auto& frames = vm.controller().Frames();
    if (!frames.WaitForCount(pvxsim::IsCommand(4, 1), 5, 2000)) {
        std::fprintf(stderr, "no status polls\n");
        return 1;
    }

    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> phaseUs(0, 6000);  // decorrelate from the poll phase
    std::vector<double> latencyMs;
    const uint64_t firstSeq = frames.NextSeq();
    for (int i = 0; i < moves; ++i) {
        const double x = (i % 2 == 0) ? 0.1 : 0.2;  // X alone, always more than 2 counts
        if (lib.PVX_MOTION_SET_POSITION_XYZ(0, x, 0.0, 0.0, 2, 0.0) != 0) {
            std::fprintf(stderr, "move %d refused\n", i);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + phaseUs(rng)));
        const int64_t raised = pvxsim::MonotonicUs();
        vm.controller().SetCompletionByte(0x11);
        const int64_t got = WaitEvent56(i + 1, 3000);
        if (got < 0) {
            std::fprintf(stderr, "move %d: no event 56\n", i);
            return 1;
        }
        latencyMs.push_back(double(got - raised) / 1000.0);
    }

    std::vector<double> periods;
    auto polls = frames.Matching(pvxsim::IsCommand(4, 1), firstSeq);
    for (size_t i = 1; i < polls.size(); ++i) {
        periods.push_back(double(polls[i].time_us - polls[i - 1].time_us) / 1000.0);
    }
    lib.PVX_SHUTDOWM();
    lib.Close();

    double mean = 0;
    for (double p : periods) mean += p;
    mean /= double(periods.size());
    const double p50 = Percentile(latencyMs, 50), p99 = Percentile(latencyMs, 99);
    std::printf("moves %d, motion log %s\n", moves, log ? "on" : "off");
    std::printf("completion bit -> event 56: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", p50, p99,
                Percentile(latencyMs, 100));
    std::printf("status-request period: mean %.3f ms, p50 %.3f ms, p99 %.3f ms (%zu intervals)\n",
                mean, Percentile(periods, 50), Percentile(periods, 99), periods.size());
    std::printf("latency / mean period: p50 %.2f, p99 %.2f\n", p50 / mean, p99 / mean);
    return 0;
}
