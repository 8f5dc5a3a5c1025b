/*
 * Reads numbers and text from INI files through the Windows profile calls, which take wide text,
 * so names and paths are widened first.
 */
#include "platform/ini.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.h"

namespace pvx::platform {

int IniGetInt(const char* section, const char* key, int def, const std::string& file) {
    // The call returns an unsigned value; the cast restores negatives, so a stored -5 arrives as
    // 4294967291 and becomes -5.
    return static_cast<int>(GetPrivateProfileIntW(
        win32::Widen(section).c_str(), win32::Widen(key).c_str(), def, win32::Widen(file).c_str()));
}

std::string IniGetString(const char* section, const char* key, const char* def, int bufferChars,
                         const std::string& file) {
    if (bufferChars <= 0) return std::string();
    // The size includes the terminator: 16 keeps at most 15 wide characters, and longer values are
    // cut.
    std::vector<wchar_t> buf(static_cast<size_t>(bufferChars), L'\0');
    DWORD n = GetPrivateProfileStringW(win32::Widen(section).c_str(), win32::Widen(key).c_str(),
                                       win32::Widen(def ? def : "").c_str(), buf.data(),
                                       static_cast<DWORD>(bufferChars), win32::Widen(file).c_str());
    // Numbers are converted with the ANSI code page, as the loaders expect.
    return win32::Narrow(std::wstring(buf.data(), n), CP_ACP);
}

}  // namespace pvx::platform
