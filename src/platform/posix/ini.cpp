#include "platform/ini.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ini_parse.h"

namespace pvx::platform {

namespace {
bool ReadFile(const std::string& file, std::string* out) {
    FILE* f = fopen(file.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    fclose(f);
    return true;
}
}  // namespace

int IniGetInt(const char* section, const char* key, int def, const std::string& file) {
    std::string text;
    if (!ReadFile(file, &text)) return def;
    return ini::ParseInt(text, section, key, def);
}

std::string IniGetString(const char* section, const char* key, const char* def, int bufferChars,
                         const std::string& file) {
    std::string text;
    if (!ReadFile(file, &text)) return ini::Truncate(def ? def : "", bufferChars);
    return ini::ParseString(text, section, key, def ? def : "", bufferChars);
}

}  // namespace pvx::platform
