// UTF-8 / UTF-16 / GBK conversions for the Win32 implementations.
#pragma once
#include <windows.h>

#include <string>

namespace pvx::platform::win32 {

// Converts in two passes: the first call has no buffer and only returns the length in UTF-16
// units, the second fills a string of that size. The explicit byte count keeps embedded nulls and
// adds no terminator.
inline std::wstring Widen(const std::string& s, UINT codePage = CP_UTF8) {
    // The API rejects a length of 0, so empty input is answered here.
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

inline std::string Narrow(const std::wstring& w, UINT codePage = CP_UTF8) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

}  // namespace pvx::platform::win32
