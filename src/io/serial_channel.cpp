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
    if (dir == LinkDir::kOut) return n >= 2 && bytes[0] == 4 && bytes[1] == 1 ? 0x0401 : 0;
    return bytes[0] == 2 ? 0x0200 : 0;
}

}  // namespace

SerialChannel::SerialChannel() : m_Ring(&RoutineFrameKind) {}

SerialChannel::~SerialChannel() {
    if (IsOpen()) {
        PVX_DEBUG_TRACE("Warning : closing serial port in destructor\n");
        Close();
    }
}

bool SerialChannel::IsOpen() const {
    return m_PortOpen.load();
}

std::string SerialChannel::BuildModeText(int port, int baud, char parity, int dataBits,
                                         int stopBits) {
    char text[128];
    snprintf(text, sizeof text, "com%d baud=%d parity=%c data=%d stop=%d", port, baud, parity,
             dataBits, stopBits);
    return text;
}

int SerialChannel::Configure(int port, int baud, char parity, int dataBits, int stopBits,
                             int handshake) {
    m_PortNumber = port;
    if (baud == 0) baud = m_BaudRate;
    if (parity == 0) parity = m_Parity;
    if (dataBits == 0) dataBits = m_DataBits;
    if (stopBits == 0) stopBits = m_StopBits;
    if (handshake == 0) handshake = m_Handshake;
    if (!ProgramPort(port, baud, parity, dataBits, stopBits, handshake)) return 0;
    m_BaudRate = baud;
    m_Parity = parity;
    m_DataBits = dataBits;
    m_StopBits = stopBits;
    m_Handshake = handshake;
    return 1;
}

int SerialChannel::ProgramPort(int port, int baud, char parity, int dataBits, int stopBits,
                               int handshake) {
    std::string mode = BuildModeText(port, baud, parity, dataBits, stopBits);
    if (!platform::SerialPort::CheckModeText(mode.c_str())) return 0;
    if (!IsOpen()) {
        PVX_DEBUG_TRACE("CmmIO> Port was not OPEN ProgramPort not done \n");
        return 1;
    }
    platform::SerialLine line{port, baud, parity, dataBits, stopBits, handshake};
    int result = m_hPort.ProgramLine(mode.c_str(), line) ? 1 : 0;
    PVX_DEBUG_TRACE("CmmIO> Port was OPEN, ProgramPort done \n");
    return result;
}

int SerialChannel::Open() {
    Close();
    m_FailureDumped = false;
    m_LastWriteError = 0;  // the error of the port closed here
    bool ok = false;
    if (m_hPort.Open(m_PortNumber)) {
        m_PortOpen = true;
        if (ProgramPort(m_PortNumber, m_BaudRate, m_Parity, m_DataBits, m_StopBits, m_Handshake)) {
            ok = m_hPort.SetTimeouts({25, 1, 1, 1, static_cast<uint32_t>(m_WriteTimeout)}) &&
                 m_hPort.SetQueueSizes(2048, 2048) && m_hPort.SetEventMask(0xFD) &&
                 m_hPort.PrepareReader();
            if (ok) {
                m_TaskEnded.Reset();
                try {
                    m_hSerialTask =
                        std::thread(GuardedEntry("serial task", [this] { SerialTask(); }));
                } catch (const std::system_error&) {
                    ok = false;
                }
            }
        }
        if (!ok) {
            PVX_DEBUG_TRACE("CmmIO> Port OPEN issue -> CLOSED\n");
            Close();
        }
    }
    PVX_CAPTURE(LinkState(CaptureDevice(), CaptureIndex(), IsOpen(), m_PortNumber));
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
            std::lock_guard<std::mutex> lock(m_RxLock);
            m_PortOpen = false;
        }
        m_ReplyCv.notify_all();
        m_hPort.InterruptWait();
        if (m_hSerialTask.joinable()) {
            if (!m_TaskEnded.WaitFor(kTaskEndWaitMs)) {
                PVX_DEBUG_TRACE("ERR:Serial port thread failed to terminate\n");
            }
            m_hSerialTask.join();
        }
        // The device closes only once the task is gone, so no read runs on a closed handle.
        m_hPort.ReleaseReader();
        m_hPort.Close();
    }
    return 1;
}

void SerialChannel::SetTimeouts(int writeTimeout) {
    m_WriteTimeout = writeTimeout;
    if (IsOpen()) m_hPort.SetTimeouts({25, 1, 0, 0, static_cast<uint32_t>(writeTimeout)});
}

int SerialChannel::Send(const uint8_t* bytes, int count, int) {
    return WriteData(bytes, count);
}

