#include "platform/serial.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/win32/clock_choice.h"
#include "platform/win32/wide.h"

namespace pvx::platform {

const uint32_t kSerialErrorTimeout = ERROR_TIMEOUT;
const uint32_t kSerialErrorNotOpen = ERROR_INVALID_HANDLE;

namespace {

SerialResult Fail() {
    return {false, static_cast<uint32_t>(GetLastError())};
}

// Handshake modes 1..6 on the device-control block; other values change nothing.
void ApplyHandshake(DCB& dcb, int mode) {
    switch (mode) {
        case 1:
            dcb.fOutxCtsFlow = TRUE;
            dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
            dcb.fDtrControl = DTR_CONTROL_ENABLE;
            break;
        case 2:
            dcb.fOutX = TRUE;
            dcb.fInX = TRUE;
            dcb.XonChar = 0x11;
            dcb.XoffChar = 0x13;
            dcb.fRtsControl = RTS_CONTROL_DISABLE;
            dcb.fDtrControl = DTR_CONTROL_DISABLE;
            break;
        case 3:
            dcb.fRtsControl = RTS_CONTROL_ENABLE;
            dcb.fDtrControl = DTR_CONTROL_ENABLE;
            break;
        case 4:
            dcb.fOutxCtsFlow = TRUE;
            dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
            dcb.fOutxDsrFlow = TRUE;
            dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
            break;
        case 5:
            dcb.fDsrSensitivity = FALSE;
            dcb.XonChar = 0x11;
            dcb.XoffChar = 0x13;
            dcb.fOutX = FALSE;
            dcb.fInX = FALSE;
            dcb.fErrorChar = FALSE;
            dcb.fRtsControl = RTS_CONTROL_ENABLE;
            dcb.fDtrControl = DTR_CONTROL_ENABLE;
            dcb.fOutxCtsFlow = FALSE;
            dcb.fOutxDsrFlow = FALSE;
            dcb.XonLim = 2048;
            dcb.XoffLim = 512;
            break;
        case 6:
            dcb.EofChar = 0x1A;
            dcb.XonChar = 0x11;
            dcb.XoffChar = 0x13;
            dcb.fOutX = TRUE;
            dcb.fInX = TRUE;
            dcb.fRtsControl = RTS_CONTROL_DISABLE;
            dcb.fDtrControl = DTR_CONTROL_ENABLE;
            dcb.fDsrSensitivity = FALSE;
            dcb.XonLim = 256;
            dcb.XoffLim = 256;
            break;
        default:
            break;
    }
}

// Settings every path sets whatever the block held before: binary mode (Windows supports
// no other), and no abort of transfers on a line error, which earlier software may have left
// on and which would fail every transfer until the error is cleared.
void ApplyFixedSettings(DCB& dcb) {
    dcb.fBinary = TRUE;
    dcb.fAbortOnError = FALSE;
}

// The parser is given the settings without the leading device token ("com5"): a named
// device must exist, and older parsers know only COM1 to COM9, so a text for a port that is
// absent or numbered 10 or above would be refused.
bool ParseModeText(const char* modeText, DCB* dcb) {
    if (!modeText) return false;
    ZeroMemory(dcb, sizeof *dcb);
    dcb->DCBlength = sizeof *dcb;
    std::wstring text = win32::Widen(modeText);
    size_t at = text.find_first_not_of(L' ');
    if (at != std::wstring::npos && text.size() - at > 3 &&
        _wcsnicmp(text.c_str() + at, L"com", 3) == 0) {
        size_t end = at + 3;
        while (end < text.size() && iswdigit(text[end])) ++end;
        if (end > at + 3 && end < text.size() && text[end] == L':') ++end;
        if (end > at + 3 && (end == text.size() || text[end] == L' ')) {
            while (end < text.size() && text[end] == L' ') ++end;
            text.erase(0, end);
        }
    }
    if (BuildCommDCBW(text.c_str(), dcb) == FALSE) return false;
    ApplyFixedSettings(*dcb);
    return true;
}

// Errors that mean the device behind the port is gone (a USB adapter pulled, a driver that
// stopped answering, a pty whose other end closed under Wine); all are reported as the one
// "device not connected" code the callers test.
uint32_t DeviceError(DWORD e) {
    switch (e) {
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_OPERATION_ABORTED:
        case ERROR_NOT_READY:
            return kSerialErrorDeviceNotConnected;
        default:
            return static_cast<uint32_t>(e);
    }
}

// WaitForInput looks at the input queue at least this often.
constexpr DWORD kInputCheckMs = 1;

}  // namespace

struct SerialPort::Impl {
    HANDLE port = INVALID_HANDLE_VALUE;
    OVERLAPPED slots[3] = {};  // reader, wait, write; each with a manual-reset event
    OVERLAPPED commWait = {};  // WaitForInput's event wait
    DWORD commEvents = 0;      // its result; written when the wait completes
    bool commPending = false;  // the event wait is still outstanding (reader thread, Close)
    // Where Sleep is the closer wait, WaitForInput waits in a one-byte read instead (the
    // reader thread's; Close and PurgeRx end it): the byte it took is handed out first by the
    // next read on the reader slot.
    OVERLAPPED peek = {};
    uint8_t peekByte = 0;
    bool peekPending = false;
    std::atomic<bool> peekHave{false};
    size_t readPrefix = 0;  // bytes of the reader slot's pending read already in its buffer
    HANDLE wake = nullptr;  // auto-reset; set by InterruptWait
    // Error flags that WaitForInput's status query cleared; the next ClearErrors reports them.
    std::atomic<bool> errorsSeen{false};

