// The machine's INI files as pvxctl reads them: the library's reader rules (names
// case-insensitive, first match wins, blanks trimmed, enclosing quotes removed, whole-line `;`
// comments) and its conversions, plus an editor for session copies. Pure, thread-compatible.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pvxctl::ini {

struct Entry {
    std::string section, key, value;  // names as written, value trimmed and unquoted
    int line = 0;                     // 1-based
};

class File {
  public:
    // Parses the text of an INI file.
    static File Parse(const std::string& text);
    // Reads path; nullopt when it cannot be read.
    static std::optional<File> Load(const std::string& path);

    // The first value of section/key, nullopt when missing.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // Conversions as the library makes them; missing keys (and for ints empty values) give def.
    int32_t Int(const std::string& section, const std::string& key, int32_t def) const;
    double Float(const std::string& section, const std::string& key, double def,
                 size_t maxChars = 49) const;
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
};

// The library's int conversion: sign and digits up to the first other character, wrapping.
int32_t ToInt(const std::string& value);
// The library's float conversion of a text key ('.' always the decimal point).
double ToFloat(const std::string& value, size_t maxChars = 49);
bool SameName(const std::string& a, const std::string& b);

// Sets section/key in INI text: replaces the first matching line, else adds the key to the
// first block of the section, else appends the section. Line ends are kept as CR LF.
std::string SetValue(const std::string& text, const std::string& section, const std::string& key,
                     const std::string& value);

}  // namespace pvxctl::ini
