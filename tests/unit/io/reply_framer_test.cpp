// Whole 64-byte replies from the controller's byte stream, however the reads cut it.
#include "io/reply_framer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/param_name.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A reply of the given type whose byte 1 names it; the body holds no reply type byte.
Bytes Reply(uint8_t id, uint8_t type = 2) {
    Bytes r(64);
    r[0] = type;
    r[1] = id;
    for (size_t i = 2; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0x10 + i);
    return r;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

struct Read {
    Bytes bytes;
    uint64_t atMs;
};

struct Collected {
    std::vector<Bytes> frames;
};

void Collect(void* context, const uint8_t* frame) {
    static_cast<Collected*>(context)->frames.emplace_back(frame, frame + 64);
}

// The replies the streams below are made of.
struct Sample {
    Bytes a = Reply('A'), b = Reply('B'), c = Reply('C', 3);
    Bytes shortReply = Slice(Reply('S'), 0, 30);
    Bytes noise = Bytes(5, 0xEE);
    Bytes p = Reply('P'), q = Reply('Q'), r = Reply('R');
    // The tail of a reply whose body holds a status type byte: a false start inside it.
    Bytes tail = Bytes(20, 0x00);
    Sample() {
        p[34] = q[34] = r[34] = 2;
        tail[2] = 2;
    }
};

struct FramerCase {
    const char* name;
    std::vector<Read> reads;
    std::string ids;  // byte 1 of each reply handed out, in order
    uint64_t discarded;
    size_t pending;
};
void PrintTo(const FramerCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<FramerCase> FramerCases() {
    const Sample s;
    const Bytes &a = s.a, &b = s.b, &c = s.c, &shortReply = s.shortReply, &noise = s.noise;
    const Bytes &p = s.p, &q = s.q, &r = s.r, &tail = s.tail;
    return {
        {"one read", {{a, 0}}, "A", 0, 0},
        {"split in two reads", {{Slice(a, 0, 20), 0}, {Slice(a, 20, 64), 16}}, "A", 0, 0},
        {"split byte by byte at the edges",
         {{Slice(a, 0, 1), 0}, {Slice(a, 1, 63), 1}, {Slice(a, 63, 64), 2}},
         "A",
         0,
         0},
        {"burst of three", {{Cat({a, b, c}), 0}}, "ABC", 0, 0},
        {"burst ending in a partial reply",
         {{Cat({a, b, Slice(c, 0, 30)}), 0}, {Slice(c, 30, 64), 1}},
         "ABC",
         0,
         0},
        {"burst tail never completed", {{Cat({a, Slice(b, 0, 40)}), 0}}, "A", 0, 40},
        {"short reply then a reply in the same read", {{Cat({shortReply, a}), 0}}, "", 30, 64},
        {"short reply, a reply, the next poll's reply",
         {{shortReply, 0}, {a, 3}, {b, 6}},
         "AB",
         30,
         0},
        {"short reply, silence, a reply", {{shortReply, 0}, {a, 100}}, "A", 30, 0},
        {"oversized reply", {{Cat({a, Bytes(6, 0)}), 0}, {b, 3}}, "B", 70, 0},
        {"garbage before a reply", {{Cat({noise, a}), 0}, {b, 3}}, "AB", 5, 0},
        {"garbage, silence, a reply", {{noise, 0}, {a, 3}}, "A", 5, 0},
        {"64 bytes of noise",
         {{Cat({Bytes{0xEE}, Slice(Reply(2), 1, 64)}), 0}, {a, 3}},
         "A",
         64,
         0},
        // Out of step, a reply start after 64 bytes proves nothing (noise has them): the
        // replies of the burst are dropped until the silence after its last one.
        {"false start inside a reply tail", {{Cat({tail, a, b}), 0}, {c, 3}}, "BC", 84, 0},
        // Each reply's byte 34 is a type byte, so the byte after a reply glued to the short
        // one passes as a reply start, poll after poll.
        {"short reply, then replies that hide the shift",
         {{shortReply, 0}, {p, 3}, {q, 6}, {r, 9}},
         "PQR",
         30,
         0},
    };
}

class ReplyFramerStream : public ::testing::TestWithParam<FramerCase> {};

TEST_P(ReplyFramerStream, CutsWholeRepliesAndDiscardsTheRest) {
    const FramerCase& k = GetParam();
    const Sample s;
    const Bytes &a = s.a, &b = s.b, &c = s.c, &p = s.p, &q = s.q, &r = s.r;
    pvx::ReplyFramer framer;
    Collected got;
    uint64_t fed = 0;
    for (const Read& r : k.reads) {
        framer.Feed(r.bytes.data(), r.bytes.size(), r.atMs, Collect, &got);
        fed += r.bytes.size();
    }
    std::string ids;
    for (const Bytes& f : got.frames) {
        ids += static_cast<char>(f[1]);
        const Bytes& want = f[1] == 'A'   ? a
                            : f[1] == 'B' ? b
                            : f[1] == 'C' ? c
                            : f[1] == 'P' ? p
                            : f[1] == 'Q' ? q
                                          : r;
        EXPECT_EQ(f, want);  // whole and unchanged, never pieced together
    }
    EXPECT_EQ(ids, k.ids);
    EXPECT_EQ(framer.Count().bytesDiscarded, k.discarded);
    EXPECT_EQ(framer.Count().frames, got.frames.size());
    EXPECT_EQ(framer.PendingBytes(), k.pending);
    EXPECT_EQ(fed, 64 * got.frames.size() + k.discarded + k.pending);  // no byte lost
}

INSTANTIATE_TEST_SUITE_P(Streams, ReplyFramerStream, ::testing::ValuesIn(FramerCases()),
                         [](const auto& info) { return pvx::test::ParamName(info.param.name); });

// Noise as a disturbed line delivers it, several replies to a read: no reply is ever made of it.
TEST(ReplyFramer, NoiseReadInBurstsMakesNoReply) {
    pvx::ReplyFramer framer;
    Collected got;
    uint32_t noise = 12345;
    for (int read = 0; read < 1000; ++read) {
        Bytes burst(3 * 64);
        for (size_t i = 0; i < burst.size(); ++i) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            burst[i] = i % 64 == 0 ? 0xEE : static_cast<uint8_t>(noise);
        }
        framer.Feed(burst.data(), burst.size(), 9u * static_cast<uint64_t>(read), Collect, &got);
    }
    EXPECT_EQ(got.frames.size(), 0u);
    // The next true reply after a silence is taken again.
    const Bytes a = Reply('A');
    framer.Feed(a.data(), a.size(), 9000 + 9, Collect, &got);
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0], a);
}

TEST(ReplyFramer, ResetDropsAPartialReplyAndWaitsForTheNextBoundary) {
    const Bytes a = Reply('A'), b = Reply('B');
    pvx::ReplyFramer framer;
    Collected got;
    framer.Feed(a.data(), 30, 0, Collect, &got);
    framer.Reset();  // the driver purged its input
    EXPECT_EQ(framer.Count().bytesDiscarded, 30u);
    EXPECT_FALSE(framer.Aligned());
    // Without the reset the 34 bytes would have completed a reply from two halves.
    framer.Feed(a.data() + 30, 34, 1, Collect, &got);
    framer.Feed(b.data(), b.size(), 4, Collect, &got);
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0], b);
    EXPECT_EQ(framer.Count().bytesDiscarded, 64u);
}

}  // namespace
