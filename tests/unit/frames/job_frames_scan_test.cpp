// Frames of the scan runs, the light plate and the find-origin test.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "frames/job_frames.h"
#include "util/units.h"

namespace {

using pvx::Frame;
using Paced = pvx::PacedFrame;

int32_t Le32(const Frame& f, size_t at) {
    return static_cast<int32_t>(pvx::ReadLe32(f.data() + at));
}

// Value i is (i + 1) mm; at 0.01 mm per count it is sent as 100 * (i + 1).
std::vector<double> Positions(uint32_t n) {
    std::vector<double> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(i + 1.0);
    return v;
}

TEST(ScanDataFrames, BlocksOfFourteenThenTheRestWithTheRunOut) {
    constexpr int32_t kRunOut = 100000;
    struct Case {
        uint32_t count;
        std::vector<int> blocks;  // byte 3 of each frame
        bool runOut;              // the last frame carries the run-out value
    } cases[] = {
        {1, {0}, true},        {5, {0}, true},
        {13, {0}, true},       {14, {0}, false},
        {20, {0, 1}, true},    {28, {0, 1}, false},
        {29, {0, 1, 2}, true}, {100, {0, 1, 2, 3, 4, 5, 6, 7}, true},
    };
    for (const Case& c : cases) {
        std::vector<double> values = Positions(c.count);
        std::vector<Paced> frames;
        ASSERT_TRUE(pvx::ScanDataFrames(100, c.count, values.data(), 0.01, kRunOut, &frames));
        ASSERT_EQ(frames.size(), c.blocks.size()) << "count " << c.count;
        for (size_t b = 0; b < frames.size(); ++b) {
            const Frame& f = frames[b].frame;
            const bool last = b + 1 == frames.size();
            const bool partial = last && c.runOut;
            EXPECT_EQ(f[0], 1);
            EXPECT_EQ(f[1], 7);
            EXPECT_EQ(f[2], 1);
            EXPECT_EQ(f[3], c.blocks[b]);
            EXPECT_EQ(frames[b].waitMs, partial ? 10u : 1u) << "count " << c.count;
            const uint32_t first = 14 * static_cast<uint32_t>(b);
            const uint32_t inFrame = partial ? c.count - first : 14;
            for (uint32_t k = 0; k < inFrame; ++k) {
                ASSERT_EQ(Le32(f, 4 + 4 * k), static_cast<int32_t>(100 * (first + k + 1)))
                    << "count " << c.count << " frame " << b << " value " << k;
            }
            if (partial) {
                EXPECT_EQ(Le32(f, 4 + 4 * inFrame), kRunOut) << "count " << c.count;
            }
        }
    }
}

TEST(ScanDataFrames, PartialBlockKeepsThePreviousBlockPastItsRunOut) {
    std::vector<double> values = Positions(20);
    std::vector<Paced> frames;
    ASSERT_TRUE(pvx::ScanDataFrames(100, 20, values.data(), 0.01, -7, &frames));
    ASSERT_EQ(frames.size(), 2u);
    const Frame& last = frames[1].frame;
    EXPECT_EQ(Le32(last, 4), 1500);   // value 14
    EXPECT_EQ(Le32(last, 24), 2000);  // value 19
    EXPECT_EQ(Le32(last, 28), -7);    // run-out
    // Bytes 32..59 still hold values 7..13 of block 0.
    for (uint32_t k = 7; k < 14; ++k) EXPECT_EQ(Le32(last, 4 + 4 * k), 100 * (k + 1)) << k;
    for (size_t i = 60; i < 64; ++i) EXPECT_EQ(last[i], 0);
}

TEST(ScanDataFrames, OneAndTwoValueModes) {
    const double values[2] = {-1.25, 3.0};
    std::vector<Paced> frames;
    ASSERT_TRUE(pvx::ScanDataFrames(101, 1, values, 0.01, 999, &frames));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].waitMs, 10u);
    EXPECT_EQ(frames[0].frame[3], 0);
    EXPECT_EQ(Le32(frames[0].frame, 4), -125);
    EXPECT_EQ(Le32(frames[0].frame, 8), 0) << "no run-out in mode 101";

    ASSERT_TRUE(pvx::ScanDataFrames(102, 2, values, 0.01, 999, &frames));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Le32(frames[0].frame, 4), -125);
    EXPECT_EQ(Le32(frames[0].frame, 8), 300);
    EXPECT_EQ(Le32(frames[0].frame, 12), 0);
}

TEST(ScanDataFrames, RefusesWhatCannotBeSent) {
    std::vector<double> values = Positions(101);
    std::vector<Paced> frames;
    EXPECT_FALSE(pvx::ScanDataFrames(100, 101, values.data(), 0.01, 0, &frames));
    EXPECT_FALSE(pvx::ScanDataFrames(100, 0, values.data(), 0.01, 0, &frames));
    EXPECT_FALSE(pvx::ScanDataFrames(100, 5, nullptr, 0.01, 0, &frames));
    EXPECT_FALSE(pvx::ScanDataFrames(102, 1, values.data(), 0.01, 0, &frames));
    EXPECT_FALSE(pvx::ScanDataFrames(100, 5, values.data(), 0.0, 0, &frames));
    EXPECT_FALSE(pvx::ScanDataFrames(99, 5, values.data(), 0.01, 0, &frames));
    values[3] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(pvx::ScanDataFrames(100, 5, values.data(), 0.01, 0, &frames));
    EXPECT_TRUE(frames.empty());
}

TEST(ScanFrames, StartStopAndFindOrigin) {
    Frame start = pvx::ScanStartFrame(2, 100, 0x10203, 1, -200, 0x12345);
    const uint8_t expectedStart[14] = {1, 7,    0,    2,    100,  0x03, 0x02,
                                       1, 0x38, 0xFF, 0xFF, 0xFF, 0x45, 0x23};
    for (size_t i = 0; i < 14; ++i) EXPECT_EQ(start[i], expectedStart[i]) << i;
    for (size_t i = 14; i < 64; ++i) ASSERT_EQ(start[i], 0) << i;

    Frame odd = pvx::ScanStartFrame(3, 101, 1, 0, 500, 77);
    for (size_t i = 8; i < 14; ++i) EXPECT_EQ(odd[i], 0) << "axis 3 is no scan axis: " << i;

    Frame stop = pvx::ScanStopFrame(4);
    EXPECT_EQ(stop, Frame(1, 7).u8(2, 2).u8(3, 4));

    Frame f;
    ASSERT_TRUE(pvx::FindOriginTestFrame(true, 0.0004, &f));
    EXPECT_EQ(f, Frame(4, 24).u8(2, 4));
    ASSERT_TRUE(pvx::FindOriginTestFrame(false, 0.001, &f));
    EXPECT_EQ(f, Frame(4, 25).u8(2, 10));
    EXPECT_FALSE(pvx::FindOriginTestFrame(true, std::numeric_limits<double>::quiet_NaN(), &f));
}

}  // namespace
