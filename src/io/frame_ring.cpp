#include "io/frame_ring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/trace.h"

namespace pvx {

namespace {

constexpr size_t kLineSize = 400;

unsigned long long Ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Appends to a kLineSize buffer at len; returns the new length (kept below the size).
template <typename... Args>
size_t Put(char* line, size_t len, const char* format, Args... args) {
    if (len >= kLineSize - 1) return len;
    int n = snprintf(line + len, kLineSize - len, format, args...);
    if (n < 0) return len;
    // snprintf returns the length it wanted, not what it wrote. A cut line therefore settles at
    // 399, and later calls add nothing to it.
    return std::min(len + static_cast<size_t>(n), kLineSize - 1);
}

}  // namespace

void FrameRing::Record(LinkDir dir, const uint8_t* bytes, size_t n, bool failed) {
    RecordAt(dir, bytes, n, platform::MonotonicMs(), failed);
}

void FrameRing::RecordAt(LinkDir dir, const uint8_t* bytes, size_t n, uint64_t timeMs,
                         bool failed) {
    if (bytes == nullptr) n = 0;
    const size_t kept = std::min(n, FrameRecord::kMaxBytes);
    uint16_t kind = 0;
    if (routine_ != nullptr && n > 0) kind = routine_(dir, bytes, n);
    const size_t d = static_cast<size_t>(dir);

    std::lock_guard<std::mutex> lk(lock_);
    if (dir == LinkDir::kOut) {
        ++totals_.framesOut;
        totals_.bytesOut += n;
        if (failed) ++totals_.failedOut;
    } else {
        ++totals_.framesIn;
        totals_.bytesIn += n;
    }
    Direction& ring = directions_[d];
    FrameRecord* e = nullptr;
    if (ring.count > 0) {
        FrameRecord& newest = ring.entries[(ring.next + kEntries - 1) % kEntries];
        const bool sameMark = newest.failed == failed;
        const bool routineRun = kind != 0 && newest.kind == kind;
        const bool identical =
            newest.length == n && (kept == 0 || memcmp(newest.bytes, bytes, kept) == 0);
        if (sameMark && (routineRun || identical)) {
            e = &newest;
            ++e->repeats;
        }
    }
    if (e == nullptr) {
        e = &ring.entries[ring.next];
        ring.next = (ring.next + 1) % kEntries;
        ring.count = std::min(ring.count + 1, kEntries);
        e->repeats = 1;
        e->kind = kind;
        e->failed = failed;
    }
    e->timeMs = timeMs;
    e->seq = ++seq_;
    e->length = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
    if (kept > 0) memcpy(e->bytes, bytes, kept);
    if (kept < FrameRecord::kMaxBytes) memset(e->bytes + kept, 0, FrameRecord::kMaxBytes - kept);
}

void FrameRing::NoteMissedReply() {
    std::lock_guard<std::mutex> lk(lock_);
    ++totals_.repliesMissed;
}

void FrameRing::AppendOldestFirst(const Direction& ring, std::vector<FrameRecord>* out) {
    for (size_t i = 0; i < ring.count; ++i) {
        // With 16 entries and next at 3, i = 0 gives (3 + 16 - 16 + 0) % 16 = 3, the slot to be
        // overwritten next; with 5 entries and next at 5 it gives slot 0.
        out->push_back(ring.entries[(ring.next + kEntries - ring.count + i) % kEntries]);
    }
}

std::vector<FrameRecord> FrameRing::Entries(LinkDir dir) const {
    std::vector<FrameRecord> out;
    out.reserve(kEntries);
    std::lock_guard<std::mutex> lk(lock_);
    AppendOldestFirst(directions_[static_cast<size_t>(dir)], &out);
    return out;
}

LinkTotals FrameRing::Totals() const {
    std::lock_guard<std::mutex> lk(lock_);
    return totals_;
}

void FrameRing::Dump(const char* linkName) const {
    if (linkName == nullptr) linkName = "?";
    // One snapshot of both directions and the totals; the trace is written outside the lock.
    std::vector<FrameRecord> all;
    all.reserve(2 * kEntries);
    LinkTotals t;
    size_t outCount = 0;
    {
        std::lock_guard<std::mutex> lk(lock_);
        AppendOldestFirst(directions_[0], &all);
        outCount = all.size();
        AppendOldestFirst(directions_[1], &all);
        t = totals_;
    }

    // Names are cut at 64 characters, so every line fits the buffer.
    char line[kLineSize];
    snprintf(line, sizeof line,
             "LinkDump %.64s totals: out %llu frames %llu bytes %llu failed, in %llu frames %llu "
             "bytes %llu missed",
             linkName, Ull(t.framesOut), Ull(t.bytesOut), Ull(t.failedOut), Ull(t.framesIn),
             Ull(t.bytesIn), Ull(t.repliesMissed));
    PVX_DEBUG_TRACE(line);

    std::vector<std::pair<const FrameRecord*, LinkDir>> order;
    order.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        order.emplace_back(&all[i], i < outCount ? LinkDir::kOut : LinkDir::kIn);
    }
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first->seq < b.first->seq; });
    uint64_t newest = 0;
    for (const FrameRecord& e : all) newest = std::max(newest, e.timeMs);

    for (const auto& [e, dir] : order) {
        const long long rel = e->timeMs >= newest ? 0 : -static_cast<long long>(newest - e->timeMs);
        size_t len =
            Put(line, 0, "LinkDump %.64s %s %+lld ms len %lu", linkName,
                dir == LinkDir::kOut ? "out" : "in", rel, static_cast<unsigned long>(e->length));
        if (e->repeats > 1) len = Put(line, len, " x%lu", static_cast<unsigned long>(e->repeats));
        if (e->failed) len = Put(line, len, "%s", " failed");
        len = Put(line, len, "%s", ":");
        size_t shown = std::min<size_t>(e->length, FrameRecord::kMaxBytes);
        while (shown > 1 && e->bytes[shown - 1] == 0) --shown;
        for (size_t i = 0; i < shown; ++i) len = Put(line, len, " %02X", e->bytes[i]);
        PVX_DEBUG_TRACE(line);
    }
}

}  // namespace pvx
