/*
 * Answers environment, base folder and file system queries through the wide Windows calls,
 * converting narrow text at the boundary.
 */
#include "platform/paths.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace pvx::platform {

using win32::Narrow;
using win32::Widen;

const char kPathSeparator = '\\';

std::string GetEnv(const char* name) {
    std::wstring wname = Widen(name);
    // This size counts the terminator, while the second call's result does not: "abc" gives n = 4
    // and got = 3, so the resize drops the extra character.
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return std::string();
    std::wstring v(n, L'\0');
    DWORD got = GetEnvironmentVariableW(wname.c_str(), v.data(), n);
    v.resize(got);
    return Narrow(v);
}

std::string BaseDir() {
    std::string env = GetEnv("PVX_BASE_DIR");
    // Trailing separators go, but three characters stay, so "D:\data\" becomes "D:\data" while
    // "C:\" remains a drive root.
    if (!env.empty()) {
        while (env.size() > 3 && (env.back() == '\\' || env.back() == '/')) env.pop_back();
        return env;
    }
    wchar_t buf[MAX_PATH * 4];
    // A null module means the host program's executable, even when this code runs in a DLL.
    DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(sizeof buf / sizeof buf[0]));
    std::wstring exe(buf, n);
    size_t cut = exe.rfind(L'\\');
    if (cut == std::wstring::npos) return ".";
    return Narrow(exe.substr(0, cut));
}

std::FILE* OpenForAppend(const std::string& path) {
    // Wide: the narrow C runtime would read a UTF-8 path in the ANSI code page.
    return _wfopen(Widen(path).c_str(), L"ab");
}

bool MakeDir(const std::string& path, bool* created) {
    if (created) *created = false;
    std::wstring w = Widen(path);
    if (CreateDirectoryW(w.c_str(), nullptr)) {
        if (created) *created = true;
        return true;
    }
    // An existing directory also counts as success, with created left false; a plain file of that
    // name does not.
    DWORD attr = GetFileAttributesW(w.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string& path) {
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace pvx::platform
