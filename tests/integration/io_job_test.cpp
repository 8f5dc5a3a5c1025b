// Digital outputs, trigger lights, trigger counts and job commands against the virtual machine.
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "integration/machine_fixture.h"

namespace {

using pvxsim::IsCommand;
using pvxsim::RecordedFrame;
using pvxtest::MachineTest;

// Reads four bytes, highest first: 01 02 03 04 gives 0x01020304. The bytes are widened to unsigned
// before the shift, because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t Be32(const RecordedFrame& f, size_t at) {
    return uint32_t{f.At(at)} << 24 | uint32_t{f.At(at + 1)} << 16 | uint32_t{f.At(at + 2)} << 8 |
           f.At(at + 3);
}

class IoJob : public MachineTest {
  protected:
    // Places Y and lets a status reply carry it into the library's position.
    void PlaceY(int32_t counts) {
        // The mark follows the new position, so the three status requests waited for are all later
        // than it and the earlier ones have had time to be answered. One count is 0.0004 mm: -25
        // counts read back as -0.01.
        controller().SetPosition(2, counts);
        const uint64_t mark = frames().NextSeq();
        ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 1000, mark));
        double x, y, z, t;
        ASSERT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
        ASSERT_NEAR(y, counts * 0.0004, 1e-9);
    }
    // Status requests sent in the next `ms` milliseconds.
    size_t StatusRequestsDuring(int ms) {
        // Only requests recorded after this mark count, so earlier polling does not add to the
        // result.
        const uint64_t mark = frames().NextSeq();
        // A paused poll marks nothing: the window is a time.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return frames().Matching(IsCommand(4, 1), mark).size();
    }
};

TEST_F(IoJob, JobStartRefusedBelowZeroWithEvent500) {
    ASSERT_EQ(StartMotion(false), 0);
    // -25 counts are -0.01 mm, just below zero and enough for the refusal.
    ASSERT_NO_FATAL_FAILURE(PlaceY(-25));
    const uint64_t mark = frames().NextSeq();
    int32_t a[4] = {1, 2, 3, 4}, b[5] = {5, 6, 7, 8, 9};
    EXPECT_EQ(lib.PVX_MOTION_STARTPLCJOB(a, b, 1, 2, 3, 4), 1);
    ASSERT_TRUE(events().WaitFor(500, 1, 1000));
    auto ev = events().Events();
    // Counts events of every code, so the refusal must raise event 500 once and nothing else may
    // have been reported since the fixture cleared the record.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, 1);
    EXPECT_EQ(ev[0].subType, 1);
    // 开始前请确认当前位置大于零！
    EXPECT_EQ(ev[0].text,
              "\xBF\xAA\xCA\xBC\xC7\xB0\xC7\xEB\xC8\xB7\xC8\xCF\xB5\xB1\xC7\xB0\xCE\xBB\xD6\xC3"
              "\xB4\xF3\xD3\xDA\xC1\xE3\xA3\xA1");
    EXPECT_EQ(frames().Matching(IsCommand(7, 19), mark).size(), 0u);
    EXPECT_EQ(controller().JobStarts(), 0u);
    // The pause applies although the job was refused. One request is tolerated, as it may already
    // be on its way when the window opens.
    EXPECT_LE(StatusRequestsDuring(100), 1u) << "the status requests stay paused";
    EXPECT_EQ(lib.PVX_MOTION_STARTPLCJOB(nullptr, b, 1, 2, 3, 4), 1);
}

