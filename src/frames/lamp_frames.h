// Lamp frames for every kind of lamp board, built from the host's lamp arrays. Pure: no port,
// no clock; the illumination object sends what these return.
// Host arrays: LampEntry records (lamp id, mode), and per lamp id 0..3 a row of 192 states and
// 192 intensities, element = ring * 16 + sector (element 0 the lamp as a whole).
#pragma once
#include <array>
#include <cstdint>

#include "PVX.h"
#include "frames/frame.h"
#include "util/units.h"

namespace pvx::lamp {

inline constexpr int kRowSize = PVX_LAMP_ROW;
inline constexpr int kLampRows = 4;
// An element counts as lit in a sector mask only above this intensity (and with state 0).
inline constexpr double kLitThreshold = 1e-6;
// Start of every running maximum.
inline constexpr double kMaxStart = -999.9;

// Read-only view of the host's arrays. Elements outside the four rows read as dark with
// intensity 0; a NaN intensity reads as 0.
struct LampInput {
    int32_t count = 0;
    const LampEntry* entries = nullptr;
    const int32_t* states = nullptr;
    const double* intensities = nullptr;

    bool InRange(int lamp, int element) const {
        return lamp >= 0 && lamp < kLampRows && element >= 0 && element < kRowSize;
    }
    double Intensity(int lamp, int element) const;
    // State 0: lit at its intensity.
    bool LitByState(int lamp, int element) const;
    // Lit by state with an intensity above kLitThreshold (sector masks).
    bool LitAbove(int lamp, int element) const {
        return LitByState(lamp, element) && Intensity(lamp, element) > kLitThreshold;
    }
};

// Every scaling first clamps the fraction to 0..1 (NaN gives 0), so no frame wraps: a value
// below 0 is dark and one above 1 is full.
// trunc(I * 1120): 0..1120 (controller frame 2/2).
int32_t ScaleControllerLamp(double intensity);
// trunc(I * 1120): 0..1120 (twenty-six-light frame).
int32_t ScaleTwentySix(double intensity);
// 1 + trunc(I * 4999): 1..5000 (six-ring-eight-area frame).
int32_t ScaleSixRing(double intensity);
// 1 + trunc(I * 254): 1..255 (MCU frame).
int32_t ScaleMcu(double intensity);
// A running maximum step: a lit element raises it when strictly greater; a dark element
// lowers a negative maximum to 0.
void TrackMax(double& maximum, bool lit, double intensity);

// Mode of the 2/2 frame: the mode of the entry at position 1, whatever its lamp id; -1 when
// the caller passed fewer than two entries.
int32_t ControllerLampMode(const LampInput& in);
// Writes the controller lamp frame 2/2 for mode into frame (bytes 0 and 1 are not touched,
// bytes not written keep their content). False for a mode outside 0, 1, 2, 4: nothing written.
bool BuildControllerLampFrame(Frame& frame, const LampInput& in, int32_t mode);
// Writes the 26 twenty-six-light values into bytes 7..58.
void WriteTwentySixValues(Frame& frame, const LampInput& in);
// Board header of a twenty-six-light or all-off copy: bytes 0..2 = 2, then byte 6 = 4 for a
// kind-8 board, bytes 3, 4 = 0x36, 4 otherwise.
void WriteTwentySixHeader(Frame& frame, bool kind8);

// Window of rings and sectors the six-ring and MCU builders walk (numbered from 1).
struct LampWindow {
    int ringFirst = 1, ringLast = 6;
    int sectorFirst = 1, sectorLast = 8;
};

// Six-ring-eight-area frame: 02 02 08 AA, six 16-bit words, six masks, BB, zero padding.
// subArea[n] is the host column that feeds board sector n + 1.
Frame BuildSixRingFrame(const LampInput& in, const int32_t subArea[8], const LampWindow& w);
// 02 02 08 AA, words 0x0001, masks 0, BB.
Frame SixRingOffFrame();
// 02 02 08 AA, words 0x02FF, masks 0xFF, BB.
Frame SixRingOnFrame();

using McuFrame = std::array<uint8_t, 9>;
// MCU frame for board A: A1, lamp 2, lamp 1 whole, lamp 1 ring, lamp 0, 1, ring-2 mask,
// ring-1 mask, B1 (ring window 1..2).
McuFrame BuildMcuFrame(const LampInput& in, const LampWindow& w);
// A1 01 01 01 01 01 01 01 B1.
McuFrame McuOffFrame();

// ---- the lamp frame buffer of the illumination object
// Writes the 2/2 kind bytes; the other bytes keep what the buffer holds.
void WriteLampFrameKind(Frame& f);
// Zeroes bytes 2..63 (all lamps off), the kind bytes stay.
void ClearLampPayload(Frame& f);

// ---- network light boards: idle poll and the set-up frames of kind-8 boards
// 1/4 to a kind-8 board, 1/1 to any other, rest 0.
Frame BoardPollFrame(bool kind8);
// 1/5 with IS_LIGHTTYPE (section LIGHTCONTROL) as one byte: sent after connecting.
Frame BoardLightTypeFrame(int32_t lightType);
// 1/6/0: sent after the light type.
Frame BoardStartFrame();
// 1/7/0: sent at motion shut-down.
Frame BoardStopFrame();

}  // namespace pvx::lamp
