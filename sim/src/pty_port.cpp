/*
 * Emulates the device end of a serial line on a pty master. A reader thread polls the master,
 * feeds the bytes to the cutter and hands finished frames to the handler, while other threads
 * write, link, unplug and replug. While the reader runs, only it closes the pty: Unplug leaves a
 * request and waits, and Stop joins the thread before closing. That lets the reader poll a
 * descriptor without holding io_mu_. Code that needs both locks takes io_mu_ before wake_mu_.
 */
#include "pty_port.h"

#include <algorithm>
#include <chrono>

#include "pvxsim/frame_log.h"

namespace pvxsim {
namespace {

thread_local const PtyPort* tls_reading_port = nullptr;  // the port whose reader runs here
constexpr int kUnplugWaitMs = 1000;

}  // namespace

PtyPort::PtyPort(int baud, size_t frame_size, int start_byte)
    : baud_(baud), cutter_(frame_size, start_byte) {}

PtyPort::~PtyPort() {
    Stop();
}

std::string PtyPort::ComPath(const std::pair<std::string, int>& link) {
    return link.first + "/COM" + std::to_string(link.second);
}

bool PtyPort::Start(FrameHandler on_frame, std::string* error) {
    if (running_.load()) return true;
    {
        std::lock_guard<std::mutex> lk(io_mu_);
        if (!OpenLocked(error)) return false;
    }
    on_frame_ = std::move(on_frame);
    // Set before the thread exists, because ReaderLoop ends as soon as it finds the flag false.
    running_.store(true);
    reader_ = std::thread([this] { ReaderLoop(); });
    return true;
}

void PtyPort::Stop() {
    {
        // Changing the flag under wake_mu_ keeps a waiter from testing it, missing the notify and
        // then sleeping out its whole time.
        std::lock_guard<std::mutex> lk(wake_mu_);
        running_.store(false);
    }
    wake_cv_.notify_all();
    if (reader_.joinable()) reader_.join();
    std::lock_guard<std::mutex> lk(io_mu_);
    CloseLocked(true);
    links_.clear();
}

std::string PtyPort::SlavePath() const {
    std::lock_guard<std::mutex> lk(io_mu_);
    return pty_.slave_path;
}

bool PtyPort::LinkCom(const std::string& dir, int n, std::string* error) {
    std::lock_guard<std::mutex> lk(io_mu_);
    const auto link = std::make_pair(dir, n);
    // Kept even with no pty open, so OpenLocked can make the link later; a repeated pair is stored
    // once.
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
    if (pty_.slave_path.empty()) return true;  // linked at the next Replug / Start
    return io::MakeSymlink(pty_.slave_path, ComPath(link), error);
}

void PtyPort::Unplug() {
    if (!running_.load()) {
        std::lock_guard<std::mutex> lk(io_mu_);
        CloseLocked(false);
        return;
    }
    unplug_request_.store(true);
    // The reader closes the fds it polls; wait (bounded) until it has.
    std::unique_lock<std::mutex> lk(wake_mu_);
    wake_cv_.wait_for(lk, std::chrono::milliseconds(kUnplugWaitMs),
                      [&] { return !plugged_.load() || !running_.load(); });
}

bool PtyPort::Replug(std::string* error) {
    std::lock_guard<std::mutex> lk(io_mu_);
    if (pty_.master >= 0) return true;
    unplug_request_.store(false);
    return OpenLocked(error);
}

bool PtyPort::Write(const uint8_t* data, size_t n, int timeout_ms) {
    std::lock_guard<std::mutex> lk(io_mu_);
    return WriteLocked(data, n, timeout_ms);
}

bool PtyPort::WriteInTwo(const uint8_t* data, size_t n, size_t cut, int pause_ms, int timeout_ms) {
    // The lock is held through the pause, which keeps other writes out but also holds the reader
    // at TakeUnplugRequest.
    std::lock_guard<std::mutex> lk(io_mu_);
    if (!WriteLocked(data, cut, timeout_ms)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    return WriteLocked(data + cut, n - cut, timeout_ms);
}

void PtyPort::WaitUntilRead(int timeout_ms) const {
    // On the reader thread reading_ clears only after the handler returns, so waiting here would
    // use up the whole timeout.
    if (tls_reading_port == this) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running_.load() && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lk(io_mu_);
            if (pty_.master < 0) return;
            if (io::BytesQueued(pty_.master) == 0 && !reading_.load()) return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool PtyPort::OpenLocked(std::string* error) {
    if (!io::OpenPty(&pty_, baud_, error)) return false;
    // Drops a partial frame from the previous pty, so its bytes do not join the first ones of the
    // new line.
    cutter_.Reset();
    for (const auto& link : links_)
        if (!io::MakeSymlink(pty_.slave_path, ComPath(link), error)) return false;
    plugged_.store(true);
    return true;
}

void PtyPort::CloseLocked(bool remove_links) {
    io::ClosePty(&pty_);
    if (remove_links)
        for (const auto& link : links_) io::RemovePath(ComPath(link));
    {
        std::lock_guard<std::mutex> lk(wake_mu_);  // order: io_mu_, wake_mu_
        plugged_.store(false);
    }
    wake_cv_.notify_all();
}

bool PtyPort::WriteLocked(const uint8_t* data, size_t n, int timeout_ms) {
    if (pty_.master < 0) return false;
    return io::WriteAll(pty_.master, data, n, timeout_ms);
}

void PtyPort::Pause(int ms) {
    std::unique_lock<std::mutex> lk(wake_mu_);
    wake_cv_.wait_for(lk, std::chrono::milliseconds(ms));
}

void PtyPort::PauseUntil(int64_t due_us) {
    std::unique_lock<std::mutex> lk(wake_mu_);
    // A notify may come early, for instance from CloseLocked, so the time left is worked out again
    // after each wake.
    while (running_.load()) {
        const int64_t left = due_us - MonotonicUs();
        if (left <= 0) return;
        wake_cv_.wait_for(lk, std::chrono::microseconds(left));
    }
}

int PtyPort::TakeUnplugRequest() {
    std::lock_guard<std::mutex> lk(io_mu_);
    if (unplug_request_.exchange(false)) CloseLocked(true);
    return pty_.master;
}

void PtyPort::ReaderLoop() {
    tls_reading_port = this;
    uint8_t buf[1024];
    while (running_.load()) {
        const int fd = TakeUnplugRequest();
        if (fd < 0) {
            Pause(10);
            continue;
        }
        const int readable = io::WaitReadable(fd, 10);
        if (readable == 0) continue;
        if (readable < 0) {
            // The held slave prevents hang-ups; an error here means the pty is gone.
            Pause(5);
            continue;
        }
        // Raised before the read empties the queue, so WaitUntilRead cannot see zero queued bytes
        // while some are still unframed.
        reading_.store(true);
        const long got = io::ReadSome(fd, buf, paced_ ? 1 : sizeof buf);
        int64_t now_us = MonotonicUs();  // stamp right after the read
        if (paced_ && got > 0) {
            // Ten bits a byte, in microseconds: 2400 baud gives 4166 per byte. Counting from the
            // later of now and the last due time keeps a backlog at line speed and lets an idle
            // line start afresh.
            line_free_us_ = std::max(line_free_us_, now_us) + 10'000'000 / std::max(1, baud_);
            PauseUntil(line_free_us_);
            now_us = line_free_us_;
        }
        if (got > 0)
            cutter_.Feed(buf, static_cast<size_t>(got),
                         [&](const uint8_t* frame) { on_frame_(frame, now_us); });
        reading_.store(false);
    }
    tls_reading_port = nullptr;
}

}  // namespace pvxsim
