// The operation lock: a lock of an operation that holds back the events its thread raises.
// Thread rules: the queue of held-back events is the thread's own.
#pragma once
#include <functional>
#include <mutex>

namespace pvx {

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

// Queues deliver() on the calling thread when it holds an operation lock, to run once it holds
// none; false (nothing queued) when it holds none.
bool DeferWhileLocked(std::function<void()> deliver);

}  // namespace pvx
