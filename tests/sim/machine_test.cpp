// The library against the realistic virtual machine: a stalled axis and an axis that never
// settles end a waited move with 1 and event 500; the library's settle time and end distance
// (pvxctl move --json) against the model's; the links' timing and its cost to the library.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <numeric>
#include <regex>

#include "integration/machine_fixture.h"
#include "support/process.h"

namespace {

const std::string kTimeoutText = "Nowait_LX9\xB6\xA8\xCE\xBB\xB3\xAC\xCA\xB1!";  // 定位超时

pvxsim::ControllerOptions Realistic() {
    pvxsim::VirtualMachineOptions o;
    o.MakeRealistic();
    return o.controller;
}

class RealisticMachine : public pvxtest::MachineTest {
  protected:
    void Start(const pvxsim::ServoOptions& servo) {
        options().controller = Realistic();
        options().controller.servo = servo;
        ASSERT_EQ(StartMotion(false), 0);
        ASSERT_TRUE(frames().WaitForCount(pvxsim::IsCommand(4, 1), 3, 2000)) << "no polls";
    }
    int Count500WithTimeoutText() {
        int n = 0;
        for (const auto& e : events().Events()) n += e.code == 500 && e.text == kTimeoutText;
        return n;
    }
};

TEST_F(RealisticMachine, AStalledAxisFailsTheWaitedMove) {
    pvxsim::ServoOptions servo = Realistic().servo;
    servo.stall_mask = 1;
    servo.stall_limit_counts = 12500;  // 5 mm
    ASSERT_NO_FATAL_FAILURE(Start(servo));
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 40.0, 0.0, 0.0, 1, 0.0), 1);
    EXPECT_EQ(controller().CompletionByte(), 0x20) << "the completion byte's failure bit";
    EXPECT_TRUE(controller().LastMove().failed);
    EXPECT_EQ(Count500WithTimeoutText(), 1);
    EXPECT_TRUE(events().WaitFor(56, 1, 2000));
    // With the stall gone the axis moves again.
    servo.stall_mask = 0;
    controller().SetServoOptions(servo);
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 1.0, 0.0, 0.0, 1, 0.0), 0);
}

// The one test that waits out the library's 10 s completion time-out.
TEST_F(RealisticMachine, AnAxisThatNeverSettlesTimesTheWaitedMoveOut) {
    pvxsim::ServoOptions servo = Realistic().servo;
    servo.never_settle_mask = 2;
    ASSERT_NO_FATAL_FAILURE(Start(servo));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 0.0, 2.0, 0.0, 1, 0.0), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(9500));
    EXPECT_EQ(controller().LastMove().complete_ms, -1) << "the controller never reported";
    EXPECT_GE(controller().LastMove().profile_ms, 0) << "though the profile ended";
    EXPECT_EQ(Count500WithTimeoutText(), 1);
    EXPECT_TRUE(events().WaitFor(56, 1, 2000));
}

// --- pvxctl against the model ---

// pvxctl's output lines (stdout) with the machine's environment; empty on failure.
std::string RunPvxctl(const pvxsim::VirtualMachine& vm, const std::string& args) {
    const std::string cmd = "PVX_COM_DIR='" + vm.ComDir() +
                            "' PVX_NO_UI=1 '" PVXCTL_PATH "' --json --config '" + vm.BaseDir() +
                            "' " + args + " 2>/dev/null";
    std::string out;
    pvx::test::RunShell(cmd, &out);
    return out;
}

double JsonNumber(const std::string& text, const std::string& key) {
    std::smatch m;
    const std::regex re("\"" + key + "\":(-?[0-9.eE+-]+)");
    return std::regex_search(text, m, re) ? std::stod(m[1]) : NAN;
}

// Three positioning profiles: the library's settle time and end distance as pvxctl reports
// them against the model's own. The library takes the first 2 ms sample within
// PRECISION_COUNT, so its settle time lies between the model's first pass through the
// tolerance and the end of the ringing. Its end distance is measured from the commanded
// positions last read (none here: the origin), so it is the end position's distance from 0.
TEST(RealisticPvxctl, SettleTimeAndEndDistanceFollowTheModel) {
    struct Profile {
        const char* drive;  // mm/s
        const char* accel;  // mm/s^2
        double x, y;
    };
    const Profile profiles[] = {
        {"100", "500", 10.0, 5.0}, {"200", "2000", 30.0, 0.0}, {"50", "200", 2.0, 2.0}};
    pvxsim::VirtualMachineOptions vo;
    vo.controller = Realistic();
    pvxsim::VirtualMachine vm(vo);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    const double res = 0.0004;
    for (const Profile& p : profiles) {
        SCOPED_TRACE(p.drive);
        for (int n = 1; n <= 4; ++n) {
            const std::string k = std::to_string(n);
            vm.config().SetMotion("SET_POSITION_SPEED", "SET_POTION_DRIVESPEED_" + k, p.drive);
            vm.config().SetMotion("SET_POSITION_SPEED", "SET_POTION_STARTSPEED_" + k, p.accel);
            vm.config().SetMotion("SET_POSITION_SPEED", "SET_POSITION_COUNT_" + k, "200");
        }
        ASSERT_TRUE(vm.WriteConfig(&err)) << err;
        char where[64];
        std::snprintf(where, sizeof where, "move %.3f %.3f 0", p.x, p.y);
        const std::string out = RunPvxctl(vm, where);
        const pvxsim::MoveRecord m = vm.controller().LastMove();
        ASSERT_GE(m.settled_ms, 0) << out;
        const double lib_settle = JsonNumber(out, "settle_ms");
        const double lib_distance = JsonNumber(out, "ptp_distance");
        const double model_settle = static_cast<double>(m.settled_ms - m.complete_ms);
        const double model_final =
            static_cast<double>(std::max(m.settled_ms, m.left_ms + 1) - m.complete_ms);
        const double target = std::hypot(p.x, p.y);
        const double model_distance = std::hypot(m.settled_scale[1] * res, m.settled_scale[2] * res,
                                                 m.settled_scale[3] * res);
        std::printf(
            "profile %s mm/s %s mm/s^2 to (%.1f, %.1f): move %.0f ms (planned %.0f), "
            "settle library %.0f ms model %.0f..%.0f ms, end distance library %.4f mm "
            "model %.4f mm\n",
            p.drive, p.accel, p.x, p.y, static_cast<double>(m.complete_ms - m.start_ms),
            m.planned_ms, lib_settle, model_settle, model_final, lib_distance, model_distance);
        EXPECT_GE(lib_settle, model_settle - 4) << out;
        EXPECT_LE(lib_settle, model_final + 8) << out;
        // Both end within the tolerance (5 counts an axis, plus noise) of the target.
        EXPECT_NEAR(lib_distance, target, 0.005) << out;
        EXPECT_NEAR(model_distance, target, 0.005) << out;
    }
}

