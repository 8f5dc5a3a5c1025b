// Lamp frames through the exports to every kind of emulated board: the board behind the
// controller, network boards (ordinary and kind-8) and MCU board A; the test light; the
// all-off frames at shut-down.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "integration/machine_fixture.h"
#include "support/bytes.h"

namespace {

using pvxtest::MachineTest;

// Six-ring frames share command 2/2 with the lamp frames, so bytes 2 and 3 have to tell them
// apart. Matching on the command alone would mix the two kinds.
bool IsSixRing(const pvxsim::RecordedFrame& f) {
    return f.Is(2, 2) && f.At(2) == 8 && f.At(3) == 0xAA;
}

using pvx::test::Hex;

// 23 bytes: four of header, six words, six mask bytes and the closing BB. Dark means word 0001
// with mask 00, so the words are not zero.
const char kSixRingOff[] = "02 02 08 AA 00 01 00 01 00 01 00 01 00 01 00 01 00 00 00 00 00 00 BB";

class LampBoards : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        // State 0 means lit and 1 dark, so each test begins with all lamps lit at full intensity
        // and changes only what it needs before SetAll.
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

TEST_F(LampBoards, ControllerBoardGetsTheLampFrameTheSixRingFrameAndTheTestLight) {
    config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "1");
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    uint64_t mark = frames().NextSeq();
    ASSERT_EQ(SetAll({{0, 0}, {1, 4}}), 0);
    auto lampFrame = frames().WaitFor(
        [](const pvxsim::RecordedFrame& f) { return f.Is(2, 2) && f.At(2) == 0x04; }, 1000, mark);
    ASSERT_TRUE(lampFrame.has_value());
    // The 62 bytes after the command are read as 31 big-endian words, and each must hold the same
    // value.
    for (size_t at = 2; at < 64; at += 2) {
        EXPECT_EQ(lampFrame->At(at) << 8 | lampFrame->At(at + 1), 0x0460) << at;
    }
    // Searching from the lamp frame's sequence number also checks the order: the six-ring frame
    // has to follow it.
    auto sixRing = frames().WaitFor(IsSixRing, 1000, lampFrame->seq);
    ASSERT_TRUE(sixRing.has_value());
    // Mode 4, all lit at 1.0 with the default columns: every word 5000, every mask 0xFF.
    EXPECT_EQ(Hex(sixRing->bytes, 0, 23),
              "02 02 08 AA 13 88 13 88 13 88 13 88 13 88 13 88 FF FF FF FF FF FF BB");

    // A fresh mark keeps the six-ring frame of SetAll out of the count, so index 0 is the
    // switch-on and index 1 the switch-off.
    mark = frames().NextSeq();
    EXPECT_EQ(lib.PVX_ILLUMINATION_TESTLIGHT(true), 0);
    EXPECT_EQ(lib.PVX_ILLUMINATION_TESTLIGHT(false), 0);
    ASSERT_TRUE(frames().WaitForCount(IsSixRing, 2, 1000, mark));
    auto test = frames().Matching(IsSixRing, mark);
    EXPECT_EQ(Hex(test[0].bytes, 0, 23),
              "02 02 08 AA 02 FF 02 FF 02 FF 02 FF 02 FF 02 FF FF FF FF FF FF FF BB");
    EXPECT_EQ(Hex(test[1].bytes, 0, 23), kSixRingOff);
}

TEST_F(LampBoards, AModeOutsideTheTableSendsNoLampFrame) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(SetAll({{0, 0}, {1, 3}}), 0);  // no ring data: no frame
    ASSERT_EQ(SetAll({{0, 0}, {1, 2}}), 0);
    auto lamp = frames().WaitFor(2, 2, 1000, mark);
    ASSERT_TRUE(lamp.has_value());
    EXPECT_EQ(frames().Count(pvxsim::IsCommand(2, 2), mark), 1u);
    EXPECT_EQ(Hex(lamp->bytes, 0, 8), "02 02 04 60 04 60 04 60");
}

TEST_F(LampBoards, McuBoardAGetsTheNineByteFrame) {
    options().mcu_boards = 1;
    config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "2");
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    for (auto& s : states) s = 1;
    states[0] = 0;  // lamp 0 lit at 1.0, lamp 2 and the ring lamp dark
    ASSERT_EQ(SetAll({{0, 0}, {2, 0}, {1, 0}}), 0);
    pvxsim::FrameLog& mcu = vm().mcu(0).Frames();
    ASSERT_TRUE(mcu.WaitForCount([](const pvxsim::RecordedFrame&) { return true; }, 1, 2000));
    // Index 0 is the first frame the board ever received, so this also requires that start-up sent
    // it nothing earlier.
    EXPECT_EQ(Hex(mcu.Snapshot()[0].bytes, 0, 9), "A1 01 01 01 FF 01 FF FF B1");
}

