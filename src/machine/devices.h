// The library-wide device pointers and the host's copies of its start-up arguments.
// Thread rules: written by the exports on the host's thread; worker threads read the
// atomics (the rocker thread reads g_Motion at every turn under g_MotionUseLock).
#pragma once
#include <atomic>
#include <mutex>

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

}  // namespace pvx
