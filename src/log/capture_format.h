// The field capture's file format (docs/capture.md): a 16-byte file header, then records, each
// a 16-byte record header, its payload and a CRC-32 over both. Append-only, no trailer: a
// reader stops at the first record that is cut short or fails its CRC, so a file left by a
// crash reads up to its last whole record. Pure functions, no I/O; shared by the library's
// writer, pvxctl and the virtual machine's replay.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pvx::capture {

constexpr char kMagic[8] = {'P', 'V', 'X', 'C', 'A', 'P', '\r', '\n'};
constexpr uint16_t kVersion = 1;
constexpr size_t kFileHeaderSize = 16;
constexpr size_t kRecordHeaderSize = 16;
constexpr uint8_t kRecordSync = 0xA5;
constexpr size_t kMaxPayload = 4096;

enum class RecordType : uint8_t {
    kFrame = 1,   // bytes on a link (flags: direction, failed)
    kCall = 2,    // an export entered: payload = its name
    kReturn = 3,  // an export returned: payload = int32 result (LE), then its name
    kEvent = 4,   // an event raised: payload = int32 code, type, subtype (LE), then its text
    kLink = 5,    // a link opened or closed (flags: kFlagOpen), payload empty or a port text
    kNote = 6,    // free text: session start, settings
    kScript = 7,  // a command line of the session that made the capture (pvxctl)
};

enum class Device : uint8_t { kNone = 0, kController = 1, kBoard = 2, kMcu = 3, kHid = 4 };

constexpr uint8_t kFlagIn = 0x01;      // frame: device to library (else library to device)
constexpr uint8_t kFlagFailed = 0x02;  // frame: an outgoing frame the link did not take whole
constexpr uint8_t kFlagOpen = 0x04;    // link: opened (else closed)

struct Record {
    RecordType type = RecordType::kNote;
    uint64_t timeUs = 0;  // monotonic microseconds of the writing process
    Device device = Device::kNone;
    uint8_t index = 0;  // board number, MCU COM port
    uint8_t flags = 0;
    std::vector<uint8_t> payload;

    bool In() const { return (flags & kFlagIn) != 0; }
    bool Failed() const { return (flags & kFlagFailed) != 0; }
    // kReturn: the result; kEvent: code, type, subtype (index 0..2).
    int32_t Int(size_t i) const;
    // kCall / kNote / kScript / kLink: the payload as text; kReturn: the name; kEvent: the text.
    std::string Text() const;
};

// The 16 header bytes of a new file.
std::vector<uint8_t> FileHeader();
// True when bytes begin with a file header this reader knows (any version 1 file).
bool IsCaptureHeader(const uint8_t* bytes, size_t n);
// Appends one encoded record (payload cut to kMaxPayload).
void AppendRecord(std::vector<uint8_t>* out, RecordType type, uint64_t timeUs, Device device,
                  uint8_t index, uint8_t flags, const uint8_t* payload, size_t n);
void AppendRecord(std::vector<uint8_t>* out, const Record& r);

struct ParseResult {
    std::vector<Record> records;
    bool headerOk = false;
    size_t bytesUsed = 0;    // header and whole records read
    size_t tailDropped = 0;  // bytes not read: after the last whole record (a write cut by
                             // a crash), or all of them without a valid header
    std::string error;       // why reading stopped early, empty when the file read whole
};
// Reads a file's bytes: the header, then records up to the first that is cut short or bad.
ParseResult Parse(const uint8_t* bytes, size_t n);

uint32_t Crc32(const uint8_t* bytes, size_t n, uint32_t crc = 0);
// Payload builders of the marker records.
std::vector<uint8_t> ReturnPayload(const char* name, int32_t result);
std::vector<uint8_t> EventPayload(int32_t code, int32_t type, int32_t subType, const char* text);
// "controller", "board", "mcu", "hid", "-".
const char* DeviceName(Device d);
const char* TypeName(RecordType t);

}  // namespace pvx::capture
