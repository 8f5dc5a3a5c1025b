#include "platform/ini.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/ini_file.h"
#include "platform/ini_parse.h"

namespace pvx::platform {

namespace {
// A regular file of at most kMaxIniFileBytes (a folder, a FIFO or a device is no profile).
bool ReadFile(const std::string& file, std::string* out) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE* f = fopen(file.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    bool ok = true;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        if (out->size() + n > kMaxIniFileBytes) {
            ok = false;
            break;
        }
        out->append(buf, n);
    }
    if (ferror(f)) ok = false;
    fclose(f);
    return ok;
}

// The text of the file read last, reused while the file is unchanged: a motion start-up reads
// some 300 keys from the same two files.
struct CachedFile {
    std::mutex lock;  // guards the members below
    std::string path, text;
    struct stat id {};
};
CachedFile g_Cached;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// File time stamps advance in coarse steps: a file changed this recently could change again
// without a new time stamp, so its text is not kept.
constexpr int64_t kSettledNs = 200'000'000;

bool RecentlyChanged(const struct stat& id) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return ns(now) - std::max(ns(id.st_mtim), ns(id.st_ctim)) < kSettledNs;
}

// The file's text, or null when it cannot be read; g_Cached.lock is held by the caller.
const std::string* CachedText(const std::string& file) {
    struct stat id {};
    if (stat(file.c_str(), &id) != 0) return nullptr;
    if (g_Cached.path != file || !SameFile(g_Cached.id, id)) {
        std::string text;
        g_Cached.path.clear();
        if (!ReadFile(file, &text)) return nullptr;
        if (!RecentlyChanged(id)) g_Cached.path = file;
        // UTF-16 files are read as the profile functions read them: as text.
        g_Cached.text = ini::DecodeProfileText(text);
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

bool ReadIniFileBytes(const std::string& path, std::string* bytes) {
    if (bytes == nullptr) return false;
    bytes->clear();
    return ReadFile(path, bytes);
}

}  // namespace pvx::platform
