// The console's session thread: the one thread that calls into the library. HTTP handlers hand
// it jobs (command words, jogs, faults) and wait for their results; between jobs it samples the
// machine and publishes the live view when it changed.
// Thread rules: Submit, Heartbeat, Stop and the Hub may be used from any thread; Loop runs on
// the thread that opened the session and is the only one touching it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "session.h"

namespace pvxctl::console {

// The lamp model as the page draws it: the lamps, the ring lamp's modes and the controls
// (id, label, kind, the command words that set one). Static; served as /api/lamp-model.
nlohmann::json LampModelData();

// Latest live view, with a version that changes with it (server-sent events wait on it).
class Hub {
  public:
    void Publish(std::string message);
    // Waits until the version differs from *seen (at most timeoutMs); then *seen and *message
    // are the latest. False on timeout.
    bool Wait(uint64_t* seen, std::string* message, int timeoutMs);
    std::string Latest();
    uint64_t Version();

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    uint64_t version_ = 0;
    std::string latest_;
};

// One request for the session thread. Fields above `result` are set by the submitter.
struct Job {
    enum class Kind { Command, Jog, Fault, RunFile, Export };
    Kind kind = Kind::Command;
    std::vector<std::string> words;  // Command: the words; Jog: axis, fraction; Fault: name, value
    bool shell = true;               // jogs run until stop (the page); false for forwarded commands
    bool json = false;               // output format of the command's lines
    int awaitCode = -1;              // finished only once this event arrives (or awaitMs passes)
    int awaitMs = 15000;
    std::string text;  // RunFile: the file's contents; Export: the answer
    std::string mime;  // Export: the answer's type (words[0]: csv, ndjson, trace, snapshot)

    nlohmann::json result;  // {"exit", "lines":[{"text","error"}], "events":[...]}
    bool done = false;
    std::mutex mu;
    std::condition_variable cv;
};

class Service {
  public:
    Service(Session& session, Out& out);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Queues a job and waits until the session thread finished it (the loop finishes every
    // job it took, also when it stops). False when the console had already stopped.
    bool Run(const std::shared_ptr<Job>& job);
    // The page holds a jog button: a jog without a heartbeat for kJogLeaseMs is stopped.
    void Heartbeat();
    // Runs the session until Stop or Ctrl-C.
    void Loop();
    void Stop();
    bool Stopping() const { return stop_.load(); }
    Hub& hub() { return hub_; }

    static constexpr int kJogLeaseMs = 1000;
    static constexpr int kSampleMs = 30;

  private:
    void Execute(const std::shared_ptr<Job>& job);
    void ExecuteCommand(Job& job, const std::vector<std::string>& words, bool shell);
    void ExecuteFault(Job& job);
    void ExecuteExport(Job& job);
    // New events into the collapsed log; a finished move's settle figures; the link's state.
    void TakeEvents();
    nlohmann::json EventJson(const EventRecord& e, size_t index);
    nlohmann::json LibraryLink(bool started);
    nlohmann::json Versions();
    void Finish(const std::shared_ptr<Job>& job);
    void FinishAwaits();
    void Watchdog();
    void Note(const std::string& text);
    void Sample();
    nlohmann::json Lamps();
    nlohmann::json Link();

    Session& session_;
    Out& out_;
    Hub hub_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> lastBeatMs_{0};

    std::mutex queueMu_;
    std::condition_variable queueCv_;
    std::deque<std::shared_ptr<Job>> queue_;

    std::mutex captureMu_;  // guards capturing_ and captured_ (the Out tee writes them)
    bool capturing_ = false;
    nlohmann::json captured_ = nlohmann::json::array();

    // Session-thread state.
    struct Pending {
        std::shared_ptr<Job> job;
        size_t mark = 0;
        int64_t deadlineMs = 0;
    };
    std::vector<Pending> pending_;
    bool silent_ = false, garbage_ = false;
    double limits_[4][2] = {};
    nlohmann::json notes_ = nlohmann::json::array();
    nlohmann::json lampInfo_;
    // Frames the controller received: counters and the last few, kept from a bookmark.
    uint64_t frameSeq_ = 0;
    uint64_t statusRequests_ = 0, commands_ = 0;
    std::deque<nlohmann::json> lastFrames_;
    std::string lastState_;
    int fileCounter_ = 0;

    // The collapsed event log: identical events in a row are one entry with their count.
    std::vector<nlohmann::json> log_;
    size_t logSeen_ = 0;
    // The library's own view of its link.
    size_t startMark_ = 0;  // events before the last start-up do not count
    bool startDone_ = false, startFailed_ = false, controllerLost_ = false;
    std::string startFailure_, lostReason_;
    std::vector<std::string> startWords_ = {"start", "--home", "no"};
    uint64_t seenRequests_ = 0, seenReplies_ = 0, repliesAtStart_ = 0;
    int64_t requestsMovedMs_ = 0, repliesMovedMs_ = 0;
    // Finished moves: their end distance and settle time.
    std::deque<nlohmann::json> moves_;
    nlohmann::json versions_;
    const int64_t t0Ms_;
};

}  // namespace pvxctl::console
