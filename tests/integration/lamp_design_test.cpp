// Lamp calls whose answers and frames the lamp model defines for every input: ring modes
// outside 0, 1, 2, 4 give no ring data, lamp ids outside 0..3 change nothing, and offline the
// call succeeds and touches nothing. Frames checked byte for byte.
#include <cstdio>
#include <string>
#include <vector>

#include "integration/machine_fixture.h"

namespace {

using pvxtest::MachineTest;

bool IsSixRing(const pvxsim::RecordedFrame& f) {
    return f.Is(2, 2) && f.At(2) == 8 && f.At(3) == 0xAA;
}
bool IsControllerLamp(const pvxsim::RecordedFrame& f) {
    return f.Is(2, 2) && !IsSixRing(f);
}

std::string Hex(const std::vector<uint8_t>& b, size_t from, size_t to) {
    std::string s;
    char t[4];
    for (size_t i = from; i < to && i < b.size(); ++i) {
        std::snprintf(t, sizeof t, "%02X", b[i]);
        if (i > from) s += ' ';
        s += t;
    }
    return s;
}

// The six-ring frame's initial content: 23 bytes, then zeros to 64.
std::string SixRingInitial() {
    std::string s = "02 02 08 AA 00 01 00 01 00 01 00 01 00 01 00 01 00 00 00 00 00 00 BB";
    for (int i = 23; i < 64; ++i) s += " 00";
    return s;
}

class LampDesign : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        for (auto& s : states) s = 0;
        for (auto& i : intensities) i = 1.0;
    }
    int32_t SetAll(std::vector<LampEntry> entries) {
        return lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, static_cast<int32_t>(entries.size()),
                                                       entries.data(), states, intensities, false);
    }
    int32_t states[4 * PVX_LAMP_ROW];
    double intensities[4 * PVX_LAMP_ROW];
};

// Every lamp lit at 1.0; the ring lamp's entry carries a mode outside the table.
TEST_F(LampDesign, RingModesOutsideTheTableGiveNoRingData) {
    options().mcu_boards = 1;
    config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "1");
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    for (int32_t mode : {3, 5, 8, -1, 100, INT32_MIN}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const uint64_t mark = frames().NextSeq();
        ASSERT_EQ(SetAll({{0, 0}, {1, mode}, {2, 0}}), 0);
        auto sixRing = frames().WaitFor(IsSixRing, 1000, mark);
        ASSERT_TRUE(sixRing.has_value()) << "the six-ring frame was not sent";
        EXPECT_EQ(Hex(sixRing->bytes, 0, 64), SixRingInitial());
        EXPECT_EQ(frames().Count(IsControllerLamp, mark), 0u) << "a 2/2 lamp frame was sent";
    }
}

// The MCU frame: the other entries apply, the ring lamp's ring value and masks keep 1.
TEST_F(LampDesign, OtherEntriesStillApplyToTheMcuFrame) {
    options().mcu_boards = 1;
    config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "2");
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    ASSERT_EQ(SetAll({{0, 0}, {1, 3}, {2, 0}}), 0);
    pvxsim::FrameLog& mcu = vm().mcu(0).Frames();
    ASSERT_TRUE(mcu.WaitForCount([](const pvxsim::RecordedFrame&) { return true; }, 1, 2000));
    EXPECT_EQ(Hex(mcu.Snapshot()[0].bytes, 0, 9), "A1 FF FF 01 FF 01 01 01 B1");
}

// Entries with a lamp id outside 0..3 change no byte; the 2/2 frame takes its mode from the
// entry at position 1 whatever its id.
TEST_F(LampDesign, LampIdsOutsideTheModelAreIgnored) {
    config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "1");
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    uint64_t mark = frames().NextSeq();
    ASSERT_EQ(SetAll({{0, 0}, {1, 1}}), 0);
    auto plain = frames().WaitFor(IsSixRing, 1000, mark);
    auto plainLamp = frames().WaitFor(IsControllerLamp, 1000, mark);
    ASSERT_TRUE(plain.has_value() && plainLamp.has_value());

    mark = frames().NextSeq();
    ASSERT_EQ(SetAll({{0, 0}, {9, 1}, {-4, 0}, {1, 1}, {INT32_MAX, 4}}), 0);
    auto withStrangers = frames().WaitFor(IsSixRing, 1000, mark);
    auto lamp = frames().WaitFor(IsControllerLamp, 1000, mark);
    ASSERT_TRUE(withStrangers.has_value() && lamp.has_value());
    EXPECT_EQ(Hex(withStrangers->bytes, 0, 64), Hex(plain->bytes, 0, 64));
    // Mode 1 (position 1): lamps 0, 2, 3 and rings 6..2 of the ring lamp, all 0x0460.
    EXPECT_EQ(Hex(lamp->bytes, 0, 18), "02 02 04 60 04 60 04 60 04 60 04 60 04 60 04 60 04 60");
    EXPECT_EQ(Hex(lamp->bytes, 0, 64), Hex(plainLamp->bytes, 0, 64));
}

// Offline the host runs without the machine: the lamp call answers 0 and nothing is touched.
TEST_F(LampDesign, OfflineTheLampCallAnswersZeroAndTouchesNothing) {
    options().mcu_boards = 1;
    options().light_boards = 1;
    config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "2");
    std::string err;
    ASSERT_TRUE(vm().Start(&err)) << err;
    vm().ApplyEnvironment();
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_EQ(lib.PVX_STARTUP(nullptr, true), 0);
    ASSERT_EQ(lib.PVX_SET_EVENT_CALLBACK(&pvxtest::EventRecorder::Callback), 0);
    ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    EXPECT_EQ(SetAll({{0, 0}, {1, 4}, {2, 0}}), 0);
    EXPECT_EQ(SetAll({{0, 0}, {1, 3}}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames().Size(), 0u);
    EXPECT_EQ(vm().mcu(0).Frames().Size(), 0u);
    EXPECT_EQ(vm().board(0).Connections(), 0u);
    EXPECT_TRUE(events().Events().empty());
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);
}

}  // namespace
