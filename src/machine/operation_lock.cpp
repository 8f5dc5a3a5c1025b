// Operation locks and the deliveries queued behind them.
#include "machine/operation_lock.h"

#include <memory>
#include <utility>
#include <vector>

namespace pvx {

namespace {

// Operation locks the thread holds, and the deliveries queued meanwhile (allocated while there
// are any: plain thread-local values need no destructor at thread end, and the library may be
// unloaded before the host's threads end).
thread_local int t_OperationLocks = 0;
thread_local std::vector<std::function<void()>>* t_Queued = nullptr;

// Runs the queued deliveries in the order they were queued; those their callbacks queue
// behind further locks run at those locks' release.
void DeliverQueued() {
    while (t_OperationLocks == 0 && t_Queued != nullptr) {
        std::unique_ptr<std::vector<std::function<void()>>> batch(t_Queued);
        t_Queued = nullptr;
        for (const auto& deliver : *batch) deliver();
    }
}

}  // namespace

OperationLock::OperationLock(std::recursive_mutex& m, bool tryOnly) : lock_(m, std::defer_lock) {
    ++t_OperationLocks;
    if (tryOnly) {
        lock_.try_lock();
    } else {
        lock_.lock();
    }
}

OperationLock::~OperationLock() {
    if (lock_.owns_lock()) lock_.unlock();
    --t_OperationLocks;
    DeliverQueued();
}

bool DeferWhileLocked(std::function<void()> deliver) {
    if (t_OperationLocks == 0) return false;
    if (t_Queued == nullptr) t_Queued = new std::vector<std::function<void()>>();
    t_Queued->push_back(std::move(deliver));
    return true;
}

}  // namespace pvx
