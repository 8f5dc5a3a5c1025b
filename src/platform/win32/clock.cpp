#include "platform/clock.h"

#include <windows.h>
// mmsystem.h needs the types of windows.h first.
#include <mmsystem.h>

#include <atomic>

#include "platform/paths.h"

namespace pvx::platform {

uint64_t MonotonicMs() {
    return GetTickCount64();
}

uint32_t TickMs() {
    return GetTickCount();
}

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// Windows 10 1803 and later offer high-resolution waitable timers, which keep their
// precision when the system timer is coarse: Windows 11 ignores timeBeginPeriod for a
// process whose windows are all minimized or hidden, and Sleep(3) would then last ~16 ms.
// PVX_HIGHRES_TIMER=0 keeps Sleep (to compare the two).
bool HighResolutionWanted() {
    static const bool wanted = GetEnv("PVX_HIGHRES_TIMER") != "0";
    return wanted;
}

// Waits ms on a high-resolution timer; false when none could be used (older systems refuse
// the flag), so the caller sleeps instead.
bool TimerWait(uint32_t ms) {
    static std::atomic<bool> refused{false};
    if (refused.load(std::memory_order_relaxed)) return false;
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_MODIFY_STATE | SYNCHRONIZE);
    if (timer == nullptr) {
        refused.store(true, std::memory_order_relaxed);
        return false;
    }
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;  // relative, in 100 ns units
    bool armed = SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != FALSE;
    // Bounded in case the timer never fires; the time is then spent already.
    if (armed) WaitForSingleObject(timer, ms + 1000);
    CloseHandle(timer);
    return armed;
}

}  // namespace

void SleepMs(uint32_t ms) {
    if (ms == 0 || !HighResolutionWanted() || !TimerWait(ms)) Sleep(ms);
}

LocalTime Now() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

// The default 15.6 ms timer would stretch every 1-3 ms wait of the motion threads.
TimerResolutionScope::TimerResolutionScope() {
    timeBeginPeriod(1);
}
TimerResolutionScope::~TimerResolutionScope() {
    timeEndPeriod(1);
}

}  // namespace pvx::platform
