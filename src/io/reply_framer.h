// Cuts the controller's byte stream into whole 64-byte replies. The replies carry no marker,
// length or checksum: a reply starts with its type byte (2 status, 3 query answer) and the
// controller writes each one whole, so alignment is kept by counting 64 bytes from a reply
// start and checked by the byte that follows; a read that begins with a whole reply after a
// silence starts at a reply boundary. Bytes that form no reply are discarded and counted; a
// partial reply is never handed out. Pure: no OS call, no allocation.
//
// Tied to requests (the Feed that takes a request count): each reply answers the request
// written before it, so a request written since the last bytes is a reply boundary. A reply is
// never completed by bytes read after a later request, nor assembled over more than
// kMaxAssemblyMs; a read holds at most one reply; once an answer leaves the reply grid (noise,
// a short or long reply) nothing more of it is handed out until the next request, or until a
// whole reply starts a read after a silence.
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
    // Tied to requests: the longest a reply may take from its first byte to its last (64 bytes
    // take 5.6 ms at 115200 baud).
    static constexpr uint64_t kMaxAssemblyMs = 20;

    struct Counters {
        uint64_t frames = 0;          // whole replies handed out
        uint64_t bytesDiscarded = 0;  // bytes that formed no reply
        uint64_t resyncs = 0;         // times alignment was lost
        uint64_t repliesCut = 0;      // partial replies dropped at a request or the time bound
    };

    // Receives each whole reply, in stream order.
    using Sink = void (*)(void* context, const uint8_t* frame);

    // True for the type bytes the controller's replies start with.
    static bool IsReplyType(uint8_t b) { return b == 2 || b == 3; }

    // Feeds n bytes read at nowMs (a monotonic millisecond clock); calls sink once per whole
    // reply completed by them.
    void Feed(const uint8_t* data, size_t n, uint64_t nowMs, Sink sink, void* context);
    // The same, tied to requests: requests is the count of requests written before the bytes
    // were read (it never goes down).
    void Feed(const uint8_t* data, size_t n, uint64_t nowMs, uint64_t requests, Sink sink,
              void* context);
    // Drops a partial reply (counted as discarded) after the driver lost input: the next
    // byte need not start a reply.
    void Reset();
    // Drops a partial reply (counted) for a new stream, whose first byte starts a reply.
    void Restart();

    size_t PendingBytes() const { return length_; }
    bool Aligned() const { return aligned_; }
    const Counters& Count() const { return counters_; }

  private:
    // Alignment is lost: drops the first pending byte and restarts at the next type byte.
    void Resync();
    void Discard(size_t n);
    // Hands out the held reply; the next byte is a reply boundary.
    void Emit(Sink sink, void* context);
    // Drops a held partial reply as cut.
    void Cut();

    uint8_t frame_[kFrameSize] = {};
    size_t length_ = 0;
    uint64_t lastByteMs_ = 0;
    bool haveByte_ = false;  // lastByteMs_ is valid
    bool aligned_ = true;    // the next byte is a reply boundary
    // Tied to requests: the request count of the bytes fed last, and the arrival of the held
    // reply's first byte.
    bool tied_ = false;
    uint64_t requests_ = 0;
    uint64_t firstByteMs_ = 0;
    Counters counters_;
};

}  // namespace pvx
