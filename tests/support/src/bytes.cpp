/*
 * Formats byte runs as hex text and reads little-endian numbers out of them. The text and range
 * overloads of Hex end in the span overload, while Le16 and Le32 first copy their field into a
 * zero-filled array, so the pointer-based readers get a full-width field even near the end of the
 * bytes.
 */
#include "support/bytes.h"

#include <array>

#include "frames/frame.h"

namespace pvx::test {

namespace {

uint8_t At(std::span<const uint8_t> bytes, size_t i) {
    return i < bytes.size() ? bytes[i] : 0;
}

}  // namespace

std::string Hex(std::span<const uint8_t> bytes, std::string_view separator, HexCase letters) {
    const char* digits = letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * (2 + separator.size()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) s += separator;
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0x0F];
    }
    return s;
}

std::string Hex(std::string_view text, std::string_view separator, HexCase letters) {
    return Hex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), separator,
               letters);
}

// Clamping `to` before the comparison keeps subspan in range: of 4 bytes, (2, 9) formats bytes 2
// and 3, and (6, 9) gives an empty string.
std::string Hex(std::span<const uint8_t> bytes, size_t from, size_t to) {
    if (to > bytes.size()) to = bytes.size();
    if (from >= to) return std::string();
    return Hex(bytes.subspan(from, to - from));
}

// The library's own readers over the field, with the bytes past the end as zeros.
template <size_t N>
std::array<uint8_t, N> Field(std::span<const uint8_t> bytes, size_t at) {
    std::array<uint8_t, N> field{};
    for (size_t i = 0; i < N; ++i) field[i] = At(bytes, at + i);
    return field;
}

uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
    return pvx::ReadLe16(Field<2>(bytes, at).data());
}

uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
    return pvx::ReadLe32(Field<4>(bytes, at).data());
}

}  // namespace pvx::test
