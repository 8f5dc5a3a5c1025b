// Pure INI lookup with the private-profile rules; no OS calls, shared by tests.
#pragma once
#include <string>

namespace pvx::platform::ini {

// Raw value of [section] key: names case-insensitive, first match wins, blanks trimmed,
// enclosing quotes removed, ';' comment lines skipped. Lines end at CR LF, LF or CR; text of
// UTF-16LE with a byte-order mark is decoded first (DecodeProfileText). False when the key is
// missing.
bool Lookup(const std::string& text, const char* section, const char* key, std::string* value);
// A file's bytes as the profile readers see them: UTF-16LE with a byte-order mark becomes
// UTF-8 (unpaired surrogates as U+FFFD); anything else (ANSI, UTF-8) is returned as it is.
std::string DecodeProfileText(const std::string& bytes);
// True when the text (decoded) has at least one section header: an empty file, or bytes that
// are no profile at all, have none.
bool HasSection(const std::string& text);
// Decimal integer with optional sign, read up to the first non-digit; def when missing or empty.
int ParseInt(const std::string& text, const char* section, const char* key, int def);
// Value cut to bufferChars-1 characters; def (also cut) when missing.
std::string ParseString(const std::string& text, const char* section, const char* key,
                        const std::string& def, int bufferChars);
std::string Truncate(const std::string& s, int bufferChars);

}  // namespace pvx::platform::ini
