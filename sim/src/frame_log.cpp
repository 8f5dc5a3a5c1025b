/*
 * Keeps the most recent frames in a bounded, mutex-guarded queue and lets other threads query it
 * or wait on it. Add numbers each frame, stores it, wakes the waiters and then calls the listener.
 * Queries return copies, so callers hold no reference into the queue. A from_seq taken from
 * NextSeq limits a later query or wait to frames added after that point.
 */
#include "pvxsim/frame_log.h"

#include <chrono>

namespace pvxsim {

int64_t MonotonicUs() {
    // steady_clock is CLOCK_MONOTONIC on Linux (libstdc++).
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t MonotonicMs() {
    return MonotonicUs() / 1000;
}

// The lambda captures by value, so the predicate can outlive this call. A negative sub leaves that
// byte untested.
FramePredicate IsCommand(uint8_t group, uint8_t code, int sub, size_t sub_at) {
    return [=](const RecordedFrame& f) {
        return f.Is(group, code) && (sub < 0 || f.At(sub_at) == static_cast<uint8_t>(sub));
    };
}

// A capacity of 0 becomes 1, because Add would otherwise call pop_front on an empty queue.
FrameLog::FrameLog(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

void FrameLog::Add(const uint8_t* data, size_t n, int64_t time_us) {
    RecordedFrame f;
    f.time_us = time_us;
    f.time_ms = time_us / 1000;
    f.bytes.assign(data, data + n);
    std::function<void(const RecordedFrame&)> listener;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Numbering and storing under one lock keeps frames_ in seq order. With capacity 3 and
        // frames 5, 6 and 7 held, adding 8 drops 5.
        f.seq = next_seq_++;
        if (frames_.size() >= capacity_) frames_.pop_front();
        frames_.push_back(f);
        listener = listener_;
    }
    cv_.notify_all();
    // Runs on the adding thread from a copy, with mu_ released, so the listener may query this log
    // without deadlocking.
    if (listener) listener(f);
}

// The caller must hold mu_.
std::vector<RecordedFrame> FrameLog::CopyLocked(uint64_t from_seq) const {
    std::vector<RecordedFrame> out;
    for (const auto& f : frames_)
        if (f.seq >= from_seq) out.push_back(f);
    return out;
}

std::vector<RecordedFrame> FrameLog::Snapshot() const {
    Sync();
    std::lock_guard<std::mutex> lk(mu_);
    return {frames_.begin(), frames_.end()};
}

std::vector<RecordedFrame> FrameLog::Since(uint64_t from_seq) const {
    Sync();
    std::lock_guard<std::mutex> lk(mu_);
    return CopyLocked(from_seq);
}

std::vector<RecordedFrame> FrameLog::Matching(const FramePredicate& pred, uint64_t from_seq) const {
    // Sync comes before the lock, since mu_ is not recursive. For the same reason pred, which runs
    // under the lock, must not call back into this log.
    Sync();
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<RecordedFrame> out;
    for (const auto& f : frames_)
        if (f.seq >= from_seq && pred(f)) out.push_back(f);
    return out;
}

uint64_t FrameLog::NextSeq() const {
    Sync();
    std::lock_guard<std::mutex> lk(mu_);
    return next_seq_;
}

size_t FrameLog::Size() const {
    Sync();
    std::lock_guard<std::mutex> lk(mu_);
    return frames_.size();
}

void FrameLog::Clear() {
    std::lock_guard<std::mutex> lk(mu_);
    // next_seq_ is kept, so a from_seq taken before the clear stays valid.
    frames_.clear();
}

size_t FrameLog::Count(uint8_t group, uint8_t code) const {
    return Count(IsCommand(group, code));
}

size_t FrameLog::Count(const FramePredicate& pred, uint64_t from_seq) const {
    Sync();
    std::lock_guard<std::mutex> lk(mu_);
    size_t n = 0;
    for (const auto& f : frames_)
        if (f.seq >= from_seq && pred(f)) ++n;
    return n;
}

std::optional<RecordedFrame> FrameLog::WaitFor(const FramePredicate& pred, int timeout_ms,
                                               uint64_t from_seq) const {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    std::unique_lock<std::mutex> lk(mu_);
    uint64_t scanned = from_seq;  // frames below this seq were already tested
    for (;;) {
        for (const auto& f : frames_) {
            if (f.seq < scanned) continue;
            if (pred(f)) return f;
        }
        // The wait releases mu_, and frames added meanwhile have this seq or higher, so each wake
        // tests just the new ones.
        scanned = next_seq_ > scanned ? next_seq_ : scanned;
        if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
            // A frame may have arrived between the deadline and getting the lock back, so look
            // once more.
            for (const auto& f : frames_)
                if (f.seq >= scanned && pred(f)) return f;
            return std::nullopt;
        }
    }
}

std::optional<RecordedFrame> FrameLog::WaitFor(uint8_t group, uint8_t code, int timeout_ms,
                                               uint64_t from_seq) const {
    return WaitFor(IsCommand(group, code), timeout_ms, from_seq);
}

bool FrameLog::WaitForCount(const FramePredicate& pred, size_t n, int timeout_ms,
                            uint64_t from_seq) const {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        // Recounts from zero after each wake, as old frames may have been dropped. Only held
        // frames count, so n above the capacity cannot be reached.
        size_t c = 0;
        for (const auto& f : frames_)
            if (f.seq >= from_seq && pred(f)) ++c;
        if (c >= n) return true;
        if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) return false;
    }
}

void FrameLog::SetListener(std::function<void(const RecordedFrame&)> listener) {
    std::lock_guard<std::mutex> lk(mu_);
    listener_ = std::move(listener);
}

void FrameLog::SetSyncHook(std::function<void()> hook) {
    sync_ = std::move(hook);
}

}  // namespace pvxsim
