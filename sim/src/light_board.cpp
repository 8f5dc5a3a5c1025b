#include "pvxsim/light_board.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "frames/frame.h"
#include "posix_io.h"

namespace pvxsim {

struct LightBoard::Impl {
    std::string address;
    uint16_t port = 0;
    FrameLog* frames = nullptr;

    std::atomic<bool> running{false};
    std::thread thread;
    int listen_fd = -1;  // server thread only after Start
    int client_fd = -1;  // server thread only
    std::vector<uint8_t> partial;

    std::atomic<uint32_t> inputs{0};
    std::atomic<bool> kind8{false}, silent{false}, refuse{false};
    std::atomic<bool> close_request{false}, half_close_request{false};
    bool half_closed = false;  // server thread only
    std::atomic<bool> connected{false};
    std::atomic<uint64_t> connections{0}, replies{0};
    std::atomic<uint16_t> bound_port{0};
    std::atomic<bool> not_reading{false}, reset_request{false}, cut_next_reply{false};
    mutable std::mutex mu;  // for the connected condition
    mutable std::condition_variable cv;

    void SetConnected(bool c) {
        {
            std::lock_guard<std::mutex> lk(mu);
            connected.store(c);
        }
        cv.notify_all();
    }

    void DropClient() {
        half_closed = false;
        io::CloseFd(&client_fd);
        partial.clear();
        SetConnected(false);
    }

    void Reply() {
        if (silent.load() || half_closed) return;
        pvx::Frame r;
        r.u8(0, 5);
        const uint32_t v = inputs.load();
        if (kind8.load())
            r.u8(2, v);
        else
            r.be32(1, v);
        if (cut_next_reply.exchange(false)) {
            io::SendAll(client_fd, r.data(), kCutReplyBytes, 100);
            DropClient();
            return;
        }
        if (io::SendAll(client_fd, r.data(), 64, 100)) replies.fetch_add(1);
    }

    void Loop() {
        uint8_t buf[1024];
        while (running.load()) {
            if (close_request.exchange(false)) DropClient();
            if (half_close_request.exchange(false) && client_fd >= 0) {
                io::ShutdownWrite(client_fd);
                half_closed = true;
            }
            const int bits = io::WaitReadable2(listen_fd, client_fd, 10);
            if (bits < 0) continue;
            if (reset_request.exchange(false) && client_fd >= 0) {
                io::SetResetOnClose(client_fd);
                DropClient();
            }
            // An unread connection stays readable: wait here instead of spinning on it.
            const bool unread = (bits & 2) != 0 && not_reading.load();
            if (unread) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (bits & 1) {
                int fd = io::AcceptTcp(listen_fd);
                if (fd >= 0) {
                    if (refuse.load()) {
                        io::CloseFd(&fd);
                    } else {
                        DropClient();  // one library connection at a time: the newest wins
                        client_fd = fd;
                        connections.fetch_add(1);
                        SetConnected(true);
                    }
                }
            }
            if ((bits & 2) && !unread && client_fd >= 0) {
                long got = io::ReadSome(client_fd, buf, sizeof buf);
                if (got == 0 || got == -2) {
                    DropClient();
                    continue;
                }
                if (got < 0) continue;
                const int64_t now_us = MonotonicUs();
                for (long i = 0; i < got; ++i) {
                    partial.push_back(buf[i]);
                    if (partial.size() == 64) {
                        frames->Add(partial.data(), 64, now_us);
                        partial.clear();
                        Reply();
                    }
                }
            }
        }
        DropClient();
        io::CloseFd(&listen_fd);
    }
};

LightBoard::LightBoard(std::string address, uint16_t port)
    : address_(std::move(address)), impl_(std::make_unique<Impl>()) {
    impl_->address = address_;
    impl_->port = port;
    impl_->frames = &frames_;
}

LightBoard::~LightBoard() {
    Stop();
}

bool LightBoard::Start(std::string* error) {
    Impl& m = *impl_;
    if (m.running.load()) return true;
    m.listen_fd = io::ListenTcp(m.address, m.port, error);
    if (m.listen_fd < 0) return false;
    m.bound_port.store(io::LocalPort(m.listen_fd));
    m.running.store(true);
    m.thread = std::thread([&m] { m.Loop(); });
    return true;
}

void LightBoard::Stop() {
    impl_->running.store(false);
    if (impl_->thread.joinable()) impl_->thread.join();
}

bool LightBoard::Running() const {
    return impl_->running.load();
}
uint16_t LightBoard::Port() const {
    return impl_->bound_port.load();
}
void LightBoard::SetInputs(uint32_t v) {
    impl_->inputs.store(v);
}
void LightBoard::SetKind8(bool k) {
    impl_->kind8.store(k);
}
void LightBoard::SetSilent(bool s) {
    impl_->silent.store(s);
}
void LightBoard::CloseConnection() {
    impl_->close_request.store(true);
}
void LightBoard::HalfClose() {
    impl_->half_close_request.store(true);
}
void LightBoard::SetRefuse(bool r) {
    impl_->refuse.store(r);
}
void LightBoard::SetNotReading(bool n) {
    impl_->not_reading.store(n);
}
void LightBoard::ResetConnection() {
    impl_->reset_request.store(true);
}
void LightBoard::CloseMidReply() {
    impl_->cut_next_reply.store(true);
}
bool LightBoard::Connected() const {
    return impl_->connected.load();
}
uint64_t LightBoard::Connections() const {
    return impl_->connections.load();
}
uint64_t LightBoard::RepliesSent() const {
    return impl_->replies.load();
}

bool LightBoard::WaitConnected(int timeout_ms) const {
    std::unique_lock<std::mutex> lk(impl_->mu);
    return impl_->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                              [&] { return impl_->connected.load(); });
}

}  // namespace pvxsim
