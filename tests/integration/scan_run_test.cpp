// Scan runs, trigger lights, the light plate and the find-origin test against the virtual
// controller.
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "integration/machine_fixture.h"

namespace {

using pvxsim::IsCommand;
using pvxsim::RecordedFrame;
using pvxtest::MachineTest;

using pvxtest::Le32;

constexpr double kRes = 0.0004;  // the virtual machine's resolution

// Every frame after `mark` except the status requests.
std::vector<RecordedFrame> Commands(pvxsim::FrameLog& log, uint64_t mark) {
    // This is a snapshot, so a frame recorded later is missed. Callers first wait for the last
    // frame they expect, or sleep when they expect none. Dropping the polls, which fall between
    // commands at no fixed place, is what makes checks by index possible.
    std::vector<RecordedFrame> out;
    for (auto& f : log.Since(mark))
        if (!f.Is(4, 1)) out.push_back(f);
    return out;
}

using ScanRun = MachineTest;

TEST_F(ScanRun, DataStartAndStopFrames) {
    ASSERT_EQ(StartMotion(false), 0);
    std::vector<double> values;
    // The positions run from 2.0 to 11.5 mm in steps of 0.5.
    for (int i = 0; i < 20; ++i) values.push_back(2.0 + 0.5 * i);
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_DCC_SCAN_SET_DATA(1, 100, 20, values.data()), 0);
    ASSERT_EQ(lib.PVX_MOTION_DCC_SCAN_START(), 0);
    ASSERT_EQ(lib.PVX_MOTION_DCC_SCAN_STOP(), 0);
    // Waits for the stop frame, byte 2 equal to 2, because it is the last of the five. In this
    // command byte 2 is 1 for data and 0 for start.
    ASSERT_TRUE(frames().WaitFor(IsCommand(1, 7, 2, 2), 1000, mark).has_value());

    auto cmds = Commands(frames(), mark);
    ASSERT_EQ(cmds.size(), 5u) << DumpFrames(false, mark);
    // Two data blocks, the trigger-light reset (no table was set), start, stop.
    EXPECT_TRUE(cmds[0].Is(1, 7));
    EXPECT_EQ(cmds[0].At(2), 1);
    EXPECT_EQ(cmds[0].At(3), 0);
    // The expected count repeats the division and truncation in double. A quotient just below a
    // whole number loses one count, so rounding here could disagree with the frame.
    EXPECT_EQ(Le32(cmds[0], 4), static_cast<int32_t>(std::trunc(values[0] / kRes)));
    EXPECT_EQ(cmds[1].At(3), 1);
    // A block holds 14 four-byte positions from byte 4 on, so the second block begins with
    // values[14]. Its six remaining positions fill bytes 4 to 27, which puts the run-out at byte
    // 28.
    EXPECT_EQ(Le32(cmds[1], 4), static_cast<int32_t>(std::trunc(values[14] / kRes)));
    EXPECT_EQ(Le32(cmds[1], 28), static_cast<int32_t>(std::trunc(1000.0 / kRes))) << "run-out";

    ASSERT_TRUE(cmds[2].Is(2, 3));
    for (size_t i = 2; i < 64; ++i) EXPECT_EQ(cmds[2].At(i), 0) << i;

    ASSERT_TRUE(cmds[3].Is(1, 7));
    EXPECT_EQ(cmds[3].At(2), 0);
    EXPECT_EQ(cmds[3].At(3), 1);    // X
    EXPECT_EQ(cmds[3].At(4), 100);  // mode
    EXPECT_EQ(cmds[3].At(5), 20);   // count
    EXPECT_EQ(cmds[3].At(7), 0);    // forward
    EXPECT_EQ(Le32(cmds[3], 8), static_cast<int32_t>(std::trunc(values[0] / kRes)))
        << "no move yet: the start is the first value";
    // Low byte first: 5000 is 0x1388, so byte 12 holds 0x88 and byte 13 holds 0x13. The shift
    // binds tighter than the OR.
    EXPECT_EQ(cmds[3].At(12) | cmds[3].At(13) << 8, 5000) << "X drive speed";

    EXPECT_EQ(cmds[4].At(2), 2);
    EXPECT_EQ(cmds[4].At(3), 1);
}

