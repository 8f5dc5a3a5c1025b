// The library-wide device pointers and the host's copies of its start-up arguments: the C
// API's singletons, which live at this boundary only. Every other folder gets its objects
// passed in.
// Thread rules: written by the exports on the host's thread; worker threads read the
// atomics (the rocker thread reads g_Motion at every turn under g_MotionUseLock).
#pragma once
#include <atomic>
#include <mutex>

#include "PVX.h"

namespace pvx {

class Machine;
class Motion;
class Illumination;
class TouchProbe;
class RockerThread;

extern std::atomic<Machine*> g_Machine;
extern std::atomic<Motion*> g_Motion;
extern std::atomic<Illumination*> g_Illumination;
extern std::atomic<TouchProbe*> g_Function;
extern std::atomic<RockerThread*> g_Rocker;

extern std::atomic<void*> g_HostContextCopy;
extern std::atomic<bool> g_OfflineCopy;

// Held while an event is delivered and while the machine object is destroyed, so that an
// event raised during shutdown either reaches the host or is dropped, never a freed object.
extern std::recursive_mutex g_MachineLock;
// Held by a rocker turn while it uses the motion object and by the exports that destroy it.
extern std::recursive_mutex g_MotionUseLock;

// Makes `machine` the library's machine object, and a non-null `callback` the host's callback,
// while it lives; at its end no machine object is installed and the callback it replaced is
// back. For code that builds its own objects instead of going through the exports (the unit
// tests).
class InstalledMachine {
  public:
    InstalledMachine(Machine* machine, PVX_EVENT_CALLBACK callback);
    ~InstalledMachine();
    InstalledMachine(const InstalledMachine&) = delete;
    InstalledMachine& operator=(const InstalledMachine&) = delete;

  private:
    bool replacedCallback_ = false;
    PVX_EVENT_CALLBACK previousCallback_ = nullptr;
};

}  // namespace pvx
