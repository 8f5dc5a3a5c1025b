// An MCU lamp board behind its own pseudo-terminal (the library opens it as COM<n> at 2400 baud).
// It records each nine-byte frame (0xA1 ... 0xB1); bytes before a 0xA1 start are skipped.
// The board sends nothing back.
// Thread rules: every public call is thread-safe; one reader thread. Stop() always completes.
#pragma once
#include <memory>
#include <string>

#include "pvxsim/frame_log.h"

namespace pvxsim {

class PtyPort;

class McuBoard {
  public:
    McuBoard();
    ~McuBoard();
    McuBoard(const McuBoard&) = delete;
    McuBoard& operator=(const McuBoard&) = delete;

    bool Start(std::string* error = nullptr);
    void Stop();
    bool Running() const;

    std::string SlavePath() const;
    // Creates (or replaces) the symlink dir/COM<n> -> slave path.
    bool LinkCom(const std::string& dir, int n, std::string* error = nullptr);

    FrameLog& Frames() { return frames_; }
    const FrameLog& Frames() const { return frames_; }
    // Bytes skipped while looking for a frame start.
    uint64_t SkippedBytes() const;

  private:
    FrameLog frames_;
    std::unique_ptr<PtyPort> port_;
};

}  // namespace pvxsim
