/*
 * Moves bytes between a COM port and the program: callers push whole buffers out through
 * WriteData, while one background task waits for input, reads it and publishes it. Received bytes
 * pass either through the framer and the reply filter or straight on to StoreReceived, which
 * overwrites the receive area, raises the reply count and wakes the waiters. Line settings are
 * kept by Configure and reach the device at once on an open port, otherwise at the next Open. The
 * open flag ties the threads together: Open sets it before the task starts, and Close clears it
 * and joins the task before the device is closed.
 */
#include "io/serial_channel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "log/capture.h"
#include "platform/clock.h"
#include "platform/trace.h"
#include "util/boundary.h"

namespace pvx {

using platform::SerialIoState;
using platform::SerialSlot;

namespace {

// Status requests (4/1) and status replies (type 2) come every few ms; the ring collapses
// their runs so it keeps the commands around them.
uint16_t RoutineFrameKind(LinkDir dir, const uint8_t* bytes, size_t n) {
    // Two bytes decide the kind of an outgoing frame, so the length is tested first; everything
    // that is not routine shares kind 0.
    if (dir == LinkDir::kOut) return n >= 2 && bytes[0] == 4 && bytes[1] == 1 ? 0x0401 : 0;
    // Reads the first byte without a length test: an incoming record must hold at least one byte,
    // which the n > 0 tests in the serial task and the fixed reply size ensure.
    return bytes[0] == 2 ? 0x0200 : 0;
}

}  // namespace

SerialChannel::SerialChannel() : ring_(&RoutineFrameKind) {}

SerialChannel::~SerialChannel() {
    if (IsOpen()) {
        PVX_DEBUG_TRACE("Warning : closing serial port in destructor\n");
        // The task must be joined before serialTask_ is destroyed, since destroying a joinable
        // std::thread ends the process.
        Close();
    }
}

bool SerialChannel::IsOpen() const {
    return portOpen_.load();
}

std::string SerialChannel::BuildModeText(int port, int baud, char parity, int dataBits,
                                         int stopBits) {
    char text[128];
    // With the default settings the text is "com1 baud=115200 parity=N data=8 stop=1".
    snprintf(text, sizeof text, "com%d baud=%d parity=%c data=%d stop=%d", port, baud, parity,
             dataBits, stopBits);
    return text;
}

int SerialChannel::Configure(int port, int baud, char parity, int dataBits, int stopBits,
                             int handshake) {
    // The port number is kept even when the settings below are refused.
    portNumber_ = port;
    // For example, Configure(3, 9600, 0, 0, 0, 0) on a new channel asks for 9600 baud and keeps N,
    // 8, 1 and handshake 5.
    if (baud == 0) baud = baudRate_;
    if (parity == 0) parity = parity_;
    if (dataBits == 0) dataBits = dataBits_;
    if (stopBits == 0) stopBits = stopBits_;
    if (handshake == 0) handshake = handshake_;
    if (!ProgramPort(port, baud, parity, dataBits, stopBits, handshake)) return 0;
    // Stored only after ProgramPort accepted them, so a refused set leaves the former values for
    // the next Open.
    baudRate_ = baud;
    parity_ = parity;
    dataBits_ = dataBits;
    stopBits_ = stopBits;
    handshake_ = handshake;
    return 1;
}

int SerialChannel::ProgramPort(int port, int baud, char parity, int dataBits, int stopBits,
                               int handshake) {
    std::string mode = BuildModeText(port, baud, parity, dataBits, stopBits);
    // Checked on a closed port too, so a bad setting is refused when it is configured and not only
    // at Open.
    if (!platform::SerialPort::CheckModeText(mode.c_str())) return 0;
    if (!IsOpen()) {
        PVX_DEBUG_TRACE("CmmIO> Port was not OPEN ProgramPort not done \n");
        // Success, so that Configure stores the settings; Open programs them later.
        return 1;
    }
    platform::SerialLine line{port, baud, parity, dataBits, stopBits, handshake};
    int result = port_.ProgramLine(mode.c_str(), line) ? 1 : 0;
    PVX_DEBUG_TRACE("CmmIO> Port was OPEN, ProgramPort done \n");
    return result;
}

int SerialChannel::Open() {
    // A reopen must end the old task first: assigning to a serialTask_ that is still joinable
    // would end the process.
    Close();
    failureDumped_ = false;
    lastWriteError_ = 0;  // the error of the port closed here
    bool ok = false;
    if (port_.Open(portNumber_)) {
        // Set before ProgramPort, which skips the device while the flag is clear, and before the
        // task starts, which would otherwise leave after one pass.
        portOpen_ = true;
        if (ProgramPort(portNumber_, baudRate_, parity_, dataBits_, stopBits_, handshake_)) {
            ok = port_.SetTimeouts({25, 1, 1, 1, static_cast<uint32_t>(writeTimeout_)}) &&
                 port_.SetQueueSizes(2048, 2048) && port_.SetEventMask(0xFD) &&
                 port_.PrepareReader();
            if (ok) {
                // Cleared before the thread starts; a later reset could wipe out the signal of a
                // task that ends quickly.
                taskEnded_.Reset();
                try {
                    serialTask_ =
                        std::thread(GuardedEntry("serial task", [this] { SerialTask(); }));
                } catch (const std::system_error&) {
                    // The thread could not be started; the port is still marked open, so the Close
                    // below releases the device.
                    ok = false;
                }
            }
        }
        if (!ok) {
            PVX_DEBUG_TRACE("CmmIO> Port OPEN issue -> CLOSED\n");
            Close();
        }
    }
    PVX_CAPTURE(LinkState(CaptureDevice(), CaptureIndex(), IsOpen(), portNumber_));
    char text[64];
    snprintf(text, sizeof text, "CmmIO> Port OPEN  = %d \n", ok ? 1 : 0);
    PVX_DEBUG_TRACE(text);
    return IsOpen() ? 1 : 0;
}

int SerialChannel::Close() {
    if (IsOpen()) {
        // Marked closed first: the serial task leaves its loop after its current pass. Its
        // waits are bounded, so the join below ends even after the trace.
        {
            // WaitForReplyAfter tests the flag under this lock. Changing it without the lock could
            // fall between a waiter's test and its sleep, and the wakeup below would be missed.
            std::lock_guard<std::mutex> lock(rxLock_);
            portOpen_ = false;
        }
        // Waiters wake with an unchanged reply count and return false.
        replyCv_.notify_all();
        port_.InterruptWait();
        if (serialTask_.joinable()) {
            if (!taskEnded_.WaitFor(kTaskEndWaitMs)) {
                PVX_DEBUG_TRACE("ERR:Serial port thread failed to terminate\n");
            }
            serialTask_.join();
        }
        // The device closes only once the task is gone, so no read runs on a closed handle.
        port_.ReleaseReader();
        port_.Close();
    }
    return 1;
}

void SerialChannel::SetTimeouts(int writeTimeout) {
    writeTimeout_ = writeTimeout;
    // On a closed port the value is only kept; Open passes it to the device.
    if (IsOpen()) port_.SetTimeouts({25, 1, 0, 0, static_cast<uint32_t>(writeTimeout)});
}

int SerialChannel::Send(const uint8_t* bytes, int count, int) {
    return WriteData(bytes, count);
}

int SerialChannel::WriteData(const uint8_t* bytes, int count) {
    if (!IsOpen()) {
        // A refused call shows only in the last error: neither the counters nor the ring record
        // it.
        lastWriteError_ = platform::kSerialErrorNotOpen;
        return 0;
    }
    if (!bytes || count <= 0) return 0;
    // Held over all attempts, so the rest of one frame cannot be mixed with another thread's
    // frame.
    std::lock_guard<std::mutex> lock(writeLock_);
    const uint64_t startMs = platform::MonotonicMs();
    const size_t want = static_cast<size_t>(count);
    size_t total = 0;
    uint32_t error = 0;
    int attempt = 0;
    // Each pass sends what is left: if 40 of 64 bytes went out, the next starts at offset 40 and
    // asks for 24. With writeRetries_ at 5 the loop makes at most 6 passes, because the count is
    // tested after it was raised.
    do {
        ++attempt;
        platform::SerialIo io = port_.StartWrite(bytes + total, want - total);
        size_t got = 0;
        if (io.state == SerialIoState::kDone) {
            got = io.bytes;
        } else {
            // Gives a pending write time to finish and spaces out the attempts after a failed one.
            platform::SleepMs(5);
            if (io.state == SerialIoState::kPending) {
                io = port_.Finish(SerialSlot::kWrite, kWriteWaitMs);
                // Bytes reported by an unfinished or failed write count too, so the next attempt
                // does not send them again.
                got = io.bytes;
                if (io.state == SerialIoState::kFailed) error = io.error;
            } else {
                error = io.error;
                port_.ClearErrors();
            }
        }
        // The cap keeps total at or below want; beyond it the unsigned remainder would wrap to a
        // huge length.
        total += std::min(got, want - total);
    } while (attempt <= writeRetries_ && total < want);

    counters_.bytesWritten += total;
    // The ring gets the whole frame as asked, stamped with the start of the write; the last
    // argument marks it as short.
    ring_.RecordAt(LinkDir::kOut, bytes, want, startMs, total != want);
    PVX_CAPTURE(Frame(CaptureDevice(), CaptureIndex(), false, bytes, want, total != want));
    if (total == want) {
        ++counters_.framesWritten;
        // A whole write ends the failure episode and allows a new dump; the load spares an atomic
        // store on every good write.
        if (failureDumped_.load(std::memory_order_relaxed)) failureDumped_ = false;
    } else {
        ++counters_.writeFailures;
        // A short write without an OS error ran into the driver's write timeout.
        lastWriteError_ = error != 0 ? error : platform::kSerialErrorTimeout;
    }
    return static_cast<int>(total);
}

int SerialChannel::ReadData(uint8_t* buffer, int capacity) {
    if (!IsOpen() || !buffer || capacity <= 0) return 0;
    // One call yields both the error flags and the number of queued bytes.
    platform::SerialStatus st = port_.ClearErrors();
    if (!st.ok) return 0;
    if (st.errors) {
        port_.PurgeRx();
        // The caller sees 0 bytes, just as for an empty queue; this flag tells the serial task to
        // drop a partial reply.
        inputLost_ = true;
        ++counters_.commErrors;
        return 0;
    }
    size_t n = std::min(static_cast<size_t>(capacity), st.queued);
    memset(buffer, 0, static_cast<size_t>(capacity));
    // The bytes are already queued, so the read completes at once; the bound only guards
    // against a driver that never completes it.
    if (n > 0) {
        platform::SerialIo io = port_.StartRead(SerialSlot::kReader, buffer, n);
        if (io.state == SerialIoState::kPending)
            io = port_.Finish(SerialSlot::kReader, kWriteWaitMs);
        // A read that failed or did not finish in time counts as no bytes.
        n = io.state == SerialIoState::kDone ? std::min(io.bytes, n) : 0;
    }
    return static_cast<int>(n);
}

void SerialChannel::SerialTask() {
    PVX_DEBUG_TRACE("Serial task has started \n");
    uint8_t chunk[kTaskBufferSize];
    framer_.Restart();
    do {
        ++counters_.taskPasses;
        // In a do-while loop, continue goes to the condition, so a pass without input still tests
        // the open flag.
        if (!port_.WaitForInput(kTaskWaitMs)) continue;
        const int n = ReadData(chunk, kTaskBufferSize);
        const uint64_t readMs = platform::MonotonicMs();
        if (n > 0) counters_.bytesReceived += static_cast<uint64_t>(n);
        if (inputLost_ || n >= kRxBufferSize) {
            // Bytes were lost or dropped: a reply in progress cannot be completed.
            inputLost_ = false;
            framer_.Reset();
        }
        // The task buffer is larger than the receive area, so an oversized chunk can be seen: 2999
        // bytes are stored, 3000 are dropped. This limit keeps the copy in StoreReceived inside
        // rxBuffer_.
        if (n >= kRxBufferSize) {
            ++counters_.chunksDiscarded;
        } else if (n > 0 && replyFraming_) {
            // The framer's sink takes no time argument, so StoreFrame finds the read time here.
            frameReadMs_ = readMs;
            // Read after the bytes: a request counted here was written before its answer came.
            // Until a request was noted, replies are framed by the stream alone.
            const uint64_t requests = requests_.load();
            if (requests > 0) {
                framer_.Feed(chunk, static_cast<size_t>(n), readMs, requests,
                             &SerialChannel::StoreFrame, this);
            } else {
                framer_.Feed(chunk, static_cast<size_t>(n), readMs, &SerialChannel::StoreFrame,
                             this);
            }
        } else if (n > 0) {
            StoreReceived(chunk, static_cast<size_t>(n), readMs);
        }
        if (replyFraming_) {
            // The framer's own counters are plain integers of this thread; the atomic copies are
            // what Counters() may read from other threads.
            counters_.bytesUnframed = framer_.Count().bytesDiscarded;
            counters_.repliesCut = framer_.Count().repliesCut;
        }
        // After the store: the capture's write does not delay the reply's readers.
        if (n > 0) PVX_CAPTURE(Frame(CaptureDevice(), CaptureIndex(), true, chunk, size_t(n)));
    } while (IsOpen());
    PVX_DEBUG_TRACE("Serial task has completed \n");
    taskEnded_.Set();
}

// Static because the framer takes a plain function pointer; the channel comes back through
// context. The filter runs without rxLock_ held.
void SerialChannel::StoreFrame(void* context, const uint8_t* frame) {
    SerialChannel* self = static_cast<SerialChannel*>(context);
    if (self->replyFilter_ != nullptr && !self->replyFilter_(self->replyFilterContext_, frame)) {
        const uint64_t rejected = ++self->counters_.repliesRejected;
        // Traced, at most once a second: a controller out of its mind refuses every reply.
        const uint64_t now = self->frameReadMs_;
        // Zero means nothing was traced yet. After a trace at 5000 ms, a refusal at 5400 is only
        // counted and one at 6000 is traced again.
        if (self->rejectTracedMs_ == 0 || now - self->rejectTracedMs_ >= 1000) {
            self->rejectTracedMs_ = now;
            char text[160];
            snprintf(text, sizeof text,
                     "ReplyRejected COM%d type %u: positions outside the travel, %llu so far",
                     self->portNumber_, static_cast<unsigned>(frame[0]),
                     static_cast<unsigned long long>(rejected));
            PVX_DEBUG_TRACE(text);
        }
        // A refused reply reaches the ring, marked, but not the receive area or the reply count,
        // so waiters go on waiting.
        self->ring_.RecordAt(LinkDir::kIn, frame, ReplyFramer::kFrameSize, now, true);
        return;
    }
    self->StoreReceived(frame, ReplyFramer::kFrameSize, self->frameReadMs_);
}

void SerialChannel::StoreReceived(const uint8_t* bytes, size_t n, uint64_t readMs) {
    {
        std::lock_guard<std::mutex> lock(rxLock_);
        // The caller keeps n within the buffer. Bytes past n stay from earlier replies, so
        // rxLength_ must go with the data.
        memcpy(rxBuffer_, bytes, n);
        rxLength_ = static_cast<int>(n);
        rxReady_ = 1;
        // Two replies in quick succession raise the count by two, but only the later one remains
        // in the receive area.
        ++replyCount_;
        lastReplyMs_ = readMs;
    }
    replyCv_.notify_all();
    ring_.RecordAt(LinkDir::kIn, bytes, n, readMs, false);
}

uint64_t SerialChannel::LastReplyMs() const {
    std::lock_guard<std::mutex> lk(rxLock_);
    return lastReplyMs_;
}

uint64_t SerialChannel::ReplyCount() const {
    std::lock_guard<std::mutex> lock(rxLock_);
    return replyCount_;
}

bool SerialChannel::WaitForReplyAfter(uint64_t seen, uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(rxLock_);
    // Take seen before sending: with seen at 7, a reply stored before this wait starts makes the
    // count 8 and the call returns at once. The second count test separates a reply from a close
    // or a timeout.
    return replyCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return replyCount_ != seen || !portOpen_.load();
    }) && replyCount_ != seen;
}

