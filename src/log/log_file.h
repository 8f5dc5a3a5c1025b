// Time-stamped log writer: one line per Write, the file opened and closed for every line.
// Thread rules: Write may be called from any thread; the lock serialises whole lines.
#pragma once
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>

namespace pvx {

class CLogFile {
  public:
    // Longest message kept; longer messages are cut to this many characters.
    static constexpr int kMaxMessage = 4999;

    // relativePath begins with a path separator and is appended to the base folder.
    explicit CLogFile(const std::string& relativePath);
    ~CLogFile() = default;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Appends "[MM/DD HH:MM:SS:mmm] " and the formatted message; "\n" is written as CR LF.
    void Write(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void WriteV(const char* format, va_list args);

    void SetEnabled(bool on) {
        enabled_.store(on);
    }
    bool Enabled() const {
        return enabled_.load();
    }
    const std::string& Path() const {
        return path_;
    }

  private:
    std::atomic<bool> enabled_{false};
    std::string path_;
    std::mutex lock_;  // guards the file and the message buffer
    char message_[kMaxMessage + 1];
};

// The motion log writer; replaced by every new motion object, never released before unload.
extern std::atomic<CLogFile*> g_MotionLog;

// Makes the writer for base + relativePath current, creating it on first use; writers are
// kept alive until unload (a thread may still hold an earlier day's).
CLogFile* NewMotionLog(const std::string& relativePath);

// Date-named relative path of the motion log: <sep>Log<sep>YYYY-MM-DD.KV8_LX9.Log
std::string MotionLogRelativePath();

}  // namespace pvx

// Writes one line to the motion log when it exists.
#define PVX_MLOG(...)                                          \
    do {                                                       \
        ::pvx::CLogFile* pvx_log_ = ::pvx::g_MotionLog.load(); \
        if (pvx_log_ != nullptr) pvx_log_->Write(__VA_ARGS__); \
    } while (0)
