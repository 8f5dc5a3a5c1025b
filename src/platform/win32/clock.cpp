#include "platform/clock.h"

#include <windows.h>
// mmsystem.h needs the types of windows.h first.
#include <mmsystem.h>

namespace pvx::platform {

uint64_t MonotonicMs() {
    return GetTickCount64();
}

uint32_t TickMs() {
    return GetTickCount();
}

void SleepMs(uint32_t ms) {
    Sleep(ms);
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
