// Status polling and readouts through the exports: the request period, the firmware query
// with and without an answering controller, and readouts from several host threads at once.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "integration/machine_fixture.h"
#include "support/wait_until.h"

namespace {

using pvxsim::IsCommand;

// Checks the status poll loop and the readouts fed by it. The tests set counts and inputs in the
// virtual controller, wait until polling has carried them into the library, and then read them
// back through the exports. That wait is essential, since a readout returns what the last parsed
// reply held. The firmware query shares the link with polling, so its test also checks that
// polling resumes afterwards.
class MoveStatus : public pvxtest::MachineTest {
  protected:
    void StartPolling() {
        ASSERT_EQ(StartMotion(false), 0);
        ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 2000)) << "no status polls";
    }
};

TEST_F(MoveStatus, RequestsComeEveryFewMillisecondsAndFeedTheReadouts) {
    ASSERT_NO_FATAL_FAILURE(StartPolling());
    const uint64_t from = frames().NextSeq();
    ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 20, 3000, from));
    auto polls = frames().Matching(IsCommand(4, 1), from);
    // At least ten polls keep the divisor below well away from zero and even out single late ones.
    ASSERT_GE(polls.size(), 10u);
    // The mean gap is the time from first to last poll in milliseconds, divided by the number of
    // gaps, one less than the number of polls.
    const double period =
        double(polls.back().time_us - polls.front().time_us) / 1000.0 / double(polls.size() - 1);
    EXPECT_GT(period, 2.5);  // 3 ms wait plus the send
    EXPECT_LT(period, 15.0);

    // At 0.0004 mm per count, 2500 gives 1.0 mm, -1250 gives -0.5 mm and 100 gives 0.04 mm.
    controller().SetScaleCount(1, 2500);
    controller().SetCommandedCount(2, -1250);  // DEVICE_TYPE 1: Y from the commanded count
    controller().SetCommandedCount(3, 100);
    controller().SetInputWord2(0xBEEF);
    ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 1000, frames().NextSeq()));
    double x = 0, y = 0, z = 0, t = 0;
    // The readouts follow the replies the library has parsed.
    EXPECT_TRUE(pvx::test::WaitUntil(
        [&] {
            // The input word was set after the counts and so serves as a marker: once it reads
            // 0xBEEF, the counts should have arrived too.
            int32_t word = 0;
            return lib.PVX_MOTION_GET_DIO(258, &word) == 0 && word == 0xBEEF;
        },
        std::chrono::milliseconds(2000)));
    ASSERT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
    EXPECT_NEAR(x, 1.0, 1e-9);
    EXPECT_NEAR(y, -0.5, 1e-9);
    EXPECT_NEAR(z, 0.04, 1e-9);
    double px = 0;
    // The single-axis form accepts null for its second pointer, whereas the XYZ form below refuses
    // a null coordinate with 1.
    ASSERT_EQ(lib.PVX_MOTION_GET_POSITION_EX(2, &px, nullptr), 0);
    EXPECT_NEAR(px, -0.5, 1e-9);
    int32_t enc[3] = {};
    ASSERT_EQ(lib.PVX_MOTION_GET_ENCODER_XYZ(enc), 0);
    EXPECT_EQ(enc[0], 2500);
    EXPECT_EQ(enc[1], -1250);
    int32_t word = 0;
    ASSERT_EQ(lib.PVX_MOTION_GET_DIO(258, &word), 0);
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, nullptr, &z, &t), 1);
}

TEST_F(MoveStatus, ReadoutsFromSeveralHostThreads) {
    ASSERT_NO_FATAL_FAILURE(StartPolling());
    controller().SetScaleCount(1, 5000);
    // Without this wait the first reads could still return the old position and be counted as bad.
    ASSERT_TRUE(WaitStatusPolls(3));
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 500; ++k) {
                double x = 0, y = 0, z = 0, t = 0;
                // Each of the 2000 reads must give exactly 5000 * 0.0004 = 2.0, so a half-updated
                // value is caught. The threads only count, and the main thread asserts once after
                // joining them.
                if (lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t) != 0 || x != 2.0) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(MoveStatus, FirmwareVersionPausesPollingAndTimesOutWithoutAnAnswer) {
    ASSERT_NO_FATAL_FAILURE(StartPolling());
    char out[24];
    // The filler shows how far the library writes: bytes it leaves alone still read as x.
    std::memset(out, 'x', sizeof out);
    const uint64_t from = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_GET_FIREWAREVERION(out), 0);
    EXPECT_EQ(out[0], 3);  // the reply's type byte comes first
    EXPECT_STREQ(out + 1, "PVXSIM-LX9 V1.00");
    EXPECT_EQ(out[20], 'x');  // the 20 reply bytes and nothing after them: char[20]
    EXPECT_EQ(out[21], 'x');
    EXPECT_EQ(frames().Count(IsCommand(4, 3), from), 3u);
    // Polling resumes afterwards.
    ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 3, 1000, frames().NextSeq()));

    controller().SetSilent(true);
    std::memset(out, 'x', sizeof out);
    const uint64_t silentFrom = frames().NextSeq();
    // The call returns 0 even without an answer. Only the text tells the cases apart, and it
    // starts at the first byte, with no type byte before it.
    ASSERT_EQ(lib.PVX_MOTION_GET_FIREWAREVERION(out), 0);
    EXPECT_STREQ(out, "timeout");
    EXPECT_EQ(out[21], 'x');
    EXPECT_EQ(frames().Count(IsCommand(4, 3), silentFrom), 4u);  // three, then one more
    EXPECT_EQ(lib.PVX_MOTION_GET_FIREWAREVERION(nullptr), 1);
}

}  // namespace
