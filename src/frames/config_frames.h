// Start-up frames built from the configuration (pure; the caller sends them).
#pragma once
#include "config/config.h"
#include "frames/frame.h"

namespace pvx {

// 1/9 controller configuration into the shared buffer: bytes it does not name are kept.
void FillConfigurationBlock(const MotionConfig& m, Frame& f);
// 1/13 rocker speed table into the shared buffer (bytes 2..37).
void FillRockerTable(const MotionConfig& m, Frame& f);
// 1/1 sub-function 8, gear table of axis i (1..4), in a zeroed frame of its own.
Frame GearTableFrame(const MotionConfig& m, int i);

}  // namespace pvx
