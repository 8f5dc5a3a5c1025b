#include "console/server.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string_view>

namespace pvxctl::console {
namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kRecheckMs = 50;
constexpr size_t kHeadMax = 8192;  // cpp-httplib refuses longer heads itself

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// cpp-httplib runs each accepted connection through the task queue; this one hands it on at
// once (to process_and_close_socket, which only files it for the reception).
class Immediate : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

thread_local Server* t_server = nullptr;  // set on the workers only

// One request's connection, read within its deadline (until the request was read).
class Connection : public httplib::Stream {
  public:
    Connection(socket_t sock, int64_t deadlineMs, int readMs, int writeMs,
               const std::atomic<bool>& closing)
        : sock_(sock),
          deadlineMs_(deadlineMs),
          readMs_(readMs),
          writeMs_(writeMs),
          closing_(closing) {}

    void EndDeadline() { deadlineMs_.store(kNever); }
    socket_t socket() const override { return sock_; }
    bool is_readable() const override { return Wait(POLLIN, Timeout(readMs_)); }
    bool is_writable() const override { return Wait(POLLOUT, 0); }

    ssize_t read(char* ptr, size_t size) override {
        if (!Wait(POLLIN, Timeout(readMs_))) return -1;
        ssize_t n;
        do n = recv(sock_, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!Wait(POLLOUT, writeMs_)) return -1;
        ssize_t n;
        do n = send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(getsockname, ip, port);
    }

  private:
    // The read time-out, cut short by the request's deadline.
    int Timeout(int ms) const {
        const int64_t deadline = deadlineMs_.load();
        if (deadline == kNever) return ms;
        if (closing_.load()) return 0;  // a request not yet read ends with the server
        return static_cast<int>(std::clamp<int64_t>(deadline - NowMs(), 0, ms));
    }

    bool Wait(short events, int ms) const {
        pollfd p{sock_, events, 0};
        int r;
        do r = poll(&p, 1, ms);
        while (r < 0 && errno == EINTR);
        return r > 0 && (p.revents & events) != 0;
    }

    template <class F>
    void Address(F f, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (f(sock_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
        char host[NI_MAXHOST];
        char serv[NI_MAXSERV];
        if (getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, serv, sizeof serv,
                        NI_NUMERICHOST | NI_NUMERICSERV) != 0)
            return;
        ip = host;
        port = std::atoi(serv);
    }

    const socket_t sock_;
    std::atomic<int64_t> deadlineMs_;
    const int readMs_, writeMs_;
    const std::atomic<bool>& closing_;
};

thread_local Connection* t_connection = nullptr;
thread_local int64_t t_deadlineMs = 0;

// True when the request head has arrived completely (or is too long to wait for), or the
// client has gone (httplib then answers nothing).
bool HeadReady(socket_t sock) {
    char buf[kHeadMax];
    const ssize_t n = recv(sock, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    if (static_cast<size_t>(n) >= sizeof buf) return true;
    const std::string_view head(buf, static_cast<size_t>(n));
    return head.find("\r\n\r\n") != std::string_view::npos;
}

}  // namespace

Server::Server(int workers) {
    new_task_queue = [] { return new Immediate(); };
    if (pipe(wake_) == 0) {
        fcntl(wake_[0], F_SETFL, O_NONBLOCK);
        fcntl(wake_[1], F_SETFL, O_NONBLOCK);
    }
    reception_ = std::thread([this] { Reception(); });
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

Server::~Server() {
    Close();
    for (int& fd : wake_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void Server::Close() {
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (closing_ && !reception_.joinable()) return;
        closing_ = true;
        closingFlag_.store(true);
    }
    readyCv_.notify_all();
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    if (reception_.joinable()) reception_.join();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
    std::lock_guard<std::mutex> lk(mu_);
    for (const Held& h : held_) close(h.sock);
    held_.clear();
    for (const auto& r : ready_) close(r.first);
    ready_.clear();
}

uint64_t Server::Dropped() {
    std::lock_guard<std::mutex> lk(mu_);
    return dropped_;
}

bool Server::process_and_close_socket(socket_t sock) {
    if (t_server == this) {
        // On a worker: one request, then the connection closes.
        Connection c(sock, t_deadlineMs,
                     static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                     static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000),
                     closingFlag_);
        t_connection = &c;
        bool closed = false;
        const bool ok = process_request(c, true, closed, nullptr);
        t_connection = nullptr;
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return ok;
    }
    // On the accepting thread: the reception holds the connection until its head is in.
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (closing_ || held_.size() >= kMaxHeld) {
            ++dropped_;
            close(sock);
            return false;
        }
        held_.push_back({sock, NowMs() + kRequestMs, 0});
    }
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    return true;
}

void Server::Reception() {
    std::vector<pollfd> fds;
    std::vector<socket_t> order;
    for (;;) {
        const int64_t now = NowMs();
        int64_t next = now + 100;
        fds.assign(1, pollfd{wake_[0], POLLIN, 0});
        order.clear();
        {
            std::lock_guard<std::mutex> lk(mu_);
            if (closing_) return;
            for (size_t i = 0; i < held_.size();) {
                Held& h = held_[i];
                if (h.deadlineMs <= now) {
                    close(h.sock);
                    ++dropped_;
                    held_[i] = held_.back();
                    held_.pop_back();
                    continue;
                }
                next = std::min(next, h.deadlineMs);
                if (h.recheckMs <= now) {
                    fds.push_back(pollfd{h.sock, POLLIN, 0});
                    order.push_back(h.sock);
                } else {
                    next = std::min(next, h.recheckMs);
                }
                ++i;
            }
        }
        const int wait = static_cast<int>(std::clamp<int64_t>(next - now, 0, 100));
        if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) continue;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        std::lock_guard<std::mutex> lk(mu_);
        bool handed = false;
        for (size_t k = 1; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            auto it = std::find_if(held_.begin(), held_.end(),
                                   [&](const Held& h) { return h.sock == order[k - 1]; });
            if (it == held_.end()) continue;
            if (HeadReady(it->sock)) {
                ready_.emplace_back(it->sock, it->deadlineMs);
                *it = held_.back();
                held_.pop_back();
                handed = true;
            } else {
                it->recheckMs = NowMs() + kRecheckMs;  // part of a head: look again later
            }
        }
        if (handed) readyCv_.notify_all();
    }
}

void Server::Work() {
    t_server = this;
    for (;;) {
        socket_t sock = -1;
        {
            std::unique_lock<std::mutex> lk(mu_);
            readyCv_.wait(lk, [&] { return closing_ || !ready_.empty(); });
            if (closing_) return;  // Close closes what is left
            sock = ready_.front().first;
            t_deadlineMs = ready_.front().second;
            ready_.pop_front();
        }
        process_and_close_socket(sock);
    }
}

void Server::RequestRead() {
    if (t_connection != nullptr) t_connection->EndDeadline();
}

bool Server::PeerClosed() {
    if (t_connection == nullptr) return false;
    const socket_t sock = t_connection->socket();
    pollfd p{sock, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char c;
    return recv(sock, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace pvxctl::console
