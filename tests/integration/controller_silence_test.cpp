// A controller that sends no acceptable reply while it is polled: after the silence limit the
// host gets the disconnection event once per silence, positions stay the last true ones, and
// they follow the controller again when it answers. Stray fragments between its answers never
// make up a position.
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "../../src/machine/texts.h"
#include "integration/machine_fixture.h"

namespace {

using pvxtest::MachineTest;
using Clock = std::chrono::steady_clock;

constexpr int32_t kCounts[3] = {25000, 50000, 75000};  // 10, 20, 30 mm
constexpr long kSilenceLimitMs = 1000;                 // the link's silence limit

class ControllerSilence : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        for (int a = 0; a < 3; ++a) controller().SetPosition(a + 1, kCounts[a]);
    }
    int Lost() {
        int n = 0;
        for (const auto& e : events().Events())
            n += e.code == 500 && e.text == pvx::texts::kTextControllerDisconnected;
        return n;
    }
    // Every answer 0 of GET_POSITION_XYZ during ms shows the true positions.
    bool OnlyTruePositions(int ms, std::string* seen) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        bool any = false;
        while (Clock::now() < end) {
            double p[3] = {}, t = 0;
            if (lib.PVX_MOTION_GET_POSITION_XYZ(0, &p[0], &p[1], &p[2], &t) == 0) {
                any = true;
                for (int a = 0; a < 3; ++a) {
                    if (std::fabs(p[a] - kCounts[a] * 0.0004) > 1e-6) {
                        *seen = std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " +
                                std::to_string(p[2]);
                        return false;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!any) *seen = "no answer 0";
        return any;
    }
};

struct SilenceRow {
    const char* name;
    bool garbage;  // answers of noise instead of no answers
};

void PrintTo(const SilenceRow& r, std::ostream* os) {
    *os << r.name;
}

class SilenceKinds : public ControllerSilence, public ::testing::WithParamInterface<SilenceRow> {};

TEST_P(SilenceKinds, IsALostControllerOncePerSilence) {
    ASSERT_EQ(StartMotion(false), 0);
    std::string seen;
    ASSERT_TRUE(OnlyTruePositions(100, &seen)) << seen;
    for (int episode = 1; episode <= 2; ++episode) {
        SCOPED_TRACE("silence " + std::to_string(episode));
        if (GetParam().garbage) {
            controller().SetGarbage(true);
        } else {
            controller().SetSilent(true);
        }
        const auto t0 = Clock::now();
        ASSERT_TRUE(events().WaitFor(500, episode, 4000)) << "a silent controller is never lost";
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        EXPECT_GE(ms, kSilenceLimitMs - 50);
        EXPECT_TRUE(OnlyTruePositions(600, &seen)) << seen;  // the last true ones
        EXPECT_EQ(Lost(), episode) << "reported more than once per silence";
        controller().SetGarbage(false);
        controller().SetSilent(false);
        EXPECT_TRUE(OnlyTruePositions(300, &seen)) << seen;
    }
    EXPECT_EQ(CountLog("[Send_Command] LX9 sent no reply in 1000 ms"), 2);
}

INSTANTIATE_TEST_SUITE_P(Controller, SilenceKinds,
                         ::testing::Values(SilenceRow{"Silent", false},
                                           SilenceRow{"Garbage", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fragments that begin with a status type byte, pushed between the controller's answers: no
// reading is made up, and the controller is not lost.
TEST_F(ControllerSilence, StrayFragmentsMakeUpNoPosition) {
    ASSERT_EQ(StartMotion(false), 0);
    std::string seen;
    ASSERT_TRUE(OnlyTruePositions(100, &seen)) << seen;
    const pvxsim::Bytes64 reply = controller().StatusReply();
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        size_t cut = 1;
        while (!stop.load()) {
            controller().PushBytes(reply.data(), cut);
            cut = cut % 63 + 7;
            std::this_thread::sleep_for(std::chrono::milliseconds(2 + cut % 5));
        }
    });
    const bool ok = OnlyTruePositions(1500, &seen);
    stop = true;
    pusher.join();
    EXPECT_TRUE(ok) << "made up: " << seen;
    EXPECT_EQ(Lost(), 0);
}

}  // namespace
