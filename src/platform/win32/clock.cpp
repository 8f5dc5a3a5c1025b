#include "platform/clock.h"

#include <windows.h>
// mmsystem.h needs the types of windows.h first.
#include <mmsystem.h>

#include <atomic>
#include <mutex>
#include <new>

#include "platform/paths.h"
#include "platform/trace.h"
#include "platform/wait_chooser.h"
#include "platform/win32/clock_choice.h"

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

// Idle timer objects, reused so that a wait costs setting and waiting, not also creating and
// closing (each a round trip to the Wine server). Never destroyed: a library thread may still
// return its timer while the process ends.
class TimerPool {
  public:
    HANDLE Take() {
        {
            std::lock_guard<std::mutex> lk(lock_);
            if (count_ > 0) return idle_[--count_];
        }
        return CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                      TIMER_MODIFY_STATE | SYNCHRONIZE);
    }
    void Give(HANDLE timer) {
        {
            std::lock_guard<std::mutex> lk(lock_);
            if (count_ < kSlots) {
                idle_[count_++] = timer;
                return;
            }
        }
        CloseHandle(timer);
    }

  private:
    static constexpr int kSlots = 16;  // more threads than this never wait at once
    std::mutex lock_;                  // guards the members below
    HANDLE idle_[kSlots] = {};
    int count_ = 0;
};

TimerPool& Timers() {
    alignas(TimerPool) static unsigned char storage[sizeof(TimerPool)];
    static TimerPool* const pool = new (storage) TimerPool();
    return *pool;
}

// Windows 10 1803 and later offer high-resolution waitable timers, which keep their
// precision when the system timer is coarse: Windows 11 ignores timeBeginPeriod for a
// process whose windows are all minimized or hidden, and Sleep(3) would then last ~16 ms.
// False when no such timer could be had (older systems refuse the flag); nothing waited then.
bool TimerWait(uint32_t ms) {
    HANDLE timer = Timers().Take();
    if (timer == nullptr) return false;
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;  // relative, in 100 ns units
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) == FALSE) {
        CloseHandle(timer);
        return false;
    }
    // Bounded in case the timer never fires; the time is then spent already.
    WaitForSingleObject(timer, ms + 1000);
    Timers().Give(timer);
    return true;
}

bool SleepWait(uint32_t ms) {
    Sleep(ms);
    return true;
}

int64_t NowUs() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<int64_t>(c.QuadPart / frequency * 1000000 +
                                c.QuadPart % frequency * 1000000 / frequency);
}

// Which primitive keeps a wait closest to the time asked is measured, not assumed: under Wine
// a timer wait costs two server round trips and Sleep is the closer, on Windows with a 1 ms
// period Sleep rounds up to the next tick and the timer is the closer. PVX_HIGHRES_TIMER=0
// forces Sleep, any other value the timer.
WaitChooser& Chooser() {
    alignas(WaitChooser) static unsigned char storage[sizeof(WaitChooser)];
    static WaitChooser* const chooser = new (storage) WaitChooser(
        TimerWait, SleepWait, NowUs, WaitChooser::ModeFromSetting(GetEnv("PVX_HIGHRES_TIMER")),
        [](const std::string& text) { PVX_DEBUG_TRACE(text.c_str()); });
    return *chooser;
}

// Sleep is measured only under the 1 ms period its users run with.
std::atomic<int> g_RaisedResolution{0};

}  // namespace

void SleepMs(uint32_t ms) {
    if (ms == 0) {
        Sleep(0);
        return;
    }
    WaitChooser& chooser = Chooser();
    if (chooser.Chosen() == WaitChooser::kUndecided && g_RaisedResolution.load() == 0) {
        if (!TimerWait(ms)) Sleep(ms);
        return;
    }
    chooser.Wait(ms);
}

bool win32::SleepIsCloser() {
    return Chooser().Chosen() == WaitChooser::kSleep;
}

LocalTime Now() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

// The default 15.6 ms timer would stretch every 1-3 ms wait of the motion threads.
TimerResolutionScope::TimerResolutionScope() {
    timeBeginPeriod(1);
    g_RaisedResolution.fetch_add(1);
}
TimerResolutionScope::~TimerResolutionScope() {
    g_RaisedResolution.fetch_sub(1);
    timeEndPeriod(1);
}

}  // namespace pvx::platform
