// Bytes in test messages and checks: hex text of a byte run, and little-endian fields of
// recorded frames, read by the library's own readers (frames/frame.h) for the test programs
// that cannot include src/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pvx::test {

enum class HexCase { kUpper, kLower };

// Two hex digits per byte, `separator` between them: Hex({0x0A, 0xFF}) == "0A FF".
std::string Hex(std::span<const uint8_t> bytes, std::string_view separator = " ",
                HexCase letters = HexCase::kUpper);
// The same for the bytes of a text.
std::string Hex(std::string_view text, std::string_view separator = " ",
                HexCase letters = HexCase::kUpper);
// Bytes [from, to) of `bytes`, cut at its end.
std::string Hex(std::span<const uint8_t> bytes, size_t from, size_t to);

// Little-endian fields at `at`; bytes past the end read as 0, as a frame's padding does.
uint16_t Le16(std::span<const uint8_t> bytes, size_t at);
uint32_t Le32(std::span<const uint8_t> bytes, size_t at);
inline int32_t Le32s(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<int32_t>(Le32(bytes, at));
}

}  // namespace pvx::test
