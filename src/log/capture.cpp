/*
 * Appends frames, export calls, results, events and link changes to a capture file kept in two
 * segments. The hooks hand their bytes to a single Writer, which encodes, writes and flushes each
 * record under its lock and rotates the segment when it would overflow. Call also drives Refresh,
 * which reads the setting and passes it to the Writer to open, switch or close the file. A refresh
 * takes g_RefreshLock before the writer's lock, so code holding the writer's lock must not call
 * Refresh.
 */
#include "log/capture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "PVX.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/trace.h"

namespace pvx::capture {

// Stored by Writer with its lock held but read without it, so a hook can act on a stale value;
// Writer::Write tests file_ again for that reason.
std::atomic<bool> g_On{false};

namespace {

constexpr const char* kFileName = "PVX.pvxcap";

// The steady clock does not jump when the wall clock is set, so record times and the refresh
// deadline never run backwards; the values give no date.
uint64_t NowUs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The open capture file; closed when the library is unloaded (after PVX_SHUTDOWM has ended
// the library's threads), as the motion log's writers are.
class Writer {
  public:
    Writer() = default;
    ~Writer() { Close(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool Apply(const Settings& s) {
        std::lock_guard<std::mutex> lk(lock_);
        if (!s.on || s.path.empty()) {
            CloseLocked();
            return false;
        }
        // With 16 MiB, 16 << 19 is 8,388,608 bytes per file. Set before the early return below, so
        // a new limit also reaches a file that is already open.
        segmentBytes_ = static_cast<uint64_t>(s.maxMb) << 19;  // half of maxMb MiB each
        // A refresh with an unchanged path ends here and adds no second start note. After a failed
        // open file_ is null, so the same path is tried again.
        if (file_ != nullptr && path_ == s.path) return true;
        CloseLocked();
        path_ = s.path;
        if (!OpenLocked()) return false;
        char text[160];
        std::snprintf(text, sizeof text, "capture start: library %s, format %u, max %d MiB",
                      PVX_VERSION_STRING, static_cast<unsigned>(kVersion), s.maxMb);
        WriteLocked(RecordType::kNote, Device::kNone, 0, 0, reinterpret_cast<const uint8_t*>(text),
                    std::strlen(text));
        g_On.store(true);
        return true;
    }

    void Close() {
        std::lock_guard<std::mutex> lk(lock_);
        CloseLocked();
    }

    void Write(RecordType type, Device device, uint8_t index, uint8_t flags, const uint8_t* payload,
               size_t n) {
        std::lock_guard<std::mutex> lk(lock_);
        if (file_ != nullptr) WriteLocked(type, device, index, flags, payload, n);
    }

  private:
    // A new or empty file gets the header; a file that holds something else is left alone.
    bool OpenLocked() {
        // A missing file fails this open and is created further down. A file of 1 to 15 bytes is
        // too short to pass IsCaptureHeader and is refused.
        if (std::FILE* r = std::fopen(path_.c_str(), "rb")) {
            uint8_t head[kFileHeaderSize] = {};
            const size_t got = std::fread(head, 1, sizeof head, r);
            std::fclose(r);
            if (got > 0 && !IsCaptureHeader(head, got)) {
                PVX_DEBUG_TRACE(
                    ("capture: " + path_ + " is not a capture file, not written\n").c_str());
                return false;
            }
        }
        file_ = platform::OpenForAppend(path_);
        if (file_ == nullptr) {
            PVX_DEBUG_TRACE(("capture: cannot open " + path_ + "\n").c_str());
            return false;
        }
        // C leaves the initial position of an append stream to the implementation, so seek before
        // ftell decides whether the file is empty and needs a header.
        std::fseek(file_, 0, SEEK_END);
        const long at = std::ftell(file_);
        size_ = at > 0 ? static_cast<uint64_t>(at) : 0;
        if (size_ == 0) PutHeaderLocked();
        return true;
    }

    void CloseLocked() {
        g_On.store(false);
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
    }

    void PutHeaderLocked() {
        const std::vector<uint8_t> h = FileHeader();
        size_ += std::fwrite(h.data(), 1, h.size(), file_);
    }

    // The current file becomes path.1 (the older half) and a new one starts.
    void RotateLocked() {
        // Closed first because Windows normally refuses to rename an open file; the old path.1 is
        // removed because rename there does not replace an existing file.
        std::fclose(file_);
        const std::string older = path_ + ".1";
        std::remove(older.c_str());
        std::rename(path_.c_str(), older.c_str());
        file_ = platform::OpenForAppend(path_);
        size_ = 0;
        if (file_ == nullptr) {
            g_On.store(false);
            return;
        }
        std::fseek(file_, 0, SEEK_END);
        if (std::ftell(file_) > 0) {  // the rename failed: start over in place
            std::fclose(file_);
            file_ = std::fopen(path_.c_str(), "wb");
            if (file_ == nullptr) {
                g_On.store(false);
                return;
            }
        }
        PutHeaderLocked();
    }

    void WriteLocked(RecordType type, Device device, uint8_t index, uint8_t flags,
                     const uint8_t* payload, size_t n) {
        buffer_.clear();
        AppendRecord(&buffer_, type, NowUs(), device, index, flags, payload, n);
        // The record is already encoded whole, so it is never split between segments. With a limit
        // of 8,388,608 and size_ at 8,388,600, a 36-byte record rotates first. The second test
        // keeps a segment that holds just its header from rotating again.
        if (size_ + buffer_.size() > segmentBytes_ && size_ > kFileHeaderSize) RotateLocked();
        if (file_ == nullptr) return;
        size_ += std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        // Flushed at once: a crash loses no record the process wrote.
        std::fflush(file_);
    }

    std::mutex lock_;  // guards everything below
    std::FILE* file_ = nullptr;
    std::string path_;
    uint64_t size_ = 0;
    uint64_t segmentBytes_ = static_cast<uint64_t>(kDefaultMaxMb) << 19;
    std::vector<uint8_t> buffer_;
};

Writer& TheWriter() {
    static Writer w;
    return w;
}

std::atomic<uint64_t> g_NextRefreshUs{0};
std::mutex g_RefreshLock;

bool IsStartupCall(const char* name) {
    return std::strcmp(name, "PVX_STARTUP") == 0 || std::strcmp(name, "PVX_MOTION_STARTUP") == 0 ||
           std::strcmp(name, "PVX_MOTION_STARTUP_EX") == 0;
}

// Text that atoi turns into 0 ends up as 1 MiB, and 9000 as 4096.
int ClampMb(int mb) {
    return mb < 1 ? 1 : mb > 4096 ? 4096 : mb;
}

}  // namespace

Settings ReadSettings() {
    Settings s;
    const std::string sep(1, platform::kPathSeparator);
    const std::string base = platform::BaseDir();
    const std::string env = platform::GetEnv("PVX_CAPTURE");
    // A non-empty variable replaces the ini file altogether, size included. Its value is the path
    // itself, so PVX_CAPTURE=1 writes to a file named 1, while 0 means off.
    if (!env.empty()) {
        s.on = env != "0";
        s.path = env;
    } else {
        const std::string ini = base + sep + "Config" + sep + "LX9_Config.ini";
        s.on = platform::IniGetInt("CAPTURE", "IS_CAPTURE", 0, ini) == 1;
        s.maxMb = platform::IniGetInt("CAPTURE", "CAPTURE_MB", kDefaultMaxMb, ini);
        // Windows: always beside the logs; Linux: where the setting says, else there too.
        if (platform::kPathSeparator == '/')
            s.path = platform::IniGetString("CAPTURE", "CAPTURE_PATH", "", 260, ini);
        if (s.path.empty()) {
            s.path = base + sep + "Log" + sep + kFileName;
            if (s.on) platform::MakeDir(base + sep + "Log", nullptr);
        }
    }
    const std::string mb = platform::GetEnv("PVX_CAPTURE_MB");
    if (!mb.empty()) s.maxMb = std::atoi(mb.c_str());
    s.maxMb = ClampMb(s.maxMb);
    return s;
}

bool Apply(const Settings& s) {
    return TheWriter().Apply(s);
}

void Refresh(bool force) {
    const uint64_t now = NowUs();
    if (!force && now < g_NextRefreshUs.load(std::memory_order_relaxed)) return;
    // If another thread is already refreshing, this call goes on without waiting, even when
    // forced.
    std::unique_lock<std::mutex> lk(g_RefreshLock, std::try_to_lock);
    if (!lk.owns_lock()) return;
    // Moved on before the settings are read, so calls arriving meanwhile find nothing due; 2000 ms
    // adds 2,000,000 us.
    g_NextRefreshUs.store(now + uint64_t{kRefreshMs} * 1000);
    Apply(ReadSettings());
}

// Leaves the refresh deadline as it is: a start-up call can reopen the file at once, an ordinary
// call only after the deadline has passed.
void Close() {
    TheWriter().Close();
}

void Frame(Device device, uint8_t index, bool in, const uint8_t* bytes, size_t n, bool failed) {
    const uint8_t flags = static_cast<uint8_t>((in ? kFlagIn : 0) | (failed ? kFlagFailed : 0));
    TheWriter().Write(RecordType::kFrame, device, index, flags, bytes, n);
}

void LinkState(Device device, uint8_t index, bool open, int port) {
    char text[32];
    std::snprintf(text, sizeof text, device == Device::kBoard ? "TCP %d" : "COM%d", port);
    TheWriter().Write(RecordType::kLink, device, index, open ? kFlagOpen : 0,
                      reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void Call(const char* name) {
    // Comes before the On() test so that the call that switches the capture on is itself recorded.
    Refresh(IsStartupCall(name));
    if (On())
        TheWriter().Write(RecordType::kCall, Device::kNone, 0, 0,
                          reinterpret_cast<const uint8_t*>(name), std::strlen(name));
}

void Return(const char* name, int32_t result) {
    const std::vector<uint8_t> p = ReturnPayload(name, result);
    TheWriter().Write(RecordType::kReturn, Device::kNone, 0, 0, p.data(), p.size());
}

void Event(int32_t code, int32_t type, int32_t subType, const char* text) {
    const std::vector<uint8_t> p = EventPayload(code, type, subType, text);
    TheWriter().Write(RecordType::kEvent, Device::kNone, 0, 0, p.data(), p.size());
}

}  // namespace pvx::capture
