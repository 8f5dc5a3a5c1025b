/*
 * Turns lamp intensities and states into the byte layouts of several lamp boards, and builds the
 * small control frames for those boards. Intensities pass through a per-board scale that clamps
 * and truncates them, then land in a 64-byte Frame or a nine-byte McuFrame. Elements are numbered
 * ring * 16 + sector, so ring * 16 stands for a whole ring and a bare sector number for ring 0.
 * The functions taking a Frame by reference write just their own bytes, so the caller decides
 * whether the rest is cleared first; the others return a complete frame.
 */
#include "frames/lamp_frames.h"

#include <cmath>

namespace pvx::lamp {

namespace {

uint32_t Low16(int32_t v) {
    return static_cast<uint32_t>(v) & 0xFFFFu;
}

// An intensity is a fraction: below 0 is dark, above 1 full, NaN dark.
double Fraction(double intensity) {
    if (std::isnan(intensity) || intensity < 0.0) return 0.0;
    return intensity > 1.0 ? 1.0 : intensity;
}

}  // namespace

// The table is laid out lamp by lamp, kRowSize elements each. A missing table, an index out of
// range or a NaN reads as dark; values below 0 or above 1 pass through and are clamped by the
// scale functions.
double LampInput::Intensity(int lamp, int element) const {
    if (intensities == nullptr || !InRange(lamp, element)) return 0.0;
    double v = intensities[lamp * kRowSize + element];
    return std::isnan(v) ? 0.0 : v;
}

// State 0 means lit. A missing table or an index out of range counts as unlit.
bool LampInput::LitByState(int lamp, int element) const {
    if (states == nullptr || !InRange(lamp, element)) return false;
    return states[lamp * kRowSize + element] == 0;
}

// Gives 0..1120, truncated: 0.5 becomes 560.
int32_t ScaleControllerLamp(double intensity) {
    return static_cast<int32_t>(Fraction(intensity) * 1120.0);
}

int32_t ScaleTwentySix(double intensity) {
    return ScaleControllerLamp(intensity);
}

// Gives 1..5000, so dark is 1 and not 0: 0.5 becomes 1 + trunc(2499.5) = 2500.
int32_t ScaleSixRing(double intensity) {
    return 1 + static_cast<int32_t>(Fraction(intensity) * 4999.0);
}

// Gives 1..255, which fits one byte with dark as 1: 0.5 becomes 1 + 127 = 128.
int32_t ScaleMcu(double intensity) {
    return 1 + static_cast<int32_t>(Fraction(intensity) * 254.0);
}

// A negative maximum means no element has counted yet. An unlit element lifts it just to 0: from
// -1, unlit gives 0, lit at 0.4 gives 0.4, and a further unlit one leaves 0.4.
void TrackMax(double& maximum, bool lit, double intensity) {
    if (lit) {
        if (intensity > maximum) maximum = intensity;
    } else if (maximum < 0.0) {
        maximum = 0.0;
    }
}

// The second entry decides the mode. With fewer than two entries the result is -1, which
// BuildControllerLampFrame refuses.
int32_t ControllerLampMode(const LampInput& in) {
    if (in.entries == nullptr || in.count < 2) return -1;
    return in.entries[1].mode;
}

// An unknown mode is refused before any byte changes. Bytes 0 and 1, and payload bytes the chosen
// mode does not use, keep what the buffer held.
bool BuildControllerLampFrame(Frame& f, const LampInput& in, int32_t mode) {
    if (mode != 0 && mode != 1 && mode != 2 && mode != 4) return false;
    auto value = [&](int lamp, int element) {
        return Low16(ScaleControllerLamp(in.Intensity(lamp, element)));
    };
    f.be16(2, value(0, 0));
    f.be16(4, value(2, 0));
    if (mode == 4) {
        // 29 ring-sector values of the ring lamp, ring-major from ring 1 sector 1, to the end.
        size_t at = 6;
        // Words run from byte 6 to byte 63, so the bound on at ends the walk inside ring 4, after
        // sector 5 (24 + 5 values).
        for (int ring = 1; ring <= 4 && at < kFrameSize; ++ring) {
            for (int sector = 1; sector <= 8 && at < kFrameSize; ++sector, at += 2) {
                f.be16(at, value(1, ring * 16 + sector));
            }
        }
        // Returns here because ring data already occupies byte 6, where the other modes put lamp
        // 3.
        return true;
    }
    f.be16(6, value(3, 0));
    if (mode == 0) {
        f.be16(8, value(1, 0));
    } else if (mode == 1) {
        size_t at = 8;
        // Outer ring number first: ring 6 goes to byte 8 and ring 2 to byte 16.
        for (int ring = 6; ring >= 2; --ring, at += 2) f.be16(at, value(1, ring * 16));
    }
    return true;
}

// Fills bytes 7..58: 24 ring-sector words, then lamp 0 at 55 and lamp 2 at 57. The scale tops out
// at 1120, so no masking to 16 bits is needed.
void WriteTwentySixValues(Frame& f, const LampInput& in) {
    size_t at = 7;
    auto put = [&](int lamp, int element) {
        f.be16(at, static_cast<uint32_t>(ScaleTwentySix(in.Intensity(lamp, element))));
        at += 2;
    };
    for (int ring = 1; ring <= 3; ++ring) {
        for (int sector = 1; sector <= 8; ++sector) put(1, ring * 16 + sector);
    }
    put(0, 0);
    put(2, 0);
}

// The two layouts differ in where the 4 goes, byte 6 or byte 4. Bytes the chosen layout skips are
// left as they were, so a buffer switched between layouts keeps the other one's marks unless
// cleared.
void WriteTwentySixHeader(Frame& f, bool kind8) {
    f.u8(0, 2).u8(1, 2).u8(2, 2);
    if (kind8) {
        f.u8(6, 4);
    } else {
        f.u8(3, 0x36).u8(4, 4);
    }
}

namespace {

// Bytes 4..15 hold six ring words and 16..21 six mask bytes, enclosed by 0xAA at byte 3 and 0xBB
// at byte 22.
Frame SixRingFrame(uint32_t word, uint32_t mask) {
    Frame f(2, 2);
    f.u8(2, 8).u8(3, 0xAA);
    for (size_t i = 0; i < 6; ++i) f.be16(4 + 2 * i, word);
    for (size_t i = 0; i < 6; ++i) f.u8(16 + i, mask);
    f.u8(22, 0xBB);
    return f;
}

}  // namespace

// Word 1 equals ScaleSixRing(0), so off is the dark level with no sector selected.
Frame SixRingOffFrame() {
    return SixRingFrame(0x0001, 0x00);
}

Frame SixRingOnFrame() {
    return SixRingFrame(0x02FF, 0xFF);
}

namespace {

// The six-ring frame of one lamp state, built mode by mode: ring words at 4.., mask bytes
// 16..21 as the entries leave them.
class SixRingBuilder {
  public:
    // Keeps references and a pointer to the caller's data, so the builder must not outlive them.
    // Starting from the off frame leaves rings that no mode touches dark.
    SixRingBuilder(const LampInput& in, const int32_t subArea[8], const LampWindow& w)
        : in_(in), subArea_(subArea), w_(w), f_(SixRingOffFrame()) {}

