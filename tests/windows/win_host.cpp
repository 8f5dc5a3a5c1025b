// Windows test host: loads PVX.dll with LoadLibraryW, takes all 93 exports with
// GetProcAddress and runs a short session against the virtual machine on the Linux side.
// Prints one line per step; the Linux driver checks them and the controller's record.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/pvx_host.h"

namespace {

std::atomic<int> g_moveDone{0};

int32_t OnEvent(int32_t type, int32_t subType, int32_t code, char*, int32_t*) {
    if (code == PVX_EVENT_MOVE_DONE) g_moveDone.fetch_add(1);
    std::printf("EVENT %d %d %d\n", code, type, subType);
    std::fflush(stdout);
    return 0;
}

void Line(const char* name, long value) {
    std::printf("%s %ld\n", name, value);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pvx_win_host PVX.dll\n");
        return 2;
    }
    pvxhost::Library lib;
    if (!lib.Open(argv[1])) {
        std::printf("LOAD_FAILED %s\n", lib.error().c_str());
        return 1;
    }
    Line("LOADED", 93 - lib.missing());
    int32_t major = 0, minor = 0;
    lib.PVX_GET_INTERFACE_VERSION(&major, &minor);
    std::printf("VERSION %d.%d\n", major, minor);
    Line("STARTUP", lib.PVX_STARTUP(nullptr, false));
    Line("CALLBACK", lib.PVX_SET_EVENT_CALLBACK(&OnEvent));
    Line("MOTION_STARTUP", lib.PVX_MOTION_STARTUP(false));
    Sleep(600);  // status polling runs
    Line("MOVE", lib.PVX_MOTION_SET_POSITION_XYZ(0, 1.0, 2.0, 0.5, 2, 0.0));
    for (int i = 0; i < 500 && g_moveDone.load() == 0; ++i) Sleep(10);
    Line("MOVE_DONE", g_moveDone.load());
    double x = 0, y = 0, z = 0, t = 0;
    lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t);
    std::printf("POSITION %.4f %.4f %.4f\n", x, y, z);
    Line("ILLUMINATION_STARTUP", lib.PVX_ILLUMINATION_STARTUP());
    static LampEntry entries[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    static int32_t states[4 * PVX_LAMP_ROW] = {};
    static double levels[4 * PVX_LAMP_ROW] = {};
    levels[0] = 0.5;
    levels[PVX_LAMP_ROW] = 0.75;
    Line("LAMP", lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, 4, entries, states, levels, true));
    Sleep(300);  // the sender thread delivers the lamp frame
    Line("SHUTDOWN", lib.PVX_SHUTDOWM());
    lib.Close();
    Line("DONE", 0);
    return 0;
}
