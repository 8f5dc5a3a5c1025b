/*
 * Runs an emulated MCU board on a pty port: the port's reader thread cuts incoming bytes into
 * nine-byte frames, and the handler given at start adds each to the frame log with its time.
 */
#include "pvxsim/mcu_board.h"

#include "pty_port.h"

namespace pvxsim {
namespace {

constexpr size_t kFrameSize = 9;

}  // namespace

// 2400 baud; every frame starts with 0xA1.
McuBoard::McuBoard(bool paced) : PtyDevice(2400, kFrameSize, 0xA1) {
    Port().SetPaced(paced);
}

McuBoard::~McuBoard() {
    Stop();
}

bool McuBoard::Start(std::string* error) {
    return Port().Start(
        [this](const uint8_t* frame, int64_t time_us) { Frames().Add(frame, kFrameSize, time_us); },
        error);
}

void McuBoard::Stop() {
    Port().Stop();
}

uint64_t McuBoard::SkippedBytes() const {
    return Port().SkippedBytes();
}

}  // namespace pvxsim
