// The 93 exported functions: thin shims over the device singletons. Every export runs its
// body through CallGuarded (no exception reaches the host) and holds a use of the objects it
// calls (ObjectUse), so that a shutdown on another thread never frees them under the call.
#include <cstring>
#include <mutex>
#include <new>

#include "PVX.h"
#include "host/devices.h"
#include "host/rocker_link.h"
#include "joystick/rocker.h"
#include "lamps/illumination.h"
#include "machine/event_lock.h"
#include "machine/machine.h"
#include "motion/motion.h"
#include "platform/module_pin.h"
#include "platform/trace.h"
#include "probe/touch_probe.h"
#include "util/boundary.h"
#include "util/library_thread.h"
#include "util/object_use.h"

namespace pvx {

namespace {
// Bytes of the firmware version reply copied to the host: all its buffer holds.
constexpr size_t kFirmwareTextSize = 20;
}  // namespace

namespace {

// An object an IS_SUPPORTED export made outside PVX_STARTUP..PVX_SHUTDOWM was never started:
// it goes with the library. One in use by a library thread still running stays.
struct ReleaseAtUnload {
    // Runs when the library's static objects are destroyed. A leftover thread, or a machine object
    // still installed because PVX_SHUTDOWM did not run, makes it leave both objects undeleted,
    // since something may still be using them.
    ~ReleaseAtUnload() {
        if (LibraryThreadsRunning() || g_Machine.load() != nullptr) return;
        // The illumination object goes before the motion object because UseHost gave it a pointer
        // to the motion object; PVX_SHUTDOWM keeps the same order. The exchange clears the slot
        // before the delete, so a later load finds null and not a freed object.
        delete g_Illumination.exchange(nullptr);
        delete g_Motion.exchange(nullptr);
    }
} g_ReleaseAtUnload;

// The touch-probe object lives until the library is unloaded; it goes with the library.
struct ReleaseProbeAtUnload {
    // Declared after g_ReleaseAtUnload and therefore destroyed before it: the probe, which may
    // still hold the motion pointer from its last UseMotion, is gone before the motion object is
    // deleted. Deleting null, when PVX_TP_STARTUP was never called, does nothing.
    ~ReleaseProbeAtUnload() { delete g_Function.exchange(nullptr); }
} g_ReleaseProbeAtUnload;

// Creates the object behind the pointer on first use, once however many threads race for
// it; construction failures leave it null.
template <typename T>
T* CreateIfMissing(std::atomic<T*>& slot) {
    // Fast path without the mutex once the object exists. The pointer returned does not keep the
    // object alive against a shutdown on another thread, so callers that go on to use a machine,
    // motion or illumination object take an ObjectUse afterwards and test that for null.
    if (T* p = slot.load()) return p;
    // A static inside a template exists once per T, so building a Motion does not block a thread
    // that builds a Machine.
    static std::mutex creating;
    std::lock_guard<std::mutex> lk(creating);
    // Second look under the mutex: of two threads that both saw null above, the one that waited
    // here finds the first one's object and returns it instead of building another.
    T* p = slot.load();
    if (p != nullptr) return p;
    // Running out of memory or a throwing constructor ends here with the slot still null, so the
    // next call tries again from the start.
    try {
        p = new T();
    } catch (...) {
        return nullptr;
    }
    // Published only after the constructor has finished; the fast path above takes no lock and
    // would otherwise hand out a half-built object.
    slot.store(p);
    return p;
}

// Stops and destroys the motion object with no rocker turn in between: a rocker jog during
// the stop would overwrite the worker threads' exit requests and the stop would never end.
// Calls that still run on the object (a waited move ends at the abort flag) finish on it.
int32_t ShutdownAndDestroyMotion(Motion* m) {
    // Another thread is already stopping it.
    if (!ClaimForDestruction(g_Motion, m)) return PVX_STATUS_OK;
    // Reached only by the thread that won the claim. A caller that lost it has returned
    // PVX_STATUS_OK without waiting here for the stop to finish.
    int32_t result = PVX_STATUS_OK;
    {
        // Taken before Shutdown and held until the slot is cleared. A rocker turn reads g_Motion
        // under this lock, so the next turn after it finds null and leaves the object alone.
        std::lock_guard<std::recursive_mutex> lk(g_MotionUseLock);
        result = m->Shutdown();
        // compare_exchange_strong overwrites its first argument when the slot holds something
        // else. The copy keeps m intact for the clean-up below, and a different object in the slot
        // would stay installed.
        Motion* expected = m;
        g_Motion.compare_exchange_strong(expected, nullptr);
    }
    // Asked from a host callback on a library thread: that thread still uses the object
    // further up its stack, so it goes when that thread ends; the port and its serial task
    // go now.
    const bool held = OnLibraryThread();
    // Tells an ordinary host thread from one of the library's own threads that came here through a
    // callback. Only the second case has to put off the deletion.
    if (held) {
        // Closed explicitly because the destructor will not run until later; without this the port
        // would stay open until the thread ended.
        m->Link().ClosePort();
        // m is captured by value, since this function's frame is long gone when the work runs. The
        // work belongs to the current thread's end, so it cannot run before RetireObject below has
        // been called.
        DeferToThreadEnd([m] { ReleaseHold(m); });
    }
    // Called after the lock's scope has closed, so the rocker thread is not kept waiting on
    // g_MotionUseLock while the object is retired. m must not be touched after this line.
    RetireObject(m, held);
    return result;
}

// Shared by PVX_ILLUMINATION_SHUTDOWN and PVX_SHUTDOWM. The claim lets one caller through; a
// second one gets PVX_STATUS_OK and leaves the object to the first.
int32_t ShutdownAndDestroyIllumination(Illumination* il) {
    if (!ClaimForDestruction(g_Illumination, il)) return PVX_STATUS_OK;
    // Keeps the motion object alive until the lamps are shut down, even if another thread stops
    // motion meanwhile. With no motion object, get() gives null and UseHost is told so, which also
    // replaces a pointer left from an earlier call.
    ObjectUse<Motion> motionUse(g_Motion);
    il->UseHost(motionUse.get());
    int32_t result = il->Shutdown();
    // Comes after Shutdown, and the status is already saved in a local, so nothing reads il once
    // it has been given up for destruction.
    DestroyWhenUnused(g_Illumination, il);
    return result;
}

// Covers both the creation of the rocker thread and its removal in PVX_SHUTDOWM, so the two cannot
// overlap.
std::mutex g_RockerCreateLock;

// Creates and resumes the rocker thread unless one exists; none when it cannot be created.
void StartRockerOnce() {
    // Held from the null test to Resume. Two motion start-ups at once therefore give one thread,
    // and a shutdown cannot delete the object between its creation and its start.
    std::lock_guard<std::mutex> lk(g_RockerCreateLock);
    if (g_Rocker.load() != nullptr) return;
    RockerThread* r = nullptr;
    try {
        // A failure here is not reported: g_Rocker stays null and PVX_MOTION_STARTUP still returns
        // its homing result, so the machine runs without the joystick.
        r = new RockerThread(MotionRockerLink());
    } catch (...) {
        return;
    }
    // Stored before the thread is resumed, so a running rocker can be found and removed by
    // PVX_SHUTDOWM.
    g_Rocker.store(r);
    r->Resume();
}

}  // namespace
}  // namespace pvx