TEST_F(LampBoards, ShutdownSendsTheOffFramesToEveryKindOfBoard) {
    options().light_boards = 2;
    // Board 0 is ordinary and board 1 is kind-8; their lamp frames differ below.
    options().board_kind8 = {false, true};
    options().mcu_boards = 1;
    config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "1");
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    const uint64_t mark = frames().NextSeq();
    // Each board keeps its own log with its own numbering, so a mark from one log can't be used in
    // another.
    const uint64_t mark0 = vm().board(0).Frames().NextSeq();
    const uint64_t mark1 = vm().board(1).Frames().NextSeq();
    ASSERT_EQ(lib.PVX_ILLUMINATION_SHUTDOWN(), 0);

    // The controller's board: the six-ring off frame, then the zeroed lamp frame.
    auto six = frames().WaitFor(IsSixRing, 1000, mark);
    ASSERT_TRUE(six.has_value());
    EXPECT_EQ(Hex(six->bytes, 0, 23), kSixRingOff);
    auto zero = frames().WaitFor(
        [](const pvxsim::RecordedFrame& f) { return f.Is(2, 2) && f.At(2) == 0; }, 1000, six->seq);
    ASSERT_TRUE(zero.has_value());
    ASSERT_EQ(zero->bytes.size(), 64u);
    for (size_t i = 2; i < 64; ++i) EXPECT_EQ(zero->At(i), 0) << i;

    // The result of the wait is dropped on purpose: after a timeout the size checks below report
    // how many frames came.
    auto lampFrames = [](pvxsim::FrameLog& log, uint64_t from) {
        log.WaitForCount(pvxsim::IsCommand(2, 2), 2, 2000, from);
        return log.Matching(pvxsim::IsCommand(2, 2), from);
    };
    auto at0 = lampFrames(vm().board(0).Frames(), mark0);
    ASSERT_EQ(at0.size(), 2u);
    EXPECT_EQ(Hex(at0[0].bytes, 0, 23), kSixRingOff);
    EXPECT_EQ(Hex(at0[1].bytes, 0, 12), "02 02 02 36 04 00 00 00 00 00 00 00");
    auto at1 = lampFrames(vm().board(1).Frames(), mark1);
    ASSERT_EQ(at1.size(), 2u);
    EXPECT_EQ(Hex(at1[0].bytes, 0, 23), kSixRingOff);
    // Both kinds get the same six-ring frame, but the lamp frame differs: 36 04 at bytes 3 and 4
    // on the ordinary board, 04 at byte 6 here.
    EXPECT_EQ(Hex(at1[1].bytes, 0, 12), "02 02 02 00 00 00 04 00 00 00 00 00");

    pvxsim::FrameLog& mcu = vm().mcu(0).Frames();
    ASSERT_TRUE(mcu.WaitForCount([](const pvxsim::RecordedFrame&) { return true; }, 1, 2000));
    // Dark is 01 in all seven bytes between A1 and B1, not 00.
    EXPECT_EQ(Hex(mcu.Snapshot().back().bytes, 0, 9), "A1 01 01 01 01 01 01 01 B1");
}

}  // namespace

namespace {

// Lamp calls from two host threads at once: each lamp frame the controller gets is one
// caller's whole frame, never words of both (they share one frame buffer).
TEST_F(LampBoards, TwoHostThreadsNeverMixTheirLampFrames) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    const uint64_t mark = frames().NextSeq();
    auto caller = [this](double level) {
        std::vector<int32_t> st(4 * PVX_LAMP_ROW, 0);
        std::vector<double> in(4 * PVX_LAMP_ROW, level);
        LampEntry entries[2] = {{0, 0}, {1, 4}};
        for (int i = 0; i < 60; ++i) {
            EXPECT_EQ(
                lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, 2, entries, st.data(), in.data(), false),
                0);
        }
    };
    std::thread a(caller, 0.25), b(caller, 0.75);
    a.join();
    b.join();
    const auto sent = frames().Matching(
        [](const pvxsim::RecordedFrame& f) { return f.Is(2, 2) && !IsSixRing(f); }, mark);
    ASSERT_GE(sent.size(), 100u);
    for (const auto& f : sent) {
        const int first = f.At(2) << 8 | f.At(3);
        for (size_t at = 4; at < 64; at += 2) {
            ASSERT_EQ(f.At(at) << 8 | f.At(at + 1), first) << "mixed frame, word at " << at;
        }
    }
}

// Lamp calls the lamp model defines for every input: ring modes outside 0, 1, 2, 4 give no
// ring data, lamp ids outside 0..3 change nothing, offline the call succeeds and touches
// nothing.
bool IsControllerLamp(const pvxsim::RecordedFrame& f) {
    return f.Is(2, 2) && !IsSixRing(f);
}

// The six-ring frame's initial content: 23 bytes, then zeros to 64.
std::string SixRingInitial() {
    std::string s = kSixRingOff;
    for (int i = 23; i < 64; ++i) s += " 00";
    return s;
}

// Every lamp lit at 1.0; the ring lamp's entry carries a mode outside the table.
TEST_F(LampBoards, RingModesOutsideTheTableGiveNoRingData) {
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
TEST_F(LampBoards, OtherEntriesStillApplyToTheMcuFrame) {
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
TEST_F(LampBoards, LampIdsOutsideTheModelAreIgnored) {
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
TEST_F(LampBoards, OfflineTheLampCallAnswersZeroAndTouchesNothing) {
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
    // Offline nothing runs that could mark the end of this window.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames().Size(), 0u);
    EXPECT_EQ(vm().mcu(0).Frames().Size(), 0u);
    EXPECT_EQ(vm().board(0).Connections(), 0u);
    EXPECT_TRUE(events().Events().empty());
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);
}

}  // namespace
