#include "platform/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/paths.h"

namespace pvx::platform {

const uint32_t kSerialErrorTimeout = ETIMEDOUT;
const uint32_t kSerialErrorNotOpen = EBADF;

namespace {

// errno of a failed transfer, with a vanished device reported as "device not connected".
uint32_t MapIoError(int e) {
    if (e == EIO || e == ENXIO || e == ENODEV) return kSerialErrorDeviceNotConnected;
    return static_cast<uint32_t>(e);
}

struct BaudEntry {
    int baud;
    speed_t speed;
};

// Rates termios can express; the two-digit mode abbreviations are mapped before the lookup.
const BaudEntry kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool LookupSpeed(int baud, speed_t* speed) {
    for (const BaudEntry& e : kBauds) {
        if (e.baud == baud) {
            *speed = e.speed;
            return true;
        }
    }
    return false;
}

// Line settings parsed from a mode text.
struct ModeSettings {
    int baud = 0;
    speed_t speed = B0;
    char parity = 0;  // lower case n e o m s; 0 when not given
    int dataBits = 0;
    int stopBits = 0;  // 1 or 2; 0 when not given (1.5 is accepted and applied as 2)
};

bool ParseInt(const std::string& s, int* out) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s) {
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    }
    *out = atoi(s.c_str());
    return true;
}

// Parses "COMx[:] baud=b parity=p data=d stop=s" (keys optional, any case) with the value
// sets of the Windows mode syntax.
bool ParseModeText(const char* text, ModeSettings* out) {
    if (!text) return false;
    std::string s(text);
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    size_t pos = 0;
    auto nextToken = [&](std::string* tok) {
        while (pos < s.size() && s[pos] == ' ') ++pos;
        size_t start = pos;
        while (pos < s.size() && s[pos] != ' ') ++pos;
        *tok = s.substr(start, pos - start);
        return !tok->empty();
    };
    std::string tok;
    bool first = true;
    bool stopGiven = false;
    while (nextToken(&tok)) {
        if (first && tok.compare(0, 3, "com") == 0) {
            first = false;
            std::string num = tok.substr(3);
            if (!num.empty() && num.back() == ':') num.pop_back();
            int n = 0;
            if (!ParseInt(num, &n)) return false;
            continue;
        }
        first = false;
        size_t eq = tok.find('=');
        if (eq == std::string::npos) return false;
        std::string key = tok.substr(0, eq), value = tok.substr(eq + 1);
        if (key == "baud") {
            int b = 0;
            if (!ParseInt(value, &b)) return false;
            static const int kShort[][2] = {{11, 110},  {15, 150},  {30, 300},
                                            {60, 600},  {12, 1200}, {24, 2400},
                                            {48, 4800}, {96, 9600}, {19, 19200}};
            for (const auto& m : kShort) {
                if (b == m[0]) b = m[1];
            }
            if (!LookupSpeed(b, &out->speed)) return false;
            out->baud = b;
            if (b == 110 && !stopGiven) out->stopBits = 2;
        } else if (key == "parity") {
            if (value.size() != 1 || !strchr("neoms", value[0])) return false;
            out->parity = value[0];
        } else if (key == "data") {
            int d = 0;
            if (!ParseInt(value, &d) || d < 5 || d > 8) return false;
            out->dataBits = d;
        } else if (key == "stop") {
            if (value == "1") {
                out->stopBits = 1;
            } else if (value == "1.5" || value == "2") {
                out->stopBits = 2;
            } else {
                return false;
            }
            stopGiven = true;
        } else {
            return false;
        }
    }
    return true;
}

tcflag_t SizeFlag(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// Sets or clears RTS and DTR; devices without modem lines (ptys) refuse, which is not an error.
void SetModemLines(int fd, bool rts, bool dtr) {
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0) return;
    bits = rts ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
    bits = dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
    ioctl(fd, TIOCMSET, &bits);
}

// Remaining milliseconds to a monotonic deadline, for poll().
int Remaining(uint64_t deadline) {
    uint64_t now = MonotonicMs();
    return now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, 1u << 30));
}

// Driver total timeout for n bytes (multiplier * n + constant); 0 means none.
uint64_t TotalTimeout(uint32_t multiplier, uint32_t constant, size_t n) {
    return static_cast<uint64_t>(multiplier) * n + constant;
}

}  // namespace

