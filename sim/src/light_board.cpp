/*
 * Plays a TCP light board for tests: it listens on one port, cuts what the client sends into
 * 64-byte frames, logs them and answers with the current input value. LightBoard only forwards to
 * Impl, whose Loop runs on one thread and owns both sockets, the frame cutter and the half-closed
 * state. Other threads reach that loop through atomics, so a setting takes effect when the loop
 * next reads it. A frame goes from ReadClient through the cutter to the answer hook, if one is
 * set, and to Reply when the hook leaves the answer to the board.
 */
#include "pvxsim/light_board.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "frame_cutter.h"
#include "frames/frame.h"
#include "posix_io.h"

namespace pvxsim {
// The board's server thread and the switches tests set from other threads; the one-shot
// requests (close, half close, reset) are carried out by the server thread on its next turn.
class LightBoard::Impl {
  public:
    Impl(std::string address, uint16_t port, FrameLog* frames)
        : address_(std::move(address)), port_(port), frames_(frames) {}

    bool Start(std::string* error);
    void Stop();
    bool Running() const { return running_.load(); }
    uint16_t BoundPort() const { return bound_port_.load(); }

    void SetInputs(uint32_t value) { inputs_.store(value); }
    void SetKind8(bool kind8) { kind8_.store(kind8); }
    void SetSilent(bool silent) { silent_.store(silent); }
    void SetReplyDelayMs(int ms) { reply_delay_ms_.store(ms < 0 ? 0 : ms); }
    void SetRefuse(bool refuse) { refuse_.store(refuse); }
    void SetNotReading(bool not_reading) { not_reading_.store(not_reading); }
    void RequestClose() { close_request_.store(true); }
    void RequestHalfClose() { half_close_request_.store(true); }
    void RequestReset() { reset_request_.store(true); }
    void SetAnswerHook(AnswerHook hook) { answer_hook_ = std::move(hook); }
    void CutNextReply() { cut_next_reply_.store(true); }

    bool Connected() const { return connected_.load(); }
    uint64_t Connections() const { return connections_.load(); }
    uint64_t RepliesSent() const { return replies_.load(); }
    bool WaitConnected(int timeout_ms);

  private:
    static constexpr size_t kFrameSize = 64;
    static constexpr int kSendTimeoutMs = 100;
    static constexpr int kPollMs = 10;  // the server thread's longest wait

    void SetConnected(bool connected);
    void DropClient();
    void TakeCloseRequests();
    void TakeResetRequest();
    void AcceptClient();
    void ReadClient();
    void Reply();
    // The replay's answer to a frame; false when the board answers it itself.
    bool Replayed(const uint8_t* frame, int64_t now_us);
    void Loop();

    const std::string address_;
    const uint16_t port_;
    // Not owned: it points at the log held by the LightBoard that owns this Impl.
    FrameLog* frames_;
    AnswerHook answer_hook_;  // set before Start

    std::atomic<bool> running_{false};
    std::thread thread_;
    // Server thread only, once started.
    int listen_fd_ = -1;
    int client_fd_ = -1;
    // While true, frames are still read and logged, but Reply sends nothing.
    bool half_closed_ = false;
    // Has no start byte, so frame borders come purely from counting bytes since the connection
    // began. A read of 100 bytes gives one frame and keeps 36 bytes until 28 more arrive.
    FrameCutter cutter_{kFrameSize};

    std::atomic<uint32_t> inputs_{0};
    std::atomic<bool> kind8_{false}, silent_{false}, refuse_{false}, not_reading_{false};
    // Each is taken with exchange(false), so several requests made before the loop's next turn act
    // as one.
    std::atomic<bool> close_request_{false}, half_close_request_{false}, reset_request_{false};
    std::atomic<bool> cut_next_reply_{false};
    std::atomic<int> reply_delay_ms_{0};
    std::atomic<bool> connected_{false};
    std::atomic<uint64_t> connections_{0}, replies_{0};
    std::atomic<uint16_t> bound_port_{0};
    std::mutex connected_mu_;  // with connected_cv_: waits for a connection
    std::condition_variable connected_cv_;
};

// Opens the listening socket on the caller's thread, so a failure can be returned through error
// before any thread exists.
bool LightBoard::Impl::Start(std::string* error) {
    if (running_.load()) return true;
    listen_fd_ = io::ListenTcp(address_, port_, error);
    if (listen_fd_ < 0) return false;
    // Read back from the socket because a port_ of 0 lets the system choose one. It is stored
    // before Start returns, so Port() is then valid.
    bound_port_.store(io::LocalPort(listen_fd_));
    running_.store(true);
    thread_ = std::thread([this] { Loop(); });
    return true;
}

// The loop sees the flag after its current wait and closes the sockets itself. Calling this again,
// or without a Start, does nothing.
void LightBoard::Impl::Stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
}

