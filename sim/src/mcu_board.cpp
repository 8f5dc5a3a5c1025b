#include "pvxsim/mcu_board.h"

#include "pty_port.h"

namespace pvxsim {
namespace {

constexpr int kBaud = 2400;
constexpr size_t kFrameSize = 9;
constexpr int kFrameStart = 0xA1;

}  // namespace

McuBoard::McuBoard() : port_(std::make_unique<PtyPort>(kBaud, kFrameSize, kFrameStart)) {}

McuBoard::~McuBoard() {
    Stop();
}

bool McuBoard::Start(std::string* error) {
    return port_->Start(
        [this](const uint8_t* frame, int64_t time_us) { frames_.Add(frame, kFrameSize, time_us); },
        error);
}

void McuBoard::Stop() {
    port_->Stop();
}

bool McuBoard::Running() const {
    return port_->Running();
}

std::string McuBoard::SlavePath() const {
    return port_->SlavePath();
}

bool McuBoard::LinkCom(const std::string& dir, int n, std::string* error) {
    return port_->LinkCom(dir, n, error);
}

uint64_t McuBoard::SkippedBytes() const {
    return port_->SkippedBytes();
}

}  // namespace pvxsim
