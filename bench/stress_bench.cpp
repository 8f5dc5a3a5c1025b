// Eight host threads drive the library at once against the virtual machine — moves, jogs,
// lamps, readouts and settings, with readouts from the callback too — then one thread shuts
// the library down while the others keep calling. Run it under TSan and ASan; it fails when a
// call hangs, a call after the shutdown answers success, or the shutdown does not return.
//
//   stress_bench [seconds=60] [threads=8]
#include <atomic>
#include <chrono>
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

using Clock = std::chrono::steady_clock;

pvxhost::Library g_lib;
std::atomic<bool> g_shutDown{false};
std::atomic<bool> g_stop{false};
std::atomic<uint64_t> g_calls{0}, g_callbackCalls{0}, g_successAfterShutdown{0};
std::atomic<int64_t> g_events[4] = {};  // 56, 500, 9, other

// The latest time each thread entered a call, for the hang watchdog (0 = not in a call).
std::vector<std::atomic<int64_t>>* g_inCallSince = nullptr;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

int32_t OnEvent(int32_t, int32_t, int32_t code, char*, int32_t* reply) {
    g_events[code == 56 ? 0 : code == 500 ? 1 : code == 9 ? 2 : 3]++;
    if (code == 501 && reply != nullptr) *reply = 3;
    double x = 0, y = 0, z = 0;
    int32_t dio = 0;
    double t = 0;
    g_lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t);
    g_lib.PVX_MOTION_GET_DIO(2, &dio);
    g_callbackCalls++;
    return 0;
}

// Runs one call, counts it and checks that nothing succeeds once the shutdown has returned.
template <typename F>
void Call(size_t thread, F&& f) {
    (*g_inCallSince)[thread] = NowMs();
    const bool after = g_shutDown.load();
    const int32_t r = f();
    (*g_inCallSince)[thread] = 0;
    g_calls++;
    if (after && r == 0) g_successAfterShutdown++;
}

void HostThread(size_t index, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<LampEntry> entries = {{0, 0}, {1, 1}};
    std::vector<int32_t> states(4 * PVX_LAMP_ROW, 1);
    std::vector<double> levels(4 * PVX_LAMP_ROW, 0.0);
    while (!g_stop.load()) {
        switch ((index + rng()) % 6) {
            case 0:  // a short move, waited or not
                Call(index, [&] {
                    return g_lib.PVX_MOTION_SET_POSITION_XYZ(0, 1 + 5 * unit(rng),
                                                             1 + 5 * unit(rng), 1 + 2 * unit(rng),
                                                             rng() % 2 + 1, 0);
                });
                break;
            case 1:  // lamps
                for (double& v : levels) v = unit(rng);
                Call(index, [&] {
                    return g_lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(
                        0, 2, entries.data(), states.data(), levels.data(), false);
                });
                break;
            case 2: {  // readouts
                double x, y, z, v;
                int32_t counts[4], st[2];
                Call(index, [&] { return g_lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &v); });
                Call(index, [&] { return g_lib.PVX_MOTION_GET_ENCODER_XYZ(counts); });
                Call(index, [&] { return g_lib.PVX_MOTION_GET_AXISSTATUS(st); });
                Call(index, [&] { return g_lib.PVX_MOTION_GET_SPEED_EX(1, &v); });
                break;
            }
            case 3:  // settings
                Call(index, [&] {
                    return g_lib.PVX_MOTION_SET_SPEED_EX(1 + rng() % 3, 20 + 50 * unit(rng));
                });
                Call(index,
                     [&] { return g_lib.PVX_MOTION_SET_ACCELERATION_EX(1 + rng() % 3, 500); });
                break;
            case 4:  // a jog and its stop
                Call(index, [&] { return g_lib.PVX_MOTION_JOG(1, 0.2); });
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                Call(index, [&] { return g_lib.PVX_MOTION_STOP_JOG(); });
                break;
            default:  // now and then an abort
                if (rng() % 20 == 0) Call(index, [&] { return g_lib.PVX_MOTION_ABORT_MOTION(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                break;
        }
    }
}

long RssKb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    long pages = 0, rss = 0;
    const int n = std::fscanf(f, "%ld %ld", &pages, &rss);
    std::fclose(f);
    return n == 2 ? rss * 4 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const size_t threads = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 8;

    pvxsim::VirtualMachineOptions options;
    options.controller.speed_factor = 20.0;  // moves end quickly, so many of them run
    pvxsim::VirtualMachine vm(options);
    std::string err;
    if (!vm.Start(&err)) {
        std::fprintf(stderr, "virtual machine: %s\n", err.c_str());
        return 1;
    }
    vm.ApplyEnvironment();
    if (!g_lib.Open(PVX_LIBRARY_PATH)) {
        std::fprintf(stderr, "%s\n", g_lib.error().c_str());
        return 1;
    }
    g_lib.PVX_STARTUP(nullptr, false);
    g_lib.PVX_SET_EVENT_CALLBACK(&OnEvent);
    if (g_lib.PVX_MOTION_STARTUP(false) != 0) {
        std::fprintf(stderr, "motion start-up failed\n");
        return 1;
    }
    g_lib.PVX_ILLUMINATION_STARTUP();
    g_lib.PVX_TP_STARTUP();
    const long rssStart = RssKb();

    std::vector<std::atomic<int64_t>> inCall(threads);
    g_inCallSince = &inCall;
    std::vector<std::thread> pool;
    for (size_t i = 0; i < threads; ++i) pool.emplace_back(HostThread, i, 1000u + uint32_t(i));

    // Watchdog: a call that has not returned within 20 s is a hang.
    const int64_t end = NowMs() + int64_t{seconds} * 1000;
    int64_t shutdownMs = -1;
    bool hung = false;
    while (!hung && NowMs() < end + 1500) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (shutdownMs < 0 && NowMs() >= end) {
            // Shut down while the host threads keep calling; they go on 1 s more.
            const int64_t t0 = NowMs();
            g_lib.PVX_SHUTDOWM();
            shutdownMs = NowMs() - t0;
            g_shutDown = true;
        }
        for (size_t i = 0; i < threads; ++i) {
            const int64_t since = inCall[i].load();
            if (since != 0 && NowMs() - since > 20000) hung = true;
        }
    }
    if (hung) {
        std::fprintf(stderr, "stress: a call has not returned for 20 s\n");
        std::fflush(stderr);
        std::_Exit(2);
    }
    g_stop = true;
    for (auto& t : pool) t.join();
    const long rssEnd = RssKb();
    g_lib.Close();

    std::printf("threads %zu, %d s: %llu calls, %llu from the callback\n", threads, seconds,
                static_cast<unsigned long long>(g_calls.load()),
                static_cast<unsigned long long>(g_callbackCalls.load()));
    std::printf(
        "events: 56 x%lld, 500 x%lld, 9 x%lld, other x%lld\n",
        static_cast<long long>(g_events[0].load()), static_cast<long long>(g_events[1].load()),
        static_cast<long long>(g_events[2].load()), static_cast<long long>(g_events[3].load()));
    std::printf("shutdown under load: %lld ms; RSS %ld kB -> %ld kB\n",
                static_cast<long long>(shutdownMs), rssStart, rssEnd);
    if (g_successAfterShutdown.load() != 0) {
        std::printf("stress: %llu calls after the shutdown answered success\n",
                    static_cast<unsigned long long>(g_successAfterShutdown.load()));
        return 1;
    }
    if (shutdownMs < 0 || shutdownMs > 5000) {
        std::printf("stress: shutdown took too long\n");
        return 1;
    }
    std::printf("stress: clean\n");
    return 0;
}
