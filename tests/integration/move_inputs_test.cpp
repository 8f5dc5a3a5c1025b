// The input watch against the virtual controller: the safety inputs need 100 ms to count, the
// foot switch raises one event per press.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "integration/machine_fixture.h"
#include "support/wait_until.h"

namespace {

using pvxsim::IsCommand;

class MoveInputs : public pvxtest::MachineTest {
  protected:
    void StartWatch() {
        config().SetConfig("IO", "IS_IO_FUNTION", "1");
        config().SetConfig("IO", "IS_START_INPUT", "1");
        config().SetConfig("IO", "START_INPUT_PORT", "5");  // two bits must be set
        ASSERT_EQ(StartMotion(false), 0);
        ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 5, 2000)) << "no status polls";
        ASSERT_TRUE(WaitStatusPolls(10));  // watch armed
    }
    // The watch sees n more status replies.
    void Polls(size_t n) { ASSERT_TRUE(WaitStatusPolls(n)); }
    std::vector<std::string> SafetyTexts() {
        std::vector<std::string> out;
        for (auto& e : events().Events()) {
            if (e.code != 9) continue;
            EXPECT_EQ(e.type, 3);
            EXPECT_EQ(e.subType, 0);
            out.push_back(e.text);
        }
        return out;
    }
};

TEST_F(MoveInputs, SafetyTripCountsOnlyWhenItLasts) {
    ASSERT_NO_FATAL_FAILURE(StartWatch());
    controller().SetSafetyByte(0xAA);
    // Shorter than the library's 100 ms confirmation, which is what is tested.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    controller().SetSafetyByte(0x00);
    Polls(80);
    EXPECT_TRUE(SafetyTexts().empty());

    controller().SetSafetyByte(0xFB);  // every bit of 0xAA set
    ASSERT_TRUE(events().WaitFor(9, 1, 2000));
    Polls(100);
    EXPECT_EQ(SafetyTexts(), std::vector<std::string>{std::string(1, '\1')});

    controller().SetSafetyByte(0x2A);  // one bit missing: no longer tripped
    ASSERT_TRUE(events().WaitFor(9, 2, 2000));
    Polls(100);
    EXPECT_EQ(SafetyTexts(),
              (std::vector<std::string>{std::string(1, '\1'), std::string(1, '\0')}));
    int32_t s[2] = {};
    ASSERT_EQ(lib.PVX_MOTION_GET_AXISSTATUS(s), 0);
    EXPECT_EQ(s[0], 0x2A);
}

TEST_F(MoveInputs, HeldFootSwitchRaisesOneEventPerPress) {
    ASSERT_NO_FATAL_FAILURE(StartWatch());
    controller().SetInputWord(0x0001);  // half of the mask
    Polls(30);
    EXPECT_EQ(events().Count(0), 0);
    controller().SetInputWord(0x0105);
    ASSERT_TRUE(events().WaitFor(0, 1, 2000));
    Polls(100);
    EXPECT_EQ(events().Count(0), 1);
    for (auto& e : events().Events()) {
        if (e.code != 0) continue;
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.subType, 1);
    }
    controller().SetInputWord(0x0000);
    Polls(20);  // the release is seen
    controller().SetInputWord(0x0005);
    ASSERT_TRUE(events().WaitFor(0, 2, 2000));
    Polls(30);
    EXPECT_EQ(events().Count(0), 2);
    EXPECT_EQ(CountLog("[UpdateMotionStateIO] One Foot Switch Trigger"), 2);
    int32_t word = 0;
    ASSERT_EQ(lib.PVX_MOTION_GET_DIO(3, &word), 0);
    EXPECT_EQ(word, 0x0005);
}

}  // namespace

namespace {

std::atomic<int32_t (*)(int32_t, double, double, double, int32_t, double)> g_Move{nullptr};
std::atomic<int32_t> g_MoveFromCallback{-1};

int32_t MovingOnFootSwitch(int32_t type, int32_t subType, int32_t code, char* text,
                           int32_t* reply) {
    pvxtest::EventRecorder::Callback(type, subType, code, text, reply);
    if (code == 0) g_MoveFromCallback.store(g_Move.load()(0, 2.0, 0.0, 0.0, 2, 0.0));
    return 0;
}

// A move asked for from the foot-switch callback while a waited move runs on the host's
// thread: busy at once, and the waited move still ends (the callback holds the event lock
// that move needs, so waiting for the positioning lock would hang both).
TEST_F(MoveInputs, AMoveFromTheCallbackDuringAWaitedMoveIsBusy) {
    options().controller.model_enabled = false;  // the test completes the move
    ASSERT_NO_FATAL_FAILURE(StartWatch());
    g_Move.store(lib.PVX_MOTION_SET_POSITION_XYZ);
    g_MoveFromCallback.store(-1);
    ASSERT_EQ(lib.PVX_SET_EVENT_CALLBACK(&MovingOnFootSwitch), 0);
    auto waited = std::async(
        std::launch::async, [this] { return lib.PVX_MOTION_SET_POSITION_XYZ(0, 1.0, 0, 0, 1, 0); });
    ASSERT_TRUE(frames().WaitFor(IsCommand(1, 4), 2000).has_value());
    controller().SetInputWord(0x0005);
    ASSERT_TRUE(events().WaitFor(0, 1, 2000));
    controller().SetPosition(1, 2500);  // at the target: 1 mm at 0.0004 mm per count
    controller().SetCompletionByte(0x10);
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(3)), std::future_status::ready)
        << "the waited move never ended";
    EXPECT_EQ(waited.get(), 0);
    pvx::test::WaitUntil([] { return g_MoveFromCallback.load() != -1; },
                         std::chrono::milliseconds(1000));
    EXPECT_EQ(g_MoveFromCallback.load(), 158);
}

}  // namespace