size_t SerialChannel::CopyRx(uint8_t* out, size_t n) const {
    std::lock_guard<std::mutex> lock(rxLock_);
    // The copy is bounded by the buffer and not by rxLength_, so the caller must use the returned
    // length to tell valid bytes from old ones.
    if (out) memcpy(out, rxBuffer_, std::min(n, sizeof rxBuffer_));
    return static_cast<size_t>(rxLength_);
}

void SerialChannel::SetRxByte(size_t index, uint8_t v) {
    if (index >= sizeof rxBuffer_) return;
    std::lock_guard<std::mutex> lock(rxLock_);
    rxBuffer_[index] = v;
}

int SerialChannel::RxLength() const {
    std::lock_guard<std::mutex> lock(rxLock_);
    return rxLength_;
}

bool SerialChannel::RxReady() const {
    std::lock_guard<std::mutex> lock(rxLock_);
    return rxReady_ != 0;
}

SerialCounters SerialChannel::Counters() const {
    // Each counter is loaded on its own, so the values may come from slightly different moments.
    SerialCounters c;
    c.framesWritten = counters_.framesWritten.load();
    c.bytesWritten = counters_.bytesWritten.load();
    c.writeFailures = counters_.writeFailures.load();
    c.bytesReceived = counters_.bytesReceived.load();
    c.chunksDiscarded = counters_.chunksDiscarded.load();
    c.commErrors = counters_.commErrors.load();
    c.taskPasses = counters_.taskPasses.load();
    c.bytesUnframed = counters_.bytesUnframed.load();
    c.repliesCut = counters_.repliesCut.load();
    c.repliesRejected = counters_.repliesRejected.load();
    return c;
}

