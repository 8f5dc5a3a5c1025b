/*
 * Turns lamp states and intensities into frames and sends them to the controller's board, network
 * light boards, a USB HID controller or a serial MCU board. Startup opens the serial ports and the
 * HID device; a later set call builds one frame per configured lamp family, and Shutdown sends the
 * off frames. The public calls that use the shared frame buffer, protocol or ring window take
 * lampLock_, and the private senders rely on that caller holding it. Frames for network boards are
 * only queued here and leave later on the link's own sender thread, while the other routes are
 * written directly.
 */
#include "lamps/illumination.h"

#include <cstdio>
#include <string>

#include "lamps/lamp_host.h"
#include "log/capture.h"
#include "machine/machine.h"
#include "machine/operation_lock.h"
#include "machine/texts.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/trace.h"

namespace pvx {

namespace {

// Opens an MCU board's port at the given baud rate, other line settings as the channel has them.
bool OpenMcuPort(SerialChannel& serial, int port, int baud) {
    serial.Configure(port, baud, 0, 0, 0, 0);
    return serial.Open() != 0;
}

}  // namespace

// The frame kind is put into the reused buffer at once, so LampFrame() returns a buffer with its
// kind set even before the first lamp call.
Illumination::Illumination() {
    PVX_DEBUG_TRACE("PVX_Illumination Constructor!\n");
    lamp::WriteLampFrameKind(lampFrame_);
}

Illumination::~Illumination() {
    PVX_DEBUG_TRACE("PVX_Illumination Destructor!\n");
    CloseHidHandles();
}

int32_t Illumination::IsSupported(int32_t* supported) {
    if (supported == nullptr) return PVX_STATUS_FAILED;
    *supported = 1;
    return PVX_STATUS_OK;
}

// A device that fails to open does not end the start-up: the error is raised, the remaining
// devices are still tried, and the result is 1 if at least one of them failed. Offline, or without
// a motion object, nothing is opened and the call succeeds.
int32_t Illumination::Startup(void* hostContext, bool offline) {
    KeepStartupArguments(hostContext, offline);
    if (Offline()) return PVX_STATUS_OK;
    WriteLightLog("Startup -> in");
    // The pointer is loaded once into a local, so the null test and every later use see the same
    // object even if UseHost stores another one meanwhile. The other methods follow the same
    // pattern.
    LampHost* m = host_.load();
    if (m == nullptr) return PVX_STATUS_OK;
    int32_t result = 0;
    struct Board {
        int32_t enabled;
        int32_t port;
        SerialChannel& serial;
        int32_t& open;
        const char* logIn;
        const char* logSuccess;
    };
    // serial and open are references to the members, so the loop below opens the real channels and
    // sets mcuPortAOpen_ and mcuPortBOpen_ directly.
    Board boards[2] = {
        {m->Config()->mcuBoardA, m->Config()->mcuPortA, mcuSerialA_, mcuPortAOpen_, "Startup -> A",
         "Startup -> A success"},
        {m->Config()->mcuBoardB, m->Config()->mcuPortB, mcuSerialB_, mcuPortBOpen_, "Startup -> B",
         "Startup -> B success"},
    };
    for (Board& b : boards) {
        if (b.enabled != 1) continue;
        WriteLightLog(b.logIn);
        if (OpenMcuPort(b.serial, b.port, mcuBaudRate_)) {
            WriteLightLog(b.logSuccess);
            b.open = 1;
        } else {
            b.open = 0;
            // The event text starts with the port number: port 3 gives "3" followed by the fixed
            // text.
            std::string text = std::to_string(b.port) + texts::kTextMcuPortOpenFailed;
            RaiseEvent(kErrorEvent, text.c_str());
            result = 1;
        }
    }
    if (m->Config()->twentySixLightMode == 2) {
        WriteLightLog("Startup -> 26");
        if (!OpenHidLampController()) {
            hidFound_ = false;
            RaiseEvent(kErrorEvent, texts::kTextHidOpenFailed);
            result = 1;
        } else {
            WriteLightLog("Startup -> 26 success");
        }
    }
    return result;
}

// The six-ring lamps go off first, then the twenty-six-light ones, and lampProtocol_ is left at 2.
// Network boards have only had their off frames queued when this returns, so the board link must
// keep running long enough to send them.
int32_t Illumination::Shutdown() {
    OperationLock lock(lampLock_);
    lampProtocol_ = 4;
    LampsOffSixRing();
    lampProtocol_ = 2;
    LampsOffTwentySix();
    return PVX_STATUS_OK;
}

int32_t Illumination::GetLampCount(int32_t* count) {
    if (count == nullptr) return 1;
    *count = 3;
    return 0;
}

// entries, ringCounts and sectorCounts must each have room for four elements, because four are
// written whatever *entryCount held on entry. The call also resets the shared ring window;
// SetLampStateAll sets its own window before each frame that uses it, so this does not disturb
// later frames.
int32_t Illumination::GetLampInfo(int32_t* protocol, int32_t* entryCount, LampEntry* entries,
                                  int32_t* ringCounts, int32_t* sectorCounts) {
    OperationLock lock(lampLock_);
    if (protocol == nullptr || entryCount == nullptr || entries == nullptr ||
        ringCounts == nullptr || sectorCounts == nullptr) {
        return PVX_STATUS_FAILED;
    }
    ringFirst_ = 1;
    ringLast_ = 6;
    sectorFirst_ = 1;
    sectorLast_ = 8;
    *protocol = lampProtocol_;
    for (int i = 0; i < 4; ++i) {
        entries[i].lampId = i;
        // Only lamp id 1 is divided into rings and sectors: 6 - 1 + 1 = 6 rings and 8 - 1 + 1 = 8
        // sectors. The other ids report 1 and 1.
        bool ring = i == 1;
        ringCounts[i] = ring ? ringLast_ - ringFirst_ + 1 : 1;
        sectorCounts[i] = ring ? sectorLast_ - sectorFirst_ + 1 : 1;
    }
    *entryCount = 4;
    return PVX_STATUS_OK;
}

// Taking the lock makes a reader wait for a SetLampStateAll under way, which passes through
// protocol 2 before it may settle on 4.
int32_t Illumination::LampProtocol() {
    OperationLock lock(lampLock_);
    return lampProtocol_;
}

int32_t Illumination::LightBoardIndex() {
    OperationLock lock(lampLock_);
    return lightBoardIndex_;
}

Frame Illumination::LampFrame() {
    OperationLock lock(lampLock_);
    return lampFrame_;
}

// Both ends of each range are inclusive. It takes no lock itself, so the caller must hold
// lampLock_ and have set the four bounds for the frame it is about to build.
lamp::LampWindow Illumination::Window() const {
    lamp::LampWindow w;
    w.ringFirst = ringFirst_;
    w.ringLast = ringLast_;
    w.sectorFirst = sectorFirst_;
    w.sectorLast = sectorLast_;
    return w;
}

// The controller frame always goes first, then at most one further family chosen by
// sixRingEightAreaMode: 1 sends the six-ring frame, 2 the MCU frame. The senders' own results are
// not used; once the arguments are accepted, only the two board flags decide the return value.
int32_t Illumination::SetLampStateAll(int32_t count, const LampEntry* entries,
                                      const int32_t* states, const double* intensities) {
    OperationLock lock(lampLock_);
    // Offline the host runs without the machine: the call succeeds and touches nothing.
    if (Offline()) return PVX_STATUS_OK;
    LampHost* m = host_.load();
    if (m == nullptr) return PVX_STATUS_FAILED;
    // The builders read count entries and four rows of each array: refuse what cannot hold them
    // before any frame goes out. Entries with an unknown lamp id or mode change no frame bytes.
    if (count < 1 || entries == nullptr || states == nullptr || intensities == nullptr)
        return PVX_STATUS_FAILED;
    // The flags describe this call alone, so they are cleared before the first sender can set
    // them.
    boardFramesWanted_ = false;
    boardFramesQueued_ = false;
    WriteLightLog("SetLampStateAll -> in");
    lamp::LampInput in{count, entries, states, intensities};
    lampProtocol_ = 2;
    SendControllerLampFrame(in);
    if (m->Config()->sixRingEightAreaMode == 1) {
        lampProtocol_ = 4;
        for (int i = 0; i < 8; ++i) sixEightSubArea_[i] = m->Config()->sixEightSectorMap[i];
        ringFirst_ = 1;
        ringLast_ = 6;
        sectorFirst_ = 1;
        sectorLast_ = 8;
        SendSixRingFrame(in);
    }
    if (m->Config()->sixRingEightAreaMode == 2) {
        // The MCU frame is built from rings 1 to 2 only, so the window is narrowed here; the
        // protocol stays at 2.
        ringFirst_ = 1;
        ringLast_ = 2;
        sectorFirst_ = 1;
        sectorLast_ = 8;
        SendMcuFrame(in);
    }
    // Frames meant for network boards, none of which took them (every board addressed lost):
    // nothing reached a lamp.
    return boardFramesWanted_ && !boardFramesQueued_ ? PVX_STATUS_FAILED : PVX_STATUS_OK;
}

// The flags are only set here, never cleared, so one accepted frame outweighs refusals: if the
// twenty-six-light frame is refused but the six-ring frame is taken, SetLampStateAll returns 0. A
// frame is refused for an index outside the board table, a lost board or a full queue.
void Illumination::QueueBoardLampFrame(LampHost& m, int32_t board, const Frame& frame) {
    boardFramesWanted_ = true;
    if (m.Boards().QueueLightFrame(board, frame)) boardFramesQueued_ = true;
}

int32_t Illumination::SendControllerLampFrame(const lamp::LampInput& in) {
    LampHost* m = host_.load();
    if (m == nullptr) return PVX_STATUS_FAILED;
    WriteLightLog("SetLampState_Kv8II -> in");
    int32_t mode = lamp::ControllerLampMode(in);
    if (!lamp::BuildControllerLampFrame(lampFrame_, in, mode)) return PVX_STATUS_FAILED;
    // This send must come before the twenty-six-light step, which writes its values into the same
    // lampFrame_.
    m->BoardZero().Send(lightBoardIndex_, lampFrame_);
    platform::SleepMs(5);
    if (mode == 4 &&
        (m->Config()->twentySixLightMode == 1 || m->Config()->twentySixLightMode == 2)) {
        SendTwentySixLightFrame(in);
    }
    return PVX_STATUS_FAILED;
}

void Illumination::SendTwentySixLightFrame(const lamp::LampInput& in) {
    LampHost* m = host_.load();
    if (m == nullptr) return;
    WriteLightLog("UseTwentySixLight -> in");
    lamp::WriteTwentySixValues(lampFrame_, in);
    if (m->Config()->twentySixLightMode == 1) {
        if (m->Config()->boardCount <= 0) return;
        // With the controller link open, index 0 means the controller's board and the network
        // boards follow it: index 3 is network board 2, and index 0 becomes -1 and sends nothing.
        // With the link closed, the index is the network board number itself.
        int32_t board = m->BoardZero().LinkOpen() ? lightBoardIndex_ - 1 : lightBoardIndex_;
        if (board < 0) return;
        // The header depends on the board's kind, so it goes into a copy and the shared buffer
        // keeps its own.
        Frame copy = lampFrame_;
        lamp::WriteTwentySixHeader(copy, m->Boards().BoardIsKind8(board));
        QueueBoardLampFrame(*m, board, copy);
        platform::SleepMs(10);
    } else if (m->Config()->twentySixLightMode == 2) {
        // Here the header is written into lampFrame_ itself, because SendHidReport sends that
        // buffer.
        lamp::WriteTwentySixHeader(lampFrame_, false);
        WriteLightLog("UseTwentySixLight -> in 2");
        SendHidReport();
    }
}

// The frame is built locally, so lampFrame_ stays as the controller step left it. The route uses
// the same index shift as the twenty-six-light frame: with the link open, index 0 goes to the
// controller's board and index 3 to network board 2; with it closed, index 3 is network board 3.
void Illumination::SendSixRingFrame(const lamp::LampInput& in) {
    LampHost* m = host_.load();
    if (m == nullptr) return;
    WriteLightLog("SetLampState_Kv8III -> in");
    Frame frame = lamp::BuildSixRingFrame(in, sixEightSubArea_, Window());
    if (!m->BoardZero().LinkOpen()) {
        if (m->Config()->boardCount > 0) {
            QueueBoardLampFrame(*m, lightBoardIndex_, frame);
            platform::SleepMs(10);
        }
    } else if (lightBoardIndex_ == 0) {
        WriteLightLog("6_8_LX9");
        m->BoardZero().Send(0, frame);
        platform::SleepMs(10);
    } else {
        WriteLightLog("6_8_other");
        if (m->Config()->boardCount > 0) {
            QueueBoardLampFrame(*m, lightBoardIndex_ - 1, frame);
            platform::SleepMs(10);
        }
    }
}

int32_t Illumination::SendMcuFrame(const lamp::LampInput& in) {
    WriteLightLog("SetLampState_Kv8IIII -> in");
    lamp::McuFrame cSendDataA = lamp::BuildMcuFrame(in, Window());
    // Only the log stops at the first zero byte: with a zero in the fifth place, four bytes are
    // logged, yet all nine are sent.
    int shown = 0;
    while (shown < 9 && cSendDataA[static_cast<size_t>(shown)] != 0) ++shown;
    WriteLightLog(reinterpret_cast<const char*>(cSendDataA.data()), shown);
    WriteMcuBoardA(cSendDataA.data(), 9);
    WriteLightLog("SetLampState_Kv8IIII -> out");
    return PVX_STATUS_FAILED;
}

int32_t Illumination::TestLight(bool on) {
    OperationLock lock(lampLock_);
    LampHost* m = host_.load();
    if (m == nullptr) return PVX_STATUS_OK;
    Frame frame =
        m->BoardZero().LinkOpen() && on ? lamp::SixRingOnFrame() : lamp::SixRingOffFrame();
    m->BoardZero().Send(0, frame);
    platform::SleepMs(10);
    return PVX_STATUS_OK;
}

// The caller holds lampLock_. The controller and network boards are addressed only in mode 1, but
// the MCU off frame is tried in every case, even without a motion object; WriteMcuBoardA drops it
// when the port is not open.
void Illumination::LampsOffSixRing() {
    Frame frame = lamp::SixRingOffFrame();
    LampHost* m = host_.load();
    if (m != nullptr && m->Config()->sixRingEightAreaMode == 1) {
        if (m->BoardZero().LinkOpen()) {
            m->BoardZero().Send(0, frame);
            platform::SleepMs(5);
        }
        // Every board in the table range is addressed, not just the selected one. The queue is
        // called directly, since the taken/refused flags matter only to SetLampStateAll.
        for (int i = 0; i < BoardsInUse(*m->Config()); ++i) {
            m->Boards().QueueLightFrame(i, frame);
            platform::SleepMs(5);
        }
    }
    lamp::McuFrame off = lamp::McuOffFrame();
    WriteMcuBoardA(off.data(), 9);
}

void Illumination::LampsOffTwentySix() {
    // The payload is cleared before anything is sent, because each frame below is this buffer or a
    // copy of it.
    lamp::ClearLampPayload(lampFrame_);
    LampHost* m = host_.load();
    if (m == nullptr) {
        platform::SleepMs(10);
        return;
    }
    if (m->BoardZero().LinkOpen()) {
        // The HID path writes its header into this buffer, so the frame kind is set again before
        // the controller's board gets it.
        lamp::WriteLampFrameKind(lampFrame_);
        m->BoardZero().Send(0, lampFrame_);
    }
    if (m->Config()->twentySixLightMode == 2) {
        lamp::WriteTwentySixHeader(lampFrame_, false);
        WriteLightLog("UseTwentySixLight -> in 2");
        SendHidReport();
    }
    for (int i = 0; i < BoardsInUse(*m->Config()); ++i) {
        bool kind8 = m->Boards().BoardIsKind8(i);
        Frame copy = lampFrame_;
        lamp::WriteTwentySixHeader(copy, kind8);
        m->Boards().QueueLightFrame(i, copy);
        platform::SleepMs(kind8 ? 10 : 5);
    }
    platform::SleepMs(10);
}

// An accepted index is stored and steers later frames; a refused one leaves the old choice. With
// two network boards, 0 to 1 are valid without the controller and 0 to 2 with it.
int32_t Illumination::SetSelectedIndex(int32_t index) {
    OperationLock lock(lampLock_);
    LampHost* m = host_.load();
    if (m == nullptr) return PVX_STATUS_FAILED;
    // In HID mode index 0 is accepted even with no network boards, and the stored selection is
    // left as it was.
    if (m->Config()->twentySixLightMode == 2 && index == 0) return PVX_STATUS_OK;
    if (index < 0) return PVX_STATUS_FAILED;
    // Without the controller's board network boards start at 0; with it they follow index 0.
    // IS_USENUM counts only as far as the board table reaches (BoardsInUse).
    const int32_t boards = BoardsInUse(*m->Config());
    if (m->Config()->controllerInUse == 0 ? index >= boards : index > boards)
        return PVX_STATUS_FAILED;
    lightBoardIndex_ = index;
    return PVX_STATUS_OK;
}

void Illumination::WriteMcuBoardA(const uint8_t* bytes, int length) {
    if (mcuPortAOpen_ != 1) return;
    mcuSerialA_.Send(bytes, length, 0);
}

// The file is opened and closed for each line, so no handle is held between calls. Pass a length
// for frame bytes, which need not end in a NUL.
void Illumination::WriteLightLog(const char* text, int length) {
    LampHost* m = host_.load();
    if (m == nullptr || m->Config()->logEnabled[1] != 1 || text == nullptr) return;
    std::string sep(1, platform::kPathSeparator);
    std::string dir = std::string(".") + sep + "Log";
    bool created = false;
    // The result is not checked: if the directory cannot be made, the null test on the file below
    // drops the line.
    platform::MakeDir(dir, &created);
    FILE* f = platform::OpenForAppend(dir + sep + "Light.log");
    if (f == nullptr) return;  // the line is dropped
    platform::LocalTime t = platform::Now();
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "[%02d/%02d %02d:%02d:%02d%d", t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    std::string line(stamp);
    line.append(text,
                length < 0 ? std::char_traits<char>::length(text) : static_cast<size_t>(length));
    line.append("\r\n");
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

bool Illumination::OpenHidLampController() {
    hidFound_ = hidDevice_.Open(static_cast<uint16_t>(hidVendorId_),
                                static_cast<uint16_t>(hidProductId_), HostContext());
    // The path is updated only on success, so after a failed open it still holds the last device
    // found.
    if (hidFound_) hidDevicePath_ = hidDevice_.Path();
    return hidFound_;
}

void Illumination::CloseHidHandles() {
    hidDevice_.Close();
}

// The whole of lampFrame_ is sent as it stands, so the caller must have written payload and header
// first. Without a found device the call does nothing.
void Illumination::SendHidReport() {
    if (!hidFound_) return;
    const bool sent = hidDevice_.SendOutputReport(lampFrame_.data(), kFrameSize);  // not reported
    PVX_CAPTURE(Frame(capture::Device::kHid, 0, false, lampFrame_.data(), kFrameSize, !sent));
}

void Illumination::RaiseEvent(const EventKind& kind, const char* text) {
    // The record is filled completely before delivery, because DeliverEvent is given that same
    // record.
    FillEvent(EventRecord(), kind.code, kind.type, kind.subType, text);
    DeliverEvent(EventRecord());
}

}  // namespace pvx
