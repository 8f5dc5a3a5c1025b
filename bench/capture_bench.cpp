// The cost of the field capture: the status-request cadence and the completion -> event 56
// latency with the capture on, as ratios to the capture off, measured in the same run on the
// same virtual controller. Rounds alternate off and on, so drift of the shared machine falls
// on both alike; the capture is switched at each PVX_MOTION_STARTUP (PVX_CAPTURE).
//
//   capture_bench [moves per round=100] [rounds=4] [library=the built libPVX.so]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tools/host/pvx_host.h"
#include "pvxsim/pvxsim.h"

namespace {

std::atomic<int64_t> g_lastEventUs{0};
std::atomic<int> g_events{0};

int32_t OnEvent(int32_t, int32_t, int32_t code, char*, int32_t*) {
    if (code == 56) {
        g_lastEventUs.store(pvxsim::MonotonicUs());
        g_events.fetch_add(1);
    }
    return 0;
}

struct Samples {
    std::vector<double> periodMs, latencyMs;
};

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

double Average(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// One round: start-up (the capture follows PVX_CAPTURE), `moves` no-wait moves whose end the
// controller raises at a random phase of the poll, shut-down.
bool Round(pvxsim::VirtualMachine& vm, pvxhost::Library& lib, int moves, uint32_t seed,
           Samples* s) {
    std::mt19937 rng(seed);
    if (lib.PVX_MOTION_STARTUP(false) != 0) return false;
    auto& c = vm.controller();
    auto& frames = c.Frames();
    if (!frames.WaitForCount(pvxsim::IsCommand(4, 1), 5, 2000)) return false;
    const uint64_t seq = frames.NextSeq();
    std::uniform_int_distribution<int> phaseUs(0, 6000);
    for (int i = 0; i < moves; ++i) {
        const int before = g_events.load();
        if (lib.PVX_MOTION_SET_POSITION_XYZ(0, i % 2 ? 0.2 : 0.1, 0.0, 0.0, 2, 0.0) != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + phaseUs(rng)));
        const int64_t raised = pvxsim::MonotonicUs();
        c.SetCompletionByte(0x11);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (g_events.load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (g_events.load() == before) return false;
        s->latencyMs.push_back(double(g_lastEventUs.load() - raised) / 1000.0);
    }
    const auto polls = frames.Matching(pvxsim::IsCommand(4, 1), seq);
    for (size_t i = 1; i < polls.size(); ++i)
        s->periodMs.push_back(double(polls[i].time_us - polls[i - 1].time_us) / 1000.0);
    lib.PVX_MOTION_SHUTDOWN();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::atoi(argv[1]) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 4;
    const std::string library = argc > 3 ? argv[3] : PVX_LIBRARY_PATH;

    pvxsim::VirtualMachineOptions options;
    options.controller.model_enabled = false;  // completion only when the bench raises it
    pvxsim::VirtualMachine vm(options);
    vm.config().SetMotion("MOTORTYPE", "SERVOMOTOR", "0");
    std::string err;
    if (!vm.Start(&err)) {
        std::fprintf(stderr, "virtual machine: %s\n", err.c_str());
        return 1;
    }
    vm.ApplyEnvironment();
    const std::string capture = vm.LogDir() + "/bench.pvxcap";
    pvxhost::Library lib;
    if (!lib.Open(library)) {
        std::fprintf(stderr, "%s\n", lib.error().c_str());
        return 1;
    }
    lib.PVX_STARTUP(nullptr, false);
    lib.PVX_SET_EVENT_CALLBACK(&OnEvent);
    Samples off, on;
    for (int r = 0; r < 2 * rounds; ++r) {
        const bool capturing = r % 2 == 1;
        setenv("PVX_CAPTURE", capturing ? capture.c_str() : "0", 1);
        // Each pair of rounds raises the completions at the same phases.
        if (!Round(vm, lib, moves, 2027u + static_cast<uint32_t>(r / 2), capturing ? &on : &off)) {
            std::fprintf(stderr, "round %d failed\n", r);
            return 1;
        }
    }
    lib.PVX_SHUTDOWM();
    lib.Close();

    const double meanOff = Average(off.periodMs), meanOn = Average(on.periodMs);
    const double p99Off = Quantile(off.periodMs, 0.99), p99On = Quantile(on.periodMs, 0.99);
    const double l50Off = Quantile(off.latencyMs, 0.5), l50On = Quantile(on.latencyMs, 0.5);
    const double l99Off = Quantile(off.latencyMs, 0.99), l99On = Quantile(on.latencyMs, 0.99);
    std::printf("%d rounds of %d moves each way, %s\n", rounds, moves, library.c_str());
    std::printf("capture off: period mean %.3f p99 %.3f ms; event 56 p50 %.3f p99 %.3f ms\n",
                meanOff, p99Off, l50Off, l99Off);
    std::printf("capture on:  period mean %.3f p99 %.3f ms; event 56 p50 %.3f p99 %.3f ms\n",
                meanOn, p99On, l50On, l99On);
    std::printf(
        "ratios on/off: period mean %.3f, period p99 %.3f, event 56 p50 %.3f, p99 %.3f "
        "(each <= 1.05)\n",
        meanOn / meanOff, p99On / p99Off, l50On / l50Off, l99On / l99Off);
    return 0;
}
