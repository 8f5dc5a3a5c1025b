/*
 * Forwards status, path and link calls to the PtyPort it owns.
 */
#include "pvxsim/pty_device.h"

#include "pty_port.h"

namespace pvxsim {

PtyDevice::PtyDevice(int baud, size_t frame_size, int start_byte)
    : port_(std::make_unique<PtyPort>(baud, frame_size, start_byte)) {}

// Defined here because unique_ptr needs the complete PtyPort type to delete it.
PtyDevice::~PtyDevice() = default;

bool PtyDevice::Running() const {
    return port_->Running();
}

std::string PtyDevice::SlavePath() const {
    return port_->SlavePath();
}

bool PtyDevice::LinkCom(const std::string& dir, int n, std::string* error) {
    return port_->LinkCom(dir, n, error);
}

}  // namespace pvxsim