    // Entries of lamp 1 are applied in order: later words overwrite earlier ones, while mask bits
    // accumulate until copied into the frame at the end. A window that fails the check yields the
    // off frame.
    Frame Build() {
        // The frame has room for six rings; sub-area columns exist for sectors 1..8.
        const bool inWindow = w_.ringFirst >= 1 && w_.ringLast >= w_.ringFirst &&
                              w_.ringLast - w_.ringFirst < 6 && w_.sectorFirst >= 1 &&
                              w_.sectorLast >= w_.sectorFirst && w_.sectorLast <= 8;
        if (!inWindow) return f_;
        for (int e = 0; e < in_.count && in_.entries != nullptr; ++e) {
            if (in_.entries[e].lampId != 1) continue;
            switch (in_.entries[e].mode) {
                case 0:
                    AllRings();
                    break;
                case 1:
                    EachRing();
                    break;
                case 2:
                    Sectors();
                    break;
                case 4:
                    RingsBySector();
                    break;
                default:
                    break;
            }
        }
        for (size_t i = 0; i < 6; ++i) f_.u8(16 + i, masks_[i]);
        return f_;
    }

  private:
    // Words ascend with the ring while masks descend. For window 1..6, ring 1 has its word at byte
    // 4 and its mask at byte 21; ring 6 has them at bytes 14 and 16.
    size_t WordAt(int ring) const { return static_cast<size_t>(4 + 2 * (ring - w_.ringFirst)); }
    uint8_t& MaskOf(int ring) { return masks_[w_.ringLast - ring]; }
    // The last sector of the window is bit 0: with sectors 1..8, sector 1 is 0x80; with 1..4 it is
    // 0x08.
    uint8_t SectorBit(int sector) const {
        return static_cast<uint8_t>(1u << (w_.sectorLast - sector));
    }
    void SetWord(int ring, double intensity) {
        f_.be16(WordAt(ring), Low16(ScaleSixRing(intensity)));
    }

