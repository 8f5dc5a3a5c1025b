/*
 * Wraps the Linux calls for pseudo-terminals, TCP sockets, polling, paths and signals in small
 * functions that report failure by return value. Descriptors are non-blocking where these
 * functions open them, so callers poll first and then read, and writes loop until a deadline. A
 * descriptor of -1 means closed, which most helpers accept. Stop signals and standard input use
 * static state shared by the whole process.
 */
#include "posix_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pvxsim/frame_log.h"

namespace pvxsim::io {
namespace {

std::string Errno(const char* what, int e) {
    return std::string(what) + ": " + std::strerror(e);
}

// Any rate not listed becomes B115200.
speed_t BaudConstant(int baud) {
    switch (baud) {
        case 2400:
            return B2400;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        default:
            return B115200;
    }
}

bool WriteOrSend(int fd, const uint8_t* data, size_t n, int timeout_ms, bool socket);

}  // namespace

bool OpenPty(Pty* pty, int baud, std::string* error) {
    // Lets the same Pty be opened again without leaking its old descriptors.
    ClosePty(pty);
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0) {
        if (error) *error = Errno("posix_openpt", errno);
        return false;
    }
    if (grantpt(m) != 0 || unlockpt(m) != 0) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        close(m);
        if (error) *error = Errno("grantpt/unlockpt", e);
        return false;
    }
    char name[128] = {};
    if (ptsname_r(m, name, sizeof name) != 0) {
        int e = errno;
        close(m);
        if (error) *error = Errno("ptsname_r", e);
        return false;
    }
    int s = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (s < 0) {
        int e = errno;
        close(m);
        if (error) *error = Errno("open slave", e);
        return false;
    }
    termios tio{};
    if (tcgetattr(s, &tio) == 0) {
        // Without raw mode the terminal layer would echo bytes back to the master, hold input
        // until a newline and translate control characters.
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, BaudConstant(baud));
        cfsetospeed(&tio, BaudConstant(baud));
        tcsetattr(s, TCSANOW, &tio);
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    // Filled in only after each required open step has succeeded, so a failed call leaves the Pty
    // closed.
    pty->master = m;
    pty->held_slave = s;
    pty->slave_path = name;
    return true;
}

void ClosePty(Pty* pty) {
    CloseFd(&pty->master);
    CloseFd(&pty->held_slave);
    pty->slave_path.clear();
}

int WaitReadable(int fd, int timeout_ms) {
    if (fd < 0) return -1;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    // A signal counts as a timeout, so 0 can come back early.
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    // Tested before hang-up, so data still queued when the other end closes is read first.
    if (p.revents & POLLIN) return 1;
    return -1;
}

int WaitReadable2(int a, int b, int timeout_ms) {
    // poll skips negative descriptors and leaves their revents at 0, which is why b may be -1.
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    int r = poll(p, 2, timeout_ms);
    if (r < 0) return errno == EINTR ? 0 : -1;
    int bits = 0;
    if (a >= 0 && p[0].revents != 0) bits |= 1;
    if (b >= 0 && p[1].revents != 0) bits |= 2;
    return bits;
}

long ReadSome(int fd, uint8_t* buf, size_t n, int* err) {
    ssize_t r = read(fd, buf, n);
    if (r > 0) return static_cast<long>(r);
    if (r == 0) return 0;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
    if (err) *err = errno;
    return -2;
}

long BytesQueued(int fd) {
    int n = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &n) != 0) return 0;
    return n;
}

bool WriteAll(int fd, const uint8_t* data, size_t n, int timeout_ms) {
    return WriteOrSend(fd, data, n, timeout_ms, false);
}

bool SendAll(int fd, const uint8_t* data, size_t n, int timeout_ms) {
    return WriteOrSend(fd, data, n, timeout_ms, true);
}

