// Lamp frame builders: byte layouts of every frame family and mode, scalings, clamping.
#include "frames/lamp_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/bytes.h"
#include "support/param_name.h"

namespace {

using namespace pvx;
using namespace pvx::lamp;

// Host lamp arrays: four rows of 192, everything dark at 0 unless set.
struct LampArrays {
    std::vector<LampEntry> entries;
    int32_t states[kLampRows * kRowSize];
    double intensities[kLampRows * kRowSize];
    LampArrays() {
        for (auto& s : states) s = 1;
        for (auto& i : intensities) i = 0.0;
    }
    LampArrays& Lit(int lamp, int element, double intensity) {
        states[lamp * kRowSize + element] = 0;
        intensities[lamp * kRowSize + element] = intensity;
        return *this;
    }
    LampArrays& Dark(int lamp, int element, double intensity) {
        states[lamp * kRowSize + element] = 1;
        intensities[lamp * kRowSize + element] = intensity;
        return *this;
    }
    LampArrays& AllLit(double intensity) {
        for (auto& s : states) s = 0;
        for (auto& i : intensities) i = intensity;
        return *this;
    }
    LampInput Input() const {
        return LampInput{static_cast<int32_t>(entries.size()), entries.data(), states, intensities};
    }
};

std::string Hex(const uint8_t* p, size_t n) {
    return pvx::test::Hex(std::span(p, n));
}
std::string Hex(const Frame& f, size_t from, size_t to) {
    return Hex(f.data() + from, to - from);
}
uint16_t Word(const Frame& f, size_t at) {
    return ReadBe16(f.data() + at);
}

// Below 0 is dark, above 1 full: nothing wraps at 16 bits (-0.01 once gave 65525).
struct ScaleCase {
    double fraction;
    int32_t controller, twentySix, sixRing, mcu;
};
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const ScaleCase kScaleCases[] = {
    {0.0, 0, 0, 1, 1},    {0.5, 560, 560, 2500, 128},    {1.0, 1120, 1120, 5000, 255},
    {-0.01, 0, 0, 1, 1},  {1.5, 1120, 1120, 5000, 255},  {100.0, 1120, 1120, 5000, 255},
    {-1e300, 0, 0, 1, 1}, {kInf, 1120, 1120, 5000, 255}, {-kInf, 0, 0, 1, 1},
    {kNan, 0, 0, 1, 1},
};
void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.fraction;
}

class LampScalingFraction : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(LampScalingFraction, FractionsAreClampedInEveryFrameKind) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(ScaleControllerLamp(c.fraction), c.controller);
    EXPECT_EQ(ScaleTwentySix(c.fraction), c.twentySix);
    EXPECT_EQ(ScaleSixRing(c.fraction), c.sixRing);
    EXPECT_EQ(ScaleMcu(c.fraction), c.mcu);
}

// "0_5", "minus_0_01", "minus_inf", "nan": the fraction as written, its sign spelled out.
INSTANTIATE_TEST_SUITE_P(Fractions, LampScalingFraction, ::testing::ValuesIn(kScaleCases),
                         [](const auto& info) {
                             std::ostringstream text;
                             text << std::fabs(info.param.fraction);
                             return (std::signbit(info.param.fraction) ? "minus_" : "") +
                                    pvx::test::ParamName(text.str());
                         });

