// The abort state, the watch kind and the positioning lock of one motion object, shared by
// its operations and handed to the services that use them.
// Thread rules: the flags are atomics any thread reads and writes; the lock is waited for
// without a time limit (OperationLock, machine/operation_lock.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "machine/operation_lock.h"

namespace pvx {

// What the completion thread watches.
enum : int32_t { kWatchGlueRun = 0, kWatchPositioning = 1 };

class MotionFlags {
  public:
    MotionFlags() = default;
    MotionFlags(const MotionFlags&) = delete;
    MotionFlags& operator=(const MotionFlags&) = delete;

    bool AbortRequested() const { return abortRequested_.load(); }
    void SetAbortRequested(bool on) { abortRequested_.store(on); }
    // The flag itself, for a wait that polls it (platform::PumpMessages).
    const std::atomic<bool>& AbortFlag() const { return abortRequested_; }

    // Abort requests counted: every wait keeps the count it began with and ends when it
    // changes, so one abort reaches every wait under way (no wait consumes it for the others).
    void CountAbort() { ++abortCount_; }
    uint32_t AbortMark() const { return abortCount_.load(); }
    bool AbortedSince(uint32_t mark) const { return abortCount_.load() != mark; }

    // kWatchPositioning or kWatchGlueRun.
    int32_t WatchKind() const { return watchKind_.load(); }
    void SetWatchKind(int32_t kind) { watchKind_.store(kind); }

    // The positioning and scan lock. Recursive, as a host callback may re-enter the library
    // on the thread that raised the event while a lock is held.
    std::recursive_mutex& PositionLock() { return positionLock_; }

  private:
    std::atomic<bool> abortRequested_{false};
    std::atomic<uint32_t> abortCount_{0};
    std::atomic<int32_t> watchKind_{kWatchPositioning};
    std::recursive_mutex positionLock_;
};

}  // namespace pvx
