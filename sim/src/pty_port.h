// A serial port of an emulated device: a pseudo-terminal whose slave the library opens through
// the COM<n> links made here, and a reader thread that cuts what the library writes into frames.
// One slave fd is held open, so the master never sees a hang-up while the library reopens it.
// Thread rules: every public call is thread-safe (io_mu_ guards the pty and the links); frames
// reach the handler on the reader thread with no lock held. Every wait is bounded; Stop()
// always completes and is called by the destructor.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame_cutter.h"
#include "posix_io.h"

namespace pvxsim {

class PtyPort {
  public:
    // Called for each frame, stamped right after the read that completed it.
    using FrameHandler = std::function<void(const uint8_t* frame, int64_t time_us)>;

    // Frames of frame_size bytes; with a start byte, each frame begins with it.
    PtyPort(int baud, size_t frame_size, int start_byte = FrameCutter::kAnyStart);
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // Opens the pty, points the COM links at it and starts the reader. True when running.
    bool Start(FrameHandler on_frame, std::string* error);
    // Stops the reader, closes the pty and removes the COM links (forgetting them).
    void Stop();
    bool Running() const { return running_.load(); }

    // Path of the pty slave; empty while unplugged or stopped.
    std::string SlavePath() const;
    // Creates (or replaces) the symlink dir/COM<n> -> slave; kept up to date by Replug.
    bool LinkCom(const std::string& dir, int n, std::string* error);

    // Closes master and held slave (the library's next write fails with EIO) and removes the
    // link files; waits (bounded) until the reader has let go of the pty.
    void Unplug();
    // A new pty with the links pointed at it, unless one is open. False on failure.
    bool Replug(std::string* error);
    bool Plugged() const { return plugged_.load(); }

    // Writes all n bytes to the library, waiting at most timeout_ms for room.
    bool Write(const uint8_t* data, size_t n, int timeout_ms);
    // Writes bytes 0..cut-1, pauses pause_ms, then the rest; no other write comes between.
    bool WriteInTwo(const uint8_t* data, size_t n, size_t cut, int pause_ms, int timeout_ms);
    // Waits (at most timeout_ms) until every byte the library wrote so far is framed. Returns
    // at once on the reader thread.
    void WaitUntilRead(int timeout_ms) const;
    // Paced: bytes are taken one at a time at the line's baud rate (10 bits a byte), so a
    // frame is stamped when its last byte would have crossed a real line. Before Start.
    void SetPaced(bool paced) { paced_ = paced; }
    // Bytes skipped while looking for a frame's start byte.
    uint64_t SkippedBytes() const { return cutter_.Skipped(); }

  private:
    static std::string ComPath(const std::pair<std::string, int>& link);
    bool OpenLocked(std::string* error);
    void CloseLocked(bool remove_links);
    bool WriteLocked(const uint8_t* data, size_t n, int timeout_ms);
    // Waits up to ms or until Stop.
    void Pause(int ms);
    // Waits until the monotonic time due_us or until Stop.
    void PauseUntil(int64_t due_us);
    // The reader's own handling of an Unplug request; the pty's master fd afterwards.
    int TakeUnplugRequest();
    void ReaderLoop();

    const int baud_;
    bool paced_ = false;        // set before the reader starts
    int64_t line_free_us_ = 0;  // reader thread: when the paced line is free again
    FrameHandler on_frame_;     // set before the reader starts
    FrameCutter cutter_;        // reader thread; reset by an open while the reader has no pty

    mutable std::mutex io_mu_;  // guards the two members below
    io::Pty pty_;
    std::vector<std::pair<std::string, int>> links_;  // dir, n

    std::atomic<bool> running_{false};
    std::atomic<bool> plugged_{false};
    std::atomic<bool> unplug_request_{false};
    std::atomic<bool> reading_{false};  // the reader holds bytes it has not framed yet
    std::mutex wake_mu_;                // with wake_cv_: Stop and the end of an unplug
    std::condition_variable wake_cv_;
    std::thread reader_;
};

}  // namespace pvxsim