int SerialChannel::WriteData(const uint8_t* bytes, int count) {
    if (!IsOpen()) {
        m_LastWriteError = platform::kSerialErrorNotOpen;
        return 0;
    }
    if (!bytes || count <= 0) return 0;
    std::lock_guard<std::mutex> lock(m_WriteLock);
    const uint64_t startMs = platform::MonotonicMs();
    const size_t want = static_cast<size_t>(count);
    size_t total = 0;
    uint32_t error = 0;
    int attempt = 0;
    do {
        ++attempt;
        platform::SerialIo io = m_hPort.StartWrite(bytes + total, want - total);
        size_t got = 0;
        if (io.state == SerialIoState::kDone) {
            got = io.bytes;
        } else {
            platform::SleepMs(5);
            if (io.state == SerialIoState::kPending) {
                io = m_hPort.Finish(SerialSlot::kWrite, kWriteWaitMs);
                got = io.bytes;
                if (io.state == SerialIoState::kFailed) error = io.error;
            } else {
                error = io.error;
                m_hPort.ClearErrors();
            }
        }
        total += std::min(got, want - total);
    } while (attempt <= m_WriteRetries && total < want);

    m_Counters.bytesWritten += total;
    m_Ring.RecordAt(LinkDir::kOut, bytes, want, startMs, total != want);
    PVX_CAPTURE(Frame(CaptureDevice(), CaptureIndex(), false, bytes, want, total != want));
    if (total == want) {
        ++m_Counters.framesWritten;
        if (m_FailureDumped.load(std::memory_order_relaxed)) m_FailureDumped = false;
    } else {
        ++m_Counters.writeFailures;
        // A short write without an OS error ran into the driver's write timeout.
        m_LastWriteError = error != 0 ? error : platform::kSerialErrorTimeout;
    }
    return static_cast<int>(total);
}

int SerialChannel::ReadData(uint8_t* buffer, int capacity) {
    if (!IsOpen() || !buffer || capacity <= 0) return 0;
    platform::SerialStatus st = m_hPort.ClearErrors();
    if (!st.ok) return 0;
    if (st.errors) {
        m_hPort.PurgeRx();
        m_InputLost = true;
        ++m_Counters.commErrors;
        return 0;
    }
    size_t n = std::min(static_cast<size_t>(capacity), st.queued);
    memset(buffer, 0, static_cast<size_t>(capacity));
    // The bytes are already queued, so the read completes at once; the bound only guards
    // against a driver that never completes it.
    if (n > 0) {
        platform::SerialIo io = m_hPort.StartRead(SerialSlot::kReader, buffer, n);
        if (io.state == SerialIoState::kPending)
            io = m_hPort.Finish(SerialSlot::kReader, kWriteWaitMs);
        n = io.state == SerialIoState::kDone ? std::min(io.bytes, n) : 0;
    }
    return static_cast<int>(n);
}

void SerialChannel::SerialTask() {
    PVX_DEBUG_TRACE("Serial task has started \n");
    uint8_t chunk[kTaskBufferSize];
    m_Framer.Restart();
    do {
        ++m_Counters.taskPasses;
        if (!m_hPort.WaitForInput(kTaskWaitMs)) continue;
        const int n = ReadData(chunk, kTaskBufferSize);
        const uint64_t readMs = platform::MonotonicMs();
        if (n > 0) m_Counters.bytesReceived += static_cast<uint64_t>(n);
        if (m_InputLost || n >= kRxBufferSize) {
            // Bytes were lost or dropped: a reply in progress cannot be completed.
            m_InputLost = false;
            m_Framer.Reset();
        }
        if (n >= kRxBufferSize) {
            ++m_Counters.chunksDiscarded;
        } else if (n > 0 && m_ReplyFraming) {
            m_FrameReadMs = readMs;
            // Read after the bytes: a request counted here was written before its answer came.
            // Until a request was noted, replies are framed by the stream alone.
            const uint64_t requests = m_Requests.load();
            if (requests > 0) {
                m_Framer.Feed(chunk, static_cast<size_t>(n), readMs, requests,
                              &SerialChannel::StoreFrame, this);
            } else {
                m_Framer.Feed(chunk, static_cast<size_t>(n), readMs, &SerialChannel::StoreFrame,
                              this);
            }
        } else if (n > 0) {
            StoreReceived(chunk, static_cast<size_t>(n), readMs);
        }
        if (m_ReplyFraming) {
            m_Counters.bytesUnframed = m_Framer.Count().bytesDiscarded;
            m_Counters.repliesCut = m_Framer.Count().repliesCut;
        }
        // After the store: the capture's write does not delay the reply's readers.
        if (n > 0) PVX_CAPTURE(Frame(CaptureDevice(), CaptureIndex(), true, chunk, size_t(n)));
    } while (IsOpen());
    PVX_DEBUG_TRACE("Serial task has completed \n");
    m_TaskEnded.Set();
}

