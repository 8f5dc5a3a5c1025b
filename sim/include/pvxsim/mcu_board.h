// An MCU lamp board behind its own pseudo-terminal (the library opens it as COM<n> at 2400 baud).
// It records each nine-byte frame (0xA1 ... 0xB1); bytes before a 0xA1 start are skipped.
// The board sends nothing back.
// Thread rules: every public call is thread-safe; one reader thread. Stop() always completes.
#pragma once
#include <cstdint>
#include <string>

#include "pvxsim/pty_device.h"

namespace pvxsim {

class McuBoard : public PtyDevice {
  public:
    // paced: the line's 2400 baud are kept (a nine-byte frame takes 37.5 ms).
    explicit McuBoard(bool paced = false);
    ~McuBoard();

    bool Start(std::string* error = nullptr);
    void Stop();
    // Bytes skipped while looking for a frame start.
    uint64_t SkippedBytes() const;
};

}  // namespace pvxsim
