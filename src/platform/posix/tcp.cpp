// TCP client sockets on BSD sockets; errno is mapped to the Winsock numbers.
#include "platform/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace pvx::platform {

namespace {

int MapErrno(int e) {
    switch (e) {
        case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
        case EAGAIN:
#endif
        case EINPROGRESS:
            return kTcpErrWouldBlock;
        case EALREADY:
            return kTcpErrAlready;
        case EBADF:
        case ENOTSOCK:
            return kTcpErrNotSocket;
        case EISCONN:
            return kTcpErrIsConnected;
        case ECONNREFUSED:
            return kTcpErrRefused;
        case ECONNABORTED:
            return 10053;  // WSAECONNABORTED
        case ECONNRESET:
        case EPIPE:
            return 10054;  // WSAECONNRESET
        case ENOTCONN:
            return 10057;  // WSAENOTCONN
        case ETIMEDOUT:
            return kTcpErrTimedOut;
        case EHOSTUNREACH:
            return 10065;  // WSAEHOSTUNREACH
        case ENETUNREACH:
            return 10051;  // WSAENETUNREACH
        case EADDRNOTAVAIL:
            return 10049;  // WSAEADDRNOTAVAIL
        case EINVAL:
            return 10022;  // WSAEINVAL
        default:
            return 10000 + e;
    }
}

void SetError(int* error, int value) {
    if (error != nullptr) *error = value;
}

// Milliseconds left until deadline, rounded up; 0 once it has passed.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

bool TcpStartup() {
    return true;
}

void TcpCleanup() {}

TcpSocket::~TcpSocket() {
    Close();
}

bool TcpSocket::Create(int* error) {
    Close();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        SetError(error, MapErrno(errno));
        return false;
    }
    handle_ = fd;
    return true;
}

bool TcpSocket::Valid() const {
    return handle_ >= 0;
}

bool TcpSocket::SetNonBlocking(bool on, int* error) {
    int fd = static_cast<int>(handle_);
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        SetError(error, MapErrno(errno));
        return false;
    }
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(fd, F_SETFL, flags) < 0) {
        SetError(error, MapErrno(errno));
        return false;
    }
    return true;
}

int TcpSocket::Connect(const char* ipv4, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // An unparsable address becomes INADDR_NONE, as with inet_addr.
    addr.sin_addr.s_addr = ::inet_addr(ipv4 != nullptr ? ipv4 : "");
    if (::connect(static_cast<int>(handle_), reinterpret_cast<const sockaddr*>(&addr),
                  sizeof addr) == 0) {
        connecting_ = false;
        return 0;
    }
    int e = errno;
    if (e == EINPROGRESS || e == EINTR) connecting_ = true;
    // A repeated connect while the first is still pending (EALREADY) is reported as
    // would-block, so the caller's 5 ms waits cover a slow connect. Winsock's answer to that
    // case varies between versions; the Windows build passes on whatever it answers.
    if (e == EALREADY && connecting_) return kTcpErrWouldBlock;
    if (e == EINTR) return kTcpErrWouldBlock;
    if (e != EINPROGRESS) connecting_ = false;
    return MapErrno(e);
}

void TcpSocket::SetSendTimeout(uint32_t timeoutMs) {
    sendTimeoutMs_ = timeoutMs;
}

int TcpSocket::Send(const uint8_t* data, size_t n, int* error) {
    const int fd = static_cast<int>(handle_);
    if (sendTimeoutMs_ == 0 || fd < 0 || n == 0) {
        ssize_t r = ::send(fd, data, n, MSG_NOSIGNAL);
        if (r < 0) {
            SetError(error, MapErrno(errno));
            return -1;
        }
        return static_cast<int>(r);
    }
    // Wait for room, then send only what fits (MSG_DONTWAIT: a blocking socket would wait in
    // send() for the whole rest), until all is gone or the time is up.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(sendTimeoutMs_);
    size_t sent = 0;
    for (;;) {
        const int left = MsLeft(deadline);
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) break;
        // A poll error or hang-up is reported by send.
        ssize_t r = ::send(fd, data + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            if (sent == n) return static_cast<int>(n);
            continue;
        }
        if (r < 0 && errno != EINTR && MapErrno(errno) != kTcpErrWouldBlock) {
            SetError(error, MapErrno(errno));
            return -1;
        }
        if (left == 0) break;  // room was reported but none taken, and the time is up
    }
    SetError(error, sent == 0 ? kTcpErrWouldBlock : kTcpErrTimedOut);
    return -1;
}

int TcpSocket::Receive(uint8_t* buffer, size_t capacity, int* error) {
    if (receiveTimeoutMs_ > 0 && handle_ >= 0) {
        pollfd p{static_cast<int>(handle_), POLLIN, 0};
        int n;
        do {
            n = ::poll(&p, 1, static_cast<int>(receiveTimeoutMs_));
        } while (n < 0 && errno == EINTR);
        if (n == 0) {
            SetError(error, kTcpErrWouldBlock);
            return -1;
        }
    }
    ssize_t r;
    do {
        r = ::recv(static_cast<int>(handle_), buffer, capacity, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        SetError(error, MapErrno(errno));
        return -1;
    }
    if (r == 0 && capacity > 0) {
        SetError(error, kTcpErrPeerClosed);
        return -1;
    }
    return static_cast<int>(r);
}

void TcpSocket::Close() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
    connecting_ = false;
}

}  // namespace pvx::platform
