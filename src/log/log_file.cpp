/*
 * Appends time-stamped lines to log files through writers held in one process-wide list.
 * MotionLogRelativePath derives a name from today's date, and NewMotionLog finds or creates the
 * writer for such a name and publishes it in g_MotionLog, where PVX_MLOG picks it up. A new writer
 * discards its lines until SetEnabled(true) is called on it.
 */
#include "log/log_file.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"

namespace pvx {

std::atomic<CLogFile*> g_MotionLog{nullptr};

namespace {
std::mutex g_WritersLock;
// Callers hold g_WritersLock. The list owns its writers through pointers, so growing it never
// moves a CLogFile that another thread is using.
std::vector<std::unique_ptr<CLogFile>>& Writers() {
    static std::vector<std::unique_ptr<CLogFile>> writers;
    return writers;
}
}  // namespace

CLogFile::CLogFile(const std::string& relativePath) : path_(platform::BaseDir() + relativePath) {
    message_[0] = '\0';
}

void CLogFile::Write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(format, args);
    va_end(args);
}

void CLogFile::WriteV(const char* format, va_list args) {
    std::lock_guard<std::mutex> lk(lock_);
    if (!enabled_.load()) return;
    FILE* f = platform::OpenForAppend(path_);
    if (f == nullptr) return;  // e.g. no Log folder yet: the line is lost
    std::vsnprintf(message_, sizeof message_, format, args);
    platform::LocalTime t = platform::Now();
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "[%02d/%02d %02d:%02d:%02d:%03d] ", t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    std::string line(prefix);
    // No line end is added here: a message without "\n" is continued by the next prefix on the
    // same line. "ok\n" becomes the five bytes ok, CR, LF after the prefix.
    for (const char* p = message_; *p; ++p) {
        if (*p == '\n') line.push_back('\r');
        line.push_back(*p);
    }
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

CLogFile* NewMotionLog(const std::string& relativePath) {
    const std::string path = platform::BaseDir() + relativePath;
    CLogFile* raw = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_WritersLock);
        // One writer per file: every motion object of the day writes through the same one.
        for (const auto& w : Writers()) {
            if (w->Path() == path) raw = w.get();
        }
        if (raw == nullptr) {
            Writers().push_back(std::make_unique<CLogFile>(relativePath));
            raw = Writers().back().get();
        }
    }
    g_MotionLog.store(raw);
    return raw;
}

std::string MotionLogRelativePath() {
    platform::LocalTime t = platform::Now();
    char name[64];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d.KV8_LX9.Log", t.year, t.month, t.day);
    std::string sep(1, platform::kPathSeparator);
    return sep + "Log" + sep + name;
}

}  // namespace pvx
