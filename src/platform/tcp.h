// TCP client sockets (IPv4, stream). Errors are reported with the Winsock numbers on every
// platform (the POSIX build maps errno), so callers test one set of codes.
// Thread rules: one socket is used by one thread at a time; Close may follow any call.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pvx::platform {

inline constexpr int kTcpErrWouldBlock = 10035;   // WSAEWOULDBLOCK (also a receive time-out)
inline constexpr int kTcpErrAlready = 10037;      // WSAEALREADY
inline constexpr int kTcpErrNotSocket = 10038;    // WSAENOTSOCK
inline constexpr int kTcpErrIsConnected = 10056;  // WSAEISCONN
inline constexpr int kTcpErrTimedOut = 10060;     // WSAETIMEDOUT (also a send cut short)
inline constexpr int kTcpErrRefused = 10061;      // WSAECONNREFUSED
inline constexpr int kTcpErrPeerClosed = 10101;   // WSAEDISCON: the peer closed its side

// Starts the socket library (WSAStartup 2.2); true on success. Each success needs one cleanup.
bool TcpStartup();
// Ends one TcpStartup (WSACleanup); nothing on POSIX.
void TcpCleanup();

class TcpSocket {
  public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Creates a stream socket; false (and *error) when none could be made.
    bool Create(int* error);
    bool Valid() const;
    // Switches between non-blocking and blocking mode.
    bool SetNonBlocking(bool on, int* error);
    // Receives wait at most timeoutMs (0: no limit) for data; a time-out reports
    // kTcpErrWouldBlock and leaves the connection usable.
    void SetReceiveTimeout(uint32_t timeoutMs) { receiveTimeoutMs_ = timeoutMs; }
    // Sends wait at most timeoutMs (0: no limit) in all for room in the send buffer. A time-out
    // before any byte went reports kTcpErrWouldBlock and leaves the connection usable; one after
    // part of the data went reports kTcpErrTimedOut: the peer's byte stream is then cut inside
    // the message, and the connection should be closed.
    void SetSendTimeout(uint32_t timeoutMs);
    // One connect call to the dotted IPv4 address: 0 when it returned success, else the error
    // (kTcpErrWouldBlock while a non-blocking connect is in progress, kTcpErrIsConnected once
    // it has completed).
    int Connect(const char* ipv4, uint16_t port);
    // Bytes sent, or -1 with *error set. With a send time-out, all n bytes or an error.
    // Never raises a signal on a closed connection.
    int Send(const uint8_t* data, size_t n, int* error);
    // Bytes received (at least 1), or -1 with *error set; a peer that closed its side (a half
    // close too) reports kTcpErrPeerClosed.
    int Receive(uint8_t* buffer, size_t capacity, int* error);
    void Close();

  private:
    intptr_t handle_ = -1;
    bool connecting_ = false;  // a non-blocking connect was started and has not completed
    uint32_t receiveTimeoutMs_ = 0;
    uint32_t sendTimeoutMs_ = 0;
};

}  // namespace pvx::platform
