#include "platform/ini_parse.h"

#include <cctype>
#include <cstdint>
#include <string_view>

namespace pvx::platform::ini {

namespace {
// Views only: a lookup runs for every key of a start-up, so it allocates nothing per line.
std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}
bool EqualsNoCase(std::string_view a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

bool IsUtf16Le(std::string_view bytes) {
    return bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Calls f(line) for each line, trimmed; lines end at CR LF, LF or CR. A UTF-8 byte-order
// mark (editors write one) is not part of the first line. f returns false to stop.
template <typename F>
void ForEachLine(std::string_view all, F&& f) {
    size_t pos = all.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos <= all.size()) {
        size_t end = all.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = all.size();
        if (!f(Trim(all.substr(pos, end - pos)))) return;
        pos = end + 1;
        if (end < all.size() && all[end] == '\r' && pos < all.size() && all[pos] == '\n') ++pos;
    }
}

// The section name of a header line, false for any other line.
bool SectionHeader(std::string_view line, std::string_view* name) {
    if (line.empty() || line[0] != '[') return false;
    size_t close = line.find(']');
    *name =
        Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return true;
}
}  // namespace

std::string DecodeProfileText(const std::string& bytes) {
    if (!IsUtf16Le(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
    };
    for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
        uint32_t cp = unit(at);
        if (cp >= 0xD800 && cp <= 0xDBFF && at + 3 < bytes.size()) {
            const uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

bool HasSection(const std::string& text) {
    const std::string decoded = DecodeProfileText(text);
    bool found = false;
    ForEachLine(decoded, [&](std::string_view line) {
        std::string_view name;
        found = SectionHeader(line, &name);
        return !found;
    });
    return found;
}

bool Lookup(const std::string& text, const char* section, const char* key, std::string* value) {
    if (IsUtf16Le(text)) return Lookup(DecodeProfileText(text), section, key, value);
    bool inSection = false, found = false;
    ForEachLine(text, [&](std::string_view line) {
        if (line.empty() || line[0] == ';') return true;
        std::string_view name;
        if (SectionHeader(line, &name)) {
            inSection = EqualsNoCase(name, section);
            return true;
        }
        if (!inSection) return true;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) return true;
        if (!EqualsNoCase(Trim(line.substr(0, eq)), key)) return true;
        std::string_view v = Trim(line.substr(eq + 1));
        if (v.size() >= 2 &&
            ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
            v = v.substr(1, v.size() - 2);
        }
        *value = std::string(v);
        found = true;
        return false;
    });
    return found;
}

int ParseInt(const std::string& text, const char* section, const char* key, int def) {
    std::string v;
    if (!Lookup(text, section, key, &v) || v.empty()) return def;
    size_t i = 0;
    bool neg = false;
    if (v[i] == '-' || v[i] == '+') neg = v[i++] == '-';
    uint32_t acc = 0;
    // Unsigned arithmetic wraps on overflow: "4294967295" returns -1. "12ab" gives 12, and "abc"
    // gives 0 rather than def.
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        acc = acc * 10u + static_cast<uint32_t>(v[i] - '0');
    }
    uint32_t r = neg ? 0u - acc : acc;
    return static_cast<int>(r);
}

std::string Truncate(const std::string& s, int bufferChars) {
    if (bufferChars <= 0) return std::string();
    // One place is reserved for a terminator: bufferChars 5 keeps 4 characters.
    size_t max = static_cast<size_t>(bufferChars - 1);
    return s.size() > max ? s.substr(0, max) : s;
}

std::string ParseString(const std::string& text, const char* section, const char* key,
                        const std::string& def, int bufferChars) {
    std::string v;
    if (!Lookup(text, section, key, &v)) return Truncate(def, bufferChars);
    return Truncate(v, bufferChars);
}

}  // namespace pvx::platform::ini