struct SerialPort::Impl {
    int fd = -1;
    // Signalled by InterruptWait; WaitForInput polls it beside the device.
    int wakeFd = -1;
    // Recorded timeouts: no termios equivalent, they bound the waits of Finish.
    std::atomic<uint32_t> timeouts[5] = {};
    // Set by a failed read; reported and cleared by ClearErrors, like the Windows error flags.
    std::atomic<bool> readFailed{false};
    struct Pending {
        bool active = false;
        uint8_t* readBuf = nullptr;
        const uint8_t* writeBuf = nullptr;
        size_t size = 0;
        size_t done = 0;
    };
    Pending slots[3];
};

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::CheckModeText(const char* modeText) {
    ModeSettings m;
    return ParseModeText(modeText, &m);
}

SerialResult SerialPort::Open(int portNumber) {
    Close();
    std::string dir = GetEnv("PVX_COM_DIR");
    std::string path = dir.empty() ? "/dev/ttyS" + std::to_string(portNumber - 1)
                                   : dir + "/COM" + std::to_string(portNumber);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {false, static_cast<uint32_t>(errno)};
    // No sharing: further opens of the device fail while we hold it.
    ioctl(fd, TIOCEXCL);
    impl_->fd = fd;
    impl_->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (auto& p : impl_->slots) p = Impl::Pending{};
    impl_->readFailed = false;
    return {true, 0};
}

bool SerialPort::IsOpen() const {
    return impl_->fd >= 0;
}

void SerialPort::Close() {
    if (impl_->fd < 0) return;
    close(impl_->fd);
    impl_->fd = -1;
    if (impl_->wakeFd >= 0) close(impl_->wakeFd);
    impl_->wakeFd = -1;
    for (auto& t : impl_->timeouts) t = 0;
}

namespace {

// Raw mode with the given settings on top of t; fields left 0 in m keep t's value. The handshake
// mode then sets its termios and modem-line equivalent (mode 4 only when withMode4).
void BuildLine(termios& t, const ModeSettings& m, int handshake, bool withMode4, bool* setLines,
               bool* rts, bool* dtr) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (m.baud != 0) {
        cfsetispeed(&t, m.speed);
        cfsetospeed(&t, m.speed);
    }
    if (m.dataBits != 0) {
        t.c_cflag &= ~CSIZE;
        t.c_cflag |= SizeFlag(m.dataBits);
    }
    if (m.parity != 0) {
        t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        switch (m.parity) {
            case 'e':
                t.c_cflag |= PARENB;
                break;
            case 'o':
                t.c_cflag |= PARENB | PARODD;
                break;
            case 'm':
                t.c_cflag |= PARENB | CMSPAR | PARODD;
                break;
            case 's':
                t.c_cflag |= PARENB | CMSPAR;
                break;
            default:
                break;
        }
    }
    if (m.stopBits == 2) {
        t.c_cflag |= CSTOPB;
    } else if (m.stopBits == 1) {
        t.c_cflag &= ~CSTOPB;
    }
    // Reads never block: the caller asks only for what is queued or waits with poll().
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    // The mode parser leaves flow control off; the handshake mode then sets its equivalent.
    // DSR flow, DTR handshake, the EOF character and the XON/XOFF limits have none in termios.
    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    *setLines = true;
    *rts = true;
    *dtr = true;
    switch (handshake) {
        case 1:
            t.c_cflag |= CRTSCTS;
            break;
        case 2:
            t.c_iflag |= IXON | IXOFF;
            t.c_cc[VSTART] = 0x11;
            t.c_cc[VSTOP] = 0x13;
            *rts = false;
            *dtr = false;
            break;
        case 3:
            break;
        case 4:
            if (withMode4) {
                t.c_cflag |= CRTSCTS;
            } else {
                *setLines = false;
            }
            break;
        case 5:
            t.c_cc[VSTART] = 0x11;
            t.c_cc[VSTOP] = 0x13;
            break;
        case 6:
            t.c_iflag |= IXON | IXOFF;
            t.c_cc[VSTART] = 0x11;
            t.c_cc[VSTOP] = 0x13;
            *rts = false;
            break;
        default:
            *setLines = false;
            break;
    }
}

}  // namespace