    // Mode 0: one value for every ring.
    void AllRings() {
        const double value = in_.LitByState(1, 0) ? in_.Intensity(1, 0) : 0.0;
        const int32_t word = in_.LitByState(1, 0) ? ScaleSixRing(value) : 1;
        for (int r = w_.ringFirst; r <= w_.ringLast; ++r) f_.be16(WordAt(r), Low16(word));
        // Sets all six masks even when lamp 1 is unlit or the window is narrower; the word of 1
        // then keeps the rings dark.
        for (auto& m : masks_) m = 0xFF;
    }
    // Mode 1: each ring by its own element.
    void EachRing() {
        for (int r = w_.ringFirst; r <= w_.ringLast; ++r) {
            if (in_.LitAbove(1, r * 16)) {
                SetWord(r, in_.Intensity(1, r * 16));
                MaskOf(r) = 0xFF;
            }
        }
    }
    // Mode 2: the brightest sector for every ring, the lit sectors in every mask.
    void Sectors() {
        double maximum = kMaxStart;
        for (int s = w_.sectorFirst; s <= w_.sectorLast; ++s) {
            // Sectors count from 1 and the array from 0; the entry read is the element column that
            // supplies this sector's light.
            const int c = subArea_[s - 1];
            TrackMax(maximum, in_.LitByState(1, c), in_.Intensity(1, c));
            if (in_.LitAbove(1, c)) {
                for (auto& m : masks_) m |= SectorBit(s);
            }
        }
        for (int r = w_.ringFirst; r <= w_.ringLast; ++r) SetWord(r, maximum);
    }
    // Mode 4: each ring by its brightest sector, each mask by the ring's lit sectors.
    void RingsBySector() {
        double ringMax[6];
        for (auto& v : ringMax) v = kMaxStart;
        for (int s = w_.sectorFirst; s <= w_.sectorLast; ++s) {
            const int c = subArea_[s - 1];
            for (int r = w_.ringFirst; r <= w_.ringLast; ++r) {
                // The column comes from the sub-area map, but the mask bit below uses the window's
                // sector s.
                const int element = r * 16 + c;
                TrackMax(ringMax[r - w_.ringFirst], in_.LitByState(1, element),
                         in_.Intensity(1, element));
                if (in_.LitAbove(1, element)) MaskOf(r) |= SectorBit(s);
            }
        }
        for (int r = w_.ringFirst; r <= w_.ringLast; ++r) SetWord(r, ringMax[r - w_.ringFirst]);
    }

