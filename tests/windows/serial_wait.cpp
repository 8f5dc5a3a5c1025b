// Windows test program for the serial port's input wait: COM5 is a pty whose other end the
// Linux driver holds. The driver answers the byte 'R' with five bytes about 100 ms later.
// Prints one "NAME value" line per step.
#include <windows.h>

#include <cstdio>

#include "platform/serial.h"

namespace {

void Line(const char* name, long value) {
    std::printf("%s %ld\n", name, value);
    std::fflush(stdout);
}

}  // namespace

int main() {
    using pvx::platform::SerialPort;
    SerialPort port;
    Line("OPEN", port.Open(5).ok ? 1 : 0);
    pvx::platform::SerialLine line{5, 115200, 'N', 8, 1, 5};
    bool ready = port.ProgramLine("com5 baud=115200 parity=N data=8 stop=1", line).ok &&
                 port.SetTimeouts({25, 1, 1, 1, 1000}).ok && port.SetEventMask(0xFD).ok &&
                 port.PrepareReader().ok;
    Line("READY", ready ? 1 : 0);

    // Nothing queued: the wait ends at its time-out.
    ULONGLONG start = GetTickCount64();
    Line("IDLE_RESULT", port.WaitForInput(300) ? 1 : 0);
    Line("IDLE_MS", static_cast<long>(GetTickCount64() - start));

    // Ask for bytes, then wait for them.
    static const uint8_t ask = 'R';
    pvx::platform::SerialIo io = port.StartWrite(&ask, 1);
    if (io.state == pvx::platform::SerialIoState::kPending) {
        io = port.Finish(pvx::platform::SerialSlot::kWrite, 1000);
    }
    Line("ASKED", io.state == pvx::platform::SerialIoState::kDone ? 1 : 0);
    start = GetTickCount64();
    Line("INPUT_RESULT", port.WaitForInput(5000) ? 1 : 0);
    Line("INPUT_MS", static_cast<long>(GetTickCount64() - start));
    Line("QUEUED", static_cast<long>(port.ClearErrors().queued));
    port.ReleaseReader();
    port.Close();
    Line("DONE", 0);
    return 0;
}
