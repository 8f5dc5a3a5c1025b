// TCP client sockets on Winsock 2.
#include "platform/tcp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

namespace pvx::platform {

namespace {

void SetError(int* error, int value) {
    if (error != nullptr) *error = value;
}

SOCKET AsSocket(intptr_t h) {
    return h == -1 ? INVALID_SOCKET : static_cast<SOCKET>(h);
}

timeval ToTimeval(uint32_t ms) {
    timeval tv{};
    tv.tv_sec = static_cast<long>(ms / 1000);
    tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
    return tv;
}

// Milliseconds left until deadline, rounded up; 0 once it has passed.
uint32_t MsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Bounds a blocking send() itself as well (0: no limit), in case it finds less room than select
// reported; such a time-out answers WSAETIMEDOUT.
void ApplySendTimeout(SOCKET s, uint32_t ms) {
    DWORD value = ms;
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
}

// The library holds at most one Winsock start-up, whatever number of start-ups and clean-ups
// its callers ask for: WSACleanup beyond the library's own start-ups would take Winsock from
// the host's sockets. A clean-up asked for while library sockets are open waits for the last
// of them to close. The lock guards the three values below.
SRWLOCK g_winsockLock = SRWLOCK_INIT;
bool g_winsockHeld = false;
bool g_winsockReleaseWanted = false;
int g_openSockets = 0;

void ReleaseWinsockLocked() {
    WSACleanup();
    g_winsockHeld = false;
    g_winsockReleaseWanted = false;
}

// State of a pending non-blocking connect: kTcpErrWouldBlock while pending,
// kTcpErrIsConnected once done, else the error it failed with.
int PendingConnect(SOCKET s) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval none{};
    int n = select(0, nullptr, &writable, &failed, &none);
    if (n == SOCKET_ERROR) return WSAGetLastError();
    if (FD_ISSET(s, &failed)) {
        int error = 0;
        int size = sizeof error;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
            return WSAGetLastError();
        }
        return error != 0 ? error : WSAECONNREFUSED;
    }
    if (FD_ISSET(s, &writable)) return kTcpErrIsConnected;
    return kTcpErrWouldBlock;
}

}  // namespace

bool TcpStartup() {
    AcquireSRWLockExclusive(&g_winsockLock);
    bool ok = true;
    if (!g_winsockHeld) {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        g_winsockHeld = ok;
    }
    g_winsockReleaseWanted = false;
    ReleaseSRWLockExclusive(&g_winsockLock);
    return ok;
}

void TcpCleanup() {
    AcquireSRWLockExclusive(&g_winsockLock);
    if (g_winsockHeld) {
        if (g_openSockets == 0) {
            ReleaseWinsockLocked();
        } else {
            g_winsockReleaseWanted = true;
        }
    }
    ReleaseSRWLockExclusive(&g_winsockLock);
}

TcpSocket::~TcpSocket() {
    Close();
}

bool TcpSocket::Create(int* error) {
    Close();
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        SetError(error, WSAGetLastError());
        return false;
    }
    handle_ = static_cast<intptr_t>(s);
    AcquireSRWLockExclusive(&g_winsockLock);
    ++g_openSockets;
    ReleaseSRWLockExclusive(&g_winsockLock);
    if (sendTimeoutMs_ > 0) ApplySendTimeout(s, sendTimeoutMs_);
    return true;
}

bool TcpSocket::Valid() const {
    return handle_ != -1;
}

bool TcpSocket::SetNonBlocking(bool on, int* error) {
    u_long mode = on ? 1 : 0;
    if (ioctlsocket(AsSocket(handle_), FIONBIO, &mode) != 0) {
        SetError(error, WSAGetLastError());
        return false;
    }
    return true;
}

// A connect that is already under way is not started again (Winsock answers WSAEALREADY, or
// WSAEINVAL on old stacks): its state is read with select and SO_ERROR instead.
int TcpSocket::Connect(const char* ipv4, uint16_t port) {
    const SOCKET s = AsSocket(handle_);
    if (connecting_) {
        int state = PendingConnect(s);
        if (state != kTcpErrWouldBlock) connecting_ = false;
        return state;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = inet_addr(ipv4 != nullptr ? ipv4 : "");
    if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
    int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK || e == WSAEALREADY) {
        connecting_ = true;
        return kTcpErrWouldBlock;
    }
    return e;
}

void TcpSocket::SetSendTimeout(uint32_t timeoutMs) {
    sendTimeoutMs_ = timeoutMs;
    if (handle_ != -1) ApplySendTimeout(AsSocket(handle_), timeoutMs);
}

int TcpSocket::Send(const uint8_t* data, size_t n, int* error) {
    const SOCKET s = AsSocket(handle_);
    const char* bytes = reinterpret_cast<const char*>(data);
    if (sendTimeoutMs_ == 0 || handle_ == -1 || n == 0) {
        int r = ::send(s, bytes, static_cast<int>(n), 0);
        if (r == SOCKET_ERROR) {
            SetError(error, WSAGetLastError());
            return -1;
        }
        return r;
    }
    // Wait for room, then send, until all is gone or the time is up.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(sendTimeoutMs_);
    size_t sent = 0;
    for (;;) {
        const uint32_t left = MsLeft(deadline);
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        timeval tv = ToTimeval(left);
        // A select error is reported by send.
        if (select(0, nullptr, &writable, nullptr, &tv) == 0) break;
        int r = ::send(s, bytes + sent, static_cast<int>(n - sent), 0);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            if (sent == n) return static_cast<int>(n);
            continue;
        }
        if (r == SOCKET_ERROR) {
            int e = WSAGetLastError();
            if (e != WSAEWOULDBLOCK) {
                SetError(error, e);
                return -1;
            }
        }
        if (left == 0) break;  // room was reported but none taken, and the time is up
    }
    SetError(error, sent == 0 ? kTcpErrWouldBlock : kTcpErrTimedOut);
    return -1;
}

int TcpSocket::Receive(uint8_t* buffer, size_t capacity, int* error) {
    if (receiveTimeoutMs_ > 0 && handle_ != -1) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(AsSocket(handle_), &readable);
        timeval tv = ToTimeval(receiveTimeoutMs_);
        int n = select(0, &readable, nullptr, nullptr, &tv);
        if (n == 0) {
            SetError(error, kTcpErrWouldBlock);
            return -1;
        }
    }
    int r =
        ::recv(AsSocket(handle_), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    if (r == SOCKET_ERROR) {
        SetError(error, WSAGetLastError());
        return -1;
    }
    if (r == 0 && capacity > 0) {
        SetError(error, kTcpErrPeerClosed);
        return -1;
    }
    return r;
}

void TcpSocket::Close() {
    if (handle_ != -1) {
        closesocket(AsSocket(handle_));
        handle_ = -1;
        AcquireSRWLockExclusive(&g_winsockLock);
        if (--g_openSockets == 0 && g_winsockReleaseWanted && g_winsockHeld) {
            ReleaseWinsockLocked();
        }
        ReleaseSRWLockExclusive(&g_winsockLock);
    }
    connecting_ = false;
}

}  // namespace pvx::platform
