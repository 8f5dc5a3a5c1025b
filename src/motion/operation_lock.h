// Library-wide locks and flags shared by the motion operations, and the operation lock that
// holds back the events its thread raises.
// Thread rules: the flags are atomics any thread reads and writes; the locks are waited for
// without a time limit.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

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

// Holds an operation lock (waiting for it, or trying when `tryOnly`). While a thread holds one,
// the motion object's events it raises are queued and delivered once it holds none: a thread
// never waits for the event lock while it holds an operation lock, so a host callback that
// calls an operation cannot deadlock against it.
class OperationLock {
  public:
    explicit OperationLock(std::recursive_mutex& m, bool tryOnly = false);
    ~OperationLock();
    OperationLock(const OperationLock&) = delete;
    OperationLock& operator=(const OperationLock&) = delete;
    bool Owned() const { return lock_.owns_lock(); }

  private:
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace pvx
