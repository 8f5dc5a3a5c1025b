#include "support/bytes.h"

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

std::string Hex(std::span<const uint8_t> bytes, size_t from, size_t to) {
    if (to > bytes.size()) to = bytes.size();
    if (from >= to) return std::string();
    return Hex(bytes.subspan(from, to - from));
}

uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(At(bytes, at) | At(bytes, at + 1) << 8);
}

uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{At(bytes, at)} | uint32_t{At(bytes, at + 1)} << 8 |
           uint32_t{At(bytes, at + 2)} << 16 | uint32_t{At(bytes, at + 3)} << 24;
}

}  // namespace pvx::test
