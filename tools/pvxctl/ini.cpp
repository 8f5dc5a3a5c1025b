/*
 * Reads INI text into a flat list of entries in file order and answers lookups by scanning that
 * list, so the first match wins even when a section appears in several blocks. Values stay strings
 * until Int or Float converts them, and the conversions accept malformed text instead of reporting
 * it. SetValue does not use the entry list: it edits the raw lines, which lets comments and
 * unrelated keys survive. Both paths share the same helpers for trimming, section headers and name
 * comparison, so an edit finds a key by the same name rules as a lookup.
 */
#include "ini.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runfile.h"

namespace pvxctl::ini {
namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Removes one pair of equal quotes. A lone quote or a mixed pair such as 'x" stays as it is; the
// size check keeps a single character from counting as both ends.
std::string Unquote(const std::string& s) {
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0])
        return s.substr(1, s.size() - 2);
    return s;
}

// Splits at LF and drops one CR before it. A last line without a line end is kept, while "a\n"
// gives one line, not an extra empty one.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// "[NAME]" of a line, or nullopt.
std::optional<std::string> SectionOf(const std::string& line) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t[0] != '[') return std::nullopt;
    // Text after the bracket is ignored: "[ A ] x" names section "A".
    const size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

}  // namespace

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts are needed because tolower is undefined for negative char values, which
        // non-ASCII bytes can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

File File::Parse(const std::string& text) {
    File f;
    std::string body = text;
    // A UTF-8 byte order mark left in place would stand before the first '[' and hide that section
    // header, losing the keys below it.
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
    std::string section;
    bool inSection = false;
    int n = 0;
    for (const std::string& line : Lines(body)) {
        // Counted before any line is skipped, so Entry::line matches the file.
        ++n;
        const std::string t = Trim(line);
        // A semicolon is a comment only at the start: "a=1 ; x" keeps the value "1 ; x".
        if (t.empty() || t[0] == ';') continue;
        if (auto s = SectionOf(t)) {
            section = *s;
            inSection = true;
            continue;
        }
        // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c".
        const size_t eq = t.find('=');
        if (eq == std::string::npos || !inSection) continue;
        // Trimming before unquoting preserves blanks inside the quotes.
        f.entries_.push_back({section, Trim(t.substr(0, eq)), Unquote(Trim(t.substr(eq + 1))), n});
    }
    return f;
}

std::optional<File> File::Load(const std::string& path) {
    std::string text, error;
    if (!ReadFileBounded(path, kMaxTextFileBytes, false, &text, &error)) return std::nullopt;
    return Parse(text);
}

std::optional<std::string> File::Get(const std::string& section, const std::string& key) const {
    for (const auto& e : entries_) {
        if (SameName(e.section, section) && SameName(e.key, key)) return e.value;
    }
    return std::nullopt;
}

int32_t File::Int(const std::string& section, const std::string& key, int32_t def) const {
    const auto v = Get(section, key);
    // Only a missing or empty value gives def; text without leading digits, such as "abc",
    // converts to 0.
    if (!v || v->empty()) return def;
    return ToInt(*v);
}

double File::Float(const std::string& section, const std::string& key, double def,
                   size_t maxChars) const {
    const auto v = Get(section, key);
    // Unlike Int, a key that is present but empty does not give def: it converts to 0.0.
    if (!v) return def;
    return ToFloat(*v, maxChars);
}

int32_t ToInt(const std::string& value) {
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined:
    // "4294967297" gives 1. The sign is applied afterwards, also modulo 2^32.
    uint32_t v = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
        v = v * 10u + static_cast<uint32_t>(value[i] - '0');
    if (negative) v = 0u - v;
    return static_cast<int32_t>(v);
}

// Cuts the value to maxChars first, then copies the longest numeric prefix into num for strtod:
// "-1.5e3mm" becomes "-1.5e3", which is -1500. Characters past the cut have no effect, even in the
// middle of a number.
double ToFloat(const std::string& value, size_t maxChars) {
    const std::string t = value.substr(0, maxChars);
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    std::string num;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) num += t[i++];
    bool digits = false, dot = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
        num += c;
    }
    if (!digits) return 0.0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) exp += t[j++];
        const size_t start = j;
        while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) exp += t[j++];
        // An exponent counts only with at least one digit, so "2e+" reads as 2.
        if (j > start) num += exp;
    }
    // Digits, '.' and 'e' only: the C conversion reads them alike in every locale that
    // uses '.', and pvxctl never switches LC_NUMERIC.
    return std::strtod(num.c_str(), nullptr);
}

std::string SetValue(const std::string& text, const std::string& section, const std::string& key,
                     const std::string& value) {
    std::vector<std::string> lines = Lines(text);
    std::string current;
    bool inSection = false;
    // Three cases: -1 means no block end found yet, -2 that the key was replaced, and 0 or more is
    // where a new line would go.
    long firstBlockEnd = -1;  // index after the last line of the section's first block
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string t = Trim(lines[i]);
        if (auto s = SectionOf(t)) {
            // The scan goes on after noting the position, because a later block of the same
            // section may still hold the key, and replacing beats adding.
            if (inSection && SameName(current, section) && firstBlockEnd < 0)
                firstBlockEnd = static_cast<long>(i);
            current = *s;
            inSection = true;
            continue;
        }
        if (!inSection || !SameName(current, section) || t.empty() || t[0] == ';') continue;
        const size_t eq = t.find('=');
        if (eq != std::string::npos && SameName(Trim(t.substr(0, eq)), key)) {
            lines[i] = key + "=" + value;
            firstBlockEnd = -2;  // replaced
            break;
        }
    }
    // No header followed the section's first block, so it ends with the text.
    if (firstBlockEnd == -1 && inSection && SameName(current, section))
        firstBlockEnd = static_cast<long>(lines.size());
    if (firstBlockEnd >= 0) {
        // Inserts directly before the next header. With lines "[A]", "x=1", "", "[B]" the index is
        // 3, so the new key lands below the blank line, still inside A.
        lines.insert(lines.begin() + firstBlockEnd, key + "=" + value);
    } else if (firstBlockEnd == -1) {
        lines.push_back("[" + section + "]");
        lines.push_back(key + "=" + value);
    }
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

}  // namespace pvxctl::ini
