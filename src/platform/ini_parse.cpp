/*
 * Finds one key in INI text held in memory and hands its value back as text or as an integer.
 * Lookup scans from the start of the text on every call and keeps nothing between calls. ParseInt
 * and ParseString build on it and turn a missing key into the caller's default.
 */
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
        // The casts matter: tolower is undefined for negative values, which bytes above 127 become
        // where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    // Both names must end together, so "Speed" does not match "SpeedMax".
    return i == a.size() && b[i] == '\0';
}
}  // namespace

bool Lookup(const std::string& text, const char* section, const char* key, std::string* value) {
    const std::string_view all(text);
    bool inSection = false;
    // A UTF-8 byte-order mark (editors write one) is not part of the first line.
    size_t pos = all.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos <= all.size()) {
        size_t nl = all.find('\n', pos);
        // A last line without a newline ends at the text's end; pos then becomes size + 1, which
        // stops the loop.
        if (nl == std::string_view::npos) nl = all.size();
        std::string_view line = Trim(all.substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // "[ Axis ]" gives "Axis"; without a closing bracket the rest of the line is the name.
            std::string_view name = Trim(line.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            // Decided anew at each header, so a section that occurs twice is searched in both
            // places.
            inSection = EqualsNoCase(name, section);
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!EqualsNoCase(Trim(line.substr(0, eq)), key)) continue;
        std::string_view v = Trim(line.substr(eq + 1));
        // The size check keeps a lone quote character from counting as both ends of a pair. Blanks
        // inside the quotes survive, as trimming came first.
        if (v.size() >= 2 &&
            ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
            v = v.substr(1, v.size() - 2);
        }
        *value = std::string(v);
        return true;
    }
    return false;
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
