// Property of the request-tied reply framer: a controller that answers each request with a
// whole reply (in pieces, with pauses), a reply cut short, noise, a reply and noise, two
// replies, a cut reply and after a pause a whole one, or nothing; the framer may drop any of
// them, but every reply it hands out is one the controller sent, byte for byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "io/reply_framer.h"

namespace {

using Reply = std::array<uint8_t, 64>;

// Reads the fuzzer's bytes; zeros once they run out.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Run {
    pvx::ReplyFramer framer;
    std::set<Reply> sent;
    uint64_t nowMs = 0;
    uint64_t requests = 0;
};

void OnReply(void* context, const uint8_t* frame) {
    Run* run = static_cast<Run*>(context);
    Reply r;
    for (size_t i = 0; i < r.size(); ++i) r[i] = frame[i];
    if (run->sent.count(r) == 0) __builtin_trap();  // handed out, never sent
}

void Feed(Run& run, const uint8_t* bytes, size_t n) {
    run.framer.Feed(bytes, n, run.nowMs, run.requests, OnReply, &run);
}

// A reply the controller sends: type 2 or 3, the rest from the input.
Reply MakeReply(Run& run, Input& in) {
    Reply r;
    r[0] = (in.Byte() & 1) ? 3 : 2;
    for (size_t i = 1; i < r.size(); ++i) r[i] = in.Byte();
    run.sent.insert(r);
    return r;
}

// Noise: bytes from the input, none of them a reply type byte.
std::vector<uint8_t> MakeNoise(Input& in, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = in.Byte();
        if (pvx::ReplyFramer::IsReplyType(b)) b |= 0x80;
    }
    return v;
}

// The reply in up to three pieces, each a read, with pauses between.
void FeedInPieces(Run& run, Input& in, const Reply& r) {
    size_t from = 0;
    const int pieces = 1 + in.Byte() % 3;
    for (int p = 0; p < pieces && from < r.size(); ++p) {
        size_t to = p + 1 == pieces ? r.size() : from + 1 + in.Byte() % (r.size() - from);
        if (to > r.size()) to = r.size();
        Feed(run, r.data() + from, to - from);
        from = to;
        run.nowMs += in.Byte() % 30;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Run run;
    while (in.More()) {
        const uint8_t op = in.Byte();
        if (op % 9 == 8) {  // a pause with no request
            run.nowMs += in.Byte() % 64;
            continue;
        }
        // A request goes out; its answer follows.
        run.nowMs += 3 + in.Byte() % 8;
        ++run.requests;
        switch (op % 9) {
            case 0:
                FeedInPieces(run, in, MakeReply(run, in));
                break;
            case 1: {  // cut short: the rest never comes
                const Reply r = MakeReply(run, in);
                Feed(run, r.data(), 1 + in.Byte() % 63);
                break;
            }
            case 2: {
                const auto noise = MakeNoise(in, 1 + in.Byte() % 200);
                Feed(run, noise.data(), noise.size());
                break;
            }
            case 3: {  // a reply and noise, in one read or two
                const Reply r = MakeReply(run, in);
                const auto noise = MakeNoise(in, 1 + in.Byte() % 64);
                if (in.Byte() & 1) {
                    std::vector<uint8_t> both(r.begin(), r.end());
                    both.insert(both.end(), noise.begin(), noise.end());
                    Feed(run, both.data(), both.size());
                } else {
                    Feed(run, r.data(), r.size());
                    run.nowMs += in.Byte() % 4;
                    Feed(run, noise.data(), noise.size());
                }
                break;
            }
            case 4: {  // two replies in one read
                const Reply a = MakeReply(run, in), b = MakeReply(run, in);
                std::vector<uint8_t> both(a.begin(), a.end());
                both.insert(both.end(), b.begin(), b.end());
                Feed(run, both.data(), both.size());
                break;
            }
            case 5: {  // a cut reply, a pause, a whole reply in one read
                const Reply cut = MakeReply(run, in);
                Feed(run, cut.data(), 1 + in.Byte() % 63);
                run.nowMs += pvx::ReplyFramer::kResyncGapMs + in.Byte() % 20;
                const Reply whole = MakeReply(run, in);
                Feed(run, whole.data(), whole.size());
                break;
            }
            case 6:  // input lost in the driver
                run.framer.Reset();
                FeedInPieces(run, in, MakeReply(run, in));
                break;
            default:  // no answer
                break;
        }
    }
    return 0;
}
