// Cuts the controller's byte stream into whole 64-byte replies. The replies carry no marker,
// length or checksum: a reply starts with its type byte (2 status, 3 query answer) and the
// controller writes each one whole, so alignment is kept by counting 64 bytes from a reply
// start and checked by the byte that follows; a read that begins with a whole reply after a
// silence starts at a reply boundary. Bytes that form no reply are discarded and counted; a
// partial reply is never handed out. Pure: no OS call, no allocation.
// Thread rules: one thread feeds it (the serial task); the counters are read by that thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pvx {

class ReplyFramer {
  public:
    static constexpr size_t kFrameSize = 64;
    // A partial reply that got no byte for this long is dropped: the rest will not come.
    static constexpr uint64_t kStaleMs = 50;
    // After alignment was lost, a silence this long marks a reply boundary.
    static constexpr uint64_t kResyncGapMs = 2;

    struct Counters {
        uint64_t frames = 0;          // whole replies handed out
        uint64_t bytesDiscarded = 0;  // bytes that formed no reply
        uint64_t resyncs = 0;         // times alignment was lost
    };

    // Receives each whole reply, in stream order.
    using Sink = void (*)(void* context, const uint8_t* frame);

    // True for the type bytes the controller's replies start with.
    static bool IsReplyType(uint8_t b) { return b == 2 || b == 3; }

    // Feeds n bytes read at nowMs (a monotonic millisecond clock); calls sink once per whole
    // reply completed by them.
    void Feed(const uint8_t* data, size_t n, uint64_t nowMs, Sink sink, void* context);
    // Drops a partial reply (counted as discarded) after the driver lost input: the next
    // byte need not start a reply.
    void Reset();
    // Drops a partial reply (counted) for a new stream, whose first byte starts a reply.
    void Restart();

    size_t PendingBytes() const { return m_Length; }
    bool Aligned() const { return m_Aligned; }
    const Counters& Count() const { return m_Counters; }

  private:
    // Alignment is lost: drops the first pending byte and restarts at the next type byte.
    void Resync();
    void Discard(size_t n);
    // Hands out the held reply; the next byte is a reply boundary.
    void Emit(Sink sink, void* context);

    uint8_t m_Frame[kFrameSize] = {};
    size_t m_Length = 0;
    uint64_t m_LastByteMs = 0;
    bool m_HaveByte = false;  // m_LastByteMs is valid
    bool m_Aligned = true;    // the next byte is a reply boundary
    Counters m_Counters;
};

}  // namespace pvx
