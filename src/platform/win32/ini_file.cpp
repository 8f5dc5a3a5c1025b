/*
 * Reads a whole file into memory as raw bytes, refusing directories and content over
 * kMaxIniFileBytes.
 */
#include "platform/ini_file.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/wide.h"

namespace pvx::platform {

bool ReadIniFileBytes(const std::string& path, std::string* bytes) {
    if (bytes == nullptr) return false;
    const std::wstring wpath = win32::Widen(path);
    const DWORD attributes = GetFileAttributesW(wpath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    std::FILE* f = _wfopen(wpath.c_str(), L"rb");
    if (f == nullptr) return false;
    // Cleared only once the file is open, so earlier failures leave the caller's string as it was.
    bytes->clear();
    char buf[4096];
    size_t n = 0;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (bytes->size() + n > kMaxIniFileBytes) {
            ok = false;
            break;
        }
        bytes->append(buf, n);
    }
    // fread returns 0 at the end and on error alike; ferror tells them apart.
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    return ok;
}

}  // namespace pvx::platform
