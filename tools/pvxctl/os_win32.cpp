/*
 * Implements the operating-system services with the Windows API. Strings are UTF-8 on the
 * program's side and UTF-16 in the wide calls, with Wide and Utf8 converting between them.
 * InitTerminalCharset puts console output in UTF-8, which is why GbkToTerminal can simply reuse
 * GbkToUtf8.
 */
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os.h"

namespace pvxctl::os {
namespace {

// Atomic because Windows runs the console handler on a thread of its own.
std::atomic<bool> g_interrupt{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
    g_interrupt.store(true);
    // TRUE marks the event as handled, so the default handler, which would end the process on
    // Ctrl-C, does not run.
    return TRUE;
}

// The first call measures, the second fills. With the length passed explicitly, n counts no
// terminating zero. Empty input returns early, since the API reports a zero length as an error.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

}  // namespace

void InstallInterruptHandler() {
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

bool InterruptRequested() {
    return g_interrupt.load();
}

void ClearInterrupt() {
    g_interrupt.store(false);
}

bool StdinIsTerminal() {
    return _isatty(_fileno(stdin)) != 0;
}

bool StdoutIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

void SetEnv(const std::string& name, const std::string& value) {
    // Both the C runtime's copy (getenv in the library) and the process environment.
    _putenv_s(name.c_str(), value.c_str());
    SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

std::string GetEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

std::string CurrentDir() {
    std::vector<wchar_t> buf(MAX_PATH * 4);
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    // When the buffer is too small the call returns the size it needs, so n at or above the buffer
    // size means there is no usable path.
    if (n == 0 || n >= buf.size()) return ".";
    return Utf8(std::wstring(buf.data(), n));
}

std::string ExecutableDir() {
    std::vector<wchar_t> buf(MAX_PATH * 4);
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A truncated path is reported as n equal to the buffer size, hence ">=" and not ">".
    if (n == 0 || n >= buf.size()) return ".";
    std::wstring path(buf.data(), n);
    // Either slash may separate folders: "C:\pvx\pvxctl.exe" gives "C:\pvx".
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "." : Utf8(path.substr(0, slash));
}

bool DevicePortsLinkable() {
    return false;
}

bool ChangeDir(const std::string& dir) {
    return SetCurrentDirectoryW(Wide(dir).c_str()) != 0;
}

void InitTerminalCharset() {
    SetConsoleOutputCP(CP_UTF8);
}

bool GbkToUtf8(const std::string& gbk, std::string* out) {
    // Handled apart because the conversion call fails on zero length, while empty text is valid
    // here.
    if (gbk.empty()) {
        out->clear();
        return true;
    }
    // MB_ERR_INVALID_CHARS makes bad bytes fail instead of turning into substitute characters. out
    // is written only after this check.
    const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(),
                                      static_cast<int>(gbk.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()),
                        w.data(), n);
    *out = Utf8(w);
    return true;
}

bool GbkToTerminal(const std::string& gbk, std::string* out) {
    return GbkToUtf8(gbk, out);
}

}  // namespace pvxctl::os
