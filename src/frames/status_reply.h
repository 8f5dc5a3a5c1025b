// Typed view over a copy of the controller's receive area (status reply, type 2).
#pragma once
#include <array>
#include <cstdint>

#include "frames/frame.h"

namespace pvx {

// A plain copy of the 64 reply bytes with named readers.
struct StatusReply {
    static constexpr size_t kSize = 64;
    // Bytes that readers write back to consume a report.
    static constexpr size_t kTypeAt = 0;
    static constexpr size_t kCompletionAt = 39;  // bit 0x10 axes done, 0x20 failed
    static constexpr size_t kGlueStateAt = 60;
    // Type byte values: a status reply, and the reply to the firmware-version request.
    static constexpr uint8_t kTypeStatus = 2;
    static constexpr uint8_t kTypeVersion = 3;
    std::array<uint8_t, kSize> bytes{};

    uint8_t Type() const { return bytes[kTypeAt]; }
    bool IsStatus() const { return bytes[kTypeAt] == kTypeStatus; }
    // Axis n = 1..4.
    int32_t ScaleCount(int n) const { return ReadBe32s(&bytes[1 + 4 * (n - 1)]); }
    int32_t CommandedCount(int n) const { return ReadBe32s(&bytes[17 + 4 * (n - 1)]); }
    uint8_t InputByte33() const { return bytes[33]; }
    uint16_t InputWord34() const { return ReadBe16(&bytes[34]); }
    uint16_t InputWord36() const { return ReadBe16(&bytes[36]); }
    uint8_t HomeByte() const { return bytes[38]; }
    uint8_t CompletionByte() const { return bytes[kCompletionAt]; }
    void SetCompletionByte(uint8_t v) { bytes[kCompletionAt] = v; }
    uint8_t InputByte40() const { return bytes[40]; }
    int32_t LatchedCount(int n) const { return ReadBe32s(&bytes[41 + 4 * (n - 1)]); }
    uint8_t ProbeState() const { return bytes[57]; }
    uint8_t SafetyByte() const { return bytes[58]; }
    uint8_t AxisStatusByte() const { return bytes[59]; }
    uint8_t GlueState() const { return bytes[kGlueStateAt]; }
};

}  // namespace pvx
