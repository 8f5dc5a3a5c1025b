// The motion worker threads: one protocol (a state word and a wake event) around a body that
// belongs to another concern.
// Thread rules: Create and Close run on the host's thread (they alone touch the std::thread);
// any thread reads and writes the state word and signals the wake event.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "util/event.h"

namespace pvx {

// Values of a worker's state word.
enum : int32_t { kWorkerRunning = 0, kWorkerPaused = 1, kWorkerExit = -1 };

// One motion worker thread: state word, wake event and the thread itself. The event object
// lives as long as the record (any thread may signal it); it counts as existing, and takes
// signals, only while the thread does.
class WorkerThread {
  public:
    using Body = std::function<void()>;

    int32_t State() const { return state_.load(); }
    void SetState(int32_t v) { state_.store(v); }
    // Sets the state word unless it asks the thread to exit, so a late writer never cancels
    // an exit.
    void SetStateUnlessExit(int32_t v) {
        int32_t cur = state_.load();
        while (cur != kWorkerExit && !state_.compare_exchange_weak(cur, v)) {
        }
    }
    // Sets the state word to running when it says paused.
    void ResumeIfPaused() {
        int32_t paused = kWorkerPaused;
        state_.compare_exchange_strong(paused, kWorkerRunning);
    }
    bool Exists() const { return exists_.load(); }
    // Signals the wake event when it exists.
    void Signal() {
        if (wakeOpen_.load()) wake_.Set();
    }

    // Starts the thread (unless it exists) in the running state. Each wake runs `running` while
    // the state word says running and `paused` (when given) while it says paused; the loop
    // writes `loopTrace` at its top.
    void Create(const char* loopTrace, Body running, Body paused, const char* createTrace);
    // Asks the thread to exit and waits until it has ended (detaches it when called from its
    // own body).
    void Close(const char* closeTrace);

  private:
    void Loop(const char* loopTrace, const Body& running, const Body& paused);
    // Waits until the body has ended, renewing the exit request a late writer replaced.
    void WaitForEnd();

    std::atomic<int32_t> state_{kWorkerPaused};
    Event wake_;  // auto-reset
    std::atomic<bool> wakeOpen_{false};
    std::thread thread_;
    std::atomic<bool> exists_{false};   // from create to the end of close
    std::atomic<bool> running_{false};  // while the thread function runs
};

// The five motion worker threads of one motion object, which closes them before it goes.
class WorkerThreads {
  public:
    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Watches a positioning move or a glue run to its end.
    WorkerThread& Completion() { return completion_; }
    // Requests a status reply every few milliseconds.
    WorkerThread& StatusRequest() { return statusRequest_; }
    // Watches the foot switch and the safety inputs.
    WorkerThread& InputWatch() { return inputWatch_; }
    // Watches the touch probe.
    WorkerThread& ProbeWatch() { return probeWatch_; }
    // Stops a jog before the working limit.
    WorkerThread& JogStop() { return jogStop_; }

  private:
    WorkerThread completion_;
    WorkerThread statusRequest_;
    WorkerThread inputWatch_;
    WorkerThread probeWatch_;
    WorkerThread jogStop_;
};

}  // namespace pvx
