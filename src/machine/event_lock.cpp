#include "machine/event_lock.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace pvx {

namespace {

struct EventGate {
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id owner;  // holder of the event lock; empty when free
    int depth = 0;
    std::vector<std::thread::id> shuttingDown;  // threads inside a shutdown

    bool ShutdownElsewhere(std::thread::id self) const {
        return std::any_of(shuttingDown.begin(), shuttingDown.end(),
                           [self](std::thread::id t) { return t != self; });
    }
};

// Never destroyed: library threads may raise events while static objects go away.
EventGate& Gate() {
    alignas(EventGate) static unsigned char storage[sizeof(EventGate)];
    static EventGate* const gate = new (storage) EventGate;
    return *gate;
}

}  // namespace

EventLockHold::EventLockHold() {
    EventGate& g = Gate();
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(g.lock);
    if (g.owner != self) {
        g.changed.wait(lk,
                       [&] { return g.owner == std::thread::id() || g.ShutdownElsewhere(self); });
        if (g.owner != std::thread::id()) return;  // gave up: a shutdown runs elsewhere
        g.owner = self;
    }
    ++g.depth;
    owned_ = true;
}

EventLockHold::~EventLockHold() {
    if (!owned_) return;
    EventGate& g = Gate();
    std::lock_guard<std::mutex> lk(g.lock);
    if (--g.depth == 0) {
        g.owner = std::thread::id();
        g.changed.notify_all();
    }
}

ShutdownMark::ShutdownMark() {
    EventGate& g = Gate();
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lk(g.lock);
    reentered_ =
        std::find(g.shuttingDown.begin(), g.shuttingDown.end(), self) != g.shuttingDown.end();
    if (reentered_) return;
    g.shuttingDown.push_back(self);
    g.changed.notify_all();
}

ShutdownMark::~ShutdownMark() {
    if (reentered_) return;
    EventGate& g = Gate();
    std::lock_guard<std::mutex> lk(g.lock);
    g.shuttingDown.erase(
        std::find(g.shuttingDown.begin(), g.shuttingDown.end(), std::this_thread::get_id()));
    // The vector gives its memory back, so an unload after a shutdown leaves nothing allocated.
    if (g.shuttingDown.empty()) g.shuttingDown.shrink_to_fit();
}

}  // namespace pvx
