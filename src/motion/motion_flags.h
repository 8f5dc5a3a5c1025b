// Library-wide flags and the positioning lock shared by the motion operations.
// Thread rules: the flags are atomics any thread reads and writes; the lock is waited for
// without a time limit (OperationLock, machine/operation_lock.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "machine/operation_lock.h"

namespace pvx {

extern std::atomic<bool> g_AbortRequested;
// Abort requests counted: every wait keeps the count it began with and ends when it changes,
// so one abort reaches every wait under way (no wait consumes it for the others).
extern std::atomic<uint32_t> g_AbortCount;
inline uint32_t AbortMark() {
    return g_AbortCount.load();
}
inline bool AbortedSince(uint32_t mark) {
    return g_AbortCount.load() != mark;
}
extern std::atomic<int32_t> g_MotionWatchKind;  // 1 positioning watch, 0 glue-run watch
// The positioning and scan lock. Recursive, as a host callback may re-enter the library
// on the thread that raised the event while a lock is held.
extern std::recursive_mutex g_SetPositionMutex;

}  // namespace pvx