TEST_F(ScanRun, TooManyPositionsAndBadDataSendNothing) {
    ASSERT_EQ(StartMotion(false), 0);
    std::vector<double> values(101, 1.0);
    const uint64_t mark = frames().NextSeq();
    EXPECT_EQ(lib.PVX_MOTION_DCC_SCAN_SET_DATA(1, 100, 101, values.data()), 1);
    EXPECT_EQ(lib.PVX_MOTION_DCC_SCAN_SET_DATA(1, 100, -3, values.data()), 1);
    EXPECT_EQ(lib.PVX_MOTION_DCC_SCAN_SET_DATA(1, 101, 1, nullptr), 1);
    values[0] = std::nan("");
    EXPECT_EQ(lib.PVX_MOTION_DCC_SCAN_SET_DATA(1, 100, 5, values.data()), 1);
    ASSERT_TRUE(WaitStatusPolls(5));
    EXPECT_TRUE(Commands(frames(), mark).empty()) << DumpFrames(false, mark);
    // The positioning lock is free again: a move is accepted.
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 1.0, 1.0, 1.0, 1, 0), 0);
}

TEST_F(ScanRun, TriggerLightTableReplacesTheResetOnce) {
    ASSERT_EQ(StartMotion(false), 0);
    // Four trigger positions with eight levels each. As two-byte values they need 64 bytes, more
    // than one 64-byte frame can carry beside its header, so the table goes out as two frames.
    std::vector<double> levels(4 * 8, 100.0);
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_SET_TRIGGERLIGHT(4, 1, 2, 3, levels.data()), 0);
    ASSERT_EQ(lib.PVX_MOTION_DCC_SCAN_START(), 0);
    // The table serves one start only. This second start has no fresh table and must send the
    // reset first, which makes five frames: two for the table, start, reset, start.
    ASSERT_EQ(lib.PVX_MOTION_DCC_SCAN_START(), 0);
    ASSERT_TRUE(frames().WaitForCount(IsCommand(1, 7, 0, 2), 2, 1000, mark));
    auto cmds = Commands(frames(), mark);
    ASSERT_EQ(cmds.size(), 5u) << DumpFrames(false, mark);
    ASSERT_TRUE(cmds[0].Is(2, 3));
    EXPECT_EQ(cmds[0].At(2), 4);
    EXPECT_EQ(cmds[0].At(3), 0);
    // Levels go high byte first, 1120 = 0x0460, unlike the scan positions, which are low byte
    // first.
    EXPECT_EQ(cmds[0].At(4), 0x04);  // 100 -> 1120
    EXPECT_EQ(cmds[0].At(5), 0x60);
    EXPECT_EQ(cmds[0].At(52), 1);
    // The second and third settings change places in the frame: the arguments 1, 2, 3 arrive as 1,
    // 3, 2.
    EXPECT_EQ(cmds[0].At(53), 3);
    EXPECT_EQ(cmds[0].At(54), 2);
    ASSERT_TRUE(cmds[1].Is(2, 3));
    EXPECT_EQ(cmds[1].At(3), 1);
    EXPECT_TRUE(cmds[2].Is(1, 7)) << "first start: the table stands";
    ASSERT_TRUE(cmds[3].Is(2, 3)) << "second start: reset first";
    EXPECT_EQ(cmds[3].At(2), 0);
    EXPECT_TRUE(cmds[4].Is(1, 7));
}

TEST_F(ScanRun, LightPlateStaysOffTheLinkAndFindOriginTest) {
    ASSERT_EQ(StartMotion(false), 0);
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_DCC_FORLIGHT_PLATE(), 0);
    ASSERT_EQ(lib.PVX_MOTION_FINDORIGINTEST(true), 0);
    ASSERT_EQ(lib.PVX_MOTION_FINDORIGINTEST(false), 0);
    // The (4, 25) frame belongs to the last call, so once it is recorded the earlier frames are in
    // the log too.
    ASSERT_TRUE(frames().WaitFor(4, 25, 1000, mark).has_value());
    auto cmds = Commands(frames(), mark);
    ASSERT_EQ(cmds.size(), 2u) << "the light-plate frames go to link 1: "
                               << DumpFrames(false, mark);
    EXPECT_TRUE(cmds[0].Is(4, 24));
    EXPECT_EQ(cmds[0].At(2), 4);  // 0.0004 mm * 10000
    EXPECT_TRUE(cmds[1].Is(4, 25));
    EXPECT_EQ(cmds[1].At(2), 4);
    // No frame on this link can show that the light-plate call did its work, so its closing log
    // line is the evidence that it ran to the end.
    EXPECT_EQ(CountLog("[DCCForLightPlate] Out"), 1);
}

}  // namespace
