// Pure INI lookup with the private-profile rules; no OS calls, shared by tests.
#pragma once
#include <string>

namespace pvx::platform::ini {

// Raw value of [section] key: names case-insensitive, first match wins, blanks trimmed,
// enclosing quotes removed, ';' comment lines skipped. False when the key is missing.
bool Lookup(const std::string& text, const char* section, const char* key, std::string* value);
// Decimal integer with optional sign, read up to the first non-digit; def when missing or empty.
int ParseInt(const std::string& text, const char* section, const char* key, int def);
// Value cut to bufferChars-1 characters; def (also cut) when missing.
std::string ParseString(const std::string& text, const char* section, const char* key,
                        const std::string& def, int bufferChars);
std::string Truncate(const std::string& s, int bufferChars);

}  // namespace pvx::platform::ini
