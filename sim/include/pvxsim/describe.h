// Text for frames: one line per frame, command g/c by name and its fields by name and value.
// Pure functions, thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pvxsim/frame_log.h"

namespace pvxsim {

// A controller command frame (64 bytes), e.g.
// "1/1.1 positioning profile axis=1 start=250 drive=5000 line=100 buffer=105 target=25000
// travel=25000". Unknown pairs: "g/c unknown" and the first non-zero payload bytes in hex.
std::string DescribeFrame(const uint8_t* frame64);
// A frame received by a network light board (poll, set-up, lamp, output frames).
std::string DescribeBoardFrame(const uint8_t* frame64);
// A nine-byte MCU lamp frame.
std::string DescribeMcuFrame(const uint8_t* frame9);
// A controller reply (status type 2, version / trigger count type 3).
std::string DescribeReply(const uint8_t* reply64);
// The payload bytes in hex, "01 01 00 ..." (trailing zeros cut).
std::string HexBytes(const uint8_t* data, size_t n);

struct DumpOptions {
    bool skip_status_requests = true;  // leave out 4/1 polls (and light-board polls)
    size_t max_lines = 300;            // 0 = no limit; the last lines are kept
    enum class Kind { Controller, LightBoard, Mcu } kind = Kind::Controller;
};

// "+  12.345 ms  1/4 positioning start mask=0x07 ..." per frame, times relative to the first.
std::string DumpFrames(const std::vector<RecordedFrame>& frames, const DumpOptions& options = {});

}  // namespace pvxsim
