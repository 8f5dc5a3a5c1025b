#include "platform/trace_file.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/trace.h"

namespace pvx::platform {

namespace {

constexpr auto kFlushPeriod = std::chrono::milliseconds(50);
constexpr int kIdlePeriodsBeforeExit = 4;  // the timer thread ends after 200 ms without lines
constexpr size_t kFlushBytes = 16 * 1024;  // a fuller buffer is written at once

std::string Stamp() {
    uint64_t ms = MonotonicMs();
    char head[32];
    snprintf(head, sizeof head, "[%llu.%03u] ", static_cast<unsigned long long>(ms / 1000),
             static_cast<unsigned>(ms % 1000));
    return head;
}

// One line of the file: the stamp, the text without its line ends, "\n".
std::string StampedLine(const char* text) {
    std::string line = Stamp() + text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line.push_back('\n');
    return line;
}

// One file, one buffer, one timer thread. ExitGuard flushes it when the process exits or the
// library is unloaded, and deletes it only where the timer could be waited for.
class TraceWriter {
  public:
    void Append(const std::string& path, const char* text) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (path != path_) {
            WriteLocked();
            path_ = path;
        }
        if (path_.empty()) return;
        buffer_ += StampedLine(text);  // under the lock: the stamps never go backwards
        if (buffer_.size() >= kFlushBytes) WriteLocked();
        if (!timerRunning_) StartTimerLocked();
    }

    void Flush() {
        std::lock_guard<std::mutex> lock(mutex_);
        WriteLocked();
    }

    // Flushes and ends the timer; waits for it only when wait is true.
    void Stop(bool wait) {
        std::thread timer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            WriteLocked();
            stop_ = true;
            timer = std::move(timer_);
        }
        wake_.notify_all();
        if (!wait) {
            // It sees stop_ and ends on its own; stop_ stays set, as the library is going.
            if (timer.joinable()) timer.detach();
            return;
        }
        if (timer.joinable()) timer.join();
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }

  private:
    // One open, write and close per flush: other programs may still move or delete the file
    // while the library runs. A file that cannot be opened loses the lines.
    void WriteLocked() {
        if (buffer_.empty()) return;
        intptr_t file = path_.empty() ? -1 : TraceFileOpen(path_);
        if (file != -1) {
            TraceFileWrite(file, buffer_.data(), buffer_.size());
            TraceFileClose(file);
        }
        buffer_.clear();
    }

    void StartTimerLocked() {
        // A timer that ended by itself is collected before the next starts.
        if (timer_.joinable()) timer_.join();
        timerRunning_ = true;
        try {
            timer_ = std::thread([this] { Timer(); });
        } catch (const std::system_error&) {
            timerRunning_ = false;
            WriteLocked();  // no timer: write through
        }
    }

    void Timer() {
        std::unique_lock<std::mutex> lock(mutex_);
        int idle = 0;
        while (!stop_ && idle < kIdlePeriodsBeforeExit) {
            wake_.wait_for(lock, kFlushPeriod, [this] { return stop_; });
            idle = buffer_.empty() ? idle + 1 : 0;
            WriteLocked();
        }
        timerRunning_ = false;
    }

    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::string path_;
    std::string buffer_;
    std::thread timer_;
    bool timerRunning_ = false;
    bool stop_ = false;
};

std::atomic<bool> g_writerGone{false};

// The writer, or null once ExitGuard has released it.
TraceWriter* Writer() {
    static TraceWriter* const writer = new TraceWriter;
    return g_writerGone.load() ? nullptr : writer;
}

// Writes what is buffered when the process exits or the library is unloaded.
struct ExitGuard {
    ~ExitGuard() {
        TraceWriter* writer = Writer();
        if (writer == nullptr) return;
        const bool join = TraceJoinAtUnload();
        writer->Stop(join);
        if (!join) return;  // the timer may still look at it: left allocated
        g_writerGone = true;
        delete writer;
    }
} g_exitGuard;

}  // namespace

void TraceFileAppend(const std::string& path, const char* text) {
    if (text == nullptr) return;
    if (TraceWriter* writer = Writer()) {
        writer->Append(path, text);
        return;
    }
    // Texts of static destructors that run after the writer is gone: written at once.
    if (path.empty()) return;
    std::string line = StampedLine(text);
    intptr_t file = TraceFileOpen(path);
    if (file == -1) return;
    TraceFileWrite(file, line.data(), line.size());
    TraceFileClose(file);
}

void FlushTrace() {
    if (TraceWriter* writer = Writer()) writer->Flush();
}

void StopTraceTimer() {
    if (TraceWriter* writer = Writer()) writer->Stop(true);
}

}  // namespace pvx::platform