void SerialChannel::StoreFrame(void* context, const uint8_t* frame) {
    SerialChannel* self = static_cast<SerialChannel*>(context);
    if (self->m_ReplyFilter != nullptr && !self->m_ReplyFilter(self->m_ReplyFilterContext, frame)) {
        const uint64_t rejected = ++self->m_Counters.repliesRejected;
        // Traced, at most once a second: a controller out of its mind refuses every reply.
        const uint64_t now = self->m_FrameReadMs;
        if (self->m_RejectTracedMs == 0 || now - self->m_RejectTracedMs >= 1000) {
            self->m_RejectTracedMs = now;
            char text[160];
            snprintf(text, sizeof text,
                     "ReplyRejected COM%d type %u: positions outside the travel, %llu so far",
                     self->m_PortNumber, static_cast<unsigned>(frame[0]),
                     static_cast<unsigned long long>(rejected));
            PVX_DEBUG_TRACE(text);
        }
        self->m_Ring.RecordAt(LinkDir::kIn, frame, ReplyFramer::kFrameSize, now, true);
        return;
    }
    self->StoreReceived(frame, ReplyFramer::kFrameSize, self->m_FrameReadMs);
}

void SerialChannel::StoreReceived(const uint8_t* bytes, size_t n, uint64_t readMs) {
    {
        std::lock_guard<std::mutex> lock(m_RxLock);
        memcpy(m_RxBuffer, bytes, n);
        m_RxLength = static_cast<int>(n);
        m_RxReady = 1;
        ++m_ReplyCount;
        m_LastReplyMs = readMs;
    }
    m_ReplyCv.notify_all();
    m_Ring.RecordAt(LinkDir::kIn, bytes, n, readMs, false);
}

uint64_t SerialChannel::LastReplyMs() const {
    std::lock_guard<std::mutex> lk(m_RxLock);
    return m_LastReplyMs;
}

uint64_t SerialChannel::ReplyCount() const {
    std::lock_guard<std::mutex> lock(m_RxLock);
    return m_ReplyCount;
}

bool SerialChannel::WaitForReplyAfter(uint64_t seen, uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_RxLock);
    return m_ReplyCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return m_ReplyCount != seen || !m_PortOpen.load();
    }) && m_ReplyCount != seen;
}

size_t SerialChannel::CopyRx(uint8_t* out, size_t n) const {
    std::lock_guard<std::mutex> lock(m_RxLock);
    if (out) memcpy(out, m_RxBuffer, std::min(n, sizeof m_RxBuffer));
    return static_cast<size_t>(m_RxLength);
}

void SerialChannel::SetRxByte(size_t index, uint8_t v) {
    if (index >= sizeof m_RxBuffer) return;
    std::lock_guard<std::mutex> lock(m_RxLock);
    m_RxBuffer[index] = v;
}

int SerialChannel::RxLength() const {
    std::lock_guard<std::mutex> lock(m_RxLock);
    return m_RxLength;
}

bool SerialChannel::RxReady() const {
    std::lock_guard<std::mutex> lock(m_RxLock);
    return m_RxReady != 0;
}

SerialCounters SerialChannel::Counters() const {
    SerialCounters c;
    c.framesWritten = m_Counters.framesWritten.load();
    c.bytesWritten = m_Counters.bytesWritten.load();
    c.writeFailures = m_Counters.writeFailures.load();
    c.bytesReceived = m_Counters.bytesReceived.load();
    c.chunksDiscarded = m_Counters.chunksDiscarded.load();
    c.commErrors = m_Counters.commErrors.load();
    c.taskPasses = m_Counters.taskPasses.load();
    c.bytesUnframed = m_Counters.bytesUnframed.load();
    c.repliesCut = m_Counters.repliesCut.load();
    c.repliesRejected = m_Counters.repliesRejected.load();
    return c;
}

bool SerialChannel::DumpLinkFailure() {
    if (m_FailureDumped.exchange(true)) return false;
    char name[32];
    snprintf(name, sizeof name, "COM%d", m_PortNumber);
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
             static_cast<unsigned long>(m_LastWriteError.load()));
    PVX_DEBUG_TRACE(text);
    m_Ring.Dump(name);
    return true;
}

}  // namespace pvx