TEST(LampScaling, SaturatesAndReadsAHostNanAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(SaturateToInt32(nan), 0);
    EXPECT_EQ(SaturateToInt32(inf), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(SaturateToInt32(-inf), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(SaturateToInt32(-2.9), -2);
    // A NaN in the host array reads as 0.
    LampArrays a;
    a.Lit(0, 0, nan);
    EXPECT_EQ(a.Input().Intensity(0, 0), 0.0);
}

// ---- controller lamp frame 2/2

struct ControllerLampCase {
    int32_t mode;
    bool built;
    std::string bytes2to18;  // bytes 2..17 of the frame (the prefilled 0xEE shows untouched)
};

class ControllerLampModes : public ::testing::TestWithParam<ControllerLampCase> {};

TEST_P(ControllerLampModes, WritesTheModesFieldsAndLeavesTheRest) {
    const ControllerLampCase& c = GetParam();
    LampArrays a;
    a.entries = {{0, 0}, {1, c.mode}, {2, 0}};
    a.Lit(0, 0, 0.5).Lit(2, 0, 0.25).Lit(3, 0, 1.0).Lit(1, 0, 0.125);
    for (int ring = 2; ring <= 6; ++ring) a.Lit(1, ring * 16, ring / 8.0);
    a.Lit(1, 17, 0.75).Lit(1, 18, 0.5);
    Frame f(2, 2);
    for (size_t i = 2; i < kFrameSize; ++i) f.u8(i, 0xEE);
    EXPECT_EQ(ControllerLampMode(a.Input()), c.mode);
    EXPECT_EQ(BuildControllerLampFrame(f, a.Input(), c.mode), c.built);
    EXPECT_EQ(Hex(f, 2, 18), c.bytes2to18);
    EXPECT_EQ(f[0], 2);
    EXPECT_EQ(f[1], 2);
}

INSTANTIATE_TEST_SUITE_P(
    Lamp2_2, ControllerLampModes,
    ::testing::Values(
        // lamp 0, lamp 2, lamp 3, lamp 1 whole; the rest untouched
        ControllerLampCase{0, true, "02 30 01 18 04 60 00 8C EE EE EE EE EE EE EE EE"},
        // lamp 0, lamp 2, lamp 3, rings 6, 5, 4, 3, 2
        ControllerLampCase{1, true, "02 30 01 18 04 60 03 48 02 BC 02 30 01 A4 01 18"},
        ControllerLampCase{2, true, "02 30 01 18 04 60 EE EE EE EE EE EE EE EE EE EE"},
        // lamp 0, lamp 2, then ring 1 sectors 1, 2, 3 ...
        ControllerLampCase{4, true, "02 30 01 18 03 48 02 30 00 00 00 00 00 00 00 00"},
        ControllerLampCase{3, false, "EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE"},
        ControllerLampCase{-7, false, "EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE"}));

TEST(ControllerLampFrame, ModeComesFromTheSecondEntryWhateverItsLampId) {
    LampArrays a;
    a.entries = {{1, 4}, {0, 2}};
    EXPECT_EQ(ControllerLampMode(a.Input()), 2);
    a.entries = {{1, 4}};  // no second entry: no mode, nothing is built
    EXPECT_EQ(ControllerLampMode(a.Input()), -1);
    Frame f(2, 2);
    EXPECT_FALSE(BuildControllerLampFrame(f, a.Input(), ControllerLampMode(a.Input())));
}

TEST(ControllerLampFrame, Mode4AllFullFillsTheFrameToItsEndAndStopsThere) {
    LampArrays a;
    a.entries = {{0, 0}, {1, 4}};
    a.AllLit(1.0);
    a.Lit(1, 4 * 16 + 5, 0.5);  // the last value that fits: bytes 62-63
    a.Lit(1, 4 * 16 + 6, 0.0);  // beyond the frame
    Frame f(2, 2);
    ASSERT_TRUE(BuildControllerLampFrame(f, a.Input(), 4));
    for (size_t at = 2; at < 62; at += 2) EXPECT_EQ(Word(f, at), 0x0460) << at;
    EXPECT_EQ(Word(f, 62), 0x0230);
    // 1.5 is full, -0.01 dark.
    a.AllLit(1.5);
    a.Lit(0, 0, -0.01);
    ASSERT_TRUE(BuildControllerLampFrame(f, a.Input(), 4));
    EXPECT_EQ(Word(f, 2), 0);
    EXPECT_EQ(Word(f, 4), 1120);
}

// ---- twenty-six-light frame

TEST(TwentySix, ValuesInOrderWithClampingAndBothHeaders) {
    LampArrays a;
    a.AllLit(1.0);
    Frame f(2, 2);
    WriteTwentySixValues(f, a.Input());
    for (size_t at = 7; at < 59; at += 2) EXPECT_EQ(Word(f, at), 0x0460) << at;
    EXPECT_EQ(f[59], 0);
    EXPECT_EQ(f[6], 0);

    a.Lit(1, 17, 1.5)                                          // ring 1 sector 1: clamped
        .Lit(1, 24, -0.3)                                      // ring 1 sector 8: clamped to 0
        .Lit(1, 33, std::numeric_limits<double>::quiet_NaN())  // ring 2 sector 1
        .Lit(1, 56, 0.5)                                       // ring 3 sector 8
        .Lit(1, 25, 0.25)                                      // ring 1 sector 9: not carried
        .Lit(0, 0, 0.25)                                       // lamp 0
        .Lit(2, 0, 0.125);                                     // lamp 2
    WriteTwentySixValues(f, a.Input());
    EXPECT_EQ(Word(f, 7), 1120);
    EXPECT_EQ(Word(f, 21), 0);
    EXPECT_EQ(Word(f, 23), 0);
    EXPECT_EQ(Word(f, 53), 560);
    EXPECT_EQ(Word(f, 55), 280);
    EXPECT_EQ(Word(f, 57), 140);

    Frame ordinary = f, kind8 = f;
    WriteTwentySixHeader(ordinary, false);
    WriteTwentySixHeader(kind8, true);
    EXPECT_EQ(Hex(ordinary, 0, 7), "02 02 02 36 04 00 00");
    EXPECT_EQ(Hex(kind8, 0, 7), "02 02 02 00 00 00 04");
}

// ---- six-ring-eight-area frame

TEST(SixRing, FixedFrames) {
    Frame off = SixRingOffFrame();
    EXPECT_EQ(Hex(off, 0, 24),
              "02 02 08 AA 00 01 00 01 00 01 00 01 00 01 00 01 00 00 00 00 00 00 BB 00");
    Frame on = SixRingOnFrame();
    EXPECT_EQ(Hex(on, 0, 24),
              "02 02 08 AA 02 FF 02 FF 02 FF 02 FF 02 FF 02 FF FF FF FF FF FF FF BB 00");
    for (size_t i = 23; i < kFrameSize; ++i) EXPECT_EQ(on[i], 0);
}

struct SixRingCase {
    const char* name;
    int32_t mode;
    int32_t subArea[8];
    std::vector<std::tuple<int, double, bool>> elements;  // lamp 1 element, intensity, lit
    std::string words;                                    // bytes 4..15
    std::string masks;                                    // bytes 16..21
};
// Test listings (and so ctest names) show the case by its name.
void PrintTo(const SixRingCase& c, std::ostream* os) {
    *os << c.name;
}

class SixRingModes : public ::testing::TestWithParam<SixRingCase> {};

TEST_P(SixRingModes, WordsAndMasks) {
    const SixRingCase& c = GetParam();
    LampArrays a;
    a.entries = {{0, 0}, {1, c.mode}, {2, 0}};
    a.Lit(0, 0, 1.0).Lit(2, 0, 1.0);  // other lamps never change this frame
    for (auto [element, intensity, lit] : c.elements) {
        if (lit) {
            a.Lit(1, element, intensity);
        } else {
            a.Dark(1, element, intensity);
        }
    }
    Frame f = BuildSixRingFrame(a.Input(), c.subArea, LampWindow{1, 6, 1, 8});
    EXPECT_EQ(Hex(f, 0, 4), "02 02 08 AA");
    EXPECT_EQ(Hex(f, 4, 16), c.words);
    EXPECT_EQ(Hex(f, 16, 22), c.masks);
    EXPECT_EQ(f[22], 0xBB);
    for (size_t i = 23; i < kFrameSize; ++i) EXPECT_EQ(f[i], 0) << i;
}

const int32_t kIdentity[8] = {1, 2, 3, 4, 5, 6, 7, 8};

INSTANTIATE_TEST_SUITE_P(
    LampSixRing, SixRingModes,
    ::testing::Values(
        SixRingCase{"WholeLit",
                    0,
                    {},
                    {{0, 0.5, true}},
                    "09 C4 09 C4 09 C4 09 C4 09 C4 09 C4",
                    "FF FF FF FF FF FF"},
        SixRingCase{"WholeDark",
                    0,
                    {},
                    {{0, 0.5, false}},
                    "00 01 00 01 00 01 00 01 00 01 00 01",
                    "FF FF FF FF FF FF"},
        // ring 1's word first, its mask last
        SixRingCase{"RingOneLit",
                    1,
                    {},
                    {{16, 0.5, true}, {32, 0.7, false}},
                    "09 C4 00 01 00 01 00 01 00 01 00 01",
                    "00 00 00 00 00 FF"},
        SixRingCase{"RingSixBelowThreshold",
                    1,
                    {},
                    {{96, 1e-7, true}, {80, 1.0, true}},
                    "00 01 00 01 00 01 00 01 13 88 00 01",
                    "00 FF 00 00 00 00"},
        // sectors 1 (0.5) and 8 (0.25) lit: bits 0x80 and 0x01 in every mask, the maximum in
        // every word; the dark sector 4 is left out whatever its intensity
        SixRingCase{"Sectors",
                    2,
                    {1, 2, 3, 4, 5, 6, 7, 8},
                    {{1, 0.5, true}, {8, 0.25, true}, {4, 0.9, false}},
                    "09 C4 09 C4 09 C4 09 C4 09 C4 09 C4",
                    "81 81 81 81 81 81"},
        // with the default columns every sector reads element 0
        SixRingCase{"SectorsDefaultColumns",
                    2,
                    {},
                    {{0, 1.0, true}},
                    "13 88 13 88 13 88 13 88 13 88 13 88",
                    "FF FF FF FF FF FF"},
        // sectors 1 and 5 fed by column 5: ring 1 element 21 sets ring 1's 0x80 and 0x08,
        // element 17 (column 1) feeds no sector; ring 6 sector 8
        // (column 8, element 104) sets ring 6's 0x01; the dark rings give 1
        SixRingCase{"RingAndSector",
                    4,
                    {5, 2, 3, 4, 5, 6, 7, 8},
                    {{21, 0.5, true}, {17, 1.0, true}, {104, 1.0, true}},
                    "09 C4 00 01 00 01 00 01 00 01 13 88",
                    "01 00 00 00 00 88"},
        SixRingCase{"RingAndSectorDefaultColumns",
                    4,
                    {},
                    {{32, 0.5, true}},
                    "00 01 09 C4 00 01 00 01 00 01 00 01",
                    "00 00 00 00 FF 00"},
        // a column beyond the row is read as dark, never outside the host's array
        SixRingCase{"ColumnOutOfRow",
                    4,
                    {500, -3, 3, 4, 5, 6, 7, 8},
                    {{19, 1.0, true}},
                    "13 88 00 01 00 01 00 01 00 01 00 01",
                    "00 00 00 00 00 20"},
        SixRingCase{"UnknownMode",
                    3,
                    {},
                    {{0, 1.0, true}, {16, 1.0, true}},
                    "00 01 00 01 00 01 00 01 00 01 00 01",
                    "00 00 00 00 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SixRing, LaterEntryForTheRingLampOverwritesTheEarlier) {
    LampArrays a;
    a.entries = {{1, 0}, {1, 1}};
    a.Lit(1, 0, 1.0).Lit(1, 16, 0.5);
    Frame f = BuildSixRingFrame(a.Input(), kIdentity, LampWindow{1, 6, 1, 8});
    // mode 0 set every word to 5000 and every mask to 0xFF; mode 1 then rewrote ring 1 only
    EXPECT_EQ(Word(f, 4), 2500);
    EXPECT_EQ(Word(f, 6), 5000);
    EXPECT_EQ(Hex(f, 16, 22), "FF FF FF FF FF FF");
}

// ---- MCU frame

struct McuCase {
    const char* name;
    std::vector<LampEntry> entries;
    std::vector<std::tuple<int, int, double, bool>> elements;  // lamp, element, intensity, lit
    std::string frame;
};
void PrintTo(const McuCase& c, std::ostream* os) {
    *os << c.name;
}

class McuFrames : public ::testing::TestWithParam<McuCase> {};

TEST_P(McuFrames, Bytes) {
    const McuCase& c = GetParam();
    LampArrays a;
    a.entries = c.entries;
    for (auto [lamp, element, intensity, lit] : c.elements) {
        if (lit) {
            a.Lit(lamp, element, intensity);
        } else {
            a.Dark(lamp, element, intensity);
        }
    }
    McuFrame f = BuildMcuFrame(a.Input(), LampWindow{1, 2, 1, 8});
    EXPECT_EQ(Hex(f.data(), f.size()), c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    LampMcu, McuFrames,
    ::testing::Values(
        McuCase{"Nothing", {}, {}, "A1 01 01 01 01 01 01 01 B1"},
        McuCase{"LampZeroLitLampTwoDark",
                {{0, 0}, {2, 0}},
                {{0, 0, 1.0, true}, {2, 0, 0.7, false}},
                "A1 01 01 01 FF 01 01 01 B1"},
        McuCase{"RingLampWholeDark",
                {{0, 0}, {2, 0}, {1, 0}},
                {{0, 0, 1.0, true}, {2, 0, 0.7, false}, {1, 0, 0.5, false}},
                "A1 01 01 01 FF 01 FF FF B1"},
        McuCase{"RingLampWholeLit", {{1, 0}}, {{1, 0, 0.5, true}}, "A1 01 80 80 01 01 FF FF B1"},
        // ring 2 lit: its byte 6 is 0xFF, ring 1 keeps 0x01; ring value from the maximum
        McuCase{"Rings",
                {{1, 1}},
                {{1, 32, 0.5, true}, {1, 16, 0.0, true}},
                "A1 01 01 80 01 01 FF 01 B1"},
        McuCase{"Sectors",
                {{1, 2}},
                {{1, 1, 0.5, true}, {1, 8, 1.0, true}, {1, 3, 1.0, false}},
                "A1 01 01 FF 01 01 81 81 B1"},
        // ring 1 sector 2 and ring 2 sector 7 lit; ring 3 is outside the window
        McuCase{"RingsAndSectors",
                {{1, 4}},
                {{1, 18, 0.5, true}, {1, 39, 0.25, true}, {1, 49, 1.0, true}},
                "A1 01 01 80 01 01 02 40 B1"},
        McuCase{"UnknownModeKeepsTheRingByte",
                {{1, 3}},
                {{1, 0, 1.0, true}, {1, 16, 1.0, true}},
                "A1 01 FF 01 01 01 01 01 B1"},
        McuCase{"LampThreeIgnored",
                {{3, 0}, {7, 0}},
                {{3, 0, 1.0, true}},
                "A1 01 01 01 01 01 01 01 B1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(McuFrame, OffFrame) {
    McuFrame f = McuOffFrame();
    EXPECT_EQ(Hex(f.data(), f.size()), "A1 01 01 01 01 01 01 01 B1");
}

}  // namespace