TEST_F(IoJob, JobStartBinResultsAndTriggerCounts) {
    // Set before the motion starts; the 2 comes back below as the axis byte of the jog.
    config().SetConfig("DEVICE", "USE_AXISNUM", "2");
    ASSERT_EQ(StartMotion(false), 0);
    // 1000 counts are 0.4 mm, above zero, so the position check that refuses the job at -25 counts
    // lets this one through.
    ASSERT_NO_FATAL_FAILURE(PlaceY(1000));
    const uint64_t mark = frames().NextSeq();
    // The nine array values fill bytes 2 to 37, four bytes each with the highest first: a from
    // byte 2, b from byte 18, so b[4] starts at 2 + 4 * 8 = 34.
    int32_t a[4] = {0x01020304, -1, 7, 8}, b[5] = {9, 10, 11, 12, -13};
    ASSERT_EQ(lib.PVX_MOTION_STARTPLCJOB(a, b, 0x1FF, 0x1234, -2, 0x61626364), 0);
    auto job = frames().WaitFor(7, 19, 1000, mark);
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(controller().JobStarts(), 1u);
    EXPECT_EQ(Be32(*job, 2), 0x01020304u);
    EXPECT_EQ(Be32(*job, 6), 0xFFFFFFFFu);
    EXPECT_EQ(Be32(*job, 34), static_cast<uint32_t>(-13));
    // The scalars are narrowed to their fields: 0x1FF keeps its low byte FF, 0x1234 becomes 12 34,
    // and -2 becomes the 16-bit FF FE. The last argument keeps all 32 bits.
    EXPECT_EQ(job->At(38), 0xFF);
    EXPECT_EQ(job->At(39), 0x12);
    EXPECT_EQ(job->At(40), 0x34);
    EXPECT_EQ(job->At(41), 0xFF);
    EXPECT_EQ(job->At(42), 0xFE);
    EXPECT_EQ(Be32(*job, 43), 0x61626364u);
    // The jog of USE_AXISNUM (2, Y) follows the job start.
    auto jog = frames().WaitFor(IsCommand(1, 2), 1000, job->seq);
    ASSERT_TRUE(jog.has_value()) << DumpFrames(false, mark);
    EXPECT_EQ(jog->At(2), 2);

    // Bin 3 is sent as 4 and bin 1 as 1, which fits one bit per bin, 1 << (bin - 1). The 32-bit
    // field after it goes from 1 to 2 between the two calls.
    int32_t bin = 3;
    ASSERT_EQ(lib.PVX_MOTION_SENDBINRESULT(&bin), 0);
    bin = 1;
    ASSERT_EQ(lib.PVX_MOTION_SENDBINRESULT(&bin), 0);
    auto bins = frames().Matching(IsCommand(7, 20), mark);
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_EQ(bins[0].At(2), 4);
    EXPECT_EQ(Be32(bins[0], 3), 1u);
    EXPECT_EQ(bins[1].At(2), 1);
    EXPECT_EQ(Be32(bins[1], 3), 2u);
    // Byte 18 is the first of b and byte 46 the last of the final job argument; the bin command
    // leaves this whole range as the job wrote it.
    for (size_t i = 18; i < 47; ++i) {
        EXPECT_EQ(bins[0].At(i), job->At(i)) << "shared buffer keeps the job's byte " << i;
    }

    // The status requests are paused by the job, so a trigger-count reply stays readable
    // (a window of ten poll periods: the pause is what is tested).
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // With no reply received the call answers 1 and leaves area alone, which the -1 makes visible.
    int32_t counts[10] = {}, area = -1;
    ASSERT_EQ(lib.PVX_MOTION_TRIGGLECOUNT(counts, &area), 1);
    EXPECT_EQ(area, -1) << "no trigger-count reply yet";
    // 40000 does not fit a signed 16-bit field, -5 needs its sign and 0x7FFFFFFF is the largest
    // int32_t, so a narrower or unsigned reading would show.
    const std::array<int32_t, 10> sent = {1, 2, 3, 40000, -5, 6, 7, 8, 9, 0x7FFFFFFF};
    controller().SetTriggerCounts(3, sent);
    ASSERT_TRUE(controller().PushTriggerCountReply());
    // The reply arrives on its own, so the counts are polled until the area is 3. The deadline
    // ends the loop after a second, and the check after it then reports the failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (area != 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(lib.PVX_MOTION_TRIGGLECOUNT(counts, &area), 0);
    }
    ASSERT_EQ(area, 3);
    for (size_t k = 0; k < 10; ++k) EXPECT_EQ(counts[k], sent[k]) << k;
    EXPECT_GE(CountLog("[GetTriggleCount] nArea = 3"), 1);
    // A null count array is refused with 1 even after a reply has been read.
    EXPECT_EQ(lib.PVX_MOTION_TRIGGLECOUNT(nullptr, &area), 1);
}

