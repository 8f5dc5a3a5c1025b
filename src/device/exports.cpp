// The 93 exported functions: thin shims over the device singletons.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "PVX.h"
#include "device/illumination.h"
#include "device/machine.h"
#include "device/motion.h"
#include "device/singletons.h"
#include "joystick/rocker.h"
#include "probe/function.h"
#include "util/library_thread.h"

namespace pvx {

namespace {
// Bytes of the firmware version reply copied to the host, before the terminating NUL.
constexpr size_t kFirmwareTextSize = 20;
}  // namespace

// Null until created: the motion and illumination pointers are filled by their IS_SUPPORTED or
// STARTUP export, the machine by PVX_STARTUP and the touch probe by PVX_TP_STARTUP. A shim loads
// its pointer once and works on that copy for the rest of the call.
std::atomic<PVX_Corvanelle_LX9*> g_Machine{nullptr};
std::atomic<PVX_Motion*> g_Motion{nullptr};
std::atomic<PVX_Illumination*> g_Illumination{nullptr};
std::atomic<PVX_Function*> g_Function{nullptr};
std::atomic<RockerThread*> g_Rocker{nullptr};
// Saved by PVX_STARTUP, because the motion and illumination objects are started by later exports
// that take no host context of their own.
std::atomic<void*> g_HostContextCopy{nullptr};
// While true, PVX_MOTION_IS_SUPPORTED and PVX_MOTION_STARTUP return 0 at once and create no motion
// object.
std::atomic<bool> g_OfflineCopy{false};
// Held while PVX_SHUTDOWM deletes the machine object, so code that takes this lock around its use
// of the machine cannot see it disappear halfway.
std::recursive_mutex g_MachineLock;
// Held from the start of the motion shutdown until the object is deleted or handed to the deferred
// work. Being recursive, it can be taken again by the thread that already owns it.
std::recursive_mutex g_MotionUseLock;

namespace {

// Creates the object behind the pointer on first use; construction failures leave it null.
template <typename T>
T* CreateIfMissing(std::atomic<T*>& slot) {
    T* p = slot.load();
    if (p != nullptr) return p;
    // The callers are extern "C" functions, so an exception from the allocation or the constructor
    // must end here and become a null result.
    try {
        p = new T();
    } catch (...) {
        // The slot is left untouched, so the next call tries the construction again.
        return nullptr;
    }
    // Published only after the constructor has finished: a thread that loads the slot sees either
    // null or a complete object.
    slot.store(p);
    return p;
}

// Marks the calling thread as inside PVX_SHUTDOWM for the scope's life.
struct ShutdownScope {
    ShutdownScope() {
        // The mutex covers just the list access, not the shutdown itself. It is not recursive, so
        // holding it for the scope's whole life would deadlock a callback that builds a second
        // scope on the same thread.
        std::lock_guard<std::mutex> lk(lock);
        reentered =
            std::find(inside.begin(), inside.end(), std::this_thread::get_id()) != inside.end();
        // Only the outermost scope adds the id, so a thread appears in the list at most once
        // however deep the calls nest.
        if (!reentered) inside.push_back(std::this_thread::get_id());
    }
    ~ShutdownScope() {
        // A nested scope added nothing. Erasing here would drop the outer call's mark while that
        // call is still shutting down.
        if (reentered) return;
        std::lock_guard<std::mutex> lk(lock);
        // The find cannot miss: the scope is a local variable, so it ends on the thread whose id
        // the constructor added.
        inside.erase(std::find(inside.begin(), inside.end(), std::this_thread::get_id()));
    }
    // A copy would erase the same id a second time, and erasing at end() is undefined behaviour.
    ShutdownScope(const ShutdownScope&) = delete;
    ShutdownScope& operator=(const ShutdownScope&) = delete;

