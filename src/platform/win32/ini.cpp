// The profile rules of ini_parse over the file's text, read once and kept while the file is
// unchanged: a motion start-up reads some 300 keys from the same two files, and each profile
// call would open and parse the file again (under Wine, several server round trips each).
#include "platform/ini.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "platform/ini_parse.h"
#include "platform/win32/wide.h"

namespace pvx::platform {

namespace {

bool ReadWholeFile(const std::wstring& path, std::string* out) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buf[4096];
    DWORD n = 0;
    bool ok = true;
    for (;;) {
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            ok = false;
            break;
        }
        if (n == 0) break;
        out->append(buf, n);
    }
    CloseHandle(h);
    return ok;
}

uint64_t Ticks(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// What identifies one version of a file without opening it.
struct FileId {
    uint64_t size = 0, written = 0, created = 0;
    bool operator==(const FileId& o) const {
        return size == o.size && written == o.written && created == o.created;
    }
};

bool Identify(const std::wstring& path, FileId* id) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return false;
    if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    id->size = (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    id->written = Ticks(a.ftLastWriteTime);
    id->created = Ticks(a.ftCreationTime);
    return true;
}

// File time stamps advance in coarse steps: a file written this recently could change again
// without a new time stamp, so its text is not kept.
constexpr uint64_t kSettled100ns = 2'000'000;  // 200 ms

bool RecentlyChanged(const FileId& id) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return Ticks(now) < id.written + kSettled100ns;
}

struct CachedFile {
    std::mutex lock;  // guards the members below
    std::wstring path;
    std::string text;
    FileId id;
};
CachedFile g_Cached;

// The file's text, or null when it cannot be read; g_Cached.lock is held by the caller.
const std::string* CachedText(const std::string& file) {
    const std::wstring path = win32::Widen(file);
    FileId id;
    if (!Identify(path, &id)) return nullptr;
    if (g_Cached.path != path || !(g_Cached.id == id)) {
        std::string text;
        g_Cached.path.clear();
        if (!ReadWholeFile(path, &text)) return nullptr;
        if (!RecentlyChanged(id)) g_Cached.path = path;
        g_Cached.text = std::move(text);
        g_Cached.id = id;
    }
    return &g_Cached.text;
}

}  // namespace

int IniGetInt(const char* section, const char* key, int def, const std::string& file) {
    std::lock_guard<std::mutex> lk(g_Cached.lock);
    const std::string* text = CachedText(file);
    if (text == nullptr) return def;
    return ini::ParseInt(*text, section, key, def);
}

std::string IniGetString(const char* section, const char* key, const char* def, int bufferChars,
                         const std::string& file) {
    std::lock_guard<std::mutex> lk(g_Cached.lock);
    const std::string* text = CachedText(file);
    if (text == nullptr) return ini::Truncate(def ? def : "", bufferChars);
    return ini::ParseString(*text, section, key, def ? def : "", bufferChars);
}

}  // namespace pvx::platform