using namespace pvx;

// The motion object, used for the export's life; PVX_STATUS_FAILED without it.
#define MOTION_OR_FAIL                      \
    ObjectUse<Motion> motionUse_(g_Motion); \
    Motion* m = motionUse_.get();           \
    if (m == nullptr) return PVX_STATUS_FAILED
// The same for the exports that move, send or change the motion state: also a failure without the
// machine object. Before PVX_STARTUP and after PVX_SHUTDOWM an object made by an IS_SUPPORTED
// export only answers queries; a jog there would rewrite the worker threads' shared state.
#define MOTION_DRIVE_OR_FAIL \
    MOTION_OR_FAIL;          \
    if (g_Machine.load() == nullptr) return PVX_STATUS_FAILED
// The illumination and touch-probe objects reach the motion object through its pointer: the
// export keeps it alive as well.
#define ILLUM_OR_FAIL                                  \
    ObjectUse<Motion> motionUse_(g_Motion);            \
    ObjectUse<Illumination> illumUse_(g_Illumination); \
    Illumination* il = illumUse_.get();                \
    if (il == nullptr) return PVX_STATUS_FAILED;       \
    il->UseHost(motionUse_.get())
// The probe needs no ObjectUse because its pointer is cleared only at unload. The motion pointer
// is handed over anew in each call, since the motion object may have been destroyed or replaced
// since the last one; null means there is none. The macro declares variables and may return, so it
// belongs at the top of a function body, once.
#define TP_OR_FAIL                               \
    ObjectUse<Motion> motionUse_(g_Motion);      \
    TouchProbe* tp = g_Function.load();          \
    if (tp == nullptr) return PVX_STATUS_FAILED; \
    tp->UseMotion(motionUse_.get())

