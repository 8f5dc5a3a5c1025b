#include "machine/machine.h"

#include <cstring>

#include "platform/trace.h"
#include "util/boundary.h"

namespace pvx {

std::atomic<PVX_EVENT_CALLBACK> g_EventCallback{nullptr};

Machine::Machine() {
    PVX_DEBUG_TRACE("PVX_Corvanelle_LX9 Constructor!\n");
}

Machine::~Machine() {
    PVX_DEBUG_TRACE("PVX_Corvanelle_LX9 Destructor!\n");
}

int32_t Machine::Startup(void* hostContext, bool offline) {
    KeepStartupArguments(hostContext, offline);
    return PVX_STATUS_OK;
}

int32_t Machine::Shutdown() {
    return PVX_STATUS_OK;
}

int32_t Machine::GetMachineInfo(int32_t* info) {
    if (info == nullptr) return PVX_STATUS_FAILED;
    *info = 3;
    return PVX_STATUS_OK;
}

int32_t Machine::SetEventCallback(PVX_EVENT_CALLBACK callback) {
    // Null is accepted but changes nothing, so a registered callback can be replaced here but not
    // cleared.
    if (callback != nullptr) g_EventCallback.store(callback);
    return PVX_STATUS_OK;
}

void Machine::FireEvent(PVX_EVENT& event) {
    PVX_EVENT_CALLBACK cb = g_EventCallback.load();
    if (cb == nullptr) return;
    // A host callback must not throw; one that does anyway is stopped here, so the raiser
    // (an export or a library thread) carries on.
    RunGuarded("host callback",
               [&] { cb(event.type, event.subType, event.code, event.text, &event.reply); });
}

namespace {
constexpr size_t kMaxEventText = 254;
}  // namespace

void FillEvent(PVX_EVENT& event, int32_t code, int32_t type, int32_t subType, const char* text,
               int textLen) {
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.code = code;
    event.subType = subType;
    if (text == nullptr) return;
    size_t n = textLen >= 0 ? static_cast<size_t>(textLen) : std::strlen(text);
    // At most 255 bytes with the terminator.
    if (n > kMaxEventText) n = kMaxEventText;
    // The terminator comes from the memset above.
    std::memcpy(event.text, text, n);
}

}  // namespace pvx
