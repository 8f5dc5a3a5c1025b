// Linux joystick API: $PVX_JOYSTICK (default /dev/input/js0) read without blocking; the
// event records keep an up-to-date joystick record.
#include "platform/joystick.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/paths.h"
#include "platform/posix/joystick_decode.h"
#include "platform/trace.h"

namespace pvx::platform {

namespace {

static_assert(sizeof(js_event) == 8, "Linux joystick event record");
static_assert(js::kButton == JS_EVENT_BUTTON && js::kAxis == JS_EVENT_AXIS &&
                  js::kInit == JS_EVENT_INIT,
              "event types");

struct Device {
    std::mutex lock;  // guards everything below
    bool present = false;
    int fd = -1;
    bool fifo = false;      // a FIFO reads 0 before its writer came; any other device has hung up
    bool reopened = false;  // opened again after a loss, and no record has arrived since
    size_t records = 0;     // complete records consumed since the last open
    std::string path;
    JoystickState state{};
    unsigned char carry[sizeof(js_event)] = {};
    size_t carried = 0;
};

Device& Dev() {
    static Device d;
    return d;
}

int OpenPath(const std::string& path, bool* fifo) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    struct stat st;
    *fifo = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    return fd;
}

void CloseFd(Device& d) {
    if (d.fd >= 0) ::close(d.fd);
    d.fd = -1;
    d.carried = 0;
}

// Consumes the complete records in buf (after any bytes carried from the last read).
void Consume(Device& d, const unsigned char* buf, size_t n) {
    size_t i = 0;
    while (i < n) {
        size_t take = sizeof(js_event) - d.carried;
        if (take > n - i) take = n - i;
        std::memcpy(d.carry + d.carried, buf + i, take);
        d.carried += take;
        i += take;
        if (d.carried == sizeof(js_event)) {
            js_event e;
            std::memcpy(&e, d.carry, sizeof e);
            js::ApplyEvent(e.type, e.number, e.value, &d.state);
            d.carried = 0;
            ++d.records;
        }
    }
}

}  // namespace

int32_t JoystickOpen() {
    Device& d = Dev();
    std::lock_guard<std::mutex> lk(d.lock);
    CloseFd(d);
    d.present = false;
    d.state = JoystickState{};
    std::string path = GetEnv("PVX_JOYSTICK");
    if (path.empty()) path = "/dev/input/js0";
    d.path = path;
    d.fd = OpenPath(path, &d.fifo);
    d.present = d.fd >= 0;
    d.reopened = false;
    d.records = 0;
    return 0;
}

bool JoystickPresent() {
    Device& d = Dev();
    std::lock_guard<std::mutex> lk(d.lock);
    return d.present;
}

int32_t JoystickPoll() {
    Device& d = Dev();
    std::lock_guard<std::mutex> lk(d.lock);
    if (!d.present) return 1;
    if (d.fd < 0) {
        // Input was lost: the device node comes back when it is plugged in again, and the
        // driver then sends the whole state as its first records.
        d.fd = OpenPath(d.path, &d.fifo);
        if (d.fd < 0) return -1;
        d.state = JoystickState{};
        d.records = 0;
        d.reopened = true;
    }
    // A device back from a loss counts as back once its first records (the whole state) came:
    // a node that opens but delivers nothing is still lost.
    auto result = [&d] {
        if (d.reopened && d.records == 0) return -1;
        d.reopened = false;
        return 0;
    };
    unsigned char buf[64 * sizeof(js_event)];
    for (;;) {
        ssize_t n = ::read(d.fd, buf, sizeof buf);
        if (n > 0) {
            Consume(d, buf, static_cast<size_t>(n));
            continue;
        }
        // A FIFO that has no writer yet has nothing new; one whose writer went away after
        // records came is a lost stick, as a device that hung up.
        if (n == 0 && d.fifo && d.records == 0) return result();
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return result();
        PVX_DEBUG_TRACE("Joystick input lost\n");
        CloseFd(d);
        return -1;
    }
}

bool JoystickRead(JoystickState* state) {
    if (state == nullptr) return false;
    *state = JoystickState{};
    Device& d = Dev();
    std::lock_guard<std::mutex> lk(d.lock);
    if (!d.present || d.fd < 0) return false;
    *state = d.state;
    return true;
}

void JoystickClose() {
    Device& d = Dev();
    std::lock_guard<std::mutex> lk(d.lock);
    CloseFd(d);
    d.present = false;
    d.state = JoystickState{};
}

}  // namespace pvx::platform
