#include "io/reply_framer.h"

#include <cstring>

namespace pvx {

void ReplyFramer::Discard(size_t n) {
    m_Counters.bytesDiscarded += n;
}

void ReplyFramer::Reset() {
    Discard(m_Length);
    m_Length = 0;
    // Input was lost at an unknown point: the next byte need not start a reply.
    m_Aligned = false;
    m_HaveByte = false;
}

void ReplyFramer::Restart() {
    Reset();
    m_Aligned = true;
}

void ReplyFramer::Resync() {
    ++m_Counters.resyncs;
    m_Aligned = false;
    size_t from = 1;
    while (from < m_Length && !IsReplyType(m_Frame[from])) ++from;
    Discard(from);
    m_Length -= from;
    std::memmove(m_Frame, m_Frame + from, m_Length);
}

void ReplyFramer::Cut() {
    if (m_Length == 0) return;
    ++m_Counters.repliesCut;
    Discard(m_Length);
    m_Length = 0;
}

void ReplyFramer::Feed(const uint8_t* data, size_t n, uint64_t nowMs, uint64_t requests, Sink sink,
                       void* context) {
    if (data == nullptr || n == 0) return;
    if (!m_Tied || requests != m_Requests) {
        // A request went out since the last bytes: what is held cannot be completed, and its
        // answer starts here.
        Cut();
        m_Aligned = true;
        m_Tied = true;
        m_Requests = requests;
    }
    const uint64_t gap = m_HaveByte && nowMs > m_LastByteMs ? nowMs - m_LastByteMs : 0;
    const bool silence = m_HaveByte && gap >= kResyncGapMs;
    const bool freshReply = silence && n >= kFrameSize && IsReplyType(data[0]);
    m_LastByteMs = nowMs;
    m_HaveByte = true;
    if (m_Length > 0 && (gap > kStaleMs || nowMs - m_FirstByteMs > kMaxAssemblyMs || freshReply)) {
        Cut();
        m_Aligned = true;
    } else if (freshReply) {
        m_Aligned = true;  // a whole reply starts this read after a silence
    }
    for (size_t i = 0; i < n; ++i) {
        if (!m_Aligned) {
            Discard(n - i);  // off the reply grid until the next request
            return;
        }
        const uint8_t b = data[i];
        if (m_Length == 0) {
            if (!IsReplyType(b)) {
                ++m_Counters.resyncs;
                m_Aligned = false;
                Discard(1);
                continue;
            }
            m_FirstByteMs = nowMs;
        }
        m_Frame[m_Length++] = b;
        if (m_Length < kFrameSize) continue;
        if (i + 1 == n) {
            Emit(sink, context);
        } else if (IsReplyType(data[i + 1])) {
            // A whole reply, and more in the same read: that is no second answer to the
            // request (one that comes later starts its own read after a silence).
            Emit(sink, context);
            m_Aligned = false;
        } else {
            // Not followed by a reply start: a long reply or noise, no reply of this answer.
            ++m_Counters.resyncs;
            Discard(m_Length);
            m_Length = 0;
            m_Aligned = false;
        }
    }
}

void ReplyFramer::Emit(Sink sink, void* context) {
    ++m_Counters.frames;
    sink(context, m_Frame);
    m_Length = 0;
    m_Aligned = true;  // a reply boundary follows a whole reply
}

void ReplyFramer::Feed(const uint8_t* data, size_t n, uint64_t nowMs, Sink sink, void* context) {
    if (data == nullptr || n == 0) return;
    const uint64_t gap = m_HaveByte && nowMs > m_LastByteMs ? nowMs - m_LastByteMs : 0;
    const bool silence = m_HaveByte && gap >= kResyncGapMs;
    const bool freshReply = silence && n >= kFrameSize && IsReplyType(data[0]);
    m_LastByteMs = nowMs;
    m_HaveByte = true;
    if (m_Length == kFrameSize) {
        // A reply found while alignment was lost is kept until a silence after it confirms it
        // (the controller writes each reply whole). A reply start that merely follows is no
        // proof: in noise, a type byte follows a false start about once in a hundred tries.
        if (silence) {
            Emit(sink, context);
        } else {
            Resync();
        }
    } else if (m_Length > 0 && (gap > kStaleMs || (!m_Aligned && silence) || freshReply)) {
        // The held bytes got no rest in time, or a whole reply starts after a silence: the
        // boundary is here, not 64 bytes after the held start.
        Discard(m_Length);
        m_Length = 0;
        m_Aligned = true;
    } else if (m_Length == 0 && !m_Aligned && silence) {
        m_Aligned = true;
    }

    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        if (m_Length == 0 && !IsReplyType(b)) {
            if (m_Aligned) ++m_Counters.resyncs;
            m_Aligned = false;
            Discard(1);
            continue;
        }
        m_Frame[m_Length++] = b;
        if (m_Length < kFrameSize) continue;
        if (i + 1 == n) {
            // The read ended with the reply: hand it out at once when aligned, else wait.
            if (m_Aligned) Emit(sink, context);
        } else if (m_Aligned && IsReplyType(data[i + 1])) {
            Emit(sink, context);
        } else {
            // Not followed by a reply start: a short or long reply, or noise. Drop the start
            // byte and look for the next reply start in what was held.
            Resync();
        }
    }
}

}  // namespace pvx
