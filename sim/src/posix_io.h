// The emulator's OS calls: pseudo-terminals, loopback TCP, polling, folders, environment.
// Nothing else in sim/ includes an OS header. Functions capture errno where a call fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pvxsim::io {

// A pty master with one slave fd held open, so the master never sees a hang-up while the
// library closes and reopens the slave. Not thread-safe: the owner serialises calls.
struct Pty {
    int master = -1;
    int held_slave = -1;
    std::string slave_path;
};

// Opens a pty: master non-blocking, slave in raw mode at the given baud rate.
bool OpenPty(Pty* pty, int baud, std::string* error);
// Closes master and held slave (the library's next write on the slave fails with EIO).
void ClosePty(Pty* pty);

// Waits up to timeout_ms until fd is readable. 1 readable, 0 timeout, -1 error or hang-up.
int WaitReadable(int fd, int timeout_ms);
// Waits up to timeout_ms until one of two fds (b may be -1) is readable. Bit 0: a, bit 1: b;
// 0 on timeout; -1 on a poll error. Hang-up / error counts as readable (the read reports it).
int WaitReadable2(int a, int b, int timeout_ms);
// Reads what is there (non-blocking fds). >0 bytes, 0 end of stream, -1 nothing now (EAGAIN),
// -2 error (errno in *err when given).
long ReadSome(int fd, uint8_t* buf, size_t n, int* err = nullptr);
// Bytes waiting to be read on fd (FIONREAD); 0 on error.
long BytesQueued(int fd);
// Writes all n bytes, waiting at most timeout_ms in total for room. False when not all went.
bool WriteAll(int fd, const uint8_t* data, size_t n, int timeout_ms);
// The same for a socket (MSG_NOSIGNAL: a closed peer fails the call instead of raising SIGPIPE).
bool SendAll(int fd, const uint8_t* data, size_t n, int timeout_ms);
void CloseFd(int* fd);
// Closes the sending side of a connected socket (the peer reads end of stream).
void ShutdownWrite(int fd);

// TCP server on an IPv4 address (SO_REUSEADDR, non-blocking). fd or -1 with *error.
int ListenTcp(const std::string& address, uint16_t port, std::string* error);
uint16_t LocalPort(int fd);
// Accepts one pending connection (non-blocking, TCP_NODELAY). fd or -1.
int AcceptTcp(int listen_fd);
// The next close of the connected socket fd sends a reset (RST) instead of an orderly FIN.
void SetResetOnClose(int fd);

// Symlink link -> target, replacing an existing link or file.
bool MakeSymlink(const std::string& target, const std::string& link, std::string* error);
void RemovePath(const std::string& path);
// New folder below $TMPDIR (or /tmp) named prefix + random suffix; empty on failure.
std::string MakeTempDir(const std::string& prefix);
void SetEnv(const std::string& name, const std::string& value);

// pvx-sim: SIGINT and SIGTERM set the flag (async-signal-safe store) instead of ending the process.
void InstallStopSignals(volatile int* flag);
// pvx-sim: reads one line from standard input, waiting at most timeout_ms.
// 1 line read, 0 nothing yet, -1 end of input.
int ReadStdinLine(std::string* line, int timeout_ms);

}  // namespace pvxsim::io