SerialResult SerialPort::ProgramLine(const char* modeText, const SerialLine& line) {
    int fd = impl_->fd;
    if (fd < 0) return {false, kSerialErrorNotOpen};
    ModeSettings m;
    if (!ParseModeText(modeText, &m)) return {false, EINVAL};
    termios t{};
    if (tcgetattr(fd, &t) != 0) return {false, MapIoError(errno)};
    bool setLines = false, rts = true, dtr = true;
    BuildLine(t, m, line.handshake, true, &setLines, &rts, &dtr);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        // Refused: again from the port's current state, with the line's own values and
        // parity even, odd or none only.
        if (tcgetattr(fd, &t) != 0) return {false, MapIoError(errno)};
        ModeSettings basic = m;
        basic.stopBits = line.stopBits == 2 ? 2 : 1;
        basic.dataBits = line.dataBits;
        const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(line.parity)));
        basic.parity = p == 'e' || p == 'o' ? p : 'n';
        if (basic.dataBits < 5 || basic.dataBits > 8) basic.dataBits = 0;
        BuildLine(t, basic, line.handshake, false, &setLines, &rts, &dtr);
        if (tcsetattr(fd, TCSANOW, &t) != 0) return {false, MapIoError(errno)};
    }
    if (setLines) SetModemLines(fd, rts, dtr);
    return {true, 0};
}

SerialResult SerialPort::SetTimeouts(const SerialTimeouts& to) {
    if (impl_->fd < 0) return {false, kSerialErrorNotOpen};
    impl_->timeouts[0] = to.readIntervalMs;
    impl_->timeouts[1] = to.readTotalMultiplierMs;
    impl_->timeouts[2] = to.readTotalConstantMs;
    impl_->timeouts[3] = to.writeTotalMultiplierMs;
    impl_->timeouts[4] = to.writeTotalConstantMs;
    return {true, 0};
}

SerialTimeouts SerialPort::GetTimeouts() const {
    return {impl_->timeouts[0], impl_->timeouts[1], impl_->timeouts[2], impl_->timeouts[3],
            impl_->timeouts[4]};
}

// The tty layer sizes its own queues; accepted without effect.
SerialResult SerialPort::SetQueueSizes(uint32_t, uint32_t) {
    if (impl_->fd < 0) return {false, kSerialErrorNotOpen};
    return {true, 0};
}

// No event waits are used on this platform; accepted without effect.
SerialResult SerialPort::SetEventMask(uint32_t) {
    if (impl_->fd < 0) return {false, kSerialErrorNotOpen};
    return {true, 0};
}

SerialResult SerialPort::PrepareReader() {
    impl_->slots[static_cast<int>(SerialSlot::kReader)] = Impl::Pending{};
    return {true, 0};
}

void SerialPort::ReleaseReader() {
    impl_->slots[static_cast<int>(SerialSlot::kReader)] = Impl::Pending{};
}

bool SerialPort::WaitForInput(uint32_t timeoutMs) {
    const int fd = impl_->fd;
    if (fd < 0) return false;
    pollfd p[2] = {{fd, POLLIN, 0}, {impl_->wakeFd, POLLIN, 0}};
    const nfds_t count = impl_->wakeFd >= 0 ? 2 : 1;
    const int timeout = static_cast<int>(std::min<uint32_t>(timeoutMs, 1u << 30));
    if (poll(p, count, timeout) <= 0) return false;
    if (count == 2 && (p[1].revents & POLLIN) != 0) {
        uint64_t v = 0;
        if (read(impl_->wakeFd, &v, sizeof v) < 0) v = 0;
        return false;
    }
    if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return (p[0].revents & POLLIN) != 0;
    // A hung-up line stays readable with nothing to read: report what is queued, and do not
    // let the caller spin on it.
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) return true;
    SleepMs(std::min<uint32_t>(timeoutMs, 2));
    return false;
}

void SerialPort::InterruptWait() {
    if (impl_->wakeFd < 0) return;
    const uint64_t one = 1;
    if (write(impl_->wakeFd, &one, sizeof one) < 0) {
        // The counter is saturated: a wake is pending anyway.
    }
}

SerialStatus SerialPort::ClearErrors() {
    SerialStatus st;
    int fd = impl_->fd;
    if (fd < 0) {
        st.error = kSerialErrorNotOpen;
        return st;
    }
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) != 0) {
        st.error = MapIoError(errno);
        return st;
    }
    st.ok = true;
    st.errors = impl_->readFailed.exchange(false);
    st.queued = queued > 0 ? static_cast<size_t>(queued) : 0;
    return st;
}