    // Collects an outstanding event wait that has ended (or, with cancel, ends it first).
    void EndCommWait(bool cancel) {
        if (!commPending) return;
        DWORD ignored = 0;
        if (cancel) CancelIoEx(port, &commWait);
        if (GetOverlappedResult(port, &commWait, &ignored, cancel ? TRUE : FALSE) ||
            GetLastError() != ERROR_IO_INCOMPLETE) {
            commPending = false;
        }
    }

    enum class PeekWait { kNotStarted, kWaited, kInterrupted };
    // Waits at most ms in a read of one byte, which ends as soon as one arrives (or at the
    // port's read time-out). kNotStarted when no such read could be started or it ended at
    // once without a byte.
    PeekWait WaitInOneByteRead(DWORD ms) {
        if (!peek.hEvent) return PeekWait::kNotStarted;
        if (!peekPending) {
            ResetEvent(peek.hEvent);
            peek.Offset = 0;
            peek.OffsetHigh = 0;
            DWORD got = 0;
            if (ReadFile(port, &peekByte, 1, &got, &peek)) {
                if (got == 1) peekHave.store(true);
                return got == 1 ? PeekWait::kWaited : PeekWait::kNotStarted;
            }
            if (GetLastError() != ERROR_IO_PENDING) return PeekWait::kNotStarted;
            peekPending = true;
        }
        HANDLE waits[2] = {peek.hEvent, wake};
        if (WaitForMultipleObjects(wake ? 2 : 1, waits, FALSE, ms) == WAIT_OBJECT_0 + 1) {
            return PeekWait::kInterrupted;
        }
        return PeekWait::kWaited;
    }

    // Collects a one-byte read that has ended; with cancel, ends a pending one first.
    void EndPeek(bool cancel) {
        if (!peekPending) return;
        DWORD got = 0;
        if (cancel) CancelIoEx(port, &peek);
        if (GetOverlappedResult(port, &peek, &got, cancel ? TRUE : FALSE)) {
            peekPending = false;
            if (got == 1) peekHave.store(true);
        } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
            peekPending = false;
        }
    }

    // Bytes queued in the driver now; any error flags it clears are kept for ClearErrors.
    bool InputQueued() {
        DWORD errors = 0;
        COMSTAT cs{};
        if (!ClearCommError(port, &errors, &cs)) return false;
        if (errors != 0) errorsSeen.store(true);
        return cs.cbInQue > 0;
    }
};

