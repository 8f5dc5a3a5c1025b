// Monotonic millisecond clock, sleeping and local time.
#pragma once
#include <cstdint>

namespace pvx::platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 like a tick count.
uint32_t TickMs();
// Monotonic milliseconds that never wrap.
uint64_t MonotonicMs();
// Sleeps at least the given milliseconds (0 yields).
void SleepMs(uint32_t ms);

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
// Current local wall-clock time with milliseconds.
LocalTime Now();

// Raises the system timer resolution to 1 ms for its lifetime (Windows); no effect elsewhere.
class TimerResolutionScope {
  public:
    TimerResolutionScope();
    ~TimerResolutionScope();
    TimerResolutionScope(const TimerResolutionScope&) = delete;
    TimerResolutionScope& operator=(const TimerResolutionScope&) = delete;
};

}  // namespace pvx::platform
