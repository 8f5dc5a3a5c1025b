// Windows test host: loads PVX.dll with LoadLibraryW, takes all 93 exports with
// GetProcAddress and runs one scenario against the virtual machine on the Linux side.
// Prints one line per step ("NAME value"); the Linux driver checks them and the record of
// the virtual controller and boards.
//
//   pvx_win_host PVX.dll session    start-up, status polling, no-wait move, lamps, shut-down
//   pvx_win_host PVX.dll services   the same start-up with the joystick and the USB lamp
//                                   controller configured (neither attached), then a move
//   pvx_win_host PVX.dll home       start-up with homing while a thread timer counts the
//                                   messages the library pumps
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/pvx_host.h"

namespace {

std::atomic<int> g_moveDone{0};
std::atomic<int> g_timerTicks{0};

// Prints every event with its text as hex (GBK bytes reach the driver unchanged); answers
// the homing question with "home now".
int32_t OnEvent(int32_t type, int32_t subType, int32_t code, char* text, int32_t* reply) {
    if (code == PVX_EVENT_MOVE_DONE) g_moveDone.fetch_add(1);
    if (code == PVX_EVENT_HOME_QUERY && reply != nullptr) *reply = 1;
    std::string hex;
    for (size_t i = 0; text != nullptr && text[i] != '\0' && i < 255; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(text[i]));
        hex += b;
    }
    std::printf("EVENT %d %d %d %s\n", code, type, subType, hex.empty() ? "-" : hex.c_str());
    std::fflush(stdout);
    return 0;
}

// Dispatched only while the library pumps this thread's messages.
VOID CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    g_timerTicks.fetch_add(1);
}

void Line(const char* name, long value) {
    std::printf("%s %ld\n", name, value);
    std::fflush(stdout);
}

bool WaitMoveDone(int before, int timeoutMs) {
    for (int i = 0; i < timeoutMs / 10 && g_moveDone.load() == before; ++i) Sleep(10);
    return g_moveDone.load() > before;
}

void PrintPosition(pvxhost::Library& lib) {
    double x = 0, y = 0, z = 0, t = 0;
    lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t);
    std::printf("POSITION %.4f %.4f %.4f\n", x, y, z);
    std::fflush(stdout);
}

void Move(pvxhost::Library& lib) {
    int before = g_moveDone.load();
    Line("MOVE", lib.PVX_MOTION_SET_POSITION_XYZ(0, 1.0, 2.0, 0.5, 2, 0.0));
    Line("MOVE_DONE", WaitMoveDone(before, 5000) ? 1 : 0);
    PrintPosition(lib);
}

void Session(pvxhost::Library& lib) {
    Line("MOTION_STARTUP", lib.PVX_MOTION_STARTUP(false));
    Sleep(600);  // status polling runs
    Move(lib);
    Line("ILLUMINATION_STARTUP", lib.PVX_ILLUMINATION_STARTUP());
    static LampEntry entries[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    static int32_t states[4 * PVX_LAMP_ROW] = {};
    static double levels[4 * PVX_LAMP_ROW] = {};
    levels[0] = 0.5;
    levels[PVX_LAMP_ROW] = 0.75;
    Line("LAMP", lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, 4, entries, states, levels, true));
    Sleep(300);  // the board sender keeps polling
}

void Services(pvxhost::Library& lib) {
    Line("MOTION_STARTUP", lib.PVX_MOTION_STARTUP(false));
    Line("ILLUMINATION_STARTUP", lib.PVX_ILLUMINATION_STARTUP());
    Sleep(200);
    Move(lib);  // the library keeps working without joystick and lamp controller
}

void Home(pvxhost::Library& lib) {
    UINT_PTR timer = SetTimer(nullptr, 0, 20, &OnTimer);
    Line("TIMER", timer != 0 ? 1 : 0);
    Line("MOTION_STARTUP", lib.PVX_MOTION_STARTUP(true));
    Line("PUMPED", g_timerTicks.load());
    KillTimer(nullptr, timer);
    bool homed = false;
    Line("IS_HOMED_RESULT", lib.PVX_MOTION_IS_HOMED(&homed));
    Line("IS_HOMED", homed ? 1 : 0);
    PrintPosition(lib);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pvx_win_host PVX.dll session|services|home\n");
        return 2;
    }
    std::string scenario = argv[2];
    if (scenario != "session" && scenario != "services" && scenario != "home") {
        std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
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
    if (scenario == "session") {
        Session(lib);
    } else if (scenario == "services") {
        Services(lib);
    } else {
        Home(lib);
    }
    Line("SHUTDOWN", lib.PVX_SHUTDOWM());
    lib.Close();
    Line("DONE", 0);
    return 0;
}