// Returns at once when a client is already connected; a zero or negative timeout only checks the
// present state.
bool LightBoard::Impl::WaitConnected(int timeout_ms) {
    std::unique_lock<std::mutex> lk(connected_mu_);
    return connected_cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                                  [&] { return connected_.load(); });
}

void LightBoard::Impl::SetConnected(bool connected) {
    {
        // Changing the flag under the mutex keeps a waiter from missing the notification between
        // testing the flag and going to sleep.
        std::lock_guard<std::mutex> lk(connected_mu_);
        connected_.store(connected);
    }
    connected_cv_.notify_all();
}

// Also runs with no client open, as on the first accept. Clearing the cutter matters: leftover
// bytes would shift every frame of the next connection.
void LightBoard::Impl::DropClient() {
    half_closed_ = false;
    io::CloseFd(&client_fd_);
    cutter_.Reset();
    SetConnected(false);
}

void LightBoard::Impl::TakeCloseRequests() {
    if (close_request_.exchange(false)) DropClient();
    // The exchange comes first, so a request made with no client is used up and does not hit the
    // next connection.
    if (half_close_request_.exchange(false) && client_fd_ >= 0) {
        io::ShutdownWrite(client_fd_);
        half_closed_ = true;
    }
}

void LightBoard::Impl::TakeResetRequest() {
    if (reset_request_.exchange(false) && client_fd_ >= 0) {
        // Must come before DropClient, since the option acts at the moment the socket is closed.
        io::SetResetOnClose(client_fd_);
        DropClient();
    }
}

void LightBoard::Impl::AcceptClient() {
    int fd = io::AcceptTcp(listen_fd_);
    if (fd < 0) return;
    // The connection is accepted and then closed, so the peer sees it open and end. An existing
    // client stays, and the connection count does not change.
    if (refuse_.load()) {
        io::CloseFd(&fd);
        return;
    }
    DropClient();  // one library connection at a time: the newest wins
    client_fd_ = fd;
    // Counted before SetConnected, so a thread woken by WaitConnected already sees the new
    // connection in the count.
    connections_.fetch_add(1);
    SetConnected(true);
}

void LightBoard::Impl::ReadClient() {
    uint8_t buf[1024];
    const long got = io::ReadSome(client_fd_, buf, sizeof buf);
    if (got == 0 || got == -2) {
        DropClient();
        return;
    }
    // Other negative results leave the connection open; the loop tries again when the socket is
    // next readable.
    if (got < 0) return;
    // One time stamp serves all frames of this read, up to 16 when 1024 bytes arrive on a frame
    // border.
    const int64_t now_us = MonotonicUs();
    cutter_.Feed(buf, static_cast<size_t>(got), [&](const uint8_t* frame) {
        frames_->Add(frame, kFrameSize, now_us);
        if (!answer_hook_ || !Replayed(frame, now_us)) Reply();
    });
}

