// The rocker turn: button locks and stick jogs as sequences of joystick records, and the
// rocker thread's life cycle without a motion object.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/joystick.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/rocker_link.h"
#include "joystick/rocker.h"
#include "support/param_name.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using pvx::JoystickState;
using pvx::RockerAxes;

class Recorder : public pvx::RockerJogTarget {
  public:
    void JogRocker(int32_t bit, int32_t v) override {
        calls.push_back("jog " + std::to_string(bit) + " " + std::to_string(v));
    }
    void StopJogAxis(int32_t index) override { calls.push_back("stop " + std::to_string(index)); }
    std::vector<std::string> calls;
};

struct Turn {
    int32_t x, y, z;
    uint8_t b1, b2, b3;
};

struct Scenario {
    const char* name;
    std::vector<Turn> turns;
    std::vector<std::vector<std::string>> calls;  // per turn
};

// Button locks and stick jogs: the calls of each turn of a record sequence.
const Scenario kScenarios[] = {
    {"stick at rest sends nothing", {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, {{}, {}}},
    {"full Y deflection jogs every turn, one stop at rest",
     {{0, -1000, 0, 0, 0, 0}, {0, -1000, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
     {{"jog 2 1000"}, {"jog 2 1000"}, {"stop 2"}, {}}},
    {"Z alone: no stop for X that never jogged",
     {{0, 0, 300, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
     {{"jog 4 -300"}, {"stop 3"}}},
    {"X keeps its sign, any non-zero reading jogs",
     {{1, 0, 0, 0, 0, 0}, {-450, 0, 0, 0, 0, 0}},
     {{"jog 1 1"}, {"jog 1 -450"}}},
    {"button 2 while Y jogs: stopped at once and held until pressed again",
     {{0, 500, 0, 0, 0, 0},
      {0, 500, 0, 0, 1, 0},
      {0, 500, 0, 0, 0, 0},
      {0, 500, 0, 0, 1, 0},
      {0, 500, 0, 0, 0, 0}},
     {{"jog 2 -500"}, {"stop 2", "stop 2"}, {}, {"jog 2 -500"}, {"jog 2 -500"}}},
    {"a held button toggles once",
     {{0, 0, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0}, {800, 0, 0, 1, 0, 0}},
     {{"stop 1"}, {}, {}, {}}},
    {"a button byte changing while held is no new press",
     {{0, 0, 0, 0, 0, 0x80}, {0, 0, 0, 0, 0, 0x01}, {0, 0, 900, 0, 0, 0x01}},
     {{"stop 3"}, {}, {}}},
    {"locking a resting axis stops it once; the lock leaves other axes free",
     {{0, 0, 0, 1, 0, 0}, {700, 0, -200, 0, 0, 0}},
     {{"stop 1"}, {"jog 4 200"}}},
    {"readings beyond the range are held at full deflection",
     {{5000, -7000, INT32_MIN, 0, 0, 0}},
     {{"jog 1 1000", "jog 2 1000", "jog 4 1000"}}},
};
void PrintTo(const Scenario& sc, std::ostream* os) {
    *os << sc.name;
}

class RockerStep : public ::testing::TestWithParam<Scenario> {};

TEST_P(RockerStep, ButtonLocksAndStickJogs) {
    const Scenario& sc = GetParam();
    RockerAxes axes;
    std::atomic<bool> active[3] = {};
    ASSERT_EQ(sc.turns.size(), sc.calls.size());
    for (size_t t = 0; t < sc.turns.size(); ++t) {
        JoystickState s{};
        s.lX = sc.turns[t].x;
        s.lY = sc.turns[t].y;
        s.lZ = sc.turns[t].z;
        s.rgbButtons[0] = sc.turns[t].b1;
        s.rgbButtons[1] = sc.turns[t].b2;
        s.rgbButtons[2] = sc.turns[t].b3;
        Recorder r;
        pvx::RockerStep(s, axes, active, r);
        EXPECT_EQ(r.calls, sc.calls[t]) << "turn " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, RockerStep, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return pvx::test::ParamName(info.param.name); });

class RockerLife : public ::testing::Test {
  protected:
    void TearDown() override { unsetenv("PVX_JOYSTICK"); }
    // Waits until the rocker thread has read everything written to the joystick pipe `w`.
    static bool Drained(int w) {
        return pvx::test::WaitUntil(
            [w] {
                int queued = -1;
                return ioctl(w, FIONREAD, &queued) == 0 && queued == 0;
            },
            std::chrono::seconds(2));
    }
    pvx::test::TempDir tmp_{"pvx-rocker"};
    std::string dir_ = tmp_.str();
};

// Without a motion object every turn is skipped; pausing, resuming and destruction complete.
TEST_F(RockerLife, RunsWithoutMotionAndEndsPromptly) {
    std::string path = dir_ + "/js0";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << strerror(errno);
    setenv("PVX_JOYSTICK", path.c_str(), 1);
    auto start = std::chrono::steady_clock::now();
    {
        pvx::RockerThread rocker(pvx::MotionRockerLink());
        EXPECT_TRUE(rocker.HasJoystick());
        int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(w, 0) << strerror(errno);
        // A record read is a turn run; the second one shows the resumed thread turns again.
        js_event e{0, 32767, JS_EVENT_AXIS, 0};
        ASSERT_EQ(write(w, &e, sizeof e), static_cast<ssize_t>(sizeof e));
        rocker.Resume();
        EXPECT_TRUE(Drained(w));
        rocker.Pause();
        e.value = -32767;
        ASSERT_EQ(write(w, &e, sizeof e), static_cast<ssize_t>(sizeof e));
        rocker.Resume();
        EXPECT_TRUE(Drained(w));
        rocker.Pause();
        EXPECT_FALSE(rocker.StickJogActive(0));  // no turn reached a motion object
        close(w);
    }
    {
        pvx::RockerThread neverResumed(pvx::MotionRockerLink());  // destroyed while paused
    }
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(2));  // generous: a missed exit waits 5 s per thread
}

TEST_F(RockerLife, WithoutJoystickTheThreadStillRuns) {
    setenv("PVX_JOYSTICK", (dir_ + "/absent").c_str(), 1);
    pvx::RockerThread rocker(nullptr);
    EXPECT_TRUE(rocker.HasJoystick());  // none attached is no failure: turns do nothing
    rocker.Resume();
    // A window for turns without a joystick before the destruction: they leave nothing to see.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace
