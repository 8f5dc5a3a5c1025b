// Replay of a field capture on the virtual controller: each frame the library sends is matched
// with the recorded request that is next of its kind, and answered with the bytes the real
// controller sent after it, with the recorded delays; where the capture shows the cable out
// (a write that failed), the controller is unplugged after the last answer before it and
// plugged in again after half the recorded gap. A frame the capture does not hold is a
// divergence: it is logged and the emulator answers it, or, with stop_on_divergence, nothing
// is answered from then on.
//
// Thread rules: Load and Bind before the controller starts; OnFrame runs on the controller's
// reader thread; a worker thread of its own writes the answers and plugs the cable, so the
// reader never waits. One mutex guards the exchanges and the queue; Stop() always completes.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pvxsim {

class Controller;

struct ReplayStats {
    uint64_t requests = 0;     // recorded requests that reached the controller in the capture
    uint64_t matched = 0;      // library frames answered from the capture
    uint64_t divergences = 0;  // library frames the capture does not hold
    uint64_t chunks = 0;       // recorded reply chunks written
    uint64_t unplugs = 0;      // recorded disconnections played
    uint64_t extraPolls = 0;   // status requests beyond the recorded ones
    bool stopped = false;      // a divergence ended the replay (stop_on_divergence)
};

class CaptureReplay {
  public:
    explicit CaptureReplay(bool stop_on_divergence = false);
    ~CaptureReplay();
    CaptureReplay(const CaptureReplay&) = delete;
    CaptureReplay& operator=(const CaptureReplay&) = delete;

    // Reads the capture (FILE.1 first when present); false with *error.
    bool Load(const std::string& path, std::string* error);
    void Bind(Controller* controller) { controller_ = controller; }
    // Where divergences are reported (default: standard error).
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    void Start();
    void Stop();

    // One frame from the library (reader thread): true when the replay answered it (or, after
    // a stop, swallowed it); false when the emulator is to answer.
    bool OnFrame(const uint8_t* frame, int64_t now_us);
    ReplayStats Stats() const;

  private:
    struct Chunk {
        int64_t delay_us;
        std::vector<uint8_t> bytes;
    };
    struct Exchange {
        std::vector<uint8_t> request;
        std::vector<Chunk> replies;
        uint64_t timeUs = 0;  // when the library wrote it
        bool used = false;
        int64_t replug_after_us = -1;  // >= 0: unplug after the answers, replug this much later
    };
    struct Action {
        int64_t due_us;
        enum class Kind { kWrite, kUnplug, kReplug } kind;
        std::vector<uint8_t> bytes;
    };

    void Worker();
    // The first unused recorded request equal to frame within the window, or -1.
    long FindLocked(const uint8_t* frame) const;

    const bool stop_on_divergence_;
    Controller* controller_ = nullptr;
    std::function<void(const std::string&)> log_;

    mutable std::mutex mu_;  // guards everything below
    std::condition_variable cv_;
    std::vector<Exchange> exchanges_;
    size_t low_ = 0;             // exchanges before it are used or given up
    size_t last_ = 0;            // the newest matched exchange
    std::vector<Action> queue_;  // sorted by due time
    std::vector<uint8_t> lastPollReply_;
    ReplayStats stats_;
    bool running_ = false;
    std::thread worker_;
};

}  // namespace pvxsim