extern "C" {

// ---- general

int32_t PVX_STARTUP(void* hostContext, bool offline) {
    // Must come before PVX_MOTION_STARTUP, which needs the machine object and reads the two copies
    // stored here. A repeated call keeps the existing machine object and gives it the new
    // arguments.
    return CallGuarded("PVX_STARTUP", [&]() -> int32_t {
        // Keeps the module loaded from before the first object exists; PVX_SHUTDOWM undoes it once
        // no library thread is running.
        platform::PinModule();
        CreateIfMissing(g_Machine);
        // Taken after the creation and tested separately: a construction failure, or a shutdown on
        // another thread in between, shows up as null and leaves status at PVX_STATUS_FAILED.
        ObjectUse<Machine> use(g_Machine);
        Machine* machine = use.get();
        int32_t status = PVX_STATUS_FAILED;
        if (machine != nullptr) {
            // Two host threads starting at once store their arguments one after the other.
            static std::mutex storing;
            std::lock_guard<std::mutex> lk(storing);
            // The status below reports that the machine object exists; what Startup itself returns
            // is not passed on.
            machine->Startup(hostContext, offline);
            status = PVX_STATUS_OK;
        }
        // Stored even when no machine object could be made. The motion and illumination start-ups
        // take their arguments from these copies, and the offline copy makes the motion start-up
        // return before it creates anything.
        g_HostContextCopy.store(hostContext);
        g_OfflineCopy.store(offline);
        return status;
    });
}

int32_t PVX_SHUTDOWM(void) {
    // The order matters: illumination first, because its shutdown may use the motion object; then
    // motion; then the rocker; the machine last, because DeliverEvent reaches the host through it
    // and the earlier steps may raise events.
    return CallGuarded("PVX_SHUTDOWM", [&]() -> int32_t {
        // Re-entered from a callback for an event this shutdown raised: the outer call does it.
        // The mark also keeps the threads this shutdown waits for from waiting on the event
        // lock, which the callback that runs it may hold.
        ShutdownMark scope;
        // The nested call reports success although the outer shutdown is still under way, so a
        // callback must not take this status as proof that the objects are gone.
        if (scope.Reentered()) return PVX_STATUS_OK;
        int32_t status = PVX_STATUS_OK;
        // An object that was never created is skipped and leaves the status at OK, so a host that
        // started only part of the library can shut down the same way.
        if (Illumination* il = g_Illumination.load()) {
            status = ShutdownAndDestroyIllumination(il);
        }
        // When a motion object exists, its status is the one the host receives.
        if (Motion* m = g_Motion.load()) {
            status = ShutdownAndDestroyMotion(m);
        }
        {
            // With this lock held, a motion start-up on another thread either has its rocker
            // stored already, and it is removed here, or has to wait until this block is done.
            std::lock_guard<std::mutex> lk(g_RockerCreateLock);
            // The exchange hands the object to exactly one caller, so two shutdowns cannot both
            // delete it.
            if (RockerThread* r = g_Rocker.exchange(nullptr)) {
                r->Pause();
                delete r;
            }
        }
        if (Machine* machine = g_Machine.load()) {
            // Runs while g_Machine is still set, so an event raised by this step can still be
            // delivered.
            machine->Shutdown();
            {
                // No event is being delivered through it once the pointer is clear.
                std::lock_guard<std::recursive_mutex> lk(g_MachineLock);
                // On failure the exchange writes the slot's current value into machine. Setting it
                // to null stops this call from retiring an object it did not remove: another
                // shutdown has taken the old one, or a new start-up has installed its own.
                if (!g_Machine.compare_exchange_strong(machine, nullptr)) machine = nullptr;
            }
            // Done after g_MachineLock is released. DeliverEvent protects its callback with a use
            // and not with a lock, so the object has to be retired in a way that respects uses
            // instead of being deleted directly.
            if (machine != nullptr) RetireObject(machine);
        }
        // An earlier shutdown from a callback left deletions to its thread: they are done
        // when this returns, so the host may unload the library (the module stays pinned
        // while a library thread still runs).
        if (!OnLibraryThread()) {
            // Skipped on a library thread, which would be waiting for work that runs only at its
            // own end.
            WaitForThreadEndWork();
            // The code of a running thread must stay mapped. If one is left, or if this shutdown
            // came from a callback on a library thread, the pin remains, and a later shutdown from
            // a host thread can release it.
            if (!LibraryThreadsRunning()) platform::UnpinModule();
        }
        platform::StopTraceTimer();  // buffered trace lines written, its timer thread ended
        return status;
    });
}

int32_t PVX_GET_INTERFACE_VERSION(int32_t* major, int32_t* minor) {
    // Needs no object, so a host can ask before PVX_STARTUP. If either pointer is null, neither
    // value is written. The answer is version 1.9, as two separate integers.
    return CallGuarded("PVX_GET_INTERFACE_VERSION", [&]() -> int32_t {
        if (major == nullptr || minor == nullptr) return PVX_STATUS_FAILED;
        *major = 1;
        *minor = 9;
        return PVX_STATUS_OK;
    });
}

int32_t PVX_GET_MACHINE_INFO(int32_t* info) {
    return CallGuarded("PVX_GET_MACHINE_INFO", [&]() -> int32_t {
        ObjectUse<Machine> use(g_Machine);
        Machine* machine = use.get();
        if (machine == nullptr) return PVX_STATUS_FAILED;
        return machine->GetMachineInfo(info);
    });
}

int32_t PVX_SET_EVENT_CALLBACK(PVX_EVENT_CALLBACK callback) {
    // The callback goes through the machine object, so a call before PVX_STARTUP fails and the
    // callback is not registered; the host has to start the library first.
    return CallGuarded("PVX_SET_EVENT_CALLBACK", [&]() -> int32_t {
        ObjectUse<Machine> use(g_Machine);
        Machine* machine = use.get();
        if (machine == nullptr) return PVX_STATUS_FAILED;
        return machine->SetEventCallback(callback);
    });
}

// ---- motion: creation, start and stop

int32_t PVX_MOTION_IS_SUPPORTED(int32_t* supported) {
    return CallGuarded("PVX_MOTION_IS_SUPPORTED", [&]() -> int32_t {
        // Offline, the call succeeds without creating an object and without writing to supported:
        // the host's variable keeps the value it had.
        if (g_OfflineCopy.load()) return PVX_STATUS_OK;
        // May run before PVX_STARTUP. The object then answers queries only, until
        // PVX_MOTION_STARTUP starts it or a shutdown or the unload removes it.
        CreateIfMissing(g_Motion);
        ObjectUse<Motion> use(g_Motion);
        Motion* m = use.get();
        if (m == nullptr) return PVX_STATUS_FAILED;
        return m->IsSupported(supported);
    });
}

int32_t PVX_MOTION_IS_SUPPORTED_EX(int32_t axis, int32_t* supported) {
    // Unlike PVX_MOTION_IS_SUPPORTED this does not create the object; without one it fails.
    return CallGuarded("PVX_MOTION_IS_SUPPORTED_EX", [&]() -> int32_t {
        MOTION_OR_FAIL;
        if (supported == nullptr) return PVX_STATUS_FAILED;
        *supported = 1;
        // The verdict on the axis is in the return value, not in the flag, which is 1 for every
        // axis number. An axis that AxisConvertIndex maps to 0 gives PVX_STATUS_NOT_IMPLEMENTED.
        return AxisReadout::AxisConvertIndex(axis) == 0 ? PVX_STATUS_NOT_IMPLEMENTED
                                                        : PVX_STATUS_OK;
    });
}

int32_t PVX_MOTION_STARTUP(bool homeAtStart) {
    return CallGuarded("PVX_MOTION_STARTUP", [&]() -> int32_t {
        if (g_OfflineCopy.load()) return PVX_STATUS_OK;
        // Pinned again here because a motion shutdown followed by a new start is possible without
        // another PVX_STARTUP, and the worker threads need the module to stay loaded.
        platform::PinModule();
        CreateIfMissing(g_Motion);
        ObjectUse<Motion> use(g_Motion);
        Motion* m = use.get();
        // The machine object is a precondition, so PVX_STARTUP has to come first. An object
        // created just above stays in g_Motion when this test fails.
        if (m == nullptr || g_Machine.load() == nullptr) return PVX_STATUS_FAILED;
        // Only PVX_STATUS_FAILED stops the sequence; with any other status from Startup the homing
        // step still runs.
        if (m->Startup(g_HostContextCopy.load(), g_OfflineCopy.load()) == PVX_STATUS_FAILED)
            return PVX_STATUS_FAILED;
        // The result is kept and returned at the end. A homing status other than OK does not
        // prevent the rocker from starting below.
        int32_t result = m->Homes().HomeMachine(homeAtStart);
        // A callback that shut the library down meanwhile leaves no rocker behind.
        if (g_Motion.load() != m) return PVX_STATUS_FAILED;
        // The rocker comes last, after the homing call has returned. A second motion start-up
        // finds the existing thread and keeps it.
        if (m->Config()->joystickType == 1) StartRockerOnce();
        return result;
    });
}

int32_t PVX_MOTION_STARTUP_EX(int32_t a, bool b) {
    return CallGuarded("PVX_MOTION_STARTUP_EX", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->StartupEx(a, b);
    });
}