SerialResult SerialPort::PurgeRx() {
    int fd = impl_->fd;
    if (fd < 0) return {false, kSerialErrorNotOpen};
    if (tcflush(fd, TCIFLUSH) != 0) return {false, MapIoError(errno)};
    return {true, 0};
}

SerialIo SerialPort::StartRead(SerialSlot slot, uint8_t* buf, size_t n) {
    Impl::Pending& p = impl_->slots[static_cast<int>(slot)];
    p = Impl::Pending{};
    int fd = impl_->fd;
    if (fd < 0 || slot == SerialSlot::kWrite)
        return {SerialIoState::kFailed, 0, kSerialErrorNotOpen};
    if (n == 0) return {SerialIoState::kDone, 0, 0};
    ssize_t r = read(fd, buf, n);
    if (r > 0) return {SerialIoState::kDone, static_cast<size_t>(r), 0};
    if (r == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        p.active = true;
        p.readBuf = buf;
        p.size = n;
        return {SerialIoState::kPending, 0, 0};
    }
    uint32_t e = MapIoError(errno);
    impl_->readFailed = true;
    return {SerialIoState::kFailed, 0, e};
}

SerialIo SerialPort::StartWrite(const uint8_t* data, size_t n) {
    Impl::Pending& p = impl_->slots[static_cast<int>(SerialSlot::kWrite)];
    p = Impl::Pending{};
    int fd = impl_->fd;
    if (fd < 0) return {SerialIoState::kFailed, 0, kSerialErrorNotOpen};
    if (n == 0) return {SerialIoState::kDone, 0, 0};
    ssize_t w = write(fd, data, n);
    if (w == static_cast<ssize_t>(n)) return {SerialIoState::kDone, n, 0};
    if (w >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        p.active = true;
        p.writeBuf = data;
        p.size = n;
        p.done = w > 0 ? static_cast<size_t>(w) : 0;
        return {SerialIoState::kPending, p.done, 0};
    }
    return {SerialIoState::kFailed, 0, MapIoError(errno)};
}

SerialIo SerialPort::Finish(SerialSlot slot, uint32_t waitMs) {
    Impl::Pending& p = impl_->slots[static_cast<int>(slot)];
    int fd = impl_->fd;
    if (!p.active || fd < 0) return {SerialIoState::kFailed, 0, kSerialErrorNotOpen};
    p.active = false;
    const bool writing = slot == SerialSlot::kWrite;
    // The driver's total timeout ends the transfer with what was moved, as on Windows.
    uint64_t total = writing ? TotalTimeout(impl_->timeouts[3], impl_->timeouts[4], p.size)
                             : TotalTimeout(impl_->timeouts[1], impl_->timeouts[2], p.size);
    bool driverBound = total != 0 && total < waitMs;
    uint64_t deadline = MonotonicMs() + (driverBound ? total : waitMs);
    for (;;) {
        pollfd pfd{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
        int pr = poll(&pfd, 1, Remaining(deadline));
        if (pr < 0 && errno != EINTR) return {SerialIoState::kFailed, p.done, MapIoError(errno)};
        bool progress = false;
        if (pr > 0) {
            if (writing) {
                ssize_t w = write(fd, p.writeBuf + p.done, p.size - p.done);
                if (w > 0) {
                    progress = true;
                    p.done += static_cast<size_t>(w);
                    if (p.done == p.size) return {SerialIoState::kDone, p.done, 0};
                } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    return {SerialIoState::kFailed, p.done, MapIoError(errno)};
                }
            } else {
                ssize_t r = read(fd, p.readBuf, p.size);
                if (r > 0) return {SerialIoState::kDone, static_cast<size_t>(r), 0};
                if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    uint32_t e = MapIoError(errno);
                    impl_->readFailed = true;
                    return {SerialIoState::kFailed, 0, e};
                }
                // A hung-up line polls readable and reads 0: nothing will come, stop waiting.
                if (r == 0 && (pfd.revents & (POLLHUP | POLLERR))) {
                    impl_->readFailed = true;
                    return {SerialIoState::kFailed, 0, kSerialErrorDeviceNotConnected};
                }
            }
        }
        if (Remaining(deadline) == 0) break;
        // Readable or writable without progress: do not spin on the descriptor.
        if (pr > 0 && !progress) SleepMs(1);
    }
    if (driverBound) return {SerialIoState::kDone, p.done, 0};
    return {SerialIoState::kFailed, p.done, kSerialErrorTimeout};
}

}  // namespace pvx::platform
