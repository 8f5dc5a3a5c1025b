// The field capture: every frame on the machine's links, the host's export calls with their
// results, and the events, appended to a capture file (format in log/capture_format.h and
// docs/capture.md) while the setting is on. Off by default.
// The setting: PVX_CAPTURE=<file> (tests, pvxctl) or [CAPTURE] IS_CAPTURE=1 in LX9_Config.ini;
// it is read at the first export call, at every start-up call and at most every
// kRefreshMs on other calls, so a running host's capture starts and stops with the file.
// Thread rules: every function may be called from any thread; one lock guards the file, held
// for one record's write. The hooks cost one relaxed atomic load while the capture is off.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "log/capture_format.h"

namespace pvx::capture {

constexpr uint32_t kRefreshMs = 2000;
constexpr int kDefaultMaxMb = 16;

struct Settings {
    bool on = false;
    std::string path;           // the capture file; its older half is path + ".1"
    int maxMb = kDefaultMaxMb;  // both files together stay below this many MiB
};

extern std::atomic<bool> g_On;
inline bool On() {
    return g_On.load(std::memory_order_relaxed);
}

// The setting as the environment and LX9_Config.ini give it now.
Settings ReadSettings();
// Applies settings: opens, switches or closes the capture file. Returns whether it is on.
bool Apply(const Settings& s);
// Re-reads the setting when due (force: now) and applies it.
void Refresh(bool force);
// Closes the file; the capture stays off until the next Refresh finds the setting on.
void Close();

// ---- the hooks
void Frame(Device device, uint8_t index, bool in, const uint8_t* bytes, size_t n,
           bool failed = false);
void LinkState(Device device, uint8_t index, bool open, int port);  // port: COM or TCP
// An export entered (refreshes the setting when due) and returned.
void Call(const char* name);
void Return(const char* name, int32_t result);
void Event(int32_t code, int32_t type, int32_t subType, const char* text);

}  // namespace pvx::capture

// A hook where the bytes pass: evaluates nothing while the capture is off.
#define PVX_CAPTURE(call)                               \
    do {                                                \
        if (::pvx::capture::On()) ::pvx::capture::call; \
    } while (0)
