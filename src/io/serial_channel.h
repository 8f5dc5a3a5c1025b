// COM-port channel: programs the line, writes whole buffers with bounded attempts, and runs a
// serial task, woken by received bytes, that keeps at the start of the receive area the latest
// received chunk or, with reply framing on (the controller link), the latest whole reply.
// Thread rules: the owner's thread calls Configure/Open/SetTimeouts/Close; Send may come from any
// owner thread (writeLock_ serialises writes); the serial task alone calls ReadData and owns the
// reply framer; rxLock_ guards rxBuffer_, rxLength_ and rxReady_ for everyone; the frame ring
// has its own lock.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "io/frame_ring.h"
#include "io/reply_framer.h"
#include "log/capture_format.h"
#include "platform/serial.h"
#include "util/event.h"

namespace pvx {

// Per-channel counters since construction.
struct SerialCounters {
    uint64_t framesWritten = 0;    // WriteData calls that wrote every byte
    uint64_t bytesWritten = 0;     // bytes the port accepted
    uint64_t writeFailures = 0;    // WriteData calls that wrote less than asked
    uint64_t bytesReceived = 0;    // bytes the serial task read, discarded chunks included
    uint64_t chunksDiscarded = 0;  // chunks of kRxBufferSize bytes or more
    uint64_t commErrors = 0;       // passes that found error flags and purged the input
    uint64_t taskPasses = 0;       // serial task loop passes
    uint64_t bytesUnframed = 0;    // with reply framing: bytes that formed no whole reply
    uint64_t repliesCut = 0;       // with reply framing: partial replies dropped
    uint64_t repliesRejected = 0;  // whole replies the reply filter refused
};

class SerialChannel {
  public:
    static constexpr int kRxBufferSize = 3000;
    static constexpr int kTaskBufferSize = 4096;
    // The serial task's wait for input is bounded so that it re-tests the open flag.
    static constexpr uint32_t kTaskWaitMs = 10;
    static constexpr uint32_t kWriteWaitMs = 5000;
    static constexpr uint32_t kTaskEndWaitMs = 25000;

    SerialChannel();
    ~SerialChannel();
    SerialChannel(const SerialChannel&) = delete;
    SerialChannel& operator=(const SerialChannel&) = delete;

    // Closes the port (a closed channel stays closed); returns 1.
    int Close();
    // Opens COM<port> with the stored settings and starts the serial task; 1 when open.
    int Open();
    // Writes the bytes; returns the count written. The flag has no effect.
    int Send(const uint8_t* bytes, int count, int flag);
    bool IsOpen() const;
    // On: the serial task cuts the received bytes into whole 64-byte replies and stores each
    // (ReplyFramer); off (the default): it stores each chunk as read. Call while closed.
    void SetReplyFraming(bool on) { replyFraming_ = on; }
    // With reply framing: a whole reply is stored only when filter(context, reply) is true
    // (called on the serial task). Call while closed.
    using ReplyFilter = bool (*)(const void* context, const uint8_t* reply);
    void SetReplyFilter(ReplyFilter filter, const void* context) {
        replyFilter_ = filter;
        replyFilterContext_ = context;
    }
    // A request is about to be written: its answer starts a reply (ReplyFramer, tied).
    void NoteRequest() { requests_.fetch_add(1); }
    // Monotonic ms of the last reply stored, 0 for none since construction.
    uint64_t LastReplyMs() const;

    // Stores port at once; zero arguments (NUL parity) take the stored values; 1 ok, 0 failed.
    int Configure(int port, int baud, char parity, int dataBits, int stopBits, int handshake);
    // Checks the line settings, and applies them when the port is open; 1 ok, 0 failed.
    int ProgramPort(int port, int baud, char parity, int dataBits, int stopBits, int handshake);
    // Records the write timeout; on an open port applies read 25/1/0 ms and write
    // 0/writeTimeout ms.
    void SetTimeouts(int writeTimeout);
    // Writes count bytes with up to writeRetries_ further attempts; returns bytes written.
    int WriteData(const uint8_t* bytes, int count);
    // Serial task only: reads what the driver holds, up to capacity; returns the count.
    int ReadData(uint8_t* buffer, int capacity);

    // "com%d baud=%d parity=%c data=%d stop=%d" for the given values.
    static std::string BuildModeText(int port, int baud, char parity, int dataBits, int stopBits);

