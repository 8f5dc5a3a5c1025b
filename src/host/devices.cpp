// The device singletons of the C API, and the event delivery that looks up the machine object.
#include "host/devices.h"

#include "log/capture.h"
#include "machine/error_log.h"
#include "machine/machine.h"
#include "util/object_use.h"

namespace pvx {

std::atomic<Machine*> g_Machine{nullptr};
std::atomic<Motion*> g_Motion{nullptr};
std::atomic<Illumination*> g_Illumination{nullptr};
std::atomic<TouchProbe*> g_Function{nullptr};
std::atomic<RockerThread*> g_Rocker{nullptr};
std::atomic<void*> g_HostContextCopy{nullptr};
std::atomic<bool> g_OfflineCopy{false};
std::recursive_mutex g_MachineLock;
std::recursive_mutex g_MotionUseLock;

void DeliverEvent(PVX_EVENT& event) {
    PVX_CAPTURE(Event(event.code, event.type, event.subType, event.text));
    if (event.code == PVX_EVENT_ERROR) LogErrorEvent(event.text);
    // A use, not a lock, keeps the machine object alive for the callback: a callback that
    // shuts the library down must not hold a lock that a waiting shutdown takes.
    ObjectUse<Machine> use(g_Machine);
    if (Machine* machine = use.get()) machine->FireEvent(event);
}

InstalledMachine::InstalledMachine(Machine* machine, PVX_EVENT_CALLBACK callback) {
    g_Machine.store(machine);
    if (callback != nullptr) {
        replacedCallback_ = true;
        previousCallback_ = g_EventCallback.exchange(callback);
    }
}

InstalledMachine::~InstalledMachine() {
    g_Machine.store(nullptr);
    if (replacedCallback_) g_EventCallback.store(previousCallback_);
}

}  // namespace pvx
