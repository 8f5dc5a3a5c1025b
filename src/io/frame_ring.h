// Link diagnostics: the last frames each way with their time stamps, and per-link totals,
// written to the debug trace after a link failure.
// Thread rules: any thread may record, read or dump; lock_ guards everything and is held
// only for one entry's copy (dumps format and trace outside it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pvx {

enum class LinkDir : uint8_t { kOut = 0, kIn = 1 };

// One ring entry: a frame (or received chunk) and how many like it came in a row.
struct FrameRecord {
    static constexpr size_t kMaxBytes = 64;
    uint64_t timeMs = 0;   // monotonic ms of the newest frame merged into the entry
    uint64_t seq = 0;      // order of recording across both directions
    uint32_t length = 0;   // bytes of the frame; only the first kMaxBytes are kept
    uint32_t repeats = 1;  // frames merged into the entry
    uint16_t kind = 0;     // routine kind from the link's RoutineFn, 0 for other frames
    bool failed = false;   // an outgoing frame the link did not take whole
    uint8_t bytes[kMaxBytes] = {};
};

// Totals since construction, collapsed frames included.
struct LinkTotals {
    uint64_t framesOut = 0, bytesOut = 0, failedOut = 0;
    uint64_t framesIn = 0, bytesIn = 0, repliesMissed = 0;
};

class FrameRing {
  public:
    static constexpr size_t kEntries = 16;
    // Kind of a routine frame (status request, status reply): non-zero; 0 for other frames.
    using RoutineFn = uint16_t (*)(LinkDir dir, const uint8_t* bytes, size_t n);

    // A routine frame merges into the newest entry of its direction when that entry holds a
    // routine frame of the same kind and the same failed mark; any frame
    // merges into a byte-identical newest entry (same length and mark). A merged entry keeps
    // the newest bytes and time and counts the frames, so a stream of polls takes one entry
    // and the ring keeps the commands around it.
    explicit FrameRing(RoutineFn routine = nullptr) : routine_(routine) {}
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Records n bytes (the first 64 kept) stamped with platform::MonotonicMs().
    void Record(LinkDir dir, const uint8_t* bytes, size_t n, bool failed = false);
    // Records with a given monotonic time stamp in ms (taken right after a read).
    void RecordAt(LinkDir dir, const uint8_t* bytes, size_t n, uint64_t timeMs, bool failed);
    // Counts a reply that did not come.
    void NoteMissedReply();

    // Entries of one direction, oldest first.
    std::vector<FrameRecord> Entries(LinkDir dir) const;
    LinkTotals Totals() const;

    // Writes the totals, then one trace line per entry, both directions ordered by the newest
    // frame of each entry:
    //   LinkDump <link> totals: out <n> frames <b> bytes <f> failed, in <n> frames <b> bytes
    //   <m> missed
    //   LinkDump <link> <out|in> <t> ms len <n>[ x<repeats>][ failed]: <hex bytes>
    // <t> is the entry's time relative to the newest entry (+0 for the newest, negative
    // before it); the hex bytes stop at the last non-zero kept byte (at least one is shown
    // when len > 0).
    void Dump(const char* linkName) const;

  private:
    struct Direction {
        FrameRecord entries[kEntries];
        size_t next = 0;   // slot of the next new entry
        size_t count = 0;  // valid entries, up to kEntries
    };

    static void AppendOldestFirst(const Direction& ring, std::vector<FrameRecord>* out);

    RoutineFn routine_;
    mutable std::mutex lock_;  // guards everything below
    Direction directions_[2];
    uint64_t seq_ = 0;
    LinkTotals totals_;
};

}  // namespace pvx
