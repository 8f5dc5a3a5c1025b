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
//   pvx_win_host PVX.dll home_quit  the same, the timer posts WM_QUIT (code 42) at its first
//                                   tick; the quit must reach the host after the start-up
//   pvx_win_host PVX.dll board      start-up with a light board configured; reports its result
//                                   and how long it took
//   pvx_win_host PVX.dll board_off  the host starts Winsock and opens a socket of its own, then
//                                   starts the motion with a light board that is off and shuts
//                                   down; its socket and Winsock must still work afterwards
//   pvx_win_host PVX.dll unplug     start-up, then waits for the controller-lost event while
//                                   the driver unplugs the controller
#include <winsock2.h>
// windows.h after winsock2.h, which replaces its older socket declarations.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/pvx_host.h"

namespace {

std::atomic<int> g_moveDone{0};
HANDLE g_moveDoneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset
std::atomic<int> g_timerTicks{0};
std::atomic<int> g_errors{0};
bool g_quitOnTick = false;

// Prints every event with its text as hex (GBK bytes reach the driver unchanged); answers
// the homing question with "home now".
int32_t OnEvent(int32_t type, int32_t subType, int32_t code, char* text, int32_t* reply) {
    if (code == PVX_EVENT_MOVE_DONE) {
        g_moveDone.fetch_add(1);
        SetEvent(g_moveDoneEvent);
    }
    if (code == PVX_EVENT_ERROR) g_errors.fetch_add(1);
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
    if (g_timerTicks.fetch_add(1) == 0 && g_quitOnTick) PostQuitMessage(42);
}

void Line(const char* name, long value) {
    std::printf("%s %ld\n", name, value);
    std::fflush(stdout);
}

// Waits for event 56 and answers it at once with a marker frame (7E 01) through the raw-frame
// export, so the driver can time completion to event 56 from the controller's record.
bool WaitMoveDone(pvxhost::Library& lib, int before, int timeoutMs) {
    ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    while (g_moveDone.load() == before && GetTickCount64() < end) {
        WaitForSingleObject(g_moveDoneEvent, 10);
    }
    if (g_moveDone.load() == before) return false;
    static uint8_t marker[64] = {0x7E, 0x01};
    lib.PVX_MOTION_IOPROGRAM_DATA(marker, 64);
    return true;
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
    Line("MOVE_DONE", WaitMoveDone(lib, before, 5000) ? 1 : 0);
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
    Sleep(200);  // the library's threads run without the devices they did not find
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

// Homing while the host's thread is asked to quit: the start-up ends, and the host's own
// loop still receives WM_QUIT with its code.
void HomeQuit(pvxhost::Library& lib) {
    g_quitOnTick = true;
    UINT_PTR timer = SetTimer(nullptr, 0, 20, &OnTimer);
    ULONGLONG start = GetTickCount64();
    Line("MOTION_STARTUP", lib.PVX_MOTION_STARTUP(true));
    Line("STARTUP_MS", static_cast<long>(GetTickCount64() - start));
    KillTimer(nullptr, timer);
    Line("PUMPED", g_timerTicks.load());
    MSG msg;
    long quit = -1;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = static_cast<long>(msg.wParam);
            break;
        }
    }
    Line("QUIT", quit);
}

void Board(pvxhost::Library& lib) {
    ULONGLONG start = GetTickCount64();
    Line("MOTION_STARTUP", lib.PVX_MOTION_STARTUP(false));
    Line("STARTUP_MS", static_cast<long>(GetTickCount64() - start));
    Sleep(200);  // the sender polls the board
}

// A host socket that must outlive the library's use of Winsock.
void BoardOff(pvxhost::Library& lib) {
    WSADATA data;
    Line("HOST_WSASTARTUP", WSAStartup(MAKEWORD(2, 2), &data));
    SOCKET own = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr("127.0.0.1");
    bool listening = own != INVALID_SOCKET &&
                     bind(own, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     listen(own, 1) == 0;
    Line("HOST_SOCKET", listening ? 1 : 0);
    Line("MOTION_STARTUP", lib.PVX_MOTION_STARTUP(false));
    Line("MOTION_SHUTDOWN", lib.PVX_MOTION_SHUTDOWN());
    int size = sizeof addr;
    Line("HOST_SOCKET_AFTER",
         getsockname(own, reinterpret_cast<sockaddr*>(&addr), &size) == 0 ? 1 : WSAGetLastError());
    SOCKET fresh = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    Line("HOST_NEW_SOCKET", fresh != INVALID_SOCKET ? 1 : WSAGetLastError());
    if (fresh != INVALID_SOCKET) closesocket(fresh);
    closesocket(own);
    WSACleanup();
}

void Unplug(pvxhost::Library& lib) {
    Line("MOTION_STARTUP", lib.PVX_MOTION_STARTUP(false));
    Line("READY", 1);
    ULONGLONG start = GetTickCount64();
    while (g_errors.load() == 0 && GetTickCount64() - start < 10000) Sleep(10);
    Line("LOST", g_errors.load() > 0 ? 1 : 0);
}

// The start-up's answer, then the positions once GET_POSITION_XYZ answers 0 (in micrometres).
void Config(pvxhost::Library& lib) {
    Line("MOTION_STARTUP", lib.PVX_MOTION_STARTUP(false));
    double x = 0, y = 0, z = 0, t = 0;
    int32_t rc = 1;
    ULONGLONG start = GetTickCount64();
    while ((rc = lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t)) != 0 &&
           GetTickCount64() - start < 2000)
        Sleep(10);
    Sleep(100);  // a reply after the first one
    if (rc == 0) rc = lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t);
    Line("POSITION", rc);
    Line("X_UM", static_cast<long>(x * 1000 + (x < 0 ? -0.5 : 0.5)));
    Line("Y_UM", static_cast<long>(y * 1000 + (y < 0 ? -0.5 : 0.5)));
    Line("Z_UM", static_cast<long>(z * 1000 + (z < 0 ? -0.5 : 0.5)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pvx_win_host PVX.dll <scenario>\n");
        return 2;
    }
    std::string scenario = argv[2];
    static const char* const kScenarios[] = {"session", "services",  "home",   "home_quit",
                                             "board",   "board_off", "unplug", "config"};
    bool known = false;
    for (const char* name : kScenarios) known = known || scenario == name;
    if (!known) {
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
    } else if (scenario == "home") {
        Home(lib);
    } else if (scenario == "home_quit") {
        HomeQuit(lib);
    } else if (scenario == "board") {
        Board(lib);
    } else if (scenario == "board_off") {
        BoardOff(lib);
    } else if (scenario == "config") {
        Config(lib);
    } else {
        Unplug(lib);
    }
    Line("SHUTDOWN", lib.PVX_SHUTDOWM());
    lib.Close();
    Line("DONE", 0);
    return 0;
}
