// The rocker thread through the exports: recorded joystick event records written to a FIFO
// that stands in for the Linux joystick device become jog and stop frames at the controller.
#include <errno.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

#include "../../src/machine/texts.h"
#include "integration/machine_fixture.h"

namespace {

using pvxsim::RecordedFrame;
using pvxtest::MachineTest;

// Command g/c whose byte 2 (the axis bit) is `bit`.
pvxsim::FramePredicate AxisCommand(uint8_t g, uint8_t c, uint8_t bit) {
    return [=](const RecordedFrame& f) { return f.Is(g, c) && f.At(2) == bit; };
}

class Rocker : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        fifo_ = dir_ + "/js0";
        config().SetConfig("JOYSTICK", "JOY_STICK_TYPE", "1");
    }
    void TearDown() override {
        if (writer_ >= 0) close(writer_);
        MachineTest::TearDown();
        unsetenv("PVX_JOYSTICK");
    }
    // Starts the machine with the FIFO as joystick and connects the writing end.
    void StartWithJoystick() {
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0) << strerror(errno);
        setenv("PVX_JOYSTICK", fifo_.c_str(), 1);
        ASSERT_EQ(StartMotion(false), 0);
        writer_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(writer_, 0) << strerror(errno);
        Send(JS_EVENT_AXIS | JS_EVENT_INIT, 0, 0);
        Send(JS_EVENT_AXIS | JS_EVENT_INIT, 1, 0);
        Send(JS_EVENT_AXIS | JS_EVENT_INIT, 2, 0);
    }
    void Send(uint8_t type, uint8_t number, int16_t value) {
        js_event e{0, value, type, number};
        ASSERT_EQ(write(writer_, &e, sizeof e), static_cast<ssize_t>(sizeof e));
    }
    void Axis(uint8_t n, int16_t v) { Send(JS_EVENT_AXIS, n, v); }
    void Button(uint8_t n, bool down) { Send(JS_EVENT_BUTTON, n, down ? 1 : 0); }
    static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    size_t Count(const pvxsim::FramePredicate& p, uint64_t from) { return frames().Count(p, from); }
    // Seq of the last frame matching p, or `from` when there is none.
    uint64_t LastSeq(const pvxsim::FramePredicate& p, uint64_t from) {
        uint64_t last = from;
        for (const auto& f : frames().Matching(p, from)) last = f.seq;
        return last;
    }

    std::string fifo_;
    int writer_ = -1;
};

TEST_F(Rocker, StickJogsEveryTurnAndStopsOnceAtRest) {
    ASSERT_NO_FATAL_FAILURE(StartWithJoystick());
    const uint64_t mark = frames().NextSeq();
    Axis(1, -32767);  // lY = -1000: Y jogs in the positive direction at full deflection
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 2, 2), 5, 2000, mark)) << DumpFrames();
    auto profile = frames().WaitFor(
        [](const RecordedFrame& f) { return f.Is(1, 1) && f.At(3) == 0 && f.At(2) == 2; }, 0, mark);
    EXPECT_TRUE(profile.has_value());
    EXPECT_EQ(Count(AxisCommand(1, 3, 2), mark), 0u);
    EXPECT_EQ(Count(AxisCommand(1, 5, 2), mark), 0u);

    Axis(1, 0);
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 5, 2), 5, 2000, mark)) << DumpFrames();
    ASSERT_TRUE(WaitStatusPolls(60));
    EXPECT_EQ(Count(AxisCommand(1, 5, 2), mark), 5u);  // one StopJogAxis: five frames
    const uint64_t stopped = LastSeq(AxisCommand(1, 5, 2), mark);
    EXPECT_EQ(Count(AxisCommand(1, 2, 2), stopped), 0u);
    for (uint8_t bit : {1, 4}) {
        EXPECT_EQ(Count(AxisCommand(1, 2, bit), mark) + Count(AxisCommand(1, 3, bit), mark) +
                      Count(AxisCommand(1, 5, bit), mark),
                  0u)
            << "axis bit " << int(bit);
    }
}

