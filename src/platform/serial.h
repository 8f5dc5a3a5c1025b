// COM port service: open by number, line settings from a mode text, driver timeouts and queues,
// reads and writes with overlapped semantics (start, then wait a bounded time for completion).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pvx::platform {

// Error reported when the device behind an open port is gone (the Windows code for "device not
// connected"); the POSIX build reports it for EIO, ENXIO and ENODEV so callers behave alike.
inline constexpr uint32_t kSerialErrorDeviceNotConnected = 1167;
// Error reported when a wait for a pending transfer ran out (ERROR_TIMEOUT / ETIMEDOUT).
extern const uint32_t kSerialErrorTimeout;
// Error reported for an operation on a port that is not open (ERROR_INVALID_HANDLE / EBADF).
extern const uint32_t kSerialErrorNotOpen;

// The six stored line settings of a channel.
struct SerialLine {
    int port;
    int baud;
    char parity;  // N, E, O, M or S (either case)
    int dataBits;
    int stopBits;   // 1 or 2
    int handshake;  // 1..6; other values leave flow control as the mode text gave it
};

// Driver timeouts in milliseconds, in the order of the Windows COMMTIMEOUTS record.
struct SerialTimeouts {
    uint32_t readIntervalMs;
    uint32_t readTotalMultiplierMs;
    uint32_t readTotalConstantMs;
    uint32_t writeTotalMultiplierMs;
    uint32_t writeTotalConstantMs;
};

// Outcome of an operation without a byte count; error is the OS code captured at the failure.
struct SerialResult {
    bool ok = false;
    uint32_t error = 0;
    explicit operator bool() const { return ok; }
};

enum class SerialIoState { kDone, kPending, kFailed };

// Outcome of starting or finishing a transfer: bytes moved so far and the OS error on failure.
struct SerialIo {
    SerialIoState state = SerialIoState::kFailed;
    size_t bytes = 0;
    uint32_t error = 0;
};

// Communication status: whether error flags were set (and are now cleared), bytes queued in.
struct SerialStatus {
    bool ok = false;
    bool errors = false;
    size_t queued = 0;
    uint32_t error = 0;
};

// One transfer record each: the background reader, the blocking receive and the writer.
enum class SerialSlot { kReader = 0, kWait = 1, kWrite = 2 };

// One COM port. Thread rules: Open, Close, PrepareReader, ReleaseReader run on the owner's
// thread while no transfer is in flight; each slot is used by one thread at a time; transfers
// on different slots, ClearErrors, PurgeRx, ProgramLine and SetTimeouts may run concurrently.
class SerialPort {
  public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // True when the mode text "com%d baud=%d parity=%c data=%d stop=%d" is one the Windows
    // mode parser (BuildCommDCB) accepts and this platform can apply.
    static bool CheckModeText(const char* modeText);

    // Opens COM<portNumber> for exclusive overlapped reading and writing (Windows \\.\COMn;
    // POSIX $PVX_COM_DIR/COM<n>, else /dev/ttyS<n-1>).
    SerialResult Open(int portNumber);
    bool IsOpen() const;
    // Closes the device; the caller has ended every transfer first.
    void Close();

    // Applies the mode text and the handshake mode of line to the open port; when the port
    // refuses, retries from its current state with line's baud, size, parity and stop bits.
    SerialResult ProgramLine(const char* modeText, const SerialLine& line);
    SerialResult SetTimeouts(const SerialTimeouts& timeouts);
    // Timeouts in force on the open port (zeros when closed).
    SerialTimeouts GetTimeouts() const;
    SerialResult SetQueueSizes(uint32_t inBytes, uint32_t outBytes);
    SerialResult SetEventMask(uint32_t mask);
    // Creates / releases the completion event of the reader slot.
    SerialResult PrepareReader();
    void ReleaseReader();

    // Waits at most timeoutMs until input bytes are queued; true when some are. Returns false
    // early once InterruptWait was called (reader thread only). A byte the wait itself took
    // (Windows, where it waits in a read) counts as queued and comes first from the next
    // StartRead on the reader slot.
    bool WaitForInput(uint32_t timeoutMs);
    // Ends the current or next WaitForInput at once; any thread, while the port is open.
    void InterruptWait();

    // Reads and clears the communication error flags and reports the bytes waiting.
    SerialStatus ClearErrors();
    // Aborts pending reads and discards the input queue.
    SerialResult PurgeRx();

    // Starts a read of up to n bytes into buf on a read slot; buf stays valid until finished.
    SerialIo StartRead(SerialSlot slot, uint8_t* buf, size_t n);
    // Starts a write of n bytes on the write slot; data stays valid until finished.
    SerialIo StartWrite(const uint8_t* data, size_t n);
    // Waits at most waitMs for the slot's pending transfer and takes its count. A transfer that
    // is still pending then is cancelled and reported as failed with kSerialErrorTimeout.
    SerialIo Finish(SerialSlot slot, uint32_t waitMs);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pvx::platform
