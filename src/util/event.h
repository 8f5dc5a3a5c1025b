// Wake event with auto-reset or manual-reset semantics, built on the standard library.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pvx {

class Event {
  public:
    explicit Event(bool manualReset = false, bool initiallySet = false)
        : manual_(manualReset), set_(initiallySet) {}

    void Set() {
        {
            std::lock_guard<std::mutex> lk(m_);
            set_ = true;
        }
        if (manual_) {
            cv_.notify_all();
        } else {
            cv_.notify_one();
        }
    }
    void Reset() {
        std::lock_guard<std::mutex> lk(m_);
        set_ = false;
    }
    // Waits until set; an auto-reset event is consumed by the wait it releases.
    void Wait() {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [this] { return set_; });
        if (!manual_) set_ = false;
    }
    // Waits at most timeoutMs; returns true when the event was set.
    bool WaitFor(unsigned timeoutMs) {
        std::unique_lock<std::mutex> lk(m_);
        if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) {
            return false;
        }
        if (!manual_) set_ = false;
        return true;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool manual_;
    bool set_;
};

}  // namespace pvx
