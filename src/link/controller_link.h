// The command link to the motion controller: its serial channel, the opened flag, the single
// send path with its write lock, the shared command frame, and the latest reply the channel
// stored.
// Thread rules: Send and SendShared may come from any thread. frameLock_ guards the shared
// frame and is always taken before writeLock_; writeLock_ covers each write and the opening
// and closing of the port. Open, Close and ClosePort run on the host's thread (start-up and
// shut-down). The receive area is the channel's, under the channel's own lock. The hooks run on
// the sending thread with writeLock_ held: they must not send.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "frames/frame.h"
#include "frames/status_reply.h"
#include "io/serial_channel.h"

namespace pvx {

// What became of one frame handed to the link.
struct SendResult {
    enum class Outcome : uint8_t {
        kSent,     // the port took the frame (a partial write counts as written)
        kRefused,  // nothing to send: controller not in use, link closed, channel not 0, no frame
        kFailed,   // the write failed after all attempts
    };
    Outcome outcome = Outcome::kRefused;
    uint32_t osError = 0;         // kFailed: the OS error at the failure
    bool controllerLost = false;  // kFailed, device gone while open and no abort: event due

    bool Sent() const { return outcome == Outcome::kSent; }
    bool Failed() const { return outcome == Outcome::kFailed; }
};

// The counts a status reply may carry: positions within the machine's travel (the working
// limits, and 0, widened by the travel length), and scale and commanded counts of an axis with
// a scale within the travel length of each other. Inactive (everything passes) until set.
struct PlausibleCounts {
    bool active = false;
    int64_t low[5] = {}, high[5] = {};  // counts, axes 1..4
    int64_t following[5] = {};          // largest |scale - commanded|, counts
    int32_t scaleMask = 0;              // ISHAVE_AXISPATTERN: axes with a scale
};

// The window of a working-limit pair (mm) and its resolution (mm per count).
void SetAxisWindow(PlausibleCounts* p, int n, double negLimit, double posLimit, double resolution);
// True when the reply is no status reply, or its counts lie within p.
bool PlausibleReply(const PlausibleCounts& p, const uint8_t* reply);

// A controller that sends no acceptable reply this long, while status requests go out, is
// lost (the disconnection event).
inline constexpr uint64_t kControllerSilenceLimitMs = 1000;
// Requests further apart than this (polling paused) start a new run of requests.
inline constexpr uint64_t kRequestPauseMs = 100;

class ControllerLink {
  public:
    // What the link asks its owner.
    struct Hooks {
        std::function<bool()> inUse;                // the controller is configured in use
        std::function<bool()> abortInProgress;      // an abort is under way
        std::function<void()> pauseStatusRequests;  // the device is gone: stop polling it
    };

    explicit ControllerLink(Hooks hooks);
    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;

    // ---- opening and closing
    // Configures the channel for the controller (comPort, 115200 baud, 8N1), opens it, sets
    // the timeouts and marks the link opened; false when the port did not open.
    bool Open(int comPort);
    // Set from a successful Open until Close or MarkClosed; frames are written only meanwhile.
    bool Opened() const { return opened_.load(); }
    // Marks the link opened or closed without touching the port.
    void MarkOpened(bool opened) { opened_.store(opened); }
    // Opened, but the device went away: the port closed or the last write found it gone.
    bool DeviceGone() const;
    // Marks the link closed and closes the port, both under the write lock.
    void Close();
    // Closes the port only (the opened flag stays as it is).
    void ClosePort();
    bool PortOpen() const { return channel_.IsOpen(); }

    // ---- send path
    // Writes the 64 bytes of frame on channel 0, under the write lock.
    SendResult Send(int channel, const uint8_t* frame);
    // Fills the shared frame with fill(Frame&) and sends it, both under the frame lock, so two
    // threads never interleave their bytes; the bytes a builder leaves alone persist.
    template <typename Fill>
    SendResult SendShared(Fill&& fill) {
        std::lock_guard<std::mutex> lk(frameLock_);
        fill(commandFrame_);
        return Send(0, commandFrame_.data());
    }
    FrameBytes CommandFrameSnapshot() const;

    // ---- the latest reply
    // Copies the receive area; true when it holds a status reply.
    bool ReadStatus(StatusReply* out) const;
    // Copies the first n bytes of the receive area.
    void CopyReply(uint8_t* out, size_t n) const;
    // Type byte of the reply in the receive area.
    uint8_t ReplyType() const;
    // Marks the receive area as holding no reply, so the next reply is told apart.
    void ClearReplyType();
    // Start of a start-up: the reply in the receive area is none, and no status reply has been
    // seen since. statusDue: a controller is configured in use, or no configuration could be
    // read (nothing says there is none).
    void ForgetReplies(bool statusDue);
    // The counts status replies must hold from now on (a start-up's configuration).
    void SetPlausibleCounts(const PlausibleCounts& p);
    // A status reply is due and none was read since the last ForgetReplies (false before the
    // first start-up).
    bool AwaitingFirstStatus() const { return statusDue_.load() && !statusSeen_.load(); }
    // Consumes a completion report (the completion byte of the status reply).
    void ClearCompletion();
    // Consumes a glue-run end report (the glue state of the status reply).
    void ClearGlueState();
    // Count of replies stored since construction.
    uint64_t ReplyCount() const { return channel_.ReplyCount(); }
    // Waits at most ms for a reply stored after `seen` (a ReplyCount() taken before the receive
    // area was last read); with the port closed it sleeps 1 ms instead.
    void WaitForReply(uint64_t seen, uint32_t ms) const;

    // ---- diagnostics
    SerialCounters Counters() const { return channel_.Counters(); }
    const FrameRing& Ring() const { return channel_.Ring(); }
    // The channel itself, for tests that play the controller's side of the receive area.
    SerialChannel& Channel() { return channel_; }

  private:
    Hooks hooks_;
    SerialChannel channel_;
    std::atomic<bool> opened_{false};
    // The serial task's reply filter over plausible_.
    static bool AcceptReply(const void* self, const uint8_t* reply);
    // After a status request was written: true once per silence of kControllerSilenceLimitMs
    // (no reply stored since the later of the last reply and the start of this run of
    // requests).
    bool SilenceLimitReached();

    mutable std::mutex plausibleLock_;  // guards plausible_
    PlausibleCounts plausible_;
    // Under writeLock_: the last request written, the start of the run of requests it belongs
    // to, and whether this silence was reported.
    uint64_t lastRequestMs_ = 0;
    uint64_t requestsSinceMs_ = 0;
    bool silenceReported_ = false;
    mutable std::atomic<bool> statusSeen_{false};  // set by ReadStatus, cleared by ForgetReplies
    std::atomic<bool> statusDue_{false};           // before any start-up the stored values answer
    std::mutex writeLock_;                         // one frame write at a time; port open and close
    mutable std::mutex frameLock_;                 // guards commandFrame_
    Frame commandFrame_;
};

}  // namespace pvx
