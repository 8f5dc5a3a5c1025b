/*
 * Supplies elapsed time, sleeping and local wall-clock time from POSIX calls. Intervals come from
 * the monotonic clock, which setting the system time does not move; Now follows the wall clock.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

namespace pvx::platform {

uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t TickMs() {
    // Wraps to 0 after about 49.7 days; unsigned differences between two ticks stay right across
    // one wrap.
    return static_cast<uint32_t>(MonotonicMs());
}

void SleepMs(uint32_t ms) {
    // 1500 ms becomes 1 s and 500000000 ns. After a signal the loop sleeps just the remainder.
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0) req = rem;
}

LocalTime Now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm t{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &t);
    return {t.tm_year + 1900,
            t.tm_mon + 1,
            t.tm_mday,
            t.tm_hour,
            t.tm_min,
            t.tm_sec,
            static_cast<int>(tv.tv_usec / 1000)};
}

TimerResolutionScope::TimerResolutionScope() = default;
TimerResolutionScope::~TimerResolutionScope() = default;

}  // namespace pvx::platform
