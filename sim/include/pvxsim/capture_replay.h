// Replay of a field capture on the virtual machine: the controller and the network light
// boards answer as the capture shows. Each frame the library sends is matched with the first
// unused recorded request of the same bytes on that device, and answered with the bytes the
// real device sent after it, with the recorded delays. Where the capture shows the controller
// cable out (a write that failed), the controller is unplugged after the last answer before it
// and plugged in again after half the recorded gap; where a board's link was lost, the board
// drops the connection after the recorded exchange, once the controller has got every request
// recorded before the loss. Routine frames (status requests, board polls: a request recorded
// 16 times or more) keep to the recorded order of the commands: they are answered from the
// requests between the newest matched command and the next command the library has not sent
// yet, so the library sees the device's state as it was when it sent each command, however
// its pace differs from the recorded one. Routine frames beyond those get the last recorded
// answer of their kind again; so do polls (controller 4/1, board 1/1) whose leftover bytes
// differ from the recorded ones. The controller's completion clear (4/11) is repeated until a
// status reply shows the report cleared, so its count depends on the reply timing: it matches
// only as the next command, and one beyond the recorded ones is taken without an answer, as
// the controller does. Any other frame the capture does not hold is a divergence: it is
// logged and the emulator answers it, or, with stop_on_divergence, nothing is answered from
// then on.
//
// Thread rules: Load and Bind before the devices start; OnFrame / OnBoardFrame run on the
// devices' reader threads; a worker thread of its own writes the controller's answers and
// plugs its cable, so the reader never waits. One mutex guards the streams and the queue;
// Stop() always completes.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pvxsim/light_board.h"

namespace pvxsim {

class Controller;

struct ReplayStats {
    uint64_t requests = 0;     // recorded requests that reached the devices in the capture
    uint64_t matched = 0;      // library frames answered from the capture
    uint64_t divergences = 0;  // library frames the capture does not hold
    uint64_t chunks = 0;       // recorded reply chunks written
    uint64_t unplugs = 0;      // recorded disconnections played (controller and boards)
    uint64_t extraPolls = 0;   // routine frames beyond the recorded ones
    bool stopped = false;      // a divergence ended the replay (stop_on_divergence)
};

class CaptureReplay {
  public:
    static constexpr int kBoards = 4;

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

    // One frame from the library to the controller (its reader thread): true when the replay
    // answered it (or, after a stop, swallowed it); false when the emulator is to answer.
    bool OnFrame(const uint8_t* frame, int64_t now_us);
    // One frame to light board `board` (its server thread).
    LightBoard::Answer OnBoardFrame(int board, const uint8_t* frame, std::vector<uint8_t>* reply,
                                    int* delay_ms);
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
        bool routine = false;          // a status request, board poll or frequent request
        int64_t replug_after_us = -1;  // >= 0: the link goes after the answers (controller:
                                       // replugged this much later)
        size_t anchor = 0;             // board: controller requests recorded before its lost link
    };
    // The recorded exchanges of one device.
    struct Stream {
        std::vector<Exchange> exchanges;
        // Requests recorded kRoutineCount times, as strings of their bytes (g++ 12 warns
        // falsely on containers keyed by byte vectors).
        std::set<std::string> routine;
        uint16_t pollKind = 0;    // g/c of the device's poll (4/1, 1/1)
        uint16_t repeatKind = 0;  // g/c of a command repeated until the replies change (4/11)
        size_t low = 0;           // exchanges before it are used or given up
        size_t last = 0;          // the newest matched exchange
        size_t reached = 0;       // 1 + the newest matched exchange, 0 before the first
        size_t next = 0;          // routine frames are answered from here on: after the
                                  // newest matched command
        size_t held = 0;          // routine frames answered again at the current barrier
        size_t passed = 0;        // commands before it no longer hold routine frames
        std::map<uint16_t, std::vector<Chunk>> lastReplies;  // per g/c of routine frames
    };
    struct Action {
        int64_t due_us;
        enum class Kind { kWrite, kUnplug, kReplug } kind;
        std::vector<uint8_t> bytes;
    };
    enum class Outcome { kMatched, kExtra, kDiverged, kStopped };

    void Worker();
    // Matches frame on the stream: the exchange answered (*e), or why none.
    Outcome MatchLocked(Stream& s, const uint8_t* frame, const Exchange** e,
                        std::vector<Chunk>* extra);
    // The first exchange routine frames may not pass: the next command not yet sent, or a
    // board's lost link before the controller got the requests recorded before it.
    size_t BarrierLocked(Stream& s) const;
    // The first board exchange whose lost link waits for the controller (any frame stays
    // before it).
    size_t HoldLocked(Stream& s) const;
    void LogDivergence(const std::string& what);
    static uint16_t Kind(const std::vector<uint8_t>& request);  // g << 8 | c
    static bool Routine(const Stream& s, const std::vector<uint8_t>& request);

    const bool stop_on_divergence_;
    Controller* controller_ = nullptr;
    std::function<void(const std::string&)> log_;

    mutable std::mutex mu_;  // guards everything below
    std::condition_variable cv_;
    Stream controllerStream_;
    Stream boardStreams_[kBoards];
    std::vector<Action> queue_;  // sorted by due time
    ReplayStats stats_;
    bool running_ = false;
    std::thread worker_;
};

}  // namespace pvxsim