    // Copies the first n bytes of the receive area in one consistent snapshot; returns the
    // valid length (rxLength_) at that moment.
    size_t CopyRx(uint8_t* out, size_t n) const;
    // Writes one byte of the receive area (index < kRxBufferSize) under the receive lock.
    void SetRxByte(size_t index, uint8_t v);
    int RxLength() const;
    bool RxReady() const;
    // OS error of the last WriteData that wrote less than asked (1167: device not connected).
    uint32_t LastError() const { return lastWriteError_.load(); }
    SerialCounters Counters() const;
    // Last frames written and chunks placed in the receive area, 4/1 requests and type-2
    // replies collapsed into runs.
    const FrameRing& Ring() const { return ring_; }
    // Writes the counters and the ring to the debug trace as link "COM<port>", once per
    // failure episode: after a dump the next one waits for a whole write or a re-open.
    // Returns true when it wrote.
    bool DumpLinkFailure();
    // Timeouts in force on the open port.
    platform::SerialTimeouts PortTimeouts() const { return port_.GetTimeouts(); }
    bool HasSerialTask() const { return serialTask_.joinable(); }
    // Device of the capture: the controller link frames its replies, the MCU boards do not.
    capture::Device CaptureDevice() const {
        return replyFraming_ ? capture::Device::kController : capture::Device::kMcu;
    }
    uint8_t CaptureIndex() const { return replyFraming_ ? 0 : static_cast<uint8_t>(portNumber_); }

    // Count of replies (chunks, or whole replies with framing) the serial task has stored
    // since construction; raised with each one.
    uint64_t ReplyCount() const;
    // Waits at most timeoutMs for a reply stored after `seen` (a value of ReplyCount()); true
    // when one came. Also ends early, returning false, when the port closes.
    bool WaitForReplyAfter(uint64_t seen, uint32_t timeoutMs) const;

    int PortNumber() const { return portNumber_; }
    int BaudRate() const { return baudRate_; }
    char Parity() const { return parity_; }
    int DataBits() const { return dataBits_; }
    int StopBits() const { return stopBits_; }
    int Handshake() const { return handshake_; }

  private:
    // Body of the serial task: waits for input and stores it while the port is open.
    void SerialTask();
    // Serial task: places bytes read at readMs in the receive area and wakes the waiters.
    void StoreReceived(const uint8_t* bytes, size_t n, uint64_t readMs);
    static void StoreFrame(void* context, const uint8_t* frame);

    int writeTimeout_ = 1000;
    char parity_ = 'N';
    int portNumber_ = 1;
    int baudRate_ = 115200;
    int dataBits_ = 8;
    int stopBits_ = 1;
    int handshake_ = 5;
    int writeRetries_ = 5;
    bool replyFraming_ = false;
    ReplyFilter replyFilter_ = nullptr;
    const void* replyFilterContext_ = nullptr;
    std::atomic<uint64_t> requests_{0};
    uint64_t rejectTracedMs_ = 0;  // serial task only: last trace of a rejected reply
    ReplyFramer framer_;           // serial task only
    uint64_t frameReadMs_ = 0;     // serial task only: read time of the bytes being framed
    bool inputLost_ = false;       // serial task only: ReadData purged the input
    // The device with its reader, blocking-receive and write records.
    platform::SerialPort port_;
    // True while the port is open; the serial task loops while it is set.
    std::atomic<bool> portOpen_{false};
    std::thread serialTask_;
    Event taskEnded_{true, false};
    mutable std::mutex rxLock_;  // guards rxReady_, rxLength_, rxBuffer_
    int rxReady_ = 0;
    int rxLength_ = 0;
    uint8_t rxBuffer_[kRxBufferSize] = {};
    uint64_t replyCount_ = 0;                  // guarded by rxLock_
    uint64_t lastReplyMs_ = 0;                 // guarded by rxLock_
    mutable std::condition_variable replyCv_;  // notified with replyCount_ and at close

    std::mutex writeLock_;  // one write in flight on the write record
    std::atomic<uint32_t> lastWriteError_{0};
    FrameRing ring_;
    std::atomic<bool> failureDumped_{false};  // a dump was written in this failure episode
    struct {
        std::atomic<uint64_t> framesWritten{0}, bytesWritten{0}, writeFailures{0}, bytesReceived{0},
            chunksDiscarded{0}, commErrors{0}, taskPasses{0}, bytesUnframed{0}, repliesCut{0},
            repliesRejected{0};
    } counters_;
};

}  // namespace pvx