// Asks the hook for the answer and its delay. Any result but kEmulate counts as handled, even when
// nothing is sent, so Reply is skipped; silent_ and reply_delay_ms_ have no effect on this path.
bool LightBoard::Impl::Replayed(const uint8_t* frame, int64_t now_us) {
    std::vector<uint8_t> reply;
    int delay_ms = 0;
    const Answer a = answer_hook_(frame, now_us, &reply, &delay_ms);
    if (a == Answer::kEmulate) return false;
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
    // Sleeps at most 5 ms at a time: a 12 ms delay wakes at about 5, 10 and 12 ms, checking
    // running_ each time.
    while (running_.load() && std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_until(
            std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
    if (!reply.empty() && a != Answer::kSilent &&
        io::SendAll(client_fd_, reply.data(), reply.size(), kSendTimeoutMs))
        replies_.fetch_add(1);
    // Closes after the delay and the send, and also when the reply is empty.
    if (a == Answer::kSendAndClose) DropClient();
    return true;
}

// Builds the answer from the switches as they are now, not as they were when the frame arrived:
// the inputs are loaded after the delay.
void LightBoard::Impl::Reply() {
    if (silent_.load() || half_closed_) return;
    // The network's and the board's delay, slept in short pieces so Stop is not held up.
    const auto due =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(reply_delay_ms_.load());
    while (running_.load() && std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_until(
            std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
    pvx::Frame r;
    r.u8(0, 5);
    const uint32_t v = inputs_.load();
    if (kind8_.load())
        r.u8(2, v);
    else
        r.be32(1, v);
    // Taken only here, so a silent or half-closed board keeps the cut armed for a later reply. The
    // shortened reply is not counted in replies_.
    if (cut_next_reply_.exchange(false)) {
        io::SendAll(client_fd_, r.data(), kCutReplyBytes, kSendTimeoutMs);
        DropClient();
        return;
    }
    if (io::SendAll(client_fd_, r.data(), kFrameSize, kSendTimeoutMs)) replies_.fetch_add(1);
}

void LightBoard::Impl::Loop() {
    while (running_.load()) {
        TakeCloseRequests();
        // Bit 1 of the result stands for the listening socket and bit 2 for the client. The
        // timeout bounds how long a request or Stop waits while the sockets are quiet.
        const int ready = io::WaitReadable2(listen_fd_, client_fd_, kPollMs);
        if (ready < 0) continue;
        TakeResetRequest();
        const bool client_ready = (ready & 2) != 0;
        // An unread connection stays readable: wait here instead of spinning on it.
        const bool unread = client_ready && not_reading_.load();
        if (unread) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        if (ready & 1) AcceptClient();
        // The descriptor is tested again because the reset request may have dropped the client
        // after the wait reported it readable.
        if (client_ready && !unread && client_fd_ >= 0) ReadClient();
    }
    DropClient();
    io::CloseFd(&listen_fd_);
}

// --- LightBoard ---

LightBoard::LightBoard(std::string address, uint16_t port)
    : address_(std::move(address)), impl_(std::make_unique<Impl>(address_, port, &frames_)) {}

// The thread must be joined before the members go: it uses impl_ and frames_, and destroying a
// joinable std::thread terminates the program.
LightBoard::~LightBoard() {
    Stop();
}

bool LightBoard::Start(std::string* error) {
    return impl_->Start(error);
}
void LightBoard::Stop() {
    impl_->Stop();
}
bool LightBoard::Running() const {
    return impl_->Running();
}
uint16_t LightBoard::Port() const {
    return impl_->BoundPort();
}
void LightBoard::SetInputs(uint32_t value) {
    impl_->SetInputs(value);
}
void LightBoard::SetKind8(bool kind8) {
    impl_->SetKind8(kind8);
}
void LightBoard::SetSilent(bool silent) {
    impl_->SetSilent(silent);
}
void LightBoard::SetReplyDelayMs(int ms) {
    impl_->SetReplyDelayMs(ms);
}
void LightBoard::CloseConnection() {
    impl_->RequestClose();
}
void LightBoard::HalfClose() {
    impl_->RequestHalfClose();
}
void LightBoard::SetRefuse(bool refuse) {
    impl_->SetRefuse(refuse);
}
void LightBoard::SetNotReading(bool not_reading) {
    impl_->SetNotReading(not_reading);
}
void LightBoard::ResetConnection() {
    impl_->RequestReset();
}
void LightBoard::CloseMidReply() {
    impl_->CutNextReply();
}
// Call before Start: the hook is a plain member that the server thread reads without a lock.
void LightBoard::SetAnswerHook(AnswerHook hook) {
    impl_->SetAnswerHook(std::move(hook));
}

bool LightBoard::Connected() const {
    return impl_->Connected();
}
uint64_t LightBoard::Connections() const {
    return impl_->Connections();
}
uint64_t LightBoard::RepliesSent() const {
    return impl_->RepliesSent();
}
bool LightBoard::WaitConnected(int timeout_ms) const {
    return impl_->WaitConnected(timeout_ms);
}

}  // namespace pvxsim