int32_t PVX_MOTION_SHUTDOWN(void) {
    // Stops the motion object only. The machine object and the rocker thread stay; the rocker
    // looks up g_Motion at each turn, so it picks up the object of a later PVX_MOTION_STARTUP.
    return CallGuarded("PVX_MOTION_SHUTDOWN", [&]() -> int32_t {
        // Also without the machine object: an object created before PVX_STARTUP can go.
        Motion* m = g_Motion.load();
        if (m == nullptr) return PVX_STATUS_FAILED;
        // Set for the whole stop so that threads it waits for do not themselves wait on the event
        // lock. Re-entry is not tested here: a nested call loses the claim in
        // ShutdownAndDestroyMotion and returns OK.
        ShutdownMark mark;
        return ShutdownAndDestroyMotion(m);
    });
}

// ---- motion: operations

int32_t PVX_MOTION_ABORT_MOTION(void) {
    // The export takes a use and not g_MotionUseLock, so an abort from a second host thread can
    // reach the object while a waited move is still running on the first.
    return CallGuarded("PVX_MOTION_ABORT_MOTION", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->AbortMotion();
    });
}
int32_t PVX_MOTION_COLLECTPOS(bool on, int32_t value, uint16_t value2) {
    return CallGuarded("PVX_MOTION_COLLECTPOS", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Io().CollectPos(on, value, value2);
    });
}
int32_t PVX_MOTION_DCC_FORLIGHT_PLATE(void) {
    return CallGuarded("PVX_MOTION_DCC_FORLIGHT_PLATE", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Scan().DCCForLightPlate();
    });
}
int32_t PVX_MOTION_DCC_PPStartPoint(const double* point) {
    return CallGuarded("PVX_MOTION_DCC_PPStartPoint", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Scan().SetScanStartPoint(point);
    });
}
int32_t PVX_MOTION_DCC_SCAN_SET_DATA(int32_t a, int32_t b, int32_t c, const double* data) {
    return CallGuarded("PVX_MOTION_DCC_SCAN_SET_DATA", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        // The conversion is modulo 2^32: 5 stays 5, while -1 arrives as 4294967295.
        return m->Scan().DCCScanSetData(a, b, static_cast<uint32_t>(c), data);
    });
}
int32_t PVX_MOTION_DCC_SCAN_START(void) {
    return CallGuarded("PVX_MOTION_DCC_SCAN_START", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Scan().DCCScanStart();
    });
}
int32_t PVX_MOTION_DCC_SCAN_STOP(void) {
    return CallGuarded("PVX_MOTION_DCC_SCAN_STOP", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Scan().DCCScanStop();
    });
}
int32_t PVX_MOTION_FINDORIGINTEST(bool on) {
    return CallGuarded("PVX_MOTION_FINDORIGINTEST", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Scan().FindOriginTest(on);
    });
}
int32_t PVX_MOTION_GET_ACCELERATION_EX(int32_t axis, double* acceleration) {
    // Queries like this one use MOTION_OR_FAIL and so also work on an object that has not been
    // started; the exports that change state use MOTION_DRIVE_OR_FAIL.
    return CallGuarded("PVX_MOTION_GET_ACCELERATION_EX", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Speeds().GetAccelerationEx(axis, acceleration);
    });
}
int32_t PVX_MOTION_GET_ACCELERATION_R(void*) {
    // Reports success without looking at any object, and the host's variable is not written. With
    // nothing here that can throw, CallGuarded is not needed.
    return PVX_STATUS_OK;
}
int32_t PVX_MOTION_GET_ACCELERATION_XYZ(void*, void*, void*) {
    // None of the three outputs is written; the status only says whether a motion object exists.
    return CallGuarded("PVX_MOTION_GET_ACCELERATION_XYZ", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return PVX_STATUS_OK;
    });
}
int32_t PVX_MOTION_GET_AXISSTATUS(int32_t* status) {
    return CallGuarded("PVX_MOTION_GET_AXISSTATUS", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Readout().GetAxisStatus(status);
    });
}
int32_t PVX_MOTION_GET_DEADBAND(void*, void*, void*, void*) {
    return PVX_STATUS_NOT_IMPLEMENTED;
}
int32_t PVX_MOTION_GET_DIO(int32_t selector, int32_t* value) {
    return CallGuarded("PVX_MOTION_GET_DIO", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Readout().GetDIO(selector, value);
    });
}
int32_t PVX_MOTION_GET_ENCODER_XYZ(int32_t* counts) {
    return CallGuarded("PVX_MOTION_GET_ENCODER_XYZ", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Readout().GetEncoderXyz(counts);
    });
}
int32_t PVX_MOTION_GET_ENCPRF_MULTI(int32_t /*a*/, double* encoder, double* profile, int32_t) {
    return CallGuarded("PVX_MOTION_GET_ENCPRF_MULTI", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Readout().GetPositionEncPrfMulti(encoder, profile);
    });
}
int32_t PVX_MOTION_GET_FIREWAREVERION(char* text) {
    return CallGuarded("PVX_MOTION_GET_FIREWAREVERION", [&]() -> int32_t {
        MOTION_OR_FAIL;
        if (text == nullptr) return PVX_STATUS_FAILED;
        // The reply's 20 bytes, no more: the caller's buffer holds 20.
        char version[kFirmwareTextSize + 1] = {};
        // The local buffer has one byte more than is copied and starts as zeros, so bytes the
        // reader does not write reach the host as zeros.
        int32_t result = m->Readout().GetFirmwareVersion(version);
        // Copies a fixed 20 bytes whatever the result is. A text that fills all 20 leaves no
        // terminating zero in the host's buffer, so the host must not rely on one; a 6-character
        // text is followed by 14 zeros.
        std::memcpy(text, version, kFirmwareTextSize);
        return result;
    });
}
int32_t PVX_MOTION_GET_FOCUSSPEED_XYZ(double* speed) {
    return CallGuarded("PVX_MOTION_GET_FOCUSSPEED_XYZ", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Speeds().GetFocusSpeed(speed);
    });
}
int32_t PVX_MOTION_GET_POSITIONPROBE(int32_t /*a*/, double* x, double* y, double* z, double* w) {
    return CallGuarded("PVX_MOTION_GET_POSITIONPROBE", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Readout().GetPositionProbe(x, y, z, w);
    });
}
int32_t PVX_MOTION_GET_POSITION_EX(int32_t axis, double* position, void*) {
    return CallGuarded("PVX_MOTION_GET_POSITION_EX", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Readout().GetPositionEx(axis, position);
    });
}
int32_t PVX_MOTION_GET_POSITION_R(int32_t, void*, void*) {
    return PVX_STATUS_NOT_IMPLEMENTED;
}
int32_t PVX_MOTION_GET_POSITION_XYZ(int32_t /*a*/, double* x, double* y, double* z, double* t) {
    return CallGuarded("PVX_MOTION_GET_POSITION_XYZ", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Readout().GetPositionXyz(x, y, z, t);
    });
}
int32_t PVX_MOTION_GET_PTPDISTANCE(double* distance, int32_t* timeCount) {
    return CallGuarded("PVX_MOTION_GET_PTPDISTANCE", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->MoveWatch().GetPntsDistance(distance, timeCount);
    });
}
int32_t PVX_MOTION_GET_REFRESH_DEADBAND(void*) {
    return PVX_STATUS_NOT_IMPLEMENTED;
}
int32_t PVX_MOTION_GET_SCALE_RESOLUTION(double* x, double* y, double* z) {
    return CallGuarded("PVX_MOTION_GET_SCALE_RESOLUTION", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Speeds().GetScaleResolution(x, y, z);
    });
}
int32_t PVX_MOTION_GET_SCALE_RESOLUTION_EX(int32_t axis, double* resolution) {
    return CallGuarded("PVX_MOTION_GET_SCALE_RESOLUTION_EX", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Speeds().GetScaleResolutionEx(axis, resolution);
    });
}
int32_t PVX_MOTION_GET_SPEED_EX(int32_t axis, double* speed) {
    return CallGuarded("PVX_MOTION_GET_SPEED_EX", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Speeds().GetSpeedEx(axis, speed);
    });
}
int32_t PVX_MOTION_GET_SPEED_R(void*) {
    return PVX_STATUS_NOT_IMPLEMENTED;
}
int32_t PVX_LX9MOTION_GET_SPEED_XYZ(int32_t axis, double* speed) {
    // Reads one axis per call into a single double, although the name speaks of XYZ.
    return CallGuarded("PVX_LX9MOTION_GET_SPEED_XYZ", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Speeds().GetSpeedXyz(axis, speed);
    });
}
int32_t PVX_MOTION_GLUE_DISPENSER(int32_t* segmentTypes, int32_t* arcDirections, double* points,
                                  int32_t count) {
    return CallGuarded("PVX_MOTION_GLUE_DISPENSER", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Glue().LoadGluePath(segmentTypes, arcDirections, points, count);
    });
}
int32_t PVX_MOTION_GLUE_DISPENSERSTART(double x, double y, double z) {
    return CallGuarded("PVX_MOTION_GLUE_DISPENSERSTART", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Glue().GlueDispenser(x, y, z);
    });
}
int32_t PVX_MOTION_GLUE_PPSPNTS(int32_t* pointTypes, double* points, void*, int32_t* delays,
                                double* lightLevels, int32_t count) {
    // The third argument is not used; types, points, delays and light levels are passed on with
    // the one shared count.
    return CallGuarded("PVX_MOTION_GLUE_PPSPNTS", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Glue().LoadPpsPoints(pointTypes, points, delays, lightLevels, count);
    });
}
int32_t PVX_MOTION_IOPROGRAM_DATA(const uint8_t* frame, int32_t length) {
    return CallGuarded("PVX_MOTION_IOPROGRAM_DATA", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        // Only the length the host gave is read; a shorter frame goes out zero-padded to 64
        // bytes.
        if (frame == nullptr || length < 1) return PVX_STATUS_FAILED;
        Frame copy;
        // The test above has ruled out zero and negative lengths, so the cast cannot turn -1 into
        // a huge size. A length of 10 copies 10 bytes and leaves 54 zeros; a length of 100 is cut
        // to 64.
        std::memcpy(copy.data(), frame, std::min<size_t>(static_cast<size_t>(length), kFrameSize));
        return m->SendIoProgram(copy.data());
    });
}
int32_t PVX_MOTION_IO_STEP(bool on) {
    // An exception among the exports that change motion state: without a motion object the call
    // succeeds and does nothing, and the machine object is not required.
    return CallGuarded("PVX_MOTION_IO_STEP", [&]() -> int32_t {
        ObjectUse<Motion> use(g_Motion);
        if (Motion* m = use.get()) m->Io().SetIoStep(on);
        return PVX_STATUS_OK;
    });
}
int32_t PVX_MOTION_IS_HOMED(bool* homed) {
    return CallGuarded("PVX_MOTION_IS_HOMED", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Homes().IsHomed(homed);
    });
}
int32_t PVX_MOTION_JOG(int32_t axis, double speed) {
    return CallGuarded("PVX_MOTION_JOG", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Jogs().Jog(axis, speed);
    });
}
int32_t PVX_MOTION_JOG_PROBE(int32_t axisIndex, double speed) {
    return CallGuarded("PVX_MOTION_JOG_PROBE", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Jogs().ProbeJog(axisIndex, speed);
    });
}
int32_t PVX_MOTION_SENDBINRESULT(const int32_t* bin) {
    return CallGuarded("PVX_MOTION_SENDBINRESULT", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Io().SendBinResult(bin);
    });
}
int32_t PVX_MOTION_SET_ACCELERATION_EX(int32_t axis, double acceleration) {
    return CallGuarded("PVX_MOTION_SET_ACCELERATION_EX", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Speeds().SetAccelerationEx(axis, acceleration);
    });
}
int32_t PVX_MOTION_SET_ACCELERATION_R(double) {
    // Accepted and ignored, so a host that sets a rotary acceleration sees no error.
    return PVX_STATUS_OK;
}
int32_t PVX_MOTION_SET_ACCELERATION_XYZ(double, double, double) {
    // The three values are not stored. The call only checks that motion and machine objects exist,
    // and the per-axis export is the one that passes a value on.
    return CallGuarded("PVX_MOTION_SET_ACCELERATION_XYZ", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return PVX_STATUS_OK;
    });
}
int32_t PVX_MOTION_SET_CIRCLEINTERPOLATE(double a, double b, double c) {
    return CallGuarded("PVX_MOTION_SET_CIRCLEINTERPOLATE", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Positions().SetCircleInterpolate(a, b, c);
    });
}
int32_t PVX_MOTION_SET_DIO(int32_t selector, int32_t value) {
    return CallGuarded("PVX_MOTION_SET_DIO", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Io().SetDIO(selector, value);
    });
}
int32_t PVX_MOTION_SET_FOCUSSPEED_XYZ(double speed) {
    return CallGuarded("PVX_MOTION_SET_FOCUSSPEED_XYZ", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Speeds().SetFocusSpeed(speed);
    });
}
int32_t PVX_MOTION_SET_PLAN_SCAN(void*, void*, void*, void*) {
    return CallGuarded("PVX_MOTION_SET_PLAN_SCAN", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return PVX_STATUS_OK;
    });
}
int32_t PVX_MOTION_SET_POSITION_EX(int32_t axis, double position, int32_t waitMode, double /*d*/) {
    // Only axis, target and wait mode are passed on; the last argument has no effect.
    return CallGuarded("PVX_MOTION_SET_POSITION_EX", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Positions().SetPositionEx(axis, position, waitMode);
    });
}
int32_t PVX_MOTION_SET_POSITION_R(int32_t, double, int32_t, bool) {
    return PVX_STATUS_NOT_IMPLEMENTED;
}
int32_t PVX_MOTION_SET_POSITION_XYZ(int32_t /*a*/, double x, double y, double z, int32_t waitMode,
                                    double /*d*/) {
    return CallGuarded("PVX_MOTION_SET_POSITION_XYZ", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Positions().SetPositionXyz(x, y, z, waitMode);
    });
}
int32_t PVX_MOTION_SET_POSITION_XYZA(int32_t /*i*/, double x, double y, double z, double a,
                                     int32_t waitMode, double /*d*/) {
    return CallGuarded("PVX_MOTION_SET_POSITION_XYZA", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Positions().SetPositionXyza(x, y, z, a, waitMode);
    });
}
int32_t PVX_MOTION_SET_POSITION_XYZ_CACHE(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/, void*) {
    // All four arguments are ignored; the call serves as a bare trigger for SetPositionXyzCache.
    return CallGuarded("PVX_MOTION_SET_POSITION_XYZ_CACHE", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Positions().SetPositionXyzCache();
    });
}
int32_t PVX_MOTION_SET_SCALE_RESOLUTION(double x, double y, double z) {
    return CallGuarded("PVX_MOTION_SET_SCALE_RESOLUTION", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Speeds().SetScaleResolution(x, y, z);
    });
}
int32_t PVX_MOTION_SET_SCALE_RESOLUTION_EX(int32_t axis, double resolution) {
    return CallGuarded("PVX_MOTION_SET_SCALE_RESOLUTION_EX", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Speeds().SetScaleResolutionEx(axis, resolution);
    });
}
int32_t PVX_MOTION_SET_SPEED_EX(int32_t axis, double speed) {
    return CallGuarded("PVX_MOTION_SET_SPEED_EX", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Speeds().SetSpeedEx(axis, speed);
    });
}
int32_t PVX_MOTION_SET_SPEED_R(double) {
    return PVX_STATUS_NOT_IMPLEMENTED;
}
int32_t PVX_MOTION_SET_SPEED_XYZ(double speed) {
    return CallGuarded("PVX_MOTION_SET_SPEED_XYZ", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Speeds().SetSpeedXyz(speed);
    });
}
int32_t PVX_MOTION_SET_TRIGGERLIGHT(int32_t count, int32_t a, int32_t b, int32_t c,
                                    const double* levels) {
    return CallGuarded("PVX_MOTION_SET_TRIGGERLIGHT", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Io().SetTriggerLight(count, a, b, c, levels);
    });
}
int32_t PVX_MOTION_STARTPLCJOB(const int32_t* four, const int32_t* five, int32_t a, int32_t b,
                               int32_t c, int32_t d) {
    return CallGuarded("PVX_MOTION_STARTPLCJOB", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Io().StartPlcJob(four, five, a, b, c, d);
    });
}
int32_t PVX_MOTION_STOP_JOG(void) {
    return CallGuarded("PVX_MOTION_STOP_JOG", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        return m->Jogs().StopJog();
    });
}
int32_t PVX_MOTION_TRIGGLECOUNT(int32_t* counts, int32_t* area) {
    // A query, so it works without the machine object, unlike the other exports here that go
    // through Io() and MOTION_DRIVE_OR_FAIL.
    return CallGuarded("PVX_MOTION_TRIGGLECOUNT", [&]() -> int32_t {
        MOTION_OR_FAIL;
        return m->Io().GetTriggleCount(counts, area);
    });
}
int32_t PVX_MOTION_ZERO_POS(bool zeroPositions) {
    return CallGuarded("PVX_MOTION_ZERO_POS", [&]() -> int32_t {
        MOTION_DRIVE_OR_FAIL;
        // ZeroPos takes an integer, so true becomes 1 and false becomes 0.
        return m->Homes().ZeroPos(zeroPositions ? 1 : 0);
    });
}

