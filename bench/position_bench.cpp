// Cost of PVX_MOTION_GET_POSITION_XYZ while the status requests run against the virtual
// controller, from one host thread and from four at once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../tools/host/pvx_host.h"
#include "pvxsim/pvxsim.h"

namespace {

// Borrowed from main's unique_ptr and set before the benchmarks run; all benchmark threads call
// through this one library instance.
pvxhost::Library* g_lib = nullptr;

void BM_GetPositionXyz(benchmark::State& state) {
    double x = 0, y = 0, z = 0, t = 0;
    for (auto _ : state) {
        // The output variables are locals of each benchmark thread, so the four-thread run
        // contends only inside the library, not on these doubles.
        benchmark::DoNotOptimize(g_lib->PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t));
        benchmark::DoNotOptimize(x);
    }
}
// Real time is measured instead of CPU time, so time a thread spends blocked on a lock counts too.
BENCHMARK(BM_GetPositionXyz)->Threads(1)->Threads(4)->UseRealTime();

// The readout that takes no lock and parses nothing, for comparison.
void BM_GetPositionEx(benchmark::State& state) {
    double v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_lib->PVX_MOTION_GET_POSITION_EX(1, &v, nullptr));
    }
}
BENCHMARK(BM_GetPositionEx)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    pvxsim::VirtualMachine vm;
    std::string err;
    if (!vm.Start(&err)) {
        std::fprintf(stderr, "virtual machine: %s\n", err.c_str());
        return 1;
    }
    vm.ApplyEnvironment();
    auto lib = std::make_unique<pvxhost::Library>();
    if (!lib->Open(PVX_LIBRARY_PATH)) {
        std::fprintf(stderr, "%s\n", lib->error().c_str());
        return 1;
    }
    lib->PVX_STARTUP(nullptr, false);
    // Five 4/1 requests must be logged within 2000 ms, so timing starts only once polling is
    // really under way.
    if (lib->PVX_MOTION_STARTUP(false) != 0 ||
        !vm.controller().Frames().WaitForCount(pvxsim::IsCommand(4, 1), 5, 2000)) {
        std::fprintf(stderr, "motion start-up or status polling failed\n");
        return 1;
    }
    g_lib = lib.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const uint64_t polls = vm.controller().Frames().Count(pvxsim::IsCommand(4, 1));
    std::printf("status requests during the run: %llu\n", static_cast<unsigned long long>(polls));
    // The shutdown ends the library's threads, so it has to come before Close unloads their code.
    lib->PVX_SHUTDOWM();
    lib->Close();
    return 0;
}