    const LampInput& in_;
    const int32_t* subArea_;
    const LampWindow& w_;
    Frame f_;
    uint8_t masks_[6] = {};
};

}  // namespace

Frame BuildSixRingFrame(const LampInput& in, const int32_t subArea[8], const LampWindow& w) {
    return SixRingBuilder(in, subArea, w).Build();
}

// The start and end bytes 0xA1 and 0xB1 stay fixed, and each 1 between them matches ScaleMcu's
// dark value.
McuFrame McuOffFrame() {
    return McuFrame{0xA1, 1, 1, 1, 1, 1, 1, 1, 0xB1};
}

// Starts from the off frame and lets each entry overwrite its own bytes, so a lamp without an
// entry stays dark. This layout has one level byte for the whole ring lamp (byte 3), so modes 1, 2
// and 4 send the brightest lit element and use the masks to pick what lights.
McuFrame BuildMcuFrame(const LampInput& in, const LampWindow& w) {
    McuFrame cSendDataA = McuOffFrame();
    auto value = [&](int lamp, int element) {
        return static_cast<uint8_t>(
            in.LitByState(lamp, element) ? ScaleMcu(in.Intensity(lamp, element)) & 0xFF : 1);
    };
    auto fromMax = [](double maximum) { return static_cast<uint8_t>(ScaleMcu(maximum) & 0xFF); };
    // Ring r's mask byte: the first ring of the window is byte 7, the second byte 6.
    auto maskByte = [&](int ring) -> uint8_t* {
        int k = ring - w.ringFirst;
        if (k == 0) return &cSendDataA[7];
        if (k == 1) return &cSendDataA[6];
        // Rings after the second have no mask byte, yet the loops below still count them towards
        // the maximum.
        return nullptr;
    };
    auto bit = [](int sector) {
        // Sector 1 is always 0x80 and sector 8 is 0x01, whatever the window; a sector outside 1..8
        // adds no bit.
        return sector >= 1 && sector <= 8 ? static_cast<uint8_t>(1u << (8 - sector)) : uint8_t{0};
    };
    for (int e = 0; e < in.count && in.entries != nullptr; ++e) {
        const LampEntry& entry = in.entries[e];
        if (entry.lampId == 2) {
            cSendDataA[1] = value(2, 0);
        } else if (entry.lampId == 0) {
            cSendDataA[4] = value(0, 0);
        } else if (entry.lampId == 1) {
            // Byte 2 takes the ring lamp's element 0 in every mode; just byte 3 and the masks
            // depend on the mode.
            cSendDataA[2] = value(1, 0);
            double maximum = kMaxStart;
            switch (entry.mode) {
                case 0:
                    cSendDataA[3] = value(1, 0);
                    cSendDataA[6] = cSendDataA[7] = 0xFF;
                    break;
                case 1:
                    for (int r = w.ringFirst; r <= w.ringLast; ++r) {
                        TrackMax(maximum, in.LitByState(1, r * 16), in.Intensity(1, r * 16));
                        uint8_t* m = maskByte(r);
                        if (m != nullptr && in.LitAbove(1, r * 16)) *m = 0xFF;
                    }
                    cSendDataA[3] = fromMax(maximum);
                    break;
                case 2:
                    // The off frame leaves 1 in both masks, which would select sector 8, so they
                    // are cleared before bits are added.
                    cSendDataA[6] = cSendDataA[7] = 0;
                    for (int s = w.sectorFirst; s <= w.sectorLast; ++s) {
                        TrackMax(maximum, in.LitByState(1, s), in.Intensity(1, s));
                        if (in.LitAbove(1, s)) {
                            cSendDataA[6] |= bit(s);
                            cSendDataA[7] |= bit(s);
                        }
                    }
                    cSendDataA[3] = fromMax(maximum);
                    break;
                case 4:
                    // Cleared for the same reason as in mode 2; here each of the first two rings
                    // then collects its own sectors.
                    cSendDataA[6] = cSendDataA[7] = 0;
                    for (int r = w.ringFirst; r <= w.ringLast; ++r) {
                        for (int s = w.sectorFirst; s <= w.sectorLast; ++s) {
                            int element = r * 16 + s;
                            TrackMax(maximum, in.LitByState(1, element), in.Intensity(1, element));
                            uint8_t* m = maskByte(r);
                            if (m != nullptr && in.LitAbove(1, element)) *m |= bit(s);
                        }
                    }
                    cSendDataA[3] = fromMax(maximum);
                    break;
                default:
                    break;
            }
        }
    }
    return cSendDataA;
}

Frame BoardPollFrame(bool kind8) {
    return Frame(1, kind8 ? 4 : 1);
}

Frame BoardLightTypeFrame(int32_t lightType) {
    // The chained writer returns a reference to the temporary frame, which is copied into the
    // result before the temporary ends.
    return Frame(1, 5).u8(2, static_cast<uint32_t>(lightType));
}

Frame BoardStartFrame() {
    return Frame(1, 6).u8(2, 0);
}

Frame BoardStopFrame() {
    return Frame(1, 7).u8(2, 0);
}

// Marks a buffer as 2/2 without touching its payload.
void WriteLampFrameKind(Frame& f) {
    f.u8(0, 2).u8(1, 2);
}

// Starts at byte 2, so the group and code bytes survive.
void ClearLampPayload(Frame& f) {
    for (size_t i = 2; i < kFrameSize; ++i) f.u8(i, 0);
}

}  // namespace pvx::lamp
