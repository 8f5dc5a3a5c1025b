#include "pvxsim/mcu_board.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "posix_io.h"

namespace pvxsim {

struct McuBoard::Impl {
    FrameLog* frames = nullptr;
    std::mutex io_mu;  // guards pty and links against the API thread
    io::Pty pty;
    std::vector<std::pair<std::string, int>> links;
    std::vector<uint8_t> partial;
    std::atomic<bool> running{false};
    std::atomic<uint64_t> skipped{0};
    std::thread thread;

    void Loop() {
        uint8_t buf[256];
        const int fd = pty.master;  // fixed while the thread runs
        while (running.load()) {
            if (io::WaitReadable(fd, 10) <= 0) continue;
            long got = io::ReadSome(fd, buf, sizeof buf);
            if (got <= 0) continue;
            const int64_t now_us = MonotonicUs();
            for (long i = 0; i < got; ++i) {
                if (partial.empty() && buf[i] != 0xA1) {
                    skipped.fetch_add(1);
                    continue;
                }
                partial.push_back(buf[i]);
                if (partial.size() == 9) {
                    frames->Add(partial.data(), 9, now_us);
                    partial.clear();
                }
            }
        }
    }
};

McuBoard::McuBoard() : impl_(std::make_unique<Impl>()) {
    impl_->frames = &frames_;
}
McuBoard::~McuBoard() {
    Stop();
}

bool McuBoard::Start(std::string* error) {
    Impl& m = *impl_;
    if (m.running.load()) return true;
    {
        std::lock_guard<std::mutex> lk(m.io_mu);
        if (!io::OpenPty(&m.pty, 2400, error)) return false;
        for (const auto& l : m.links)
            io::MakeSymlink(m.pty.slave_path, l.first + "/COM" + std::to_string(l.second), nullptr);
    }
    m.running.store(true);
    m.thread = std::thread([&m] { m.Loop(); });
    return true;
}

void McuBoard::Stop() {
    Impl& m = *impl_;
    m.running.store(false);
    if (m.thread.joinable()) m.thread.join();
    std::lock_guard<std::mutex> lk(m.io_mu);
    io::ClosePty(&m.pty);
    for (const auto& l : m.links) io::RemovePath(l.first + "/COM" + std::to_string(l.second));
    m.links.clear();
}

bool McuBoard::Running() const {
    return impl_->running.load();
}

std::string McuBoard::SlavePath() const {
    std::lock_guard<std::mutex> lk(impl_->io_mu);
    return impl_->pty.slave_path;
}

bool McuBoard::LinkCom(const std::string& dir, int n, std::string* error) {
    std::lock_guard<std::mutex> lk(impl_->io_mu);
    impl_->links.emplace_back(dir, n);
    if (impl_->pty.slave_path.empty()) return true;
    return io::MakeSymlink(impl_->pty.slave_path, dir + "/COM" + std::to_string(n), error);
}

uint64_t McuBoard::SkippedBytes() const {
    return impl_->skipped.load();
}

}  // namespace pvxsim