bool SerialChannel::DumpLinkFailure() {
    // The exchange tests and sets in one step, so of two threads arriving together only one writes
    // the dump.
    if (failureDumped_.exchange(true)) return false;
    char name[32];
    snprintf(name, sizeof name, "COM%d", portNumber_);
    SerialCounters c = Counters();
    char text[448];
    snprintf(text, sizeof text,
             "LinkDump %s counters: written %llu frames %llu bytes, %llu write failures, "
             "received %llu bytes, %llu chunks discarded, %llu comm errors, %llu passes, "
             "%llu bytes unframed, %llu replies cut, %llu rejected, last error %lu",
             name, static_cast<unsigned long long>(c.framesWritten),
             static_cast<unsigned long long>(c.bytesWritten),
             static_cast<unsigned long long>(c.writeFailures),
             static_cast<unsigned long long>(c.bytesReceived),
             static_cast<unsigned long long>(c.chunksDiscarded),
             static_cast<unsigned long long>(c.commErrors),
             static_cast<unsigned long long>(c.taskPasses),
             static_cast<unsigned long long>(c.bytesUnframed),
             static_cast<unsigned long long>(c.repliesCut),
             static_cast<unsigned long long>(c.repliesRejected),
             static_cast<unsigned long>(lastWriteError_.load()));
    PVX_DEBUG_TRACE(text);
    ring_.Dump(name);
    return true;
}

}  // namespace pvx
