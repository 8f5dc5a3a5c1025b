#include "platform/trace.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/paths.h"
#include "platform/win32/wide.h"

namespace pvx::platform {

// Debugger output, and one line appended to $PVX_TRACE when it is set.
void DebugTrace(const char* text, const char* file, int line) {
    if (!text) return;
    // The source file's name only, not the build machine's folders.
    const char* name = file ? file : "";
    for (const char* p = name; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    char head[512];
    snprintf(head, sizeof head, "%s(%d) : ", name, line);
    std::string out = std::string(head) + text;
    OutputDebugStringA(out.c_str());
    std::string path = GetEnv("PVX_TRACE");
    if (path.empty()) return;
    std::string l(text);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    l.push_back('\n');
    HANDLE h = CreateFileW(win32::Widen(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, l.data(), static_cast<DWORD>(l.size()), &written, nullptr);
    CloseHandle(h);
}

void NameThisThread(const char* name) {
    // SetThreadDescription exists from Windows 10 1607 on: looked up, not imported.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set != nullptr) set(GetCurrentThread(), win32::Widen(name).c_str());
}

}  // namespace pvx::platform