// ---- illumination

int32_t PVX_ILLUMINATION_IS_SUPPORTED(int32_t* supported) {
    return CallGuarded("PVX_ILLUMINATION_IS_SUPPORTED", [&]() -> int32_t {
        if (supported == nullptr) return PVX_STATUS_FAILED;  // refused before the object is created
        // The offline flag is not consulted, so the object is made in offline mode too, where the
        // motion counterpart returns early.
        CreateIfMissing(g_Illumination);
        ILLUM_OR_FAIL;
        return il->IsSupported(supported);
    });
}
int32_t PVX_ILLUMINATION_STARTUP(void) {
    // Gets the offline flag as an argument instead of returning early on it, so offline handling
    // is left to the object. No machine object is required, and motion may be absent: UseHost then
    // receives null.
    return CallGuarded("PVX_ILLUMINATION_STARTUP", [&]() -> int32_t {
        platform::PinModule();
        CreateIfMissing(g_Illumination);
        ILLUM_OR_FAIL;
        return il->Startup(g_HostContextCopy.load(), g_OfflineCopy.load());
    });
}
int32_t PVX_ILLUMINATION_SHUTDOWN(void) {
    return CallGuarded("PVX_ILLUMINATION_SHUTDOWN", [&]() -> int32_t {
        // Loaded without a use, because the helper takes the claim before it works on the object.
        // A call after the object is gone returns PVX_STATUS_FAILED, whereas PVX_SHUTDOWM treats
        // the same situation as success.
        Illumination* il = g_Illumination.load();
        if (il == nullptr) return PVX_STATUS_FAILED;
        return ShutdownAndDestroyIllumination(il);
    });
}
int32_t PVX_ILLUMINATION_GET_LAMP_COUNT(int32_t* count) {
    return CallGuarded("PVX_ILLUMINATION_GET_LAMP_COUNT", [&]() -> int32_t {
        ILLUM_OR_FAIL;
        return il->GetLampCount(count);
    });
}
int32_t PVX_ILLUMINATION_GET_LAMP_INFO(int32_t* protocol, int32_t* entryCount, LampEntry* entries,
                                       int32_t* ringCounts, int32_t* sectorCounts, void*, void*,
                                       void*) {
    return CallGuarded("PVX_ILLUMINATION_GET_LAMP_INFO", [&]() -> int32_t {
        ILLUM_OR_FAIL;
        return il->GetLampInfo(protocol, entryCount, entries, ringCounts, sectorCounts);
    });
}
int32_t PVX_ILLUMINATION_GET_LAMP_STATE(int32_t, void*, void*, void*, void*) {
    // Nothing is read back: the output arguments stay as the host left them, and OK means only
    // that the object exists.
    return CallGuarded("PVX_ILLUMINATION_GET_LAMP_STATE", [&]() -> int32_t {
        ILLUM_OR_FAIL;
        return PVX_STATUS_OK;
    });
}
int32_t PVX_ILLUMINATION_GET_LAMP_STATE_ALL(int32_t, int32_t, void*, void*, void*) {
    return CallGuarded("PVX_ILLUMINATION_GET_LAMP_STATE_ALL", [&]() -> int32_t {
        ILLUM_OR_FAIL;
        return PVX_STATUS_OK;
    });
}
int32_t PVX_ILLUMINATION_SET_LAMP_STATE(int32_t, void*, void*, int32_t, double, bool) {
    // Setting a single lamp is accepted without effect; lamp states reach the boards through
    // PVX_ILLUMINATION_SET_LAMP_STATE_ALL.
    return CallGuarded("PVX_ILLUMINATION_SET_LAMP_STATE", [&]() -> int32_t {
        ILLUM_OR_FAIL;
        return PVX_STATUS_OK;
    });
}
int32_t PVX_ILLUMINATION_SET_LAMP_STATE_ALL(int32_t, int32_t count, LampEntry* entries,
                                            int32_t* states, double* intensities, bool) {
    // The first and the last argument are not used. The three arrays are passed as the host's own
    // pointers, so they must stay valid until the call returns.
    return CallGuarded("PVX_ILLUMINATION_SET_LAMP_STATE_ALL", [&]() -> int32_t {
        ILLUM_OR_FAIL;
        return il->SetLampStateAll(count, entries, states, intensities);
    });
}
int32_t PVX_ILLUMINATION_SET_SELECTEDINDEX(int32_t index) {
    return CallGuarded("PVX_ILLUMINATION_SET_SELECTEDINDEX", [&]() -> int32_t {
        ILLUM_OR_FAIL;
        return il->SetSelectedIndex(index);
    });
}
int32_t PVX_ILLUMINATION_TESTLIGHT(bool on) {
    return CallGuarded("PVX_ILLUMINATION_TESTLIGHT", [&]() -> int32_t {
        ILLUM_OR_FAIL;
        // Any outcome of the test is not reported; the host gets OK once the object exists.
        il->TestLight(on);
        return PVX_STATUS_OK;
    });
}

