// What the controller and the MCU boards share: a pseudo-terminal whose slave the library opens
// as COM<n>, and the record of the frames received on it.
// Thread rules: every public call is thread-safe.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "pvxsim/frame_log.h"

namespace pvxsim {

class PtyPort;

class PtyDevice {
  public:
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    bool Running() const;
    // Path of the pty slave (/dev/pts/N); empty when unplugged or stopped.
    std::string SlavePath() const;
    // Creates (or replaces) the symlink dir/COM<n> -> slave path; kept up to date by a replug.
    bool LinkCom(const std::string& dir, int n, std::string* error = nullptr);

    FrameLog& Frames() { return frames_; }
    const FrameLog& Frames() const { return frames_; }

  protected:
    // Frames of frame_size bytes; with start_byte >= 0 each frame begins with that byte.
    PtyDevice(int baud, size_t frame_size, int start_byte = -1);
    ~PtyDevice();
    PtyPort& Port() const { return *port_; }

  private:
    FrameLog frames_;
    std::unique_ptr<PtyPort> port_;
};

}  // namespace pvxsim
