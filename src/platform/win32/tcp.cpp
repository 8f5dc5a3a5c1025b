// TCP client sockets on Winsock 2.
#include "platform/tcp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace pvx::platform {

namespace {

void SetError(int* error, int value) {
    if (error != nullptr) *error = value;
}

SOCKET AsSocket(intptr_t h) {
    return h == -1 ? INVALID_SOCKET : static_cast<SOCKET>(h);
}

}  // namespace

bool TcpStartup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void TcpCleanup() {
    WSACleanup();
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

int TcpSocket::Connect(const char* ipv4, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = inet_addr(ipv4 != nullptr ? ipv4 : "");
    if (::connect(AsSocket(handle_), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        return 0;
    }
    return WSAGetLastError();
}

int TcpSocket::Send(const uint8_t* data, size_t n, int* error) {
    int r = ::send(AsSocket(handle_), reinterpret_cast<const char*>(data), static_cast<int>(n), 0);
    if (r == SOCKET_ERROR) {
        SetError(error, WSAGetLastError());
        return -1;
    }
    return r;
}

int TcpSocket::Receive(uint8_t* buffer, size_t capacity, int* error) {
    if (receiveTimeoutMs_ > 0 && handle_ != -1) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(AsSocket(handle_), &readable);
        timeval tv{};
        tv.tv_sec = static_cast<long>(receiveTimeoutMs_ / 1000);
        tv.tv_usec = static_cast<long>((receiveTimeoutMs_ % 1000) * 1000);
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
    return r;
}

void TcpSocket::Close() {
    if (handle_ != -1) {
        closesocket(AsSocket(handle_));
        handle_ = -1;
    }
    connecting_ = false;
}

}  // namespace pvx::platform
