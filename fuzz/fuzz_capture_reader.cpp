// The capture reader on any bytes (a file cut by a crash, a corrupted or hostile one): it
// stops at the first bad record without reading past the end, every record it returns has a
// payload within bounds, and re-encoding what it read gives a file that reads back the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "log/capture_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pvx::capture;
    const ParseResult r = Parse(data, size);
    if (r.bytesUsed > size || r.bytesUsed + r.tailDropped != size) __builtin_trap();
    if (!r.headerOk) {
        if (!r.records.empty()) __builtin_trap();
        return 0;
    }
    std::vector<uint8_t> again = FileHeader();
    for (const Record& rec : r.records) {
        if (rec.payload.size() > kMaxPayload) __builtin_trap();
        volatile size_t sink = rec.Text().size() + static_cast<size_t>(rec.Int(0) & 1) +
                               static_cast<size_t>(rec.Int(2) & 1);
        (void)sink;
        AppendRecord(&again, rec);
    }
    const ParseResult back = Parse(again.data(), again.size());
    if (!back.error.empty() || back.records.size() != r.records.size()) __builtin_trap();
    for (size_t i = 0; i < back.records.size(); ++i) {
        const Record &a = r.records[i], &b = back.records[i];
        if (a.type != b.type || a.timeUs != b.timeUs || a.device != b.device ||
            a.index != b.index || a.flags != b.flags || a.payload != b.payload)
            __builtin_trap();
    }
    return 0;
}
