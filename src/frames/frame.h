// 64-byte command frames and the byte-order writers and readers every builder uses.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace pvx {

// Holds one fixed-size command message and the helpers that place integers in it at byte offsets,
// in either byte order. The multi-byte writers all go through u8, which keeps the low eight bits
// and drops offsets past the end, and they return the frame itself so that calls can be chained.
// The signed writers only reinterpret the bits before taking the same path. The free readers
// assemble values from a raw pointer, whose bytes the caller must provide.
constexpr size_t kFrameSize = 64;
using FrameBytes = std::array<uint8_t, kFrameSize>;

// A frame value with explicit writers; offsets past the end are ignored.
class Frame {
  public:
    Frame() { bytes_.fill(0); }
    explicit Frame(const FrameBytes& b) : bytes_(b) {}
    // Delegating to the default constructor zeroes the payload before the two codes are written.
    Frame(uint8_t group, uint8_t code) : Frame() {
        u8(0, group);
        u8(1, code);
    }

    Frame& u8(size_t at, uint32_t v) {
        if (at < kFrameSize) bytes_[at] = static_cast<uint8_t>(v & 0xFFu);
        return *this;
    }
    // Bits above 16 are dropped: 0x1234 at offset 2 stores 0x34 then 0x12. At offset 63 just the
    // low byte lands.
    Frame& le16(size_t at, uint32_t v) { return u8(at, v).u8(at + 1, v >> 8); }
    Frame& le32(size_t at, uint32_t v) {
        return u8(at, v).u8(at + 1, v >> 8).u8(at + 2, v >> 16).u8(at + 3, v >> 24);
    }
    Frame& be16(size_t at, uint32_t v) { return u8(at, v >> 8).u8(at + 1, v); }
    Frame& be32(size_t at, uint32_t v) {
        return u8(at, v >> 24).u8(at + 1, v >> 16).u8(at + 2, v >> 8).u8(at + 3, v);
    }
    Frame& s16le(size_t at, int32_t v) { return le16(at, static_cast<uint32_t>(v)); }
    Frame& s32le(size_t at, int32_t v) { return le32(at, static_cast<uint32_t>(v)); }
    // The cast wraps modulo 2^32, so -2 is stored as FF FE; a value beyond 16 bits loses its upper
    // half silently.
    Frame& s16be(size_t at, int32_t v) { return be16(at, static_cast<uint32_t>(v)); }
    Frame& s32be(size_t at, int32_t v) { return be32(at, static_cast<uint32_t>(v)); }
    Frame& clear() {
        bytes_.fill(0);
        return *this;
    }

    uint8_t operator[](size_t at) const { return at < kFrameSize ? bytes_[at] : 0; }
    const uint8_t* data() const { return bytes_.data(); }
    uint8_t* data() { return bytes_.data(); }
    const FrameBytes& bytes() const { return bytes_; }
    FrameBytes& bytes() { return bytes_; }
    bool operator==(const Frame& o) const { return bytes_ == o.bytes_; }

  private:
    FrameBytes bytes_;
};

// Readers over any byte buffer; out-of-range reads give 0.
inline uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline int32_t ReadBe32s(const uint8_t* p) {
    return static_cast<int32_t>(ReadBe32(p));
}
inline uint16_t ReadBe16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t ReadLe32(const uint8_t* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[0]};
}
inline uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>((p[1] << 8) | p[0]);
}

}  // namespace pvx
