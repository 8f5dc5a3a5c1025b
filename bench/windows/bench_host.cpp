// The library's side of the Wine bench: loads PVX.dll as the measurement program does, times
// motion start-ups and shut-downs, then runs no-wait moves and answers each event 56 at once,
// from the callback, with a marker frame (7E 01) that the virtual controller records, so the
// Linux side times completion -> event 56 on one clock. Prints "NAME value" lines.
//
//   pvx_win_bench_host <PVX.dll> <start-up cycles> <moves>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/pvx_host.h"

namespace {

pvxhost::Library* g_lib = nullptr;
std::atomic<bool> g_marking{false};
HANDLE g_moveDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset

int32_t OnEvent(int32_t, int32_t, int32_t code, char*, int32_t*) {
    if (code == PVX_EVENT_MOVE_DONE && g_marking.load()) {
        static uint8_t marker[64] = {0x7E, 0x01};
        g_lib->PVX_MOTION_IOPROGRAM_DATA(marker, 64);
        SetEvent(g_moveDone);
    }
    return 0;
}

double NowMs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

void Line(const char* name, double value) {
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: pvx_win_bench_host <PVX.dll> <cycles> <moves>\n");
        return 2;
    }
    const int cycles = std::atoi(argv[2]), moves = std::atoi(argv[3]);
    pvxhost::Library lib;
    if (!lib.Open(argv[1])) {
        std::fprintf(stderr, "%s\n", lib.error().c_str());
        return 1;
    }
    g_lib = &lib;
    lib.PVX_STARTUP(nullptr, false);
    lib.PVX_SET_EVENT_CALLBACK(&OnEvent);
    for (int i = 0; i < cycles; ++i) {
        double t0 = NowMs();
        if (lib.PVX_MOTION_STARTUP(false) != 0) {
            std::fprintf(stderr, "motion start-up failed\n");
            return 1;
        }
        Line("STARTUP_MS", NowMs() - t0);
        t0 = NowMs();
        lib.PVX_MOTION_SHUTDOWN();
        Line("SHUTDOWN_MS", NowMs() - t0);
    }
    if (lib.PVX_MOTION_STARTUP(false) != 0) return 1;
    Sleep(300);  // polling settles
    g_marking = true;
    int done = 0;
    for (int i = 0; i < moves; ++i) {
        const double x = (i % 2 == 0) ? 0.1 : 0.2;  // X alone, always more than 2 counts
        if (lib.PVX_MOTION_SET_POSITION_XYZ(0, x, 0.0, 0.0, 2, 0.0) != 0) {
            std::fprintf(stderr, "move %d refused\n", i);
            break;
        }
        if (WaitForSingleObject(g_moveDone, 5000) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "move %d: no event 56\n", i);
            break;
        }
        ++done;
    }
    g_marking = false;
    Line("MOVES", done);
    const double t0 = NowMs();
    lib.PVX_SHUTDOWM();
    Line("LIBRARY_SHUTDOWN_MS", NowMs() - t0);
    lib.Close();
    return done == moves ? 0 : 1;
}
