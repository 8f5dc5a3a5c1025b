#include "io/reply_framer.h"

#include <cstring>

namespace pvx {

void ReplyFramer::Discard(size_t n) {
    counters_.bytesDiscarded += n;
}

void ReplyFramer::Reset() {
    Discard(length_);
    length_ = 0;
    // Input was lost at an unknown point: the next byte need not start a reply.
    aligned_ = false;
    haveByte_ = false;
}

void ReplyFramer::Restart() {
    Reset();
    aligned_ = true;
}

void ReplyFramer::Resync() {
    ++counters_.resyncs;
    aligned_ = false;
    size_t from = 1;
    while (from < length_ && !IsReplyType(frame_[from])) ++from;
    Discard(from);
    length_ -= from;
    std::memmove(frame_, frame_ + from, length_);
}

void ReplyFramer::Cut() {
    if (length_ == 0) return;
    ++counters_.repliesCut;
    Discard(length_);
    length_ = 0;
}

void ReplyFramer::Feed(const uint8_t* data, size_t n, uint64_t nowMs, uint64_t requests, Sink sink,
                       void* context) {
    if (data == nullptr || n == 0) return;
    if (!tied_ || requests != requests_) {
        // A request went out since the last bytes: what is held cannot be completed, and its
        // answer starts here.
        Cut();
        aligned_ = true;
        tied_ = true;
        requests_ = requests;
    }
    const uint64_t gap = haveByte_ && nowMs > lastByteMs_ ? nowMs - lastByteMs_ : 0;
    const bool silence = haveByte_ && gap >= kResyncGapMs;
    const bool freshReply = silence && n >= kFrameSize && IsReplyType(data[0]);
    lastByteMs_ = nowMs;
    haveByte_ = true;
    if (length_ > 0 && (gap > kStaleMs || nowMs - firstByteMs_ > kMaxAssemblyMs || freshReply)) {
        Cut();
        aligned_ = true;
    } else if (freshReply) {
        aligned_ = true;  // a whole reply starts this read after a silence
    }
    for (size_t i = 0; i < n; ++i) {
        if (!aligned_) {
            Discard(n - i);  // off the reply grid until the next request
            return;
        }
        const uint8_t b = data[i];
        if (length_ == 0) {
            if (!IsReplyType(b)) {
                ++counters_.resyncs;
                aligned_ = false;
                Discard(1);
                continue;
            }
            firstByteMs_ = nowMs;
        }
        frame_[length_++] = b;
        if (length_ < kFrameSize) continue;
        if (i + 1 == n) {
            Emit(sink, context);
        } else if (IsReplyType(data[i + 1])) {
            // A whole reply, and more in the same read: that is no second answer to the
            // request (one that comes later starts its own read after a silence).
            Emit(sink, context);
            aligned_ = false;
        } else {
            // Not followed by a reply start: a long reply or noise, no reply of this answer.
            ++counters_.resyncs;
            Discard(length_);
            length_ = 0;
            aligned_ = false;
        }
    }
}

void ReplyFramer::Emit(Sink sink, void* context) {
    ++counters_.frames;
    sink(context, frame_);
    length_ = 0;
    aligned_ = true;  // a reply boundary follows a whole reply
}

void ReplyFramer::Feed(const uint8_t* data, size_t n, uint64_t nowMs, Sink sink, void* context) {
    if (data == nullptr || n == 0) return;
    const uint64_t gap = haveByte_ && nowMs > lastByteMs_ ? nowMs - lastByteMs_ : 0;
    const bool silence = haveByte_ && gap >= kResyncGapMs;
    const bool freshReply = silence && n >= kFrameSize && IsReplyType(data[0]);
    lastByteMs_ = nowMs;
    haveByte_ = true;
    if (length_ == kFrameSize) {
        // A reply found while alignment was lost is kept until a silence after it confirms it
        // (the controller writes each reply whole). A reply start that merely follows is no
        // proof: in noise, a type byte follows a false start about once in a hundred tries.
        if (silence) {
            Emit(sink, context);
        } else {
            Resync();
        }
    } else if (length_ > 0 && (gap > kStaleMs || (!aligned_ && silence) || freshReply)) {
        // The held bytes got no rest in time, or a whole reply starts after a silence: the
        // boundary is here, not 64 bytes after the held start.
        Discard(length_);
        length_ = 0;
        aligned_ = true;
    } else if (length_ == 0 && !aligned_ && silence) {
        aligned_ = true;
    }

    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        if (length_ == 0 && !IsReplyType(b)) {
            if (aligned_) ++counters_.resyncs;
            aligned_ = false;
            Discard(1);
            continue;
        }
        frame_[length_++] = b;
        if (length_ < kFrameSize) continue;
        if (i + 1 == n) {
            // The read ended with the reply: hand it out at once when aligned, else wait.
            if (aligned_) Emit(sink, context);
        } else if (aligned_ && IsReplyType(data[i + 1])) {
            Emit(sink, context);
        } else {
            // Not followed by a reply start: a short or long reply, or noise. Drop the start
            // byte and look for the next reply start in what was held.
            Resync();
        }
    }
}

}  // namespace pvx