TEST_F(Rocker, ButtonLocksTheAxisUntilPressedAgain) {
    ASSERT_NO_FATAL_FAILURE(StartWithJoystick());
    const uint64_t mark = frames().NextSeq();
    Axis(1, -32767);
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 2, 2), 3, 2000, mark));

    Button(1, true);  // button 2 belongs to Y
    // The press stops Y, and the stick jog that was active is stopped as well.
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 5, 2), 10, 2000, mark)) << DumpFrames();
    Button(1, false);
    ASSERT_TRUE(WaitStatusPolls(70));
    const uint64_t locked = LastSeq(AxisCommand(1, 5, 2), mark);
    EXPECT_EQ(Count(AxisCommand(1, 5, 2), mark), 10u);
    EXPECT_EQ(Count(AxisCommand(1, 2, 2), locked), 0u) << "Y jogged while locked";

    Button(1, true);  // unlock: the deflected stick jogs again
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 2, 2), 2, 2000, locked)) << DumpFrames();
    Button(1, false);

    // Stopping the motion object while the stick still jogs ends; later turns are skipped.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.PVX_MOTION_SHUTDOWN(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const uint64_t down = frames().NextSeq();
    Sleep(100);  // nothing polls after the shut-down: a window of rocker turns
    EXPECT_EQ(Count(AxisCommand(1, 2, 2), down), 0u);
}

TEST_F(Rocker, ZAloneJogsOnlyZAndShutdownEndsTheThread) {
    ASSERT_NO_FATAL_FAILURE(StartWithJoystick());
    const uint64_t mark = frames().NextSeq();
    Axis(2, 32767);  // lZ = +1000: Z jogs in the negative direction
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 3, 4), 3, 2000, mark)) << DumpFrames();
    EXPECT_EQ(Count(AxisCommand(1, 2, 4), mark), 0u);
    EXPECT_EQ(Count(AxisCommand(1, 5, 1), mark), 0u);  // X never jogged: no stop for it
    EXPECT_EQ(Count(AxisCommand(1, 2, 1), mark) + Count(AxisCommand(1, 3, 1), mark), 0u);

    // Shutting down while the stick is deflected: the motion object goes first, the rocker
    // thread skips its turns from then on and ends.
    auto start = std::chrono::steady_clock::now();
    lib.PVX_SHUTDOWM();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(Rocker, WithoutJoystickTheMessageIsShownAndTheLibraryWorks) {
    setenv("PVX_JOYSTICK", (dir_ + "/absent").c_str(), 1);
    ASSERT_EQ(StartMotion(false), 0);
    EXPECT_EQ(CountTrace("PVX_Joystick not found."), 1);
    double x = -1, y = -1, z = -1, t = 0;
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 1, 2, 3, 1, 0), 0);
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
    EXPECT_NEAR(x, 1, 0.01);
    EXPECT_NEAR(z, 3, 0.01);
}

