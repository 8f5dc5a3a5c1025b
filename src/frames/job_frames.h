// Frames of the controller jobs: digital outputs, trigger lights, PLC jobs, position
// collection, scan runs, the light plate, the find-origin test and glue dispensing; and the
// replies those jobs read. Pure: no port, no clock; the job services send what these return,
// each frame followed by its wait.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frames/frame.h"

namespace pvx {

// A frame and the wait, in ms, that follows it on the wire.
struct PacedFrame {
    Frame frame;
    uint32_t waitMs;
};

// Byte of the status reply that reports the end of a glue run (bits 0..3).
inline constexpr size_t kGlueStateByte = 60;

// ---- digital I/O
// 3/2: the low 16 bits of value, big-endian; the other bytes of f are left alone.
void FillControllerOutputsFrame(Frame& f, int32_t value);
// 2/2 of a network light board (ordinary or kind-8 layout); bytes a layout does not write
// are left alone.
void FillBoardOutputsFrame(Frame& f, bool kind8, int32_t value);
// The input report of a network board (byte 0 = 5): bytes 1..4 big-endian, byte 2 on a
// kind-8 board; false, *value untouched, for any other reply.
bool ReadBoardInputReport(const uint8_t* reply, bool kind8, int32_t* value);
// The trigger-count reply (byte 0 = 3): area and ten counters; false, nothing written,
// for any other reply. `reply` holds at least kTriggerCountReplySize bytes.
inline constexpr size_t kTriggerCountReplySize = 42;
bool ReadTriggerCountReply(const uint8_t* reply, int32_t counts[10], int32_t* area);

// ---- trigger lights and jobs
// 2/3 blocks of three entries (eight levels each); false on invalid input.
bool TriggerLightFrames(int32_t count, int32_t s1, int32_t s2, int32_t s3, const double* levels,
                        std::vector<PacedFrame>* out);
// 2/3 with an empty payload: no trigger-light table for the next scan.
Frame TriggerLightResetFrame();
// 7/19 into the shared buffer; the bytes past 46 are left alone.
void FillPlcJobFrame(Frame& f, const int32_t* a, const int32_t* b, int32_t c, int32_t d, int32_t e,
                     int32_t g);
// 7/20: the bit of bins 1..4 (0 otherwise) and the running count; bytes past 6 left alone.
void FillBinResultFrame(Frame& f, int32_t bin, int32_t count);
Frame CollectPosFrame(bool on, int32_t value, uint16_t word);  // 1/30
// 4/24 (on) or 4/25 with trunc(resolutionX * 10000); false when that is no int32.
bool FindOriginTestFrame(bool on, double resolutionX, Frame* out);
// 7/21, sent by the abort on DEVICE_TYPE 3.
Frame AbortDeviceType3Frame();

// ---- scan runs and light plate
// Data modes of 1/7 sub 1: a list of up to 100 positions, one value, two values.
inline constexpr int32_t kScanModePositions = 100;
inline constexpr int32_t kScanModeOne = 101;
inline constexpr int32_t kScanModeTwo = 102;
inline constexpr uint32_t kMaxScanPositions = 100;
bool IsScanMode(int32_t mode);
// Axis index 1..3 of a scan axis bit 1, 2, 4; 0 for anything else.
int ScanAxisIndex(int32_t bit);
// 1/7 sub 1 frames of one data set; false when a value cannot be sent.
bool ScanDataFrames(int32_t mode, uint32_t count, const double* values, double resolution,
                    int32_t runOutCounts, std::vector<PacedFrame>* out);
// 1/7 sub 0; an axis other than 1, 2, 4 leaves the start counts and speed at 0.
Frame ScanStartFrame(int32_t axis, int32_t mode, uint32_t count, int32_t backward,
                     int32_t startCounts, int32_t driveSpeed);
Frame ScanStopFrame(int32_t axis);  // 1/7 sub 2

// ---- glue dispensing
// 4/16 and the 1/15 path frames; *records = path records sent.
bool GluePathFrames(const int32_t* types, const int32_t* directions, const double* points,
                    int32_t count, const double* resolution, std::vector<PacedFrame>* out,
                    int32_t* records);
// 6/1, the 6/2 trigger-point frames and the 6/3 light/delay groups; *groups = 6/3 groups.
bool TriggerPointFrames(const int32_t* types, const double* points, const int32_t* delays,
                        const double* levels, int32_t count, double resolutionX,
                        std::vector<PacedFrame>* out, int32_t* groups);
// 1/17; false when a distance cannot be sent.
bool GlueStartFrame(int32_t groups, int32_t records, int32_t startSpeed, int32_t driveSpeed,
                    int32_t line, double a, double b, double c, const double* resolution,
                    Frame* out);
Frame GlueStopFrame();  // 1/18, ends a started run

}  // namespace pvx