// --- Link timing ---

// The pty slave of a device, opened as the library would.
class SlaveFd {
  public:
    explicit SlaveFd(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~SlaveFd() {
        if (fd_ >= 0) close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    bool Send(const uint8_t* data, size_t n) {
        return write(fd_, data, n) == static_cast<ssize_t>(n);
    }
    // Reads n bytes (bounded by timeout_ms); false when they did not come.
    bool Receive(uint8_t* data, size_t n, int timeout_ms) {
        const int64_t end = pvxsim::MonotonicMs() + timeout_ms;
        size_t got = 0;
        while (got < n && pvxsim::MonotonicMs() < end) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd_, &set);
            timeval tv{0, 2000};
            if (select(fd_ + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
            const ssize_t r = read(fd_, data + got, n - got);
            if (r > 0) got += static_cast<size_t>(r);
        }
        return got == n;
    }

  private:
    int fd_;
};

// Mean request-to-reply time of 4/1 over the pty, microseconds.
double MeanReplyUs(pvxsim::ControllerOptions o) {
    pvxsim::Controller c(o);
    if (!c.Start()) return NAN;
    SlaveFd port(c.SlavePath());
    uint8_t req[64] = {4, 1}, reply[64];
    double sum = 0;
    constexpr int kRounds = 40;
    for (int i = 0; i < kRounds; ++i) {
        const int64_t t0 = pvxsim::MonotonicUs();
        if (!port.Send(req, sizeof req) || !port.Receive(reply, sizeof reply, 500)) return NAN;
        sum += static_cast<double>(pvxsim::MonotonicUs() - t0);
        // Pacing: the requests fall at changing places within the 1 ms USB frame.
        std::this_thread::sleep_for(std::chrono::microseconds(300 + 97 * (i % 7)));
    }
    return sum / kRounds;
}

TEST(RealisticLinks, ControllerRepliesWaitForTheirUsbFrame) {
    pvxsim::ControllerOptions plain;
    pvxsim::ControllerOptions usb;
    usb.usb_frames = true;
    usb.reply_delay_us = 400;
    const double plain_us = MeanReplyUs(plain), usb_us = MeanReplyUs(usb);
    std::printf("4/1 reply: %.0f us plain, %.0f us with USB frames and 400 us processing\n",
                plain_us, usb_us);
    // Processing plus on average half a frame.
    EXPECT_GT(usb_us, plain_us + 400 + 300);
    EXPECT_LT(usb_us, plain_us + 400 + 1000 + 2000);
}

TEST(RealisticLinks, AnMcuFrameTakesItsNineBytesAt2400Baud) {
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced);
        pvxsim::McuBoard board(paced);
        ASSERT_TRUE(board.Start());
        SlaveFd port(board.SlavePath());
        ASSERT_TRUE(port.Ok());
        const uint8_t frame[9] = {0xA1, 1, 2, 3, 4, 5, 6, 7, 0xB1};
        const int64_t t0 = pvxsim::MonotonicUs();
        ASSERT_TRUE(port.Send(frame, sizeof frame));
        ASSERT_TRUE(board.Frames().WaitForCount([](const pvxsim::RecordedFrame&) { return true; },
                                                1, 2000));
        // The stamp is when the frame's last byte left the line. Paced, the board's line time
        // adds 10 bits per byte at 2400 baud (9 x 4.166 ms) to the first byte's read, which
        // comes after t0: the stamp can never be earlier, and a loaded host only delays it.
        const double ms = (board.Frames().Snapshot().at(0).time_us - t0) / 1000.0;
        if (paced) {
            EXPECT_GE(ms, 37.4);
            EXPECT_LT(ms, 37.5 + 150);
        } else {
            EXPECT_LT(ms, 20);
        }
    }
}

}  // namespace
