// The controller's byte stream as the serial task reads it: cut into reads of any size and
// timing, framed into replies, each read through the status view.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frames/status_reply.h"
#include "io/reply_framer.h"

namespace {

struct Seen {
    uint64_t frames = 0;
};

void OnFrame(void* context, const uint8_t* frame) {
    // Only whole replies of a reply type come out.
    if (!pvx::ReplyFramer::IsReplyType(frame[0])) __builtin_trap();
    pvx::StatusReply r;
    std::memcpy(r.bytes.data(), frame, r.bytes.size());
    volatile int64_t sink =
        int64_t{r.ScaleCount(1)} + r.ScaleCount(4) + r.LatchedCount(4) + r.GlueState();
    (void)sink;
    ++static_cast<Seen*>(context)->frames;
}

}  // namespace

// Input: pairs of (length byte, time-step byte) each followed by that many stream bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pvx::ReplyFramer framer;
    Seen seen;
    uint64_t nowMs = 0;
    uint64_t fed = 0;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t want = data[at];
        nowMs += data[at + 1] % 8;
        at += 2;
        const size_t n = want < size - at ? want : size - at;
        framer.Feed(data + at, n, nowMs, OnFrame, &seen);
        fed += n;
        at += n;
        if (n > 0 && data[at - 1] == 0xFF && at % 7 == 0) framer.Reset();  // input lost
    }
    const auto& c = framer.Count();
    // Every byte fed is handed out, discarded or still held.
    if (c.frames != seen.frames) __builtin_trap();
    if (64 * c.frames + c.bytesDiscarded + framer.PendingBytes() != fed) __builtin_trap();
    return 0;
}