TEST_F(IoJob, ControllerOutputsEveryTimeAndPositionCollection) {
    ASSERT_EQ(StartMotion(false), 0);
    const uint64_t mark = frames().NextSeq();
    // Only the low 16 bits reach the controller: 0x51234 goes out as 12 34. The same value is sent
    // twice because selector 258 repeats an unchanged output, unlike the network outputs of
    // selector 1.
    ASSERT_EQ(lib.PVX_MOTION_SET_DIO(258, 0x51234), 0);
    ASSERT_EQ(lib.PVX_MOTION_SET_DIO(258, 0x51234), 0);
    ASSERT_EQ(lib.PVX_MOTION_SET_DIO(7, 1), 0) << "other selectors: no controller frame";
    ASSERT_EQ(lib.PVX_MOTION_COLLECTPOS(true, 0x1FF, 0xABCD), 0);
    // The collection is the last call, so its frame is awaited before the earlier output frames
    // are counted.
    ASSERT_TRUE(frames().WaitFor(1, 30, 1000, mark).has_value());
    auto outs = frames().Matching(IsCommand(3, 2), mark);
    ASSERT_EQ(outs.size(), 2u);
    for (const auto& f : outs) {
        EXPECT_EQ(f.At(2), 0x12);
        EXPECT_EQ(f.At(3), 0x34);
    }
    auto collect = frames().Matching(IsCommand(1, 30), mark);
    ASSERT_EQ(collect.size(), 1u);
    // The frame has true as 1, then the third argument as AB CD, and last the second argument cut
    // to its low byte, 0x1FF to FF. The order differs from that of the parameters.
    EXPECT_EQ(collect[0].At(2), 1);
    EXPECT_EQ(collect[0].At(3), 0xAB);
    EXPECT_EQ(collect[0].At(4), 0xCD);
    EXPECT_EQ(collect[0].At(5), 0xFF);
}

TEST_F(IoJob, NetworkOutputsQueuedOnlyWhenTheValueChanges) {
    options().light_boards = 1;
    ASSERT_EQ(StartMotion(false), 0);
    auto& board = vm().board(0);
    // The board keeps its own frame record, so the mark must come from it and not from the
    // controller's frames().
    const uint64_t mark = board.Frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_SET_DIO(1, 0x01020305), 0);
    ASSERT_EQ(lib.PVX_MOTION_SET_DIO(1, 0x01020305), 0);
    auto first = board.Frames().WaitFor(IsCommand(2, 2), 1000, mark);
    ASSERT_TRUE(first.has_value());
    const std::vector<int> head = {2, 2, 1, 0x36, 4};
    for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(first->At(i), head[i]) << i;
    for (size_t i = 7; i <= 10; ++i) EXPECT_EQ(first->At(i), 0xFF) << i;
    // The board gets all 32 bits of the value, where the controller's output frame carries 16.
    EXPECT_EQ(Be32(*first, 11), 0x01020305u);
    // The queue keeps its order: once a changed value has gone out, a repeat of the first
    // would have gone out before it.
    ASSERT_EQ(lib.PVX_MOTION_SET_DIO(1, 6), 0);
    ASSERT_TRUE(board.Frames().WaitFor(
        [](const RecordedFrame& f) { return f.Is(2, 2) && Be32(f, 11) == 6u; }, 1000, mark));
    EXPECT_EQ(board.Frames().Matching(IsCommand(2, 2), mark).size(), 2u)
        << "an unchanged value is not queued again";
    // Counted without a mark, so it covers everything recorded from the controller in this test.
    EXPECT_EQ(frames().Matching(IsCommand(3, 2)).size(), 0u) << "selector 1: board only";
}

TEST_F(IoJob, Kind8BoardOutputLayout) {
    options().light_boards = 1;
    // One entry per board; this one makes board(0) the kind whose layout is checked here.
    options().board_kind8 = {true};
    ASSERT_EQ(StartMotion(false), 0);
    auto& board = vm().board(0);
    const uint64_t mark = board.Frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_SET_DIO(1, 0x1234), 0);
    auto f = board.Frames().WaitFor(IsCommand(2, 2), 1000, mark);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->At(2), 1);
    EXPECT_EQ(f->At(6), 4);
    for (size_t i = 7; i <= 10; ++i) EXPECT_EQ(f->At(i), 0xFF) << i;
    // The low byte of 0x1234 lands in byte 14 and byte 11 stays 0; bytes 12 and 13 are not
    // compared.
    EXPECT_EQ(f->At(14), 0x34);
    EXPECT_EQ(f->At(3), 0);
    EXPECT_EQ(f->At(11), 0);
}

}  // namespace
