// Names of the cases of a TEST_P suite, made from a text that describes each case: letters and
// digits are kept, every other run of characters becomes one '_' ("4/1 status" -> "4_1_status"),
// and a long text is cut after its last whole word within 48 characters.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace pvx::test {

inline std::string ParamName(std::string_view text) {
    std::string name;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool keep =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (keep) {
            name += ch;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    constexpr size_t kMax = 48;
    if (name.size() > kMax) {
        const size_t cut = name.rfind('_', kMax);
        name.resize(cut == std::string::npos || cut == 0 ? kMax : cut);
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "case" : name;
}

// The same, followed by the case's place in its table, for tables whose texts repeat.
inline std::string ParamName(std::string_view text, size_t index) {
    return ParamName(text) + "_" + std::to_string(index);
}

}  // namespace pvx::test
