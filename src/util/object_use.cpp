/*
 * Keeps one process-wide record of running uses, claimed objects and objects awaiting deletion,
 * all guarded by a single mutex. Functions ending in Locked expect the caller to hold that mutex;
 * RemoveUse, Retire and ReleaseHold take it themselves. Retire either deletes an object or parks
 * it in the retired list, from which the last RemoveUse or ReleaseHold takes the deleter. Deleters
 * run after the mutex is released, so a destructor may call back in here without deadlock.
 */
#include "util/object_use.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace pvx {

namespace {

struct Use {
    void* object;
    std::thread::id thread;
};
struct Retired {
    void* object;
    void (*deleter)(void*);
    bool held;
};

struct Registry {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Use> uses;
    std::vector<void*> claimed;
    std::vector<Retired> retired;
};
Registry& R() {
    static Registry r;
    return r;
}

bool Contains(const std::vector<void*>& v, void* p) {
    return std::find(v.begin(), v.end(), p) != v.end();
}
// With othersOnly the calling thread's entries are left out: two uses by this thread and one by
// another count 1 instead of 3.
int UsesLocked(void* object, bool othersOnly) {
    const auto self = std::this_thread::get_id();
    return static_cast<int>(std::count_if(R().uses.begin(), R().uses.end(), [&](const Use& u) {
        return u.object == object && (!othersOnly || u.thread != self);
    }));
}
// Removes and returns the deleter of a retired object nobody holds or uses any more.
void (*TakeIfFreeLocked(void* object))(void*) {
    auto it = std::find_if(R().retired.begin(), R().retired.end(),
                           [object](const Retired& r) { return r.object == object; });
    if (it == R().retired.end() || it->held || UsesLocked(object, false) > 0) return nullptr;
    auto deleter = it->deleter;
    R().retired.erase(it);
    return deleter;
}

}  // namespace

namespace use_detail {

std::mutex& Lock() {
    return R().lock;
}

bool AddUseLocked(void* object) {
    if (Contains(R().claimed, object)) return false;
    R().uses.push_back({object, std::this_thread::get_id()});
    return true;
}

void RemoveUse(void* object) {
    void (*deleter)(void*) = nullptr;
    {
        std::lock_guard<std::mutex> lk(R().lock);
        const auto self = std::this_thread::get_id();
        auto it = std::find_if(R().uses.begin(), R().uses.end(), [&](const Use& u) {
            return u.object == object && u.thread == self;
        });
        // Erases a single entry, since nested guards on one thread each add their own.
        if (it != R().uses.end()) R().uses.erase(it);
        deleter = TakeIfFreeLocked(object);
        R().changed.notify_all();
    }
    if (deleter != nullptr) deleter(object);
}

void Retire(void* object, void (*deleter)(void*), bool held) {
    {
        std::unique_lock<std::mutex> lk(R().lock);
        auto& claimed = R().claimed;
        // Claims go by address, so one left behind would make AddUseLocked refuse a new object
        // allocated at the same place.
        claimed.erase(std::remove(claimed.begin(), claimed.end(), object), claimed.end());
        // A call blocked in a move ends at the abort flag that Shutdown set; one that does
        // not end in time deletes the object when it returns.
        R().changed.wait_for(lk, std::chrono::milliseconds(kUseDrainMs),
                             [object] { return UsesLocked(object, true) == 0; });
        // Counts this thread's own uses too, which the wait ignored: they sit further up its
        // stack, and RemoveUse deletes the object when they end.
        if (held || UsesLocked(object, false) > 0) {
            R().retired.push_back({object, deleter, held});
            return;
        }
    }
    deleter(object);
}

bool ClaimLocked(void* object) {
    if (Contains(R().claimed, object)) return false;
    R().claimed.push_back(object);
    return true;
}

}  // namespace use_detail

void ReleaseHold(void* object) {
    void (*deleter)(void*) = nullptr;
    {
        std::lock_guard<std::mutex> lk(R().lock);
        for (auto& r : R().retired) {
            if (r.object == object) r.held = false;
        }
        deleter = TakeIfFreeLocked(object);
    }
    if (deleter != nullptr) deleter(object);
}

}  // namespace pvx