namespace {

// Writes (or sends, on a socket) all n bytes within timeout_ms.
bool WriteOrSend(int fd, const uint8_t* data, size_t n, int timeout_ms, bool socket) {
    if (fd < 0) return false;
    const int64_t deadline = MonotonicMs() + timeout_ms;
    size_t done = 0;
    while (done < n) {
        ssize_t w = socket ? send(fd, data + done, n - done, MSG_NOSIGNAL)
                           : write(fd, data + done, n - done);
        // The deadline is checked only when no progress is made, so even a timeout of 0 sends what
        // fits at once. After a false return, part of the data may already have gone out.
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        int64_t left = deadline - MonotonicMs();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        // Waits in slices of at most 5 ms and then tries again: with 100 ms left it waits up to 5,
        // with 3 left up to 3.
        poll(&p, 1, static_cast<int>(left < 5 ? left : 5));
    }
    return true;
}

}  // namespace

void ShutdownWrite(int fd) {
    if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

void CloseFd(int* fd) {
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

int ListenTcp(const std::string& address, uint16_t port, std::string* error) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = Errno("socket", errno);
        return -1;
    }
    int one = 1;
    // Allows binding again while connections of an earlier server on this port are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // Accepts dotted numbers only; a host name such as localhost fails here.
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        close(fd);
        if (error) *error = "bad IPv4 address: " + address;
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
        int e = errno;
        close(fd);
        if (error)
            *error = Errno(("bind/listen " + address + ":" + std::to_string(port)).c_str(), e);
        return -1;
    }
    return fd;
}

// Returns the port in host byte order, or 0 on failure.
uint16_t LocalPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

int AcceptTcp(int listen_fd) {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is set
    // here.
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return -1;
    int one = 1;
    // Small replies go out at once instead of waiting to be merged with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void SetResetOnClose(int fd) {
    if (fd < 0) return;
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

bool MakeSymlink(const std::string& target, const std::string& link, std::string* error) {
    // symlink fails if the name exists. The result is ignored, as there is often nothing to
    // remove; a real folder stays, and symlink then reports the error.
    unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) != 0) {
        if (error) *error = Errno(("symlink " + link).c_str(), errno);
        return false;
    }
    return true;
}

void RemovePath(const std::string& path) {
    std::error_code ec;
    // Removes a folder with its contents. The error_code form keeps file system errors from
    // throwing, and a missing path is no error.
    std::filesystem::remove_all(path, ec);
}

std::string MakeTempDir(const std::string& prefix) {
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp needs the six X at the end and replaces them in
    // place.
    std::string templ = std::string(t && *t ? t : "/tmp") + "/" + prefix + "XXXXXX";
    std::string buf = templ;
    if (mkdtemp(buf.data()) == nullptr) return {};
    return buf;
}

void SetEnv(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

namespace {
volatile int* g_stop_flag = nullptr;
void OnStopSignal(int) {
    if (g_stop_flag) *g_stop_flag = 1;
}
}  // namespace

void InstallStopSignals(volatile int* flag) {
    // Set before the handlers are installed. The flag must stay valid as long as they are.
    g_stop_flag = flag;
    struct sigaction sa {};
    // Without SA_RESTART a signal interrupts a blocking read, so the caller gets a chance to look
    // at the flag.
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int ReadStdinLine(std::string* line, int timeout_ms) {
    // Holds bytes read past the last returned line. After input "ab\ncd" the call returns "ab" and
    // keeps "cd" for the next one. Shared by all callers, so use it from one thread.
    static std::string pending;
    for (;;) {
        auto nl = pending.find('\n');
        if (nl != std::string::npos) {
            *line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return 1;
        }
        int r = WaitReadable(0, timeout_ms);
        if (r == 0) return 0;
        // A result of -1 from the wait also comes here, because the read tells end of input from
        // an error.
        char buf[256];
        ssize_t got = read(0, buf, sizeof buf);
        if (got <= 0) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
            // A last line without a newline is still returned; the next call reports the end.
            if (!pending.empty()) {
                *line = pending;
                pending.clear();
                return 1;
            }
            return -1;
        }
        pending.append(buf, static_cast<size_t>(got));
        // Only the first wait uses the caller's timeout; after that, take just what is already
        // there.
        timeout_ms = 0;
    }
}

}  // namespace pvxsim::io
