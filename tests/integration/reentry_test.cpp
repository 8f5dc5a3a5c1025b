// A host that shuts the library down from inside its callback, on the library thread that
// raised the event: the shutdown completes and the raising thread returns into live objects.
#include <atomic>

#include "integration/machine_fixture.h"
#include "support/wait_until.h"

namespace {

using pvxtest::EventRecorder;

std::atomic<int32_t (*)()> g_Shutdown{nullptr};
std::atomic<int32_t> g_ShutdownOn{-1};  // event code that triggers the shutdown
std::atomic<int32_t> g_ShutdownResult{-1};
std::atomic<bool> g_ShutdownClaimed{false};
std::atomic<bool> g_ShutdownDone{false};

int32_t ShuttingDownCallback(int32_t type, int32_t subType, int32_t code, char* text,
                             int32_t* reply) {
    EventRecorder::Callback(type, subType, code, text, reply);
    if (code == g_ShutdownOn.load() && !g_ShutdownClaimed.exchange(true)) {
        g_ShutdownResult.store(g_Shutdown.load()());
        g_ShutdownDone.store(true);
    }
    return 0;
}

enum class Trigger { ControllerUnplugged, MoveEnded, BoardClosed };

class CallbackShutdown : public pvxtest::MachineTest,
                         public ::testing::WithParamInterface<Trigger> {
  protected:
    void Arm(int32_t code) {
        g_Shutdown.store(lib.PVX_SHUTDOWM);
        g_ShutdownOn.store(code);
        g_ShutdownResult.store(-1);
        g_ShutdownClaimed.store(false);
        g_ShutdownDone.store(false);
        ASSERT_EQ(lib.PVX_SET_EVENT_CALLBACK(&ShuttingDownCallback), 0);
    }
    bool WaitDone(int timeoutMs) {
        return pvx::test::WaitUntil([] { return g_ShutdownDone.load(); },
                                    std::chrono::milliseconds(timeoutMs));
    }
};

// Raised on the status thread (controller unplugged, 500), the motion-watch thread (a move
// without waiting has ended, 56) and the light-board sender (board closed, 500).
TEST_P(CallbackShutdown, CompletesAndLeavesNoObject) {
    const Trigger trigger = GetParam();
    if (trigger == Trigger::BoardClosed) options().light_boards = 1;
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_TRUE(frames().WaitFor(4, 1, 3000).has_value());
    ASSERT_NO_FATAL_FAILURE(Arm(trigger == Trigger::MoveEnded ? 56 : 500));
    switch (trigger) {
        case Trigger::ControllerUnplugged:
            controller().Unplug();
            break;
        case Trigger::MoveEnded:
            ASSERT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 1.0, 1.0, 0.0, 2, 0.0), 0);
            break;
        case Trigger::BoardClosed:
            ASSERT_TRUE(vm().board(0).Frames().WaitForCount(pvxsim::IsCommand(1, 1), 3, 2000));
            vm().board(0).CloseConnection();
            break;
    }
    ASSERT_TRUE(WaitDone(5000)) << "the callback's shutdown did not return";
    EXPECT_EQ(g_ShutdownResult.load(), 0);
    EXPECT_EQ(events().Count(56), trigger == Trigger::MoveEnded ? 2 : 1)
        << "the shutdown's own event 56";
    // The objects are gone for the host; the raising thread ends without a fault.
    double x = 0, y = 0, z = 0, t = 0;
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 1);
    // The raising thread runs on after the callback returned: a window for a fault to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);
}

INSTANTIATE_TEST_SUITE_P(Events, CallbackShutdown,
                         ::testing::Values(Trigger::ControllerUnplugged, Trigger::MoveEnded,
                                           Trigger::BoardClosed));

}  // namespace