TEST_F(Rocker, LosingTheJoystickStopsTheStickJogAndTellsTheHostOnce) {
    // A pseudo-terminal stands in for the device: closing its master end is an unplug.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0) << strerror(errno);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slavePath = ptsname(master);
    int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0) << strerror(errno);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    close(slave);
    // The library opens the device through a link the unplug removes: the pseudo-terminal's
    // number goes free with it, and another test's pseudo-terminal may take it next.
    const std::string link = dir_ + "/js";
    std::filesystem::create_symlink(slavePath, link);
    setenv("PVX_JOYSTICK", link.c_str(), 1);
    ASSERT_EQ(StartMotion(false), 0);
    writer_ = master;
    const uint64_t mark = frames().NextSeq();
    Axis(1, -32767);  // Y deflected: jogs every turn
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 2, 2), 3, 2000, mark)) << DumpFrames();
    EXPECT_EQ(Count(AxisCommand(1, 5, 2), mark), 0u);

    const auto t0 = std::chrono::steady_clock::now();
    std::filesystem::remove(link);
    close(writer_);
    writer_ = -1;
    // The jog the stick started is stopped at once (one StopJogAxis: five frames) ...
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 5, 2), 1, 2000, mark)) << DumpFrames();
    RecordProperty("stop_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - t0)
                                        .count()));
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 5, 2), 5, 2000, mark)) << DumpFrames();
    ASSERT_TRUE(events().WaitFor(500, 1, 2000));
    ASSERT_TRUE(WaitStatusPolls(80));
    const uint64_t stopped = LastSeq(AxisCommand(1, 5, 2), mark);
    EXPECT_EQ(Count(AxisCommand(1, 2, 2), stopped), 0u) << "Y jogged after the loss";
    EXPECT_EQ(Count(AxisCommand(1, 5, 2), mark), 5u);
    // ... and the host hears of it once, not at every turn while the device stays away.
    int lost = 0;
    for (const auto& e : events().Events()) {
        lost += e.code == 500 && e.type == 1 && e.subType == 1 &&
                e.text == pvx::texts::kTextJoystickLost;
    }
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(events().Count(500), 1);
}

// A FIFO whose writer went away after records came is a lost stick, as an unplugged device:
// the stick jog stops and the host hears of it once.
TEST_F(Rocker, ASourceThatEndsAfterRecordsStopsTheStickJog) {
    ASSERT_NO_FATAL_FAILURE(StartWithJoystick());
    const uint64_t mark = frames().NextSeq();
    Axis(1, -32767);
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 2, 2), 3, 2000, mark)) << DumpFrames();
    close(writer_);
    writer_ = -1;
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 5, 2), 5, 2000, mark)) << DumpFrames();
    ASSERT_TRUE(events().WaitFor(500, 1, 2000));
    ASSERT_TRUE(WaitStatusPolls(80));
    const uint64_t stopped = LastSeq(AxisCommand(1, 5, 2), mark);
    EXPECT_EQ(Count(AxisCommand(1, 2, 2), stopped), 0u) << "Y jogged after its source ended";
    EXPECT_EQ(events().Count(500), 1);

    // A new writer with the whole state brings the stick back.
    writer_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer_, 0) << strerror(errno);
    const uint64_t back = frames().NextSeq();
    Send(JS_EVENT_AXIS | JS_EVENT_INIT, 0, 0);
    Send(JS_EVENT_AXIS | JS_EVENT_INIT, 1, -32767);
    Send(JS_EVENT_AXIS | JS_EVENT_INIT, 2, 0);
    EXPECT_TRUE(frames().WaitForCount(AxisCommand(1, 2, 2), 2, 2000, back)) << DumpFrames();
}

// The stick jogs while a host's waited move runs: the rocker pauses the move's watch and its
// jog replaces the move, which then answers 1, short of its target.
TEST_F(Rocker, AStickJogDuringAWaitedMoveMakesItAnswerOne) {
    ASSERT_NO_FATAL_FAILURE(StartWithJoystick());
    const uint64_t mark = frames().NextSeq();
    auto waited = std::async(std::launch::async,
                             [this] { return lib.PVX_MOTION_SET_POSITION_XYZ(0, 60, 0, 0, 1, 0); });
    ASSERT_TRUE(frames().WaitFor(1, 4, 3000, mark).has_value());
    ASSERT_TRUE(WaitStatusPolls(10));  // the move's watch is under way
    Axis(0, 32767);                    // X deflected
    ASSERT_TRUE(frames().WaitForCount(AxisCommand(1, 3, 1), 2, 2000, mark) ||
                frames().WaitForCount(AxisCommand(1, 2, 1), 2, 2000, mark))
        << DumpFrames();
    Axis(0, 0);
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_EQ(waited.get(), 1);
    double x = 0, y = 0, z = 0, t = 0;
    ASSERT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
    EXPECT_GT(std::fabs(x - 60.0), 0.01) << "the move reached its target after all";
}

}  // namespace
