// Keeps a device object alive while calls use it. A call registers its use of the object in a
// slot; destroying the object takes it out of the slot (later calls find nothing), waits a
// bounded time for the calls still running on it and, when they outlast the wait, leaves the
// deletion to the last of them. A use on the destroying thread itself (a host callback that
// re-enters the library) never blocks its own destruction request.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>

namespace pvx {

namespace use_detail {
std::mutex& Lock();
// Registers a use by the calling thread; false while the object is claimed for destruction.
bool AddUseLocked(void* object);
void RemoveUse(void* object);
// After the object has left its slot: deletes it now or leaves it to its last user.
void Retire(void* object, void (*deleter)(void*), bool held);
}  // namespace use_detail

// The longest a destruction waits for the calls still running on the object.
constexpr unsigned kUseDrainMs = 3000;

// The slot's object, registered as used by this thread for the guard's life; null when the
// slot is empty or its object is being destroyed.
template <typename T>
class ObjectUse {
  public:
    explicit ObjectUse(const std::atomic<T*>& slot) {
        std::lock_guard<std::mutex> lk(use_detail::Lock());
        T* p = slot.load();
        if (p != nullptr && use_detail::AddUseLocked(p)) object_ = p;
    }
    ~ObjectUse() {
        if (object_ != nullptr) use_detail::RemoveUse(object_);
    }
    ObjectUse(const ObjectUse&) = delete;
    ObjectUse& operator=(const ObjectUse&) = delete;
    T* get() const { return object_; }

  private:
    T* object_ = nullptr;
};

namespace use_detail {
bool ClaimLocked(void* object);
}  // namespace use_detail

// Marks the slot's object as being destroyed, so that no new use begins; false when the slot
// no longer holds it or another thread already claimed it.
template <typename T>
bool ClaimForDestruction(const std::atomic<T*>& slot, T* object) {
    std::lock_guard<std::mutex> lk(use_detail::Lock());
    return object != nullptr && slot.load() == object && use_detail::ClaimLocked(object);
}

// Deletes an object already taken out of its slot once no other thread uses it (see above).
// held: a further owner (the end of a library thread) releases it with ReleaseHold.
template <typename T>
void RetireObject(T* object, bool held = false) {
    use_detail::Retire(
        object, [](void* p) { delete static_cast<T*>(p); }, held);
}

// Takes the object out of its slot, then RetireObject.
template <typename T>
void DestroyWhenUnused(std::atomic<T*>& slot, T* object, bool held = false) {
    T* expected = object;
    slot.compare_exchange_strong(expected, nullptr);
    RetireObject(object, held);
}

// Drops the further owner of a retired object; the object goes when no use is left.
void ReleaseHold(void* object);

}  // namespace pvx