// ---- touch probe

int32_t PVX_TP_STARTUP(void) {
    // Calling it again returns OK with the same object. The motion object is not needed yet,
    // because each later probe call looks it up for itself.
    return CallGuarded("PVX_TP_STARTUP", [&]() -> int32_t {
        return CreateIfMissing(g_Function) == nullptr ? PVX_STATUS_FAILED : PVX_STATUS_OK;
    });
}
int32_t PVX_TP_SHUTDOWN(void) {
    // Destroys nothing. The other probe exports read g_Function without a use, so the object has
    // to outlive this call; they keep working after it.
    return CallGuarded("PVX_TP_SHUTDOWN", [&]() -> int32_t {
        TP_OR_FAIL;
        return PVX_STATUS_OK;
    });
}
int32_t PVX_TP_DOMEASURE(bool b) {
    // The macro's motion use lasts until DoMeasure returns, so a motion shutdown on another thread
    // cannot free the object in the middle of a measurement.
    return CallGuarded("PVX_TP_DOMEASURE", [&]() -> int32_t {
        TP_OR_FAIL;
        return tp->DoMeasure(b);
    });
}
int32_t PVX_TP_ENABLE(bool) {
    return CallGuarded("PVX_TP_ENABLE", [&]() -> int32_t {
        TP_OR_FAIL;
        return PVX_STATUS_OK;
    });
}
int32_t PVX_TP_GETACTIVEPROBE(void*) {
    return CallGuarded("PVX_TP_GETACTIVEPROBE", [&]() -> int32_t {
        TP_OR_FAIL;
        return PVX_STATUS_OK;
    });
}
int32_t PVX_TP_GETMEASUREDATA(double* a, double* b, double* c, double* d, double* e, double* f) {
    return CallGuarded("PVX_TP_GETMEASUREDATA", [&]() -> int32_t {
        TP_OR_FAIL;
        return tp->GetMeasureData(a, b, c, d, e, f);
    });
}
int32_t PVX_TP_GETTIPOFFSET(void*, void*, void*) {
    // A missing probe object is reported first, as PVX_STATUS_FAILED; with one present the host
    // learns that tip offsets are not implemented, and its variables stay unwritten.
    return CallGuarded("PVX_TP_GETTIPOFFSET", [&]() -> int32_t {
        TP_OR_FAIL;
        return PVX_STATUS_NOT_IMPLEMENTED;
    });
}
int32_t PVX_TP_ISMEASURING(void*) {
    // Gives no measuring state: the argument is left unwritten, and the host must go by the
    // status.
    return CallGuarded("PVX_TP_ISMEASURING", [&]() -> int32_t {
        TP_OR_FAIL;
        return PVX_STATUS_NOT_IMPLEMENTED;
    });
}
int32_t PVX_TP_SETACTIVEPROBE(int32_t) {
    // The index is accepted but not stored, so choosing another probe changes nothing in later
    // measurements.
    return CallGuarded("PVX_TP_SETACTIVEPROBE", [&]() -> int32_t {
        TP_OR_FAIL;
        return PVX_STATUS_OK;
    });
}
int32_t PVX_TP_SETMANUALTOUCHDATA(double distance) {
    return CallGuarded("PVX_TP_SETMANUALTOUCHDATA", [&]() -> int32_t {
        TP_OR_FAIL;
        return tp->SetManualTouchData(distance);
    });
}
int32_t PVX_TP_SETTIPOFFSET(double, double, double) {
    return CallGuarded("PVX_TP_SETTIPOFFSET", [&]() -> int32_t {
        TP_OR_FAIL;
        return PVX_STATUS_NOT_IMPLEMENTED;
    });
}
int32_t PVX_TP_SETUPMEASUREPOINT(double a, double b, double c, double d, double e, double f,
                                 double g, double h, double i) {
    return CallGuarded("PVX_TP_SETUPMEASUREPOINT", [&]() -> int32_t {
        TP_OR_FAIL;
        return tp->SetupMeasurePoint(a, b, c, d, e, f, g, h, i);
    });
}

}  // extern "C"
