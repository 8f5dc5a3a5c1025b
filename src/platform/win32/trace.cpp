#include "platform/trace.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/paths.h"
#include "platform/trace_file.h"
#include "platform/win32/wide.h"

namespace pvx::platform {

namespace {

constexpr ULONGLONG kListenerCheckMs = 1000;

// A debugger, or a debug-output viewer (which creates DBWIN_BUFFER_READY), is listening.
// Looked up at most once a second: the trace runs on every worker turn, and a text sent
// without a listener still costs the system's debug-output path.
bool ListenerPresent() {
    static std::atomic<ULONGLONG> checkedAt{0};
    static std::atomic<bool> present{false};
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG last = checkedAt.load(std::memory_order_relaxed);
    if (last == 0 || now - last >= kListenerCheckMs) {
        bool found = IsDebuggerPresent() != FALSE;
        if (!found) {
            HANDLE ready = OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_BUFFER_READY");
            if (ready != nullptr) {
                found = true;
                CloseHandle(ready);
            }
        }
        present.store(found, std::memory_order_relaxed);
        checkedAt.store(now == 0 ? 1 : now, std::memory_order_relaxed);
    }
    return present.load(std::memory_order_relaxed);
}

// ASCII goes out as it is; GBK texts are converted from code page 936, so a listener shows
// the Chinese whatever the system's code page.
void SendToDebugger(const char* text, const char* file, int line) {
    const char* name = file ? file : "";
    for (const char* p = name; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    char head[512];
    snprintf(head, sizeof head, "%s(%d) : ", name, line);
    std::string out = std::string(head) + text;
    bool ascii = true;
    for (unsigned char c : out) ascii = ascii && c < 0x80;
    if (ascii) {
        OutputDebugStringA(out.c_str());
    } else {
        OutputDebugStringW(win32::Widen(out, 936).c_str());
    }
}

}  // namespace

// Debugger output while a listener is present or $PVX_TRACE is set; the trace file then too.
void DebugTrace(const char* text, const char* file, int line) {
    if (!text) return;
    std::string path = GetEnv("PVX_TRACE");
    if (!path.empty() || ListenerPresent()) SendToDebugger(text, file, line);
    if (!path.empty()) TraceFileAppend(path, text);
}

intptr_t TraceFileOpen(const std::string& path) {
    HANDLE h = CreateFileW(win32::Widen(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

void TraceFileWrite(intptr_t file, const char* data, size_t n) {
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(file), data, static_cast<DWORD>(n), &written, nullptr);
}

void TraceFileClose(intptr_t file) {
    CloseHandle(reinterpret_cast<HANDLE>(file));
}

// Static destructors run under the loader lock, where a thread cannot end.
bool TraceJoinAtUnload() {
    return false;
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
