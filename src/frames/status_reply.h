// Typed view over a copy of the controller's receive area (status reply, type 2).
#pragma once
#include <array>
#include <cstdint>

#include "frames/frame.h"

namespace pvx {

class StatusReply {
  public:
    static constexpr size_t kSize = 64;
    std::array<uint8_t, kSize> bytes{};
    // Bytes a reader writes back into the receive area: the type, cleared before a request
    // whose reply is awaited, and the completion status, cleared once consumed.
    static constexpr size_t kTypeAt = 0;
    static constexpr size_t kCompletionAt = 39;

    uint8_t Type() const { return bytes[0]; }
    bool IsStatus() const { return bytes[0] == 2; }
    // Axis n = 1..4.
    int32_t ScaleCount(int n) const { return ReadBe32s(&bytes[1 + 4 * (n - 1)]); }
    int32_t CommandedCount(int n) const { return ReadBe32s(&bytes[17 + 4 * (n - 1)]); }
    uint8_t InputByte33() const { return bytes[33]; }
    uint16_t InputWord34() const { return ReadBe16(&bytes[34]); }
    uint16_t InputWord36() const { return ReadBe16(&bytes[36]); }
    uint8_t HomeByte() const { return bytes[38]; }
    uint8_t CompletionByte() const { return bytes[39]; }
    uint8_t InputByte40() const { return bytes[40]; }
    int32_t LatchedCount(int n) const { return ReadBe32s(&bytes[41 + 4 * (n - 1)]); }
    uint8_t ProbeState() const { return bytes[57]; }
    uint8_t SafetyByte() const { return bytes[58]; }
    uint8_t AxisStatusByte() const { return bytes[59]; }
    uint8_t GlueState() const { return bytes[60]; }
};

}  // namespace pvx