// The events of the blocking-receive, write and event-wait records live as long as the object.
SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {
    for (int i : {static_cast<int>(SerialSlot::kWait), static_cast<int>(SerialSlot::kWrite)}) {
        impl_->slots[i].hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    impl_->commWait.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    impl_->peek.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    impl_->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

SerialPort::~SerialPort() {
    Close();
    ReleaseReader();
    for (OVERLAPPED& ov : impl_->slots) {
        if (ov.hEvent) CloseHandle(ov.hEvent);
        ov.hEvent = nullptr;
    }
    if (impl_->commWait.hEvent) CloseHandle(impl_->commWait.hEvent);
    if (impl_->peek.hEvent) CloseHandle(impl_->peek.hEvent);
    if (impl_->wake) CloseHandle(impl_->wake);
}

bool SerialPort::CheckModeText(const char* modeText) {
    DCB dcb;
    return ParseModeText(modeText, &dcb);
}

SerialResult SerialPort::Open(int portNumber) {
    Close();
    std::wstring name = L"\\\\.\\COM" + std::to_wstring(portNumber);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail();
    impl_->port = h;
    return {true, 0};
}

bool SerialPort::IsOpen() const {
    return impl_->port != INVALID_HANDLE_VALUE;
}

void SerialPort::Close() {
    if (impl_->port == INVALID_HANDLE_VALUE) return;
    impl_->EndCommWait(true);
    impl_->commPending = false;
    impl_->EndPeek(true);
    impl_->peekPending = false;
    impl_->peekHave.store(false);
    CloseHandle(impl_->port);
    impl_->port = INVALID_HANDLE_VALUE;
}

SerialResult SerialPort::ProgramLine(const char* modeText, const SerialLine& line) {
    HANDLE h = impl_->port;
    if (h == INVALID_HANDLE_VALUE) return {false, kSerialErrorNotOpen};
    DCB dcb;
    if (!ParseModeText(modeText, &dcb)) return Fail();
    ApplyHandshake(dcb, line.handshake);
    if (SetCommState(h, &dcb)) return {true, 0};

    // Refused: start from the port's own block with the basic settings and the handshake
    // again; mode 4 keeps the port's current handshake fields.
    DCB cur;
    ZeroMemory(&cur, sizeof cur);
    cur.DCBlength = sizeof cur;
    if (!GetCommState(h, &cur)) return Fail();
    cur.BaudRate = static_cast<DWORD>(line.baud);
    cur.ByteSize = static_cast<BYTE>(line.dataBits);
    cur.StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    switch (line.parity) {
        case 'E':
        case 'e':
            cur.Parity = EVENPARITY;
            break;
        case 'O':
        case 'o':
            cur.Parity = ODDPARITY;
            break;
        default:
            cur.Parity = NOPARITY;
            break;
    }
    if (line.handshake != 4) ApplyHandshake(cur, line.handshake);
    ApplyFixedSettings(cur);
    if (!SetCommState(h, &cur)) return Fail();
    return {true, 0};
}

SerialResult SerialPort::SetTimeouts(const SerialTimeouts& to) {
    HANDLE h = impl_->port;
    if (h == INVALID_HANDLE_VALUE) return {false, kSerialErrorNotOpen};
    COMMTIMEOUTS ct;
    ct.ReadIntervalTimeout = to.readIntervalMs;
    ct.ReadTotalTimeoutMultiplier = to.readTotalMultiplierMs;
    ct.ReadTotalTimeoutConstant = to.readTotalConstantMs;
    ct.WriteTotalTimeoutMultiplier = to.writeTotalMultiplierMs;
    ct.WriteTotalTimeoutConstant = to.writeTotalConstantMs;
    if (!SetCommTimeouts(h, &ct)) return Fail();
    return {true, 0};
}

SerialTimeouts SerialPort::GetTimeouts() const {
    COMMTIMEOUTS ct{};
    if (impl_->port == INVALID_HANDLE_VALUE || !GetCommTimeouts(impl_->port, &ct)) {
        return {0, 0, 0, 0, 0};
    }
    return {ct.ReadIntervalTimeout, ct.ReadTotalTimeoutMultiplier, ct.ReadTotalTimeoutConstant,
            ct.WriteTotalTimeoutMultiplier, ct.WriteTotalTimeoutConstant};
}

SerialResult SerialPort::SetQueueSizes(uint32_t inBytes, uint32_t outBytes) {
    if (impl_->port == INVALID_HANDLE_VALUE) return {false, kSerialErrorNotOpen};
    if (!SetupComm(impl_->port, inBytes, outBytes)) return Fail();
    return {true, 0};
}

SerialResult SerialPort::SetEventMask(uint32_t mask) {
    if (impl_->port == INVALID_HANDLE_VALUE) return {false, kSerialErrorNotOpen};
    if (!SetCommMask(impl_->port, mask)) return Fail();
    return {true, 0};
}

SerialResult SerialPort::PrepareReader() {
    OVERLAPPED& ov = impl_->slots[static_cast<int>(SerialSlot::kReader)];
    if (ov.hEvent) return {true, 0};
    ZeroMemory(&ov, sizeof ov);
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ov.hEvent) return Fail();
    return {true, 0};
}

void SerialPort::ReleaseReader() {
    OVERLAPPED& ov = impl_->slots[static_cast<int>(SerialSlot::kReader)];
    if (ov.hEvent) CloseHandle(ov.hEvent);
    ZeroMemory(&ov, sizeof ov);
}

SerialStatus SerialPort::ClearErrors() {
    SerialStatus st;
    if (impl_->port == INVALID_HANDLE_VALUE) {
        st.error = kSerialErrorNotOpen;
        return st;
    }
    DWORD errors = 0;
    COMSTAT cs{};
    if (!ClearCommError(impl_->port, &errors, &cs)) {
        st.error = DeviceError(GetLastError());
        return st;
    }
    st.ok = true;
    st.errors = errors != 0 || impl_->errorsSeen.exchange(false);
    st.queued = cs.cbInQue + (impl_->peekHave.load() ? 1u : 0u);
    return st;
}

// Wakes a WaitForInput in progress, or the next one (an auto-reset event).
void SerialPort::InterruptWait() {
    if (impl_->wake) SetEvent(impl_->wake);
}

SerialResult SerialPort::PurgeRx() {
    if (impl_->port == INVALID_HANDLE_VALUE) return {false, kSerialErrorNotOpen};
    // Aborts the one-byte read too; the reader collects it, and a byte taken is dropped.
    impl_->peekHave.store(false);
    if (!PurgeComm(impl_->port, PURGE_RXABORT | PURGE_RXCLEAR)) return Fail();
    return {true, 0};
}

SerialIo SerialPort::StartRead(SerialSlot slot, uint8_t* buf, size_t n) {
    HANDLE h = impl_->port;
    OVERLAPPED& ov = impl_->slots[static_cast<int>(slot)];
    if (h == INVALID_HANDLE_VALUE || !ov.hEvent || slot == SerialSlot::kWrite) {
        return {SerialIoState::kFailed, 0, kSerialErrorNotOpen};
    }
    size_t prefix = 0;
    if (slot == SerialSlot::kReader && n > 0 && impl_->peekHave.exchange(false)) {
        buf[0] = impl_->peekByte;
        prefix = 1;
        if (n == 1) return {SerialIoState::kDone, 1, 0};
    }
    if (slot == SerialSlot::kReader) impl_->readPrefix = prefix;
    DWORD got = 0;
    if (ReadFile(h, buf + prefix, static_cast<DWORD>(n - prefix), &got, &ov)) {
        return {SerialIoState::kDone, got + prefix, 0};
    }
    DWORD e = GetLastError();
    if (e == ERROR_IO_PENDING) return {SerialIoState::kPending, 0, 0};
    return {SerialIoState::kFailed, prefix, DeviceError(e)};
}

SerialIo SerialPort::StartWrite(const uint8_t* data, size_t n) {
    HANDLE h = impl_->port;
    OVERLAPPED& ov = impl_->slots[static_cast<int>(SerialSlot::kWrite)];
    if (h == INVALID_HANDLE_VALUE || !ov.hEvent) {
        return {SerialIoState::kFailed, 0, kSerialErrorNotOpen};
    }
    DWORD put = 0;
    if (WriteFile(h, data, static_cast<DWORD>(n), &put, &ov)) {
        return {SerialIoState::kDone, put, 0};
    }
    DWORD e = GetLastError();
    if (e == ERROR_IO_PENDING) return {SerialIoState::kPending, 0, 0};
    return {SerialIoState::kFailed, 0, DeviceError(e)};
}

SerialIo SerialPort::Finish(SerialSlot slot, uint32_t waitMs) {
    HANDLE h = impl_->port;
    OVERLAPPED& ov = impl_->slots[static_cast<int>(slot)];
    if (h == INVALID_HANDLE_VALUE || !ov.hEvent) {
        return {SerialIoState::kFailed, 0, kSerialErrorNotOpen};
    }
    WaitForSingleObject(ov.hEvent, waitMs);
    DWORD got = 0;
    SerialIo io;
    if (GetOverlappedResult(h, &ov, &got, FALSE)) {
        io = {SerialIoState::kDone, got, 0};
    } else {
        DWORD e = GetLastError();
        if (e == ERROR_IO_INCOMPLETE) {
            // Still running: cancel it and wait for the cancellation, so the record and the
            // caller's buffer are free again when we return.
            CancelIoEx(h, &ov);
            got = 0;
            GetOverlappedResult(h, &ov, &got, TRUE);
            io = {SerialIoState::kFailed, got, static_cast<uint32_t>(ERROR_TIMEOUT)};
        } else {
            io = {SerialIoState::kFailed, got, DeviceError(e)};
        }
    }
    ov.Offset = 0;
    ov.OffsetHigh = 0;
    if (slot == SerialSlot::kReader) {
        io.bytes += impl_->readPrefix;
        impl_->readPrefix = 0;
    }
    return io;
}

// Waits until bytes are queued or the time is up. The queue is looked at every millisecond. Between
// two looks the thread waits on the port's comm event (the mask set at open includes EV_RXCHAR;
// other events only wake it to look again), which stays outstanding from one call to the next and
// is collected by the next call or by Close, so on Windows a byte ends the wait at once. Where
// timed kernel waits overshoot and Sleep is the closer wait (under Wine, whose comm-event wait also
// ends only after a helper thread's next 1 ms poll and several server round trips), it waits in a
// one-byte read instead, which the byte's arrival ends; the byte goes out first with the next read
// of the reader slot.
bool SerialPort::WaitForInput(uint32_t timeoutMs) {
    Impl& d = *impl_;
    HANDLE h = d.port;
    OVERLAPPED& ov = d.commWait;
    if (h == INVALID_HANDLE_VALUE || !ov.hEvent) return false;
    if (d.wake && WaitForSingleObject(d.wake, 0) == WAIT_OBJECT_0) return false;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        d.EndCommWait(false);
        d.EndPeek(false);
        if (d.peekHave.load()) return true;
        // A byte read by a pending one-byte read comes before those queued now.
        if (!d.peekPending && d.InputQueued()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        const DWORD slice =
            deadline - now < kInputCheckMs ? static_cast<DWORD>(deadline - now) : kInputCheckMs;
        if (win32::SleepIsCloser()) {
            // The read ends the wait when a byte arrives; where none can be started, poll.
            const Impl::PeekWait w = d.WaitInOneByteRead(static_cast<DWORD>(deadline - now));
            if (w == Impl::PeekWait::kInterrupted) return false;
            if (w == Impl::PeekWait::kNotStarted) {
                if (d.wake && WaitForSingleObject(d.wake, 0) == WAIT_OBJECT_0) return false;
                Sleep(slice);
            }
            continue;
        }
        if (!d.commPending) {
            ResetEvent(ov.hEvent);
            ov.Offset = 0;
            ov.OffsetHigh = 0;
            if (WaitCommEvent(h, &d.commEvents, &ov)) continue;
            if (GetLastError() != ERROR_IO_PENDING) {
                // No event wait possible (no mask set, or the device is gone): poll.
                if (d.wake && WaitForSingleObject(d.wake, slice) == WAIT_OBJECT_0) return false;
                if (!d.wake) Sleep(slice);
                continue;
            }
            d.commPending = true;
        }
        HANDLE waits[2] = {ov.hEvent, d.wake};
        if (WaitForMultipleObjects(d.wake ? 2 : 1, waits, FALSE, slice) == WAIT_OBJECT_0 + 1) {
            return false;
        }
    }
}

}  // namespace pvx::platform
