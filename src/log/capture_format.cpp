/*
 * Encodes capture records to bytes and decodes them again. Numbers are stored low byte first, one
 * byte at a time, so the format depends on neither the processor's byte order nor struct padding.
 * AppendRecord and Parse share one set of offsets, as do the payload builders and Record's Int and
 * Text, so a layout change has to be made on both sides. The functions keep no state between calls
 * apart from the constant CRC table.
 */
#include "log/capture_format.h"

#include <cstring>

namespace pvx::capture {

namespace {

void PutLe16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}
void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutLe64(std::vector<uint8_t>* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The caller must have checked that four bytes are readable. Each byte is widened to unsigned
// before its shift, since a top byte of 0x80 or more would overflow a signed int.
uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t GetLe64(const uint8_t* p) {
    return static_cast<uint64_t>(GetLe32(p)) | static_cast<uint64_t>(GetLe32(p + 4)) << 32;
}
// Relies on the type values being contiguous. A type added after kScript must move this upper
// bound, or Parse stops at its first record.
bool KnownType(uint8_t t) {
    return t >= static_cast<uint8_t>(RecordType::kFrame) &&
           t <= static_cast<uint8_t>(RecordType::kScript);
}

}  // namespace

// The common reflected CRC-32, as in zlib: the text 123456789 gives 0xCBF43926. Because crc is
// inverted on entry and on return, an earlier result can be passed in to continue over a second
// block.
uint32_t Crc32(const uint8_t* bytes, size_t n, uint32_t crc) {
    static const auto table = [] {
        struct T {
            uint32_t v[256];
        } t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.v[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table.v[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Returns 0 when the payload is too short, which a caller cannot tell from a stored 0. Int(2)
// needs at least 12 bytes.
int32_t Record::Int(size_t i) const {
    if (payload.size() < 4 * (i + 1)) return 0;
    return static_cast<int32_t>(GetLe32(payload.data() + 4 * i));
}

std::string Record::Text() const {
    // Steps over the leading integers: one of 4 bytes for a return, three for an event.
    size_t skip = 0;
    if (type == RecordType::kReturn) skip = 4;
    if (type == RecordType::kEvent) skip = 12;
    if (payload.size() <= skip) return "";
    return std::string(reinterpret_cast<const char*>(payload.data()) + skip, payload.size() - skip);
}

std::vector<uint8_t> FileHeader() {
    std::vector<uint8_t> h(kMagic, kMagic + sizeof kMagic);
    PutLe16(&h, kVersion);
    PutLe16(&h, static_cast<uint16_t>(kFileHeaderSize));
    // Fills the header up to 16 bytes (8 + 2 + 2 + 4); IsCaptureHeader does not look at these last
    // four.
    PutLe32(&h, 0);
    return h;
}

bool IsCaptureHeader(const uint8_t* bytes, size_t n) {
    return n >= kFileHeaderSize && std::memcmp(bytes, kMagic, sizeof kMagic) == 0 &&
           bytes[8] == kVersion && bytes[9] == 0 && bytes[10] == kFileHeaderSize && bytes[11] == 0;
}

void AppendRecord(std::vector<uint8_t>* out, RecordType type, uint64_t timeUs, Device device,
                  uint8_t index, uint8_t flags, const uint8_t* payload, size_t n) {
    // The cut is silent. It keeps the length within its 16-bit field and within what Parse
    // accepts.
    if (n > kMaxPayload) n = kMaxPayload;
    if (payload == nullptr) n = 0;
    // out may already hold earlier records, so the CRC starts at this offset. An offset stays
    // valid when the vector reallocates, where a pointer would not.
    const size_t start = out->size();
    out->push_back(kRecordSync);
    out->push_back(static_cast<uint8_t>(type));
    PutLe16(out, static_cast<uint16_t>(n));
    PutLe64(out, timeUs);
    out->push_back(static_cast<uint8_t>(device));
    out->push_back(index);
    out->push_back(flags);
    out->push_back(0);
    if (n > 0) out->insert(out->end(), payload, payload + n);
    PutLe32(out, Crc32(out->data() + start, out->size() - start));
}

void AppendRecord(std::vector<uint8_t>* out, const Record& r) {
    AppendRecord(out, r.type, r.timeUs, r.device, r.index, r.flags, r.payload.data(),
                 r.payload.size());
}

// Payloads are copied, so the result does not refer to the input afterwards. On both return paths
// bytesUsed + tailDropped equals n.
ParseResult Parse(const uint8_t* bytes, size_t n) {
    ParseResult res;
    if (!IsCaptureHeader(bytes, n)) {
        res.error = n >= 8 && std::memcmp(bytes, kMagic, 8) == 0 ? "unknown format version"
                                                                 : "not a capture file";
        res.tailDropped = n;  // nothing of it is read
        return res;
    }
    res.headerOk = true;
    size_t pos = kFileHeaderSize;
    while (pos < n) {
        const size_t left = n - pos;
        const uint8_t* p = bytes + pos;
        // The smallest record is 20 bytes, a 16-byte header and a 4-byte CRC with no payload.
        // Testing this first keeps the header reads below in bounds.
        if (left < kRecordHeaderSize + 4) {
            res.error = "last record cut short";
            break;
        }
        const size_t len = static_cast<size_t>(p[2]) | static_cast<size_t>(p[3]) << 8;
        if (p[0] != kRecordSync || !KnownType(p[1]) || len > kMaxPayload) {
            res.error = "bad record header";
            break;
        }
        // len comes from the file, so it is tested before the CRC is read behind the payload: a
        // len of 100 needs 120 bytes left.
        if (left < kRecordHeaderSize + len + 4) {
            res.error = "last record cut short";
            break;
        }
        if (Crc32(p, kRecordHeaderSize + len) != GetLe32(p + kRecordHeaderSize + len)) {
            res.error = "record CRC mismatch";
            break;
        }
        Record r;
        r.type = static_cast<RecordType>(p[1]);
        r.timeUs = GetLe64(p + 4);
        // An unknown device becomes kNone and the record is kept, unlike an unknown type, which
        // ends the reading.
        r.device = static_cast<Device>(p[12] <= 4 ? p[12] : 0);
        r.index = p[13];
        r.flags = p[14];
        r.payload.assign(p + kRecordHeaderSize, p + kRecordHeaderSize + len);
        res.records.push_back(std::move(r));
        pos += kRecordHeaderSize + len + 4;
    }
    res.bytesUsed = pos;  // never past n: every record was checked to fit
    res.tailDropped = n - pos;
    return res;
}

std::vector<uint8_t> ReturnPayload(const char* name, int32_t result) {
    // Sized once: growing it by push_back, then insert, trips a false g++ 12 -O3
    // stringop-overflow warning.
    const size_t n = name != nullptr ? std::strlen(name) : 0;
    // A null name leaves just the four result bytes, and Record::Text then returns an empty
    // string. The name is stored without its terminator.
    std::vector<uint8_t> p(4 + n);
    const uint32_t v = static_cast<uint32_t>(result);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    if (n > 0) std::memcpy(p.data() + 4, name, n);
    return p;
}

std::vector<uint8_t> EventPayload(int32_t code, int32_t type, int32_t subType, const char* text) {
    std::vector<uint8_t> p;
    PutLe32(&p, static_cast<uint32_t>(code));
    PutLe32(&p, static_cast<uint32_t>(type));
    PutLe32(&p, static_cast<uint32_t>(subType));
    // Counts at most 255 bytes and never looks past them, so longer text is cut; null text leaves
    // the 12 bytes of numbers alone.
    size_t n = 0;
    while (text != nullptr && n < 255 && text[n] != '\0') ++n;
    if (n > 0) p.insert(p.end(), text, text + n);
    return p;
}

const char* DeviceName(Device d) {
    switch (d) {
        case Device::kController:
            return "controller";
        case Device::kBoard:
            return "board";
        case Device::kMcu:
            return "mcu";
        case Device::kHid:
            return "hid";
        default:
            return "-";
    }
}

const char* TypeName(RecordType t) {
    // Without a default case, compilers can warn when a new enumerator is not handled; values
    // outside the enum fall through to the final return.
    switch (t) {
        case RecordType::kFrame:
            return "frame";
        case RecordType::kCall:
            return "call";
        case RecordType::kReturn:
            return "return";
        case RecordType::kEvent:
            return "event";
        case RecordType::kLink:
            return "link";
        case RecordType::kNote:
            return "note";
        case RecordType::kScript:
            return "script";
    }
    return "?";
}

}  // namespace pvx::capture
