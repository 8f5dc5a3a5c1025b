/*
 * Compares two INI files with the table of keys from pvx::IniKeys() and gathers findings and
 * values in a ConfigReport. CheckConfig loads the files, expands the table rows into full key
 * names and then makes three passes: the entries of the files against the names, the names against
 * the values found, and lower limits against upper ones. A file that is missing or cannot be read
 * leaves its slot in files empty; the first and last pass skip it, while the middle one still
 * lists its keys with their defaults.
 */
#include "config_check.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "config/ini_keys.h"
#include "ini.h"
#include "output.h"

namespace pvxctl {
namespace {

using pvx::IniKey;
using pvx::IniType;

// How config check reads a row's value: whole numbers, numbers cut to a text buffer, text.
enum class Type { Int, Real, Text };

// Both integer kinds are checked alike, and so are both real kinds; a kind not named here would be
// treated as text and get no number check.
Type TypeOf(const IniKey& k) {
    switch (k.type) {
        case IniType::kInt:
        case IniType::kIntViaText:
            return Type::Int;
        case IniType::kReal:
        case IniType::kReal32:
            return Type::Real;
        case IniType::kText:
            break;
    }
    return Type::Text;
}

// kFileIds, kFiles and the files array in CheckConfig share one index, so their order must stay
// the same.
constexpr pvx::IniFileId kFileIds[2] = {pvx::IniFileId::kConfig, pvx::IniFileId::kMotion};
constexpr const char* kFiles[2] = {pvx::IniFileName(kFileIds[0]), pvx::IniFileName(kFileIds[1])};

struct Key {
    // Points at the table row given to Expand and does not copy it, so the row must outlive the
    // key.
    const IniKey* row;
    std::string name;
};

// The key names of one row; jog gear keys carry the gear and the axis.
std::vector<Key> Expand(const IniKey& k) {
    std::vector<Key> keys;
    if (k.form == pvx::KeyForm::kFixed) return {{&k, k.key}};
    const bool gear = k.form == pvx::KeyForm::kGear;
    // Both ends count: a gear row with first 1 and last 3 gives 3 * 4 = 12 names, any other
    // numbered row 3.
    for (int i = k.first; i <= k.last; ++i) {
        for (int n = 1; n <= (gear ? 4 : 1); ++n) keys.push_back({&k, pvx::IniKeyName(k, i, n)});
    }
    return keys;
}

std::string Trimmed(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t");
    const size_t e = text.find_last_not_of(" \t");
    // A text of blanks only has no first character to keep; without this test substr would be
    // called with npos and throw.
    return b == std::string::npos ? "" : text.substr(b, e - b + 1);
}

// The whole text is one number (a whole one when `whole`).
bool IsNumber(const std::string& text, bool whole) {
    const std::string t = Trimmed(text);
    if (t.empty()) return false;
    if (whole) {
        const size_t digits = t[0] == '+' || t[0] == '-' ? 1 : 0;
        // The size test refuses a sign alone: "+" has size 1 and digits 1. "-12" passes and "1.5"
        // does not.
        return t.size() > digits && t.find_first_not_of("0123456789", digits) == std::string::npos;
    }
    char* end = nullptr;
    std::strtod(t.c_str(), &end);
    // strtod must have read something and stopped at the very end, so "1e3" passes and "5mm"
    // fails. It also accepts "inf" and "nan", which is why CheckConfig tests for finite values
    // separately.
    return end != t.c_str() && *end == '\0';
}

bool IsIpAddress(const std::string& text) {
    std::string a = text;
    const size_t colon = a.find(':');
    if (colon != std::string::npos) a = a.substr(colon + 1);
    while (!a.empty() && a.front() == ' ') a.erase(0, 1);
    while (!a.empty() && a.back() == ' ') a.pop_back();
    int parts = 0;
    size_t i = 0;
    // i may equal the size, so an empty last part is still looked at: "1.2.3." fails on it instead
    // of ending with three parts.
    while (i <= a.size()) {
        size_t j = a.find('.', i);
        if (j == std::string::npos) j = a.size();
        const std::string p = a.substr(i, j - i);
        // The length and digit tests come before std::stoi, which therefore sees one to three
        // digits and cannot throw.
        if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(p) > 255)
            return false;
        ++parts;
        i = j + 1;
    }
    return parts == 4;
}

}  // namespace

// Warnings do not count, so a report with only unknown or repeated keys is still Ok.
bool ConfigReport::Ok() const {
    for (const auto& f : findings)
        if (f.level == "error") return false;
    return true;
}

