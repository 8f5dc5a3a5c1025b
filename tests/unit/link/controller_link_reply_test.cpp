// Replies tied to the request they answer, and the plausibility of a status reply's counts:
// the streams of a controller that made up positions by fragments, noise and split replies.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frames/status_reply.h"
#include "io/reply_framer.h"
#include "link/controller_link.h"
#include "support/param_name.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pvx::ReplyFramer;

// A status reply whose axes 1..3 stand at the counts (scale and commanded alike).
Bytes Status(int32_t x, int32_t y, int32_t z) {
    Bytes r(64, 0);
    r[0] = 2;
    auto put = [&](size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            r[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (24 - 8 * i));
    };
    const int32_t c[3] = {x, y, z};
    for (int n = 0; n < 3; ++n) {
        put(1 + 4 * n, c[n]);
        put(17 + 4 * n, c[n]);
    }
    return r;
}
Bytes Slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// One read: its bytes, its time and the requests written before it.
struct Read {
    Bytes bytes;
    uint64_t atMs;
    uint64_t requests;
};

// The replies handed out, and of them those the gate passes (as the controller link stores).
struct Framed {
    std::vector<Bytes> all, stored;
    const pvx::PlausibleCounts* gate = nullptr;
};

Framed Frame(const std::vector<Read>& reads, const pvx::PlausibleCounts* gate = nullptr) {
    ReplyFramer f;
    Framed out;
    out.gate = gate;
    for (const Read& r : reads) {
        f.Feed(
            r.bytes.data(), r.bytes.size(), r.atMs, r.requests,
            [](void* c, const uint8_t* frame) {
                Framed& o = *static_cast<Framed*>(c);
                o.all.emplace_back(frame, frame + 64);
                if (o.gate == nullptr || pvx::PlausibleReply(*o.gate, frame))
                    o.stored.emplace_back(frame, frame + 64);
            },
            &out);
    }
    return out;
}

pvx::PlausibleCounts Gate() {
    pvx::PlausibleCounts p;
    p.active = true;
    p.scaleMask = 15;
    for (int n = 1; n <= 4; ++n) pvx::SetAxisWindow(&p, n, -40, 160, 0.0004);
    return p;
}

// 10/20/30 mm at 0.0004 mm per count.
const Bytes kTrue = Status(25000, 50000, 75000);

struct TieCase {
    const char* name;
    std::vector<Read> reads;
    size_t whole;  // replies handed out, each kTrue
};
void PrintTo(const TieCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<TieCase> TieCases() {
    const Bytes frag = Slice(kTrue, 0, 20);
    return {
        {"one answer per request", {{kTrue, 3, 1}, {kTrue, 6, 2}, {kTrue, 9, 3}}, 3},
        // A fragment answers a request; the next answer must not complete it.
        {"a fragment, then the next answer", {{frag, 3, 1}, {kTrue, 6, 2}, {kTrue, 9, 3}}, 2},
        {"fragments every other request",
         {{frag, 3, 1}, {kTrue, 6, 2}, {frag, 9, 3}, {kTrue, 12, 4}, {frag, 15, 5}},
         2},
        // 20 bytes, a 3 ms pause in which the next request went out, the other 44.
        {"split across a request",
         {{frag, 3, 1}, {Slice(kTrue, 20, 64), 6, 2}, {frag, 9, 3}, {Slice(kTrue, 20, 64), 12, 4}},
         0},
        {"split within its answer", {{frag, 3, 1}, {Slice(kTrue, 20, 64), 4, 1}}, 1},
        // Assembled over more than the time bound, even without a request between.
        {"split past the assembly bound", {{frag, 3, 1}, {Slice(kTrue, 20, 64), 3 + 25, 1}}, 0},
    };
}

class ReplyTieStream : public ::testing::TestWithParam<TieCase> {};

TEST_P(ReplyTieStream, NoReplyIsAssembledFromSeparateAnswers) {
    const TieCase& c = GetParam();
    const auto got = Frame(c.reads).all;
    EXPECT_EQ(got.size(), c.whole);
    for (const Bytes& r : got) EXPECT_EQ(r, kTrue) << "a reply nobody sent";
}

INSTANTIATE_TEST_SUITE_P(Streams, ReplyTieStream, ::testing::ValuesIn(TieCases()),
                         [](const auto& info) { return pvx::test::ParamName(info.param.name); });

// A whole reply followed by random bytes, again and again; then noise answers and back to
// valid replies: only the true reply comes out.
TEST(ReplyTie, NoiseAfterRepliesAndBetweenThemMakesNoReply) {
    std::mt19937 rng(7);
    std::vector<Read> reads;
    uint64_t t = 0, requests = 0;
    for (int i = 0; i < 500; ++i) {
        Bytes b = kTrue;
        const size_t extra = rng() % 2900;
        for (size_t k = 0; k < extra; ++k) b.push_back(static_cast<uint8_t>(rng()));
        reads.push_back({b, t += 3, ++requests});
        Bytes noise(64);
        for (auto& x : noise) x = static_cast<uint8_t>(rng());
        reads.push_back({noise, t += 3, ++requests});
    }
    const pvx::PlausibleCounts gate = Gate();
    const Framed got = Frame(reads, &gate);
    EXPECT_GE(got.stored.size(), 1u);
    // Noise that starts with 3 is a query reply as far as any reader can tell; positions come
    // from status replies only, and none of those is made up.
    for (const Bytes& r : got.stored) {
        if (r[0] == 2) {
            EXPECT_EQ(r, kTrue) << "a status reply nobody sent was stored";
        }
    }
}

TEST(ReplyTie, StatusCountsOutsideTheTravelAreNotPlausible) {
    pvx::PlausibleCounts p = Gate();
    // Travel 200 mm: -240..360 mm, following error up to 200 mm.
    EXPECT_TRUE(pvx::PlausibleReply(p, kTrue.data()));
    EXPECT_TRUE(pvx::PlausibleReply(p, Status(-600000, 900000, 0).data()));
    EXPECT_FALSE(pvx::PlausibleReply(p, Status(-600001, 0, 0).data()));
    EXPECT_FALSE(pvx::PlausibleReply(p, Status(0, 900001, 0).data()));
    EXPECT_FALSE(pvx::PlausibleReply(p, Status(-672130000, 0, 0).data()));  // -268,852 mm
    Bytes lag = kTrue;
    lag[17] = 0x00, lag[18] = 0x0D, lag[19] = 0x00, lag[20] = 0x00;  // commanded 851,968
    EXPECT_FALSE(pvx::PlausibleReply(p, lag.data())) << "scale and commanded 330 mm apart";
    // Axes without a scale: only the commanded count counts.
    p.scaleMask = 0;
    Bytes wild = kTrue;
    wild[1] = 0x7F;
    EXPECT_TRUE(pvx::PlausibleReply(p, wild.data()));
    // Query replies carry no positions; an inactive gate passes everything.
    Bytes query = Status(-672130000, 0, 0);
    query[0] = 3;
    EXPECT_TRUE(pvx::PlausibleReply(p, query.data()));
    EXPECT_TRUE(pvx::PlausibleReply(pvx::PlausibleCounts{}, Status(-672130000, 0, 0).data()));
}

}  // namespace
