// The motion-wide flags and locks, and the operation locks with the events queued behind them.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "motion/motion.h"

namespace pvx {

std::atomic<bool> g_AbortRequested{false};
std::atomic<uint32_t> g_AbortCount{0};
std::atomic<int32_t> g_MotionWatchKind{1};
std::recursive_mutex g_SetPositionMutex;

namespace {

// An event raised while its thread held an operation lock.
struct QueuedEvent {
    Motion* motion;
    int32_t code, type, subType;
    bool hasText;
    std::string text;
};

// Operation locks the thread holds, and the events it raised meanwhile (allocated while there
// are any: plain thread-local values need no destructor at thread end, and the library may be
// unloaded before the host's threads end).
thread_local int t_OperationLocks = 0;
thread_local std::vector<QueuedEvent>* t_QueuedEvents = nullptr;

// Delivers the queued events in the order they were raised; events their callbacks raise
// behind further locks are delivered by those locks' release.
void DeliverQueuedEvents() {
    while (t_OperationLocks == 0 && t_QueuedEvents != nullptr) {
        std::unique_ptr<std::vector<QueuedEvent>> batch(t_QueuedEvents);
        t_QueuedEvents = nullptr;
        for (const QueuedEvent& e : *batch) {
            e.motion->RaiseEvent(e.code, e.type, e.subType, e.hasText ? e.text.c_str() : nullptr,
                                 e.hasText ? static_cast<int>(e.text.size()) : -1);
        }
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
    DeliverQueuedEvents();
}

bool Motion::DeferEvent(int32_t code, int32_t type, int32_t subType, const char* text,
                        int textLen) {
    // The homing question needs its answer at once; it is never asked behind a lock.
    if (t_OperationLocks == 0 || code == 501) return false;
    QueuedEvent e{this, code, type, subType, text != nullptr, {}};
    if (text != nullptr) e.text = textLen >= 0 ? std::string(text, textLen) : std::string(text);
    if (t_QueuedEvents == nullptr) t_QueuedEvents = new std::vector<QueuedEvent>();
    t_QueuedEvents->push_back(std::move(e));
    return true;
}

}  // namespace pvx