ConfigReport CheckConfig(const std::string& dir) {
    namespace fs = std::filesystem;
    ConfigReport r;
    std::optional<ini::File> files[2];
    for (int f = 0; f < 2; ++f) {
        const std::string path = (fs::path(dir) / "Config" / kFiles[f]).string();
        std::error_code ec;
        // With an error code given, exists does not throw; a path that cannot be examined is
        // reported as missing.
        if (!fs::exists(path, ec)) {
            r.findings.push_back(
                {"error", kFiles[f], "",
                 "missing: " + path + " (the library raises event 500 and keeps built-in values)"});
            continue;
        }
        files[f] = ini::File::Load(path);
        if (!files[f]) {
            r.findings.push_back({"error", kFiles[f], "",
                                  "cannot be read: " + path + " (every key takes its default)"});
        }
    }
    std::vector<Key> known;
    // A key read again is listed once, with the value the library keeps.
    for (const IniKey& k : pvx::IniKeys()) {
        // Rows for a repeated read are left out, otherwise the same key would be listed and
        // checked twice.
        if (k.repeat != pvx::Repeat::kOnce) continue;
        for (auto& e : Expand(k)) known.push_back(e);
    }
    auto where = [](const std::string& s, const std::string& k) { return "[" + s + "] " + k; };
    for (int f = 0; f < 2; ++f) {
        if (!files[f]) continue;
        // Keys the library does not read, and keys that appear twice (the first one counts).
        for (size_t i = 0; i < files[f]->entries().size(); ++i) {
            const auto& e = files[f]->entries()[i];
            bool isKnown = false;
            for (const auto& k : known) {
                // The file is compared as well, so a key that belongs in the other INI file is
                // unknown here.
                isKnown |= k.row->file == kFileIds[f] && ini::SameName(k.row->section, e.section) &&
                           ini::SameName(k.name, e.key);
            }
            if (!isKnown) {
                r.findings.push_back(
                    {"warning", kFiles[f], where(e.section, e.key),
                     Format("line %d: unknown key, the library does not read it", e.line)});
            }
            for (size_t j = 0; j < i; ++j) {
                const auto& p = files[f]->entries()[j];
                if (ini::SameName(p.section, e.section) && ini::SameName(p.key, e.key)) {
                    r.findings.push_back(
                        {"warning", kFiles[f], where(e.section, e.key),
                         Format("line %d: repeated, the value of line %d counts", e.line, p.line)});
                    break;
                }
            }
        }
    }
    for (const auto& k : known) {
        const IniKey& s = *k.row;
        const int f = s.file == kFileIds[0] ? 0 : 1;
        const auto& file = files[f];
        const auto raw = file ? file->Get(s.section, k.name) : std::nullopt;
        const Type type = TypeOf(s);
        // An empty whole number counts as not given and takes the default. An empty real stays a
        // file value and is then reported as not a number.
        const bool fromFile = raw && !(raw->empty() && type == Type::Int);
        const std::string value = fromFile ? *raw : s.def;
        r.values.push_back({kFiles[f], s.section, k.name, value, fromFile});
        // Defaults are listed but not checked; the tests below are for values from the file.
        if (!fromFile) continue;
        const std::string at = where(s.section, k.name);
        double number = 0;
        switch (type) {
            case Type::Int:
                number = ini::ToInt(value);
                if (!IsNumber(value, true)) {
                    r.findings.push_back({"error", kFiles[f], at,
                                          Format("'%s' is not a whole number (read as %d)",
                                                 value.c_str(), ini::ToInt(value))});
                    // Leaves the switch and goes on with the next key, so a text that is no number
                    // gets one finding and no range check on top.
                    continue;
                }
                break;
            case Type::Real:
                // The number comes from the text limited to the row's buffer, while IsNumber below
                // looks at the whole text.
                number = ini::ToFloat(value, s.bufferChars - 1);
                if (!IsNumber(value, false)) {
                    r.findings.push_back(
                        {"error", kFiles[f], at,
                         Format("'%s' is not a number (read as %g)", value.c_str(), number)});
                    continue;
                }
                // Both readings are tested: a long text such as 1e999 is infinite as a whole, even
                // if its cut form gives a finite number.
                if (!std::isfinite(number) || !std::isfinite(std::strtod(value.c_str(), nullptr))) {
                    r.findings.push_back(
                        {"error", kFiles[f], at, "'" + value + "' is not a finite number"});
                    continue;
                }
                break;
            case Type::Text:
                if (s.encoding == pvx::Encoding::kBoardAddress && !IsIpAddress(value)) {
                    r.findings.push_back(
                        {"error", kFiles[f], at, "'" + value + "' is not [kind:]a.b.c.d"});
                }
                // Text has no number to compare, so it skips the range checks below.
                continue;
        }
        // A value the loader replaces by the default (the resolution) is told as such at 0.
        const bool replaced = s.range.defaultWhenOutside && number == 0;
        // Both limits are allowed values. A 0 that gets replaced is left to the next test, so that
        // it is not reported twice.
        if (s.Advised() && !replaced && (number < s.adviseMin || number > s.adviseMax)) {
            r.findings.push_back(
                {"error", kFiles[f], at,
                 Format("%s is outside %s..%s", value.c_str(), Format("%g", s.adviseMin).c_str(),
                        Format("%g", s.adviseMax).c_str())});
        }
        if (replaced) {
            r.findings.push_back(
                {"error", kFiles[f], at,
                 std::string("0 is replaced by ") + s.def + " (logged by the library)"});
        }
    }
    // A value that must stay below another (the working limits), axis by axis.
    for (const IniKey& low : pvx::IniKeys()) {
        // The row names its upper partner in range.below; rows for which no partner is found are
        // skipped.
        const IniKey* high = pvx::FindIniKey(low.file, low.range.below);
        const int f = low.file == kFileIds[0] ? 0 : 1;
        if (high == nullptr || !files[f] || low.form != pvx::KeyForm::kIndexed) continue;
        for (int n = low.first; n <= low.last; ++n) {
            // A limit absent from the file enters with its default, so a lower limit set alone is
            // still compared with the built-in upper one.
            const double lower = files[f]->Float(low.section, pvx::IniKeyName(low, n),
                                                 std::strtod(low.def, nullptr));
            const double upper = files[f]->Float(high->section, pvx::IniKeyName(*high, n),
                                                 std::strtod(high->def, nullptr));
            // Equal limits are reported too: 100 and 100 leave no room between them.
            if (lower >= upper) {
                r.findings.push_back(
                    {"error", kFiles[f], Format("[%s] axis %d", low.section, n),
                     pvx::IniKeyStem(low) + " is not below " + pvx::IniKeyStem(*high)});
            }
        }
    }
    return r;
}

}  // namespace pvxctl
