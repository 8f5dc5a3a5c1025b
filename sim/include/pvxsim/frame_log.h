// Time-stamped record of the frames an emulated device received.
// Thread rules: every call is thread-safe; one internal mutex guards the record.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pvxsim {

// CLOCK_MONOTONIC in milliseconds / microseconds: the same clock the library's tick uses.
int64_t MonotonicMs();
int64_t MonotonicUs();

// One received frame: 64 bytes for the controller and light boards, 9 for MCU boards.
struct RecordedFrame {
    uint64_t seq = 0;     // position in the record since construction (never reused)
    int64_t time_ms = 0;  // CLOCK_MONOTONIC ms, taken right after the read
    int64_t time_us = 0;  // the same instant in microseconds, for spacing checks
    std::vector<uint8_t> bytes;

    uint8_t At(size_t i) const { return i < bytes.size() ? bytes[i] : 0; }
    uint8_t Group() const { return At(0); }
    uint8_t Code() const { return At(1); }
    bool Is(uint8_t group, uint8_t code) const { return Group() == group && Code() == code; }
};

using FramePredicate = std::function<bool(const RecordedFrame&)>;

// Predicate for command g/c; with sub >= 0 also byte `sub_at` == sub (1/1 sub-function: at 3).
FramePredicate IsCommand(uint8_t group, uint8_t code, int sub = -1, size_t sub_at = 3);

class FrameLog {
  public:
    // Keeps at most `capacity` frames; the oldest are dropped (seq numbers stay absolute).
    explicit FrameLog(size_t capacity = 200000);

    // Records one frame stamped `time_us` (MonotonicUs()); wakes waiters, calls the listener.
    void Add(const uint8_t* data, size_t n, int64_t time_us);

    // All frames kept, oldest first.
    std::vector<RecordedFrame> Snapshot() const;
    // Frames with seq >= from_seq (use NextSeq() as a bookmark before an action).
    std::vector<RecordedFrame> Since(uint64_t from_seq) const;
    // Frames matching `pred` (optionally only those with seq >= from_seq).
    std::vector<RecordedFrame> Matching(const FramePredicate& pred, uint64_t from_seq = 0) const;
    // Seq the next frame will get: a bookmark for Since/WaitFor.
    uint64_t NextSeq() const;
    // Frames kept now.
    size_t Size() const;
    // Drops every kept frame (seq numbering continues).
    void Clear();

    size_t Count(uint8_t group, uint8_t code) const;
    size_t Count(const FramePredicate& pred, uint64_t from_seq = 0) const;

    // First frame with seq >= from_seq matching; waits at most timeout_ms. nullopt on timeout.
    std::optional<RecordedFrame> WaitFor(const FramePredicate& pred, int timeout_ms,
                                         uint64_t from_seq = 0) const;
    std::optional<RecordedFrame> WaitFor(uint8_t group, uint8_t code, int timeout_ms,
                                         uint64_t from_seq = 0) const;
    // True once at least n frames with seq >= from_seq match; waits at most timeout_ms.
    bool WaitForCount(const FramePredicate& pred, size_t n, int timeout_ms,
                      uint64_t from_seq = 0) const;

    // Called on the receiving thread after each Add, outside the lock (pvx-sim prints frames).
    // Set it before the device starts; nullptr removes it.
    void SetListener(std::function<void(const RecordedFrame&)> listener);
    // Called (outside the lock) before every read of the record, so that a device can first
    // take in the bytes already sent to it: what a caller wrote before reading is recorded.
    void SetSyncHook(std::function<void()> hook);

  private:
    mutable std::mutex mu_;  // guards everything below
    mutable std::condition_variable cv_;
    std::deque<RecordedFrame> frames_;  // oldest first
    size_t capacity_;
    uint64_t next_seq_ = 0;
    std::function<void(const RecordedFrame&)> listener_;
    std::function<void()> sync_;  // set before the device starts, then only read
    void Sync() const {
        if (sync_) sync_();
    }

    std::vector<RecordedFrame> CopyLocked(uint64_t from_seq) const;
};

}  // namespace pvxsim
