// Private-profile (INI) readers with the Windows rules on every platform.
#pragma once
#include <string>

namespace pvx::platform {

// Integer value of [section] key in file, or def when the key is missing or empty.
int IniGetInt(const char* section, const char* key, int def, const std::string& file);
// Text value of [section] key, at most bufferChars-1 characters; def when missing.
std::string IniGetString(const char* section, const char* key, const char* def, int bufferChars,
                         const std::string& file);

}  // namespace pvx::platform
