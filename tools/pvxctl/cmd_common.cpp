/*
 * Gives the command handlers their common steps: refusing bad arguments, starting the machine on
 * first need, waiting, reading the position and reporting a status value. A handler first checks
 * its arguments, then calls EnsureStarted, then talks to the library through s.lib(). Library
 * status values stay plain numbers until Report or the handler turns them into an exit code, where
 * zero means success. Output goes through s.out(), whose json() decides between JSON and text.
 */
#include "cmd_common.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "os.h"

namespace pvxctl {

int Usage(Session& s, const Args& a, const std::string& what) {
    const char* usage = CommandUsage(a.name);
    s.out().Error(a.name + ": " + what +
                  (usage ? "\nusage: pvxctl " + a.name + " " + usage : std::string()));
    return kExitUsage;
}

bool ToAxis(const std::string& s, int32_t* code) {
    static const std::map<std::string, int32_t> names = {{"x", 1}, {"X", 1}, {"1", 1}, {"y", 2},
                                                         {"Y", 2}, {"2", 2}, {"z", 4}, {"Z", 4},
                                                         {"4", 4}, {"a", 8}, {"A", 8}, {"8", 8}};
    auto it = names.find(s);
    if (it == names.end()) return false;
    *code = it->second;
    return true;
}

const char* AxisName(int32_t code) {
    return code == 1 ? "X" : code == 2 ? "Y" : code == 4 ? "Z" : "A";
}

// Sleeps in slices of 10 ms so that Ctrl-C is noticed soon. The end is measured on the steady
// clock, so setting the system time does not change the wait.
bool Pause(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (ms == 0 || std::chrono::steady_clock::now() < end) {
        if (os::InterruptRequested()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int Report(Session& s, const std::string& cmd, int32_t rc, const std::string& what) {
    if (s.out().json()) {
        s.out().Line(Json().Add("command", cmd).Add("ok", rc == 0).Add("status", rc).Str());
    } else {
        s.out().Line(cmd + ": " + what + Format(" (status %d)", rc));
    }
    if (rc != 0) {
        s.out().Error(cmd + " failed with status " + std::to_string(rc) +
                      (rc == PVX_STATUS_MOTION_MOVING ? " (a move is under way)" : ""));
        return kExitFailed;
    }
    return kExitOk;
}

// Both reads are made even when the first fails, and the first nonzero status is kept: 5 from XYZ
// and 7 from the A axis (code 8) give 5.
Position ReadPosition(Session& s) {
    Position p;
    double unused = 0;
    p.rc = s.lib().PVX_MOTION_GET_POSITION_XYZ(0, &p.x, &p.y, &p.z, &p.moveTime);
    int32_t rc = s.lib().PVX_MOTION_GET_POSITION_EX(8, &p.a, &unused);
    if (p.rc == 0) p.rc = rc;
    return p;
}

std::string PositionText(const Position& p) {
    return Format("X %.3f  Y %.3f  Z %.3f  A %.3f", p.x, p.y, p.z, p.a);
}

Json PositionJson(const Position& p) {
    return Json().Add("x", p.x).Add("y", p.y).Add("z", p.z).Add("a", p.a);
}

int EnsureStarted(Session& s) {
    return s.Started() ? kExitOk : s.StartMachine(s.options().home);
}

std::string FirmwareText(const char* fw) {
    if (std::strncmp(fw, "timeout", 7) == 0) return "timeout";
    // A first byte of 3 is skipped as a prefix, while 2 means there is no version text.
    if (fw[0] == 2) return "(status reply instead of a version)";
    std::string t;
    for (int i = fw[0] == 3 ? 1 : 0; i < 20 && fw[i] != 0; ++i) {
        unsigned char c = static_cast<unsigned char>(fw[i]);
        t += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    return t;
}

Progress::Sampler PositionSampler(Session& s) {
    // The sampler holds the session by reference, so it must not outlive it.
    return [&s](std::string* text, Json* fields) {
        const Position p = ReadPosition(s);
        *text = PositionText(p) + " mm";
        fields->Add("position", PositionJson(p));
    };
}

}  // namespace pvxctl