    // True when this thread was already in the list. The caller must then leave without doing any
    // shutdown work.
    bool reentered = false;
    // Static, so that scopes on different threads and at different depths consult one list.
    static inline std::mutex lock;
    static inline std::vector<std::thread::id> inside;
};

// Stops and destroys the motion object with no rocker turn in between: a rocker jog during
// the stop would overwrite the worker threads' exit requests and the stop would never end.
int32_t ShutdownAndDestroyMotion(PVX_Motion* m) {
    std::lock_guard<std::recursive_mutex> lk(g_MotionUseLock);
    // Runs while g_Motion still points to the object, so code reached during the stop can still
    // find it there.
    int32_t result = m->Shutdown();
    // The slot is emptied before the deletion, so exports that load it from now on get null and
    // return 1. Whoever receives the non-null pointer from the exchange owns the object and is the
    // one to delete it.
    PVX_Motion* gone = g_Motion.exchange(nullptr);
    // Another call has already taken the object, so there is nothing left to delete here.
    if (gone == nullptr) return result;
    if (OnLibraryThread()) {
        // Asked from a host callback: the raising thread still uses the object further up its
        // stack, so it is deleted when that thread ends; the port and its serial task go now.
        gone->m_KV8_Serial.Close();
        // The lambda holds the pointer by value and becomes its owner. g_Motion is already null,
        // so a new motion object can be created before this one is deleted.
        DeferToThreadEnd([gone] { delete gone; });
    } else {
        delete gone;
    }
    return result;
}

}  // namespace
}  // namespace pvx

using namespace pvx;

// Declares m in the calling function and returns 1 from it when no motion object exists. It
// expands to several statements, so it must stand on its own at function level, not as the body of
// an unbraced if. The closing semicolon comes from the place of use.
#define MOTION_OR_FAIL               \
    PVX_Motion* m = g_Motion.load(); \
    if (m == nullptr) return 1
// Same pattern for il. The object exists once PVX_ILLUMINATION_IS_SUPPORTED or
// PVX_ILLUMINATION_STARTUP has succeeded.
#define ILLUM_OR_FAIL                             \
    PVX_Illumination* il = g_Illumination.load(); \
    if (il == nullptr) return 1
// Same pattern for tp, which only PVX_TP_STARTUP creates.
#define TP_OR_FAIL                        \
    PVX_Function* tp = g_Function.load(); \
    if (tp == nullptr) return 1

extern "C" {

// ---- general

int32_t PVX_STARTUP(void* hostContext, bool offline) {
    // A repeated call finds the existing machine and runs its Startup again with the new
    // arguments.
    PVX_Corvanelle_LX9* machine = CreateIfMissing(g_Machine);
    int32_t status = 1;
    if (machine != nullptr) {
        machine->Startup(hostContext, offline);
        // Success means that the machine object exists; its Startup result does not reach the
        // host.
        status = 0;
    }
    // Both values are stored even when the machine could not be created and the call returns 1.
    g_HostContextCopy.store(hostContext);
    g_OfflineCopy.store(offline);
    return status;
}

// Tears down illumination, motion, rocker and machine in that order, skipping those that do not
// exist, so calling it with nothing started returns 0. The touch probe object is not part of this
// sequence.
int32_t PVX_SHUTDOWM(void) {
    // Re-entered from a callback for an event this shutdown raised: the outer call does it.
    ShutdownScope scope;
    if (scope.reentered) return 0;
    int32_t status = 0;
    if (PVX_Illumination* il = g_Illumination.load()) {
        // This result reaches the host only when no motion object exists, because the motion
        // shutdown below overwrites status.
        status = il->Shutdown();
        delete g_Illumination.exchange(nullptr);
    }
    if (PVX_Motion* m = g_Motion.load()) {
        status = ShutdownAndDestroyMotion(m);
    }
    if (RockerThread* r = g_Rocker.load()) {
        r->Pause();
        // Emptying the slot lets a later PVX_MOTION_STARTUP create a new rocker thread.
        delete g_Rocker.exchange(nullptr);
    }
    if (PVX_Corvanelle_LX9* machine = g_Machine.load()) {
        // Runs before g_MachineLock is taken; the lock covers the deletion alone.
        machine->Shutdown();
        std::lock_guard<std::recursive_mutex> lk(g_MachineLock);
        delete g_Machine.exchange(nullptr);
    }
    // An earlier shutdown from a callback left deletions to its thread: they are done when
    // this returns, so the host may unload the library.
    if (!OnLibraryThread()) WaitForThreadEndWork();
    return status;
}

int32_t PVX_GET_INTERFACE_VERSION(int32_t* major, int32_t* minor) {
    // Both pointers are checked before either is written, so a refused call leaves no half-filled
    // answer.
    if (major == nullptr || minor == nullptr) return 1;
    *major = 1;
    *minor = 9;
    return 0;
}

int32_t PVX_GET_MACHINE_INFO(int32_t* info) {
    // The machine is not created on demand here: before PVX_STARTUP the call returns 1.
    PVX_Corvanelle_LX9* machine = g_Machine.load();
    if (machine == nullptr) return 1;
    return machine->GetMachineInfo(info);
}

// The callback is handed to the machine object, so the host has to call PVX_STARTUP first; earlier
// calls return 1 and the callback is not kept.
int32_t PVX_SET_EVENT_CALLBACK(PVX_EVENT_CALLBACK callback) {
    PVX_Corvanelle_LX9* machine = g_Machine.load();
    if (machine == nullptr) return 1;
    return machine->SetEventCallback(callback);
}

// ---- motion: creation, start and stop

int32_t PVX_MOTION_IS_SUPPORTED(int32_t* supported) {
    // Offline, *supported is not written, so the host must not read it unless it set a value
    // beforehand.
    if (g_OfflineCopy.load()) return 0;
    // Merely asking creates the object. From then on the exports guarded by MOTION_OR_FAIL get
    // past their check, even before PVX_MOTION_STARTUP.
    PVX_Motion* m = CreateIfMissing(g_Motion);
    if (m == nullptr) return 1;
    return m->IsSupported(supported);
}

int32_t PVX_MOTION_IS_SUPPORTED_EX(int32_t axis, int32_t* supported) {
    MOTION_OR_FAIL;
    if (supported == nullptr) return 1;
    *supported = 1;
    // The answer for the axis is in the return value, as *supported is 1 either way. An axis that
    // AxisConvertIndex maps to 0 gives -1; one that it maps to 2, for example, gives 0.
    return m->AxisConvertIndex(axis) == 0 ? -1 : 0;
}

int32_t PVX_MOTION_STARTUP(bool homeAtStart) {
    // Offline start counts as success, yet no object is created here, so guarded motion exports
    // return 1 unless an earlier call had created one.
    if (g_OfflineCopy.load()) return 0;
    PVX_Motion* m = CreateIfMissing(g_Motion);
    // The motion object is created before the machine is checked. A 1 for a missing machine
    // therefore leaves the motion object in place, and the next attempt reuses it.
    if (m == nullptr || g_Machine.load() == nullptr) return 1;
    // Only 1 stops the start; any other result goes on to homing.
    if (m->Startup(g_HostContextCopy.load(), g_OfflineCopy.load()) == 1) return 1;
    // Kept as the return value of the whole call. A homing error does not prevent the rocker
    // thread from being created below.
    int32_t result = m->HomeMachine(homeAtStart);
    // The null check keeps a repeated start from creating a second rocker thread.
    if (m->JOY_STICK_TYPE == 1 && g_Rocker.load() == nullptr) {
        RockerThread* r = nullptr;
        try {
            r = new RockerThread(m);
        } catch (...) {
            // A rocker that cannot be created is not reported: the host still receives the homing
            // result.
            r = nullptr;
        }
        if (r != nullptr) {
            // Stored before the thread is resumed, so g_Rocker is already set when the rocker
            // starts its work.
            g_Rocker.store(r);
            r->Resume();
        }
    }
    return result;
}

int32_t PVX_MOTION_STARTUP_EX(int32_t a, bool b) {
    // Unlike PVX_MOTION_STARTUP, this does not create the object, so it has to exist already.
    MOTION_OR_FAIL;
    return m->StartupEx(a, b);
}

// Destroys the object as well as stopping it. Motion calls then return 1 until
// PVX_MOTION_IS_SUPPORTED or PVX_MOTION_STARTUP creates a new one.
int32_t PVX_MOTION_SHUTDOWN(void) {
    MOTION_OR_FAIL;
    return ShutdownAndDestroyMotion(m);
}

// ---- motion: operations

int32_t PVX_MOTION_ABORT_MOTION(void) {
    // The usual shape of the shims below: 1 when there is no motion object, otherwise the method's
    // own result. Arguments go through unchecked unless a shim tests them itself, so 1 can come
    // from either place.
    MOTION_OR_FAIL;
    return m->AbortMotion();
}
int32_t PVX_MOTION_COLLECTPOS(bool on, int32_t value, uint16_t value2) {
    MOTION_OR_FAIL;
    return m->CollectPos(on, value, value2);
}
int32_t PVX_MOTION_DCC_FORLIGHT_PLATE(void) {
    MOTION_OR_FAIL;
    return m->DCCForLightPlate();
}
int32_t PVX_MOTION_DCC_PPStartPoint(const double* point) {
    MOTION_OR_FAIL;
    return m->SetScanStartPoint(point);
}
int32_t PVX_MOTION_DCC_SCAN_SET_DATA(int32_t a, int32_t b, int32_t c, const double* data) {
    MOTION_OR_FAIL;
    // The count becomes unsigned here, so it must not be negative: -1 would arrive as 4294967295.
    return m->DCCScanSetData(a, b, static_cast<uint32_t>(c), data);
}
int32_t PVX_MOTION_DCC_SCAN_START(void) {
    MOTION_OR_FAIL;
    return m->DCCScanStart();
}
int32_t PVX_MOTION_DCC_SCAN_STOP(void) {
    MOTION_OR_FAIL;
    return m->DCCScanStop();
}
int32_t PVX_MOTION_FINDORIGINTEST(bool on) {
    MOTION_OR_FAIL;
    return m->FindOriginTest(on);
}
int32_t PVX_MOTION_GET_ACCELERATION_EX(int32_t axis, double* acceleration) {
    MOTION_OR_FAIL;
    return m->GetAccelerationEx(axis, acceleration);
}
// Answers 0 with or without a motion object and writes nothing through the pointer.
int32_t PVX_MOTION_GET_ACCELERATION_R(void*) {
    return 0;
}
// Needs the motion object, but a 0 does not mean that the three outputs were filled: they are left
// as they were.
int32_t PVX_MOTION_GET_ACCELERATION_XYZ(void*, void*, void*) {
    MOTION_OR_FAIL;
    return 0;
}
int32_t PVX_MOTION_GET_AXISSTATUS(int32_t* status) {
    MOTION_OR_FAIL;
    return m->GetAxisStatus(status);
}
// Returns -1 whether or not motion was started, so the host cannot use it to test for a start.
int32_t PVX_MOTION_GET_DEADBAND(void*, void*, void*, void*) {
    return -1;
}
int32_t PVX_MOTION_GET_DIO(int32_t selector, int32_t* value) {
    MOTION_OR_FAIL;
    return m->GetDIO(selector, value);
}
int32_t PVX_MOTION_GET_ENCODER_XYZ(int32_t* counts) {
    MOTION_OR_FAIL;
    return m->GetEncoderXyz(counts);
}
// The last argument is accepted for the signature's sake and not passed on.
int32_t PVX_MOTION_GET_ENCPRF_MULTI(int32_t a, double* encoder, double* profile, int32_t) {
    MOTION_OR_FAIL;
    return m->GetPositionEncPrfMulti(a, encoder, profile);
}
int32_t PVX_MOTION_GET_FIREWAREVERION(char* text) {
    MOTION_OR_FAIL;
    if (text == nullptr) return 1;
    // The reply's 20 bytes and a terminating NUL: the caller provides char[21].
    char version[kFirmwareTextSize + 1] = {};
    // The reply goes to a zeroed local buffer first, so bytes the method does not write reach the
    // host as NUL.
    int32_t result = m->GetFirmwareVersion(version);
    // Copied whatever the result is, so after an error the host's previous text is gone too. The
    // full 20 bytes are written even for a short version text.
    std::memcpy(text, version, kFirmwareTextSize);
    text[kFirmwareTextSize] = '\0';
    return result;
}
int32_t PVX_MOTION_GET_FOCUSSPEED_XYZ(double* speed) {
    MOTION_OR_FAIL;
    return m->GetFocusSpeed(speed);
}
int32_t PVX_MOTION_GET_POSITIONPROBE(int32_t a, double* x, double* y, double* z, double* w) {
    MOTION_OR_FAIL;
    return m->GetPositionProbe(a, x, y, z, w);
}
// The third argument is ignored; only the position is read out.
int32_t PVX_MOTION_GET_POSITION_EX(int32_t axis, double* position, void*) {
    MOTION_OR_FAIL;
    return m->GetPositionEx(axis, position);
}
int32_t PVX_MOTION_GET_POSITION_R(int32_t, void*, void*) {
    return -1;
}
int32_t PVX_MOTION_GET_POSITION_XYZ(int32_t a, double* x, double* y, double* z, double* t) {
    MOTION_OR_FAIL;
    return m->GetPositionXyz(a, x, y, z, t);
}
int32_t PVX_MOTION_GET_PTPDISTANCE(double* distance, int32_t* timeCount) {
    MOTION_OR_FAIL;
    return m->GetPntsDistance(distance, timeCount);
}
int32_t PVX_MOTION_GET_REFRESH_DEADBAND(void*) {
    return -1;
}
int32_t PVX_MOTION_GET_SCALE_RESOLUTION(double* x, double* y, double* z) {
    MOTION_OR_FAIL;
    return m->GetScaleResolution(x, y, z);
}
int32_t PVX_MOTION_GET_SCALE_RESOLUTION_EX(int32_t axis, double* resolution) {
    MOTION_OR_FAIL;
    return m->GetScaleResolutionEx(axis, resolution);
}
int32_t PVX_MOTION_GET_SPEED_EX(int32_t axis, double* speed) {
    MOTION_OR_FAIL;
    return m->GetSpeedEx(axis, speed);
}
int32_t PVX_MOTION_GET_SPEED_R(void*) {
    return -1;
}
int32_t PVX_LX9MOTION_GET_SPEED_XYZ(int32_t axis, double* speed) {
    MOTION_OR_FAIL;
    return m->GetSpeedXyz(axis, speed);
}
int32_t PVX_MOTION_GLUE_DISPENSER(int32_t* segmentTypes, int32_t* arcDirections, double* points,
                                  int32_t count) {
    MOTION_OR_FAIL;
    return m->LoadGluePath(segmentTypes, arcDirections, points, count);
}
int32_t PVX_MOTION_GLUE_DISPENSERSTART(double x, double y, double z) {
    MOTION_OR_FAIL;
    return m->GlueDispenser(x, y, z);
}
// The unnamed third pointer is dropped, so delays and lightLevels move up one place in the call
// below.
int32_t PVX_MOTION_GLUE_PPSPNTS(int32_t* pointTypes, double* points, void*, int32_t* delays,
                                double* lightLevels, int32_t count) {
    MOTION_OR_FAIL;
    return m->LoadPpsPoints(pointTypes, points, delays, lightLevels, count);
}
int32_t PVX_MOTION_IOPROGRAM_DATA(const uint8_t* frame, int32_t length) {
    MOTION_OR_FAIL;
    // Only the length the host gave is read; a shorter frame goes out zero-padded to 64 bytes.
    if (frame == nullptr || length < 1) return 1;
    Frame copy;
    // Bounded on both sides: a length of 10 copies 10 bytes and leaves the rest of the frame as
    // initialised, while a length of 100 copies only the first 64.
    std::memcpy(copy.data(), frame, std::min<size_t>(static_cast<size_t>(length), kFrameSize));
    // The method receives no length, so it must be given a whole frame and not the host's possibly
    // shorter buffer.
    return m->SendIoProgram(copy.data());
}
int32_t PVX_MOTION_IO_STEP(bool on) {
    // Without a motion object the setting is lost, yet the call still returns 0. The host has to
    // set it after the object exists, and again after the object has been recreated.
    if (PVX_Motion* m = g_Motion.load()) m->m_IoStep.store(on);
    return 0;
}
int32_t PVX_MOTION_IS_HOMED(bool* homed) {
    MOTION_OR_FAIL;
    return m->IsHomed(homed);
}
int32_t PVX_MOTION_JOG(int32_t axis, double speed) {
    MOTION_OR_FAIL;
    return m->Jog(axis, speed);
}
int32_t PVX_MOTION_JOG_PROBE(int32_t axisIndex, double speed) {
    MOTION_OR_FAIL;
    return m->ProbeJog(axisIndex, speed);
}
int32_t PVX_MOTION_SENDBINRESULT(const int32_t* bin) {
    MOTION_OR_FAIL;
    return m->SendBinResult(bin);
}
int32_t PVX_MOTION_SET_ACCELERATION_EX(int32_t axis, double acceleration) {
    MOTION_OR_FAIL;
    return m->SetAccelerationEx(axis, acceleration);
}
int32_t PVX_MOTION_SET_ACCELERATION_R(double) {
    return 0;
}
// The values are not stored; the 0 only confirms that a motion object exists.
int32_t PVX_MOTION_SET_ACCELERATION_XYZ(double, double, double) {
    MOTION_OR_FAIL;
    return 0;
}
int32_t PVX_MOTION_SET_CIRCLEINTERPOLATE(double a, double b, double c) {
    MOTION_OR_FAIL;
    return m->SetCircleInterpolate(a, b, c);
}
int32_t PVX_MOTION_SET_DIO(int32_t selector, int32_t value) {
    MOTION_OR_FAIL;
    return m->SetDIO(selector, value);
}
int32_t PVX_MOTION_SET_FOCUSSPEED_XYZ(double speed) {
    MOTION_OR_FAIL;
    return m->SetFocusSpeed(speed);
}
int32_t PVX_MOTION_SET_PLAN_SCAN(void*, void*, void*, void*) {
    MOTION_OR_FAIL;
    return 0;
}
int32_t PVX_MOTION_SET_POSITION_EX(int32_t axis, double position, int32_t waitMode, double d) {
    MOTION_OR_FAIL;
    return m->SetPositionEx(axis, position, waitMode, d);
}
// Returns -1 without starting a move or looking for the motion object.
int32_t PVX_MOTION_SET_POSITION_R(int32_t, double, int32_t, bool) {
    return -1;
}
int32_t PVX_MOTION_SET_POSITION_XYZ(int32_t a, double x, double y, double z, int32_t waitMode,
                                    double d) {
    MOTION_OR_FAIL;
    return m->SetPositionXyz(a, x, y, z, waitMode, d);
}
int32_t PVX_MOTION_SET_POSITION_XYZA(int32_t i, double x, double y, double z, double a,
                                     int32_t waitMode, double d) {
    MOTION_OR_FAIL;
    return m->SetPositionXyza(i, x, y, z, a, waitMode, d);
}
// The trailing pointer is not passed on; the three integers are the whole request.
int32_t PVX_MOTION_SET_POSITION_XYZ_CACHE(int32_t a, int32_t b, int32_t c, void*) {
    MOTION_OR_FAIL;
    return m->SetPositionXyzCache(a, b, c);
}
int32_t PVX_MOTION_SET_SCALE_RESOLUTION(double x, double y, double z) {
    MOTION_OR_FAIL;
    return m->SetScaleResolution(x, y, z);
}
int32_t PVX_MOTION_SET_SCALE_RESOLUTION_EX(int32_t axis, double resolution) {
    MOTION_OR_FAIL;
    return m->SetScaleResolutionEx(axis, resolution);
}
int32_t PVX_MOTION_SET_SPEED_EX(int32_t axis, double speed) {
    MOTION_OR_FAIL;
    return m->SetSpeedEx(axis, speed);
}
int32_t PVX_MOTION_SET_SPEED_R(double) {
    return -1;
}
int32_t PVX_MOTION_SET_SPEED_XYZ(double speed) {
    MOTION_OR_FAIL;
    return m->SetSpeedXyz(speed);
}
int32_t PVX_MOTION_SET_TRIGGERLIGHT(int32_t count, int32_t a, int32_t b, int32_t c,
                                    const double* levels) {
    MOTION_OR_FAIL;
    return m->SetTriggerLight(count, a, b, c, levels);
}
int32_t PVX_MOTION_STARTPLCJOB(const int32_t* four, const int32_t* five, int32_t a, int32_t b,
                               int32_t c, int32_t d) {
    MOTION_OR_FAIL;
    return m->StartPlcJob(four, five, a, b, c, d);
}
int32_t PVX_MOTION_STOP_JOG(void) {
    MOTION_OR_FAIL;
    return m->StopJog();
}
int32_t PVX_MOTION_TRIGGLECOUNT(int32_t* counts, int32_t* area) {
    MOTION_OR_FAIL;
    return m->GetTriggleCount(counts, area);
}
int32_t PVX_MOTION_ZERO_POS(bool zeroPositions) {
    MOTION_OR_FAIL;
    // ZeroPos takes an integer, so the flag is turned into exactly 1 or 0.
    return m->ZeroPos(zeroPositions ? 1 : 0);
}

// ---- illumination

int32_t PVX_ILLUMINATION_IS_SUPPORTED(int32_t* supported) {
    if (supported == nullptr) return 1;  // refused before the object is created
    // As with motion, asking for support creates the object, so the guarded illumination exports
    // work from here on.
    PVX_Illumination* il = CreateIfMissing(g_Illumination);
    if (il == nullptr) return 1;
    return il->IsSupported(supported);
}
int32_t PVX_ILLUMINATION_STARTUP(void) {
    PVX_Illumination* il = CreateIfMissing(g_Illumination);
    if (il == nullptr) return 1;
    // Uses what PVX_STARTUP saved. If that has not been called, these are the initial values: a
    // null context and offline false.
    return il->Startup(g_HostContextCopy.load(), g_OfflineCopy.load());
}
int32_t PVX_ILLUMINATION_SHUTDOWN(void) {
    ILLUM_OR_FAIL;
    // Shut down while g_Illumination still points to the object; the slot is emptied only
    // afterwards.
    int32_t result = il->Shutdown();
    delete g_Illumination.exchange(nullptr);
    return result;
}
int32_t PVX_ILLUMINATION_GET_LAMP_COUNT(int32_t* count) {
    ILLUM_OR_FAIL;
    return il->GetLampCount(count);
}
// The three trailing pointers are ignored and their targets stay unwritten.
int32_t PVX_ILLUMINATION_GET_LAMP_INFO(int32_t* protocol, int32_t* entryCount, LampEntry* entries,
                                       int32_t* ringCounts, int32_t* sectorCounts, void*, void*,
                                       void*) {
    ILLUM_OR_FAIL;
    return il->GetLampInfo(protocol, entryCount, entries, ringCounts, sectorCounts);
}
// Returns 0 once the object exists, but fills none of the outputs.
int32_t PVX_ILLUMINATION_GET_LAMP_STATE(int32_t, void*, void*, void*, void*) {
    ILLUM_OR_FAIL;
    return 0;
}
int32_t PVX_ILLUMINATION_GET_LAMP_STATE_ALL(int32_t, int32_t, void*, void*, void*) {
    ILLUM_OR_FAIL;
    return 0;
}
int32_t PVX_ILLUMINATION_SET_LAMP_STATE(int32_t, void*, void*, int32_t, double, bool) {
    ILLUM_OR_FAIL;
    return 0;
}
// The first integer and the final flag are dropped; the count and the three arrays are passed on.
int32_t PVX_ILLUMINATION_SET_LAMP_STATE_ALL(int32_t, int32_t count, LampEntry* entries,
                                            int32_t* states, double* intensities, bool) {
    ILLUM_OR_FAIL;
    return il->SetLampStateAll(count, entries, states, intensities);
}
int32_t PVX_ILLUMINATION_SET_SELECTEDINDEX(int32_t index) {
    ILLUM_OR_FAIL;
    return il->SetSelectedIndex(index);
}
int32_t PVX_ILLUMINATION_TESTLIGHT(bool on) {
    ILLUM_OR_FAIL;
    // The method's result is discarded, so the host gets 0 whenever the object exists.
    il->TestLight(on);
    return 0;
}

// ---- touch probe

int32_t PVX_TP_STARTUP(void) {
    // Calling it again keeps the existing object and returns 0; 1 means that the construction
    // failed.
    return CreateIfMissing(g_Function) == nullptr ? 1 : 0;
}
// The object stays in g_Function, so the touch probe exports go on answering after this call.
int32_t PVX_TP_SHUTDOWN(void) {
    TP_OR_FAIL;
    return 0;
}
int32_t PVX_TP_DOMEASURE(bool b) {
    TP_OR_FAIL;
    return tp->DoMeasure(b);
}
int32_t PVX_TP_ENABLE(bool) {
    TP_OR_FAIL;
    return 0;
}
int32_t PVX_TP_GETACTIVEPROBE(void*) {
    TP_OR_FAIL;
    return 0;
}
int32_t PVX_TP_GETMEASUREDATA(double* a, double* b, double* c, double* d, double* e, double* f) {
    TP_OR_FAIL;
    return tp->GetMeasureData(a, b, c, d, e, f);
}
// The two codes differ in meaning: 1 says that PVX_TP_STARTUP has not succeeded, -1 is the fixed
// answer once it has.
int32_t PVX_TP_GETTIPOFFSET(void*, void*, void*) {
    TP_OR_FAIL;
    return -1;
}
int32_t PVX_TP_ISMEASURING(void*) {
    TP_OR_FAIL;
    return -1;
}
int32_t PVX_TP_SETACTIVEPROBE(int32_t) {
    TP_OR_FAIL;
    return 0;
}
int32_t PVX_TP_SETMANUALTOUCHDATA(double distance) {
    TP_OR_FAIL;
    return tp->SetManualTouchData(distance);
}
// The offsets are not stored; with the object present the answer is -1.
int32_t PVX_TP_SETTIPOFFSET(double, double, double) {
    TP_OR_FAIL;
    return -1;
}
// The nine values are passed on in the same order, with no check here.
int32_t PVX_TP_SETUPMEASUREPOINT(double a, double b, double c, double d, double e, double f,
                                 double g, double h, double i) {
    TP_OR_FAIL;
    return tp->SetupMeasurePoint(a, b, c, d, e, f, g, h, i);
}

}  // extern "C"
