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

Illumination::Illumination() {
    PVX_DEBUG_TRACE("PVX_Illumination Constructor!\n");
    lamp::WriteLampFrameKind(m_LampFrame);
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

int32_t Illumination::Startup(void* hostContext, bool offline) {
    KeepStartupArguments(hostContext, offline);
    if (Offline()) return PVX_STATUS_OK;
    WriteLightLog("Startup -> in");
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
    Board boards[2] = {
        {m->Config()->IS_COM_PORT_A, m->Config()->COM_PORT_A, m_McuSerialA, m_McuPortAOpen,
         "Startup -> A", "Startup -> A success"},
        {m->Config()->IS_COM_PORT_B, m->Config()->COM_PORT_B, m_McuSerialB, m_McuPortBOpen,
         "Startup -> B", "Startup -> B success"},
    };
    for (Board& b : boards) {
        if (b.enabled != 1) continue;
        WriteLightLog(b.logIn);
        if (OpenMcuPort(b.serial, b.port, m_McuBaudRate)) {
            WriteLightLog(b.logSuccess);
            b.open = 1;
        } else {
            b.open = 0;
            std::string text = std::to_string(b.port) + texts::kTextMcuPortOpenFailed;
            RaiseEvent(kErrorEvent, text.c_str());
            result = 1;
        }
    }
    if (m->Config()->IS_USETWENTYSIXLIGHT == 2) {
        WriteLightLog("Startup -> 26");
        if (!OpenHidLampController()) {
            m_HidFound = false;
            RaiseEvent(kErrorEvent, texts::kTextHidOpenFailed);
            result = 1;
        } else {
            WriteLightLog("Startup -> 26 success");
        }
    }
    return result;
}

int32_t Illumination::Shutdown() {
    OperationLock lock(m_LampLock);
    m_LampProtocol = 4;
    LampsOffSixRing();
    m_LampProtocol = 2;
    LampsOffTwentySix();
    return PVX_STATUS_OK;
}

int32_t Illumination::GetLampCount(int32_t* count) {
    if (count == nullptr) return 1;
    *count = 3;
    return 0;
}

int32_t Illumination::GetLampInfo(int32_t* protocol, int32_t* entryCount, LampEntry* entries,
                                  int32_t* ringCounts, int32_t* sectorCounts) {
    OperationLock lock(m_LampLock);
    if (protocol == nullptr || entryCount == nullptr || entries == nullptr ||
        ringCounts == nullptr || sectorCounts == nullptr) {
        return PVX_STATUS_FAILED;
    }
    m_RingFirst = 1;
    m_RingLast = 6;
    m_SectorFirst = 1;
    m_SectorLast = 8;
    *protocol = m_LampProtocol;
    for (int i = 0; i < 4; ++i) {
        entries[i].lampId = i;
        bool ring = i == 1;
        ringCounts[i] = ring ? m_RingLast - m_RingFirst + 1 : 1;
        sectorCounts[i] = ring ? m_SectorLast - m_SectorFirst + 1 : 1;
    }
    *entryCount = 4;
    return PVX_STATUS_OK;
}

int32_t Illumination::LampProtocol() {
    OperationLock lock(m_LampLock);
    return m_LampProtocol;
}

int32_t Illumination::LightBoardIndex() {
    OperationLock lock(m_LampLock);
    return m_LightBoardIndex;
}

Frame Illumination::LampFrame() {
    OperationLock lock(m_LampLock);
    return m_LampFrame;
}

lamp::LampWindow Illumination::Window() const {
    lamp::LampWindow w;
    w.ringFirst = m_RingFirst;
    w.ringLast = m_RingLast;
    w.sectorFirst = m_SectorFirst;
    w.sectorLast = m_SectorLast;
    return w;
}

int32_t Illumination::SetLampStateAll(int32_t count, const LampEntry* entries,
                                      const int32_t* states, const double* intensities) {
    OperationLock lock(m_LampLock);
    // Offline the host runs without the machine: the call succeeds and touches nothing.
    if (Offline()) return PVX_STATUS_OK;
    LampHost* m = host_.load();
    if (m == nullptr) return PVX_STATUS_FAILED;
    // The builders read count entries and four rows of each array: refuse what cannot hold them
    // before any frame goes out. Entries with an unknown lamp id or mode change no frame bytes.
    if (count < 1 || entries == nullptr || states == nullptr || intensities == nullptr)
        return PVX_STATUS_FAILED;
    m_BoardFramesWanted = false;
    m_BoardFramesQueued = false;
    WriteLightLog("SetLampStateAll -> in");
    lamp::LampInput in{count, entries, states, intensities};
    m_LampProtocol = 2;
    SendControllerLampFrame(in);
    if (m->Config()->IS_USESIXRINGEIGHTAREA == 1) {
        m_LampProtocol = 4;
        for (int i = 0; i < 8; ++i) sixEightSubArea_[i] = m->Config()->SIXEIGHT_SUBARE[i];
        m_RingFirst = 1;
        m_RingLast = 6;
        m_SectorFirst = 1;
        m_SectorLast = 8;
        SendSixRingFrame(in);
    }
    if (m->Config()->IS_USESIXRINGEIGHTAREA == 2) {
        m_RingFirst = 1;
        m_RingLast = 2;
        m_SectorFirst = 1;
        m_SectorLast = 8;
        SendMcuFrame(in);
    }
    // Frames meant for network boards, none of which took them (every board addressed lost):
    // nothing reached a lamp.
    return m_BoardFramesWanted && !m_BoardFramesQueued ? PVX_STATUS_FAILED : PVX_STATUS_OK;
}

void Illumination::QueueBoardLampFrame(LampHost& m, int32_t board, const Frame& frame) {
    m_BoardFramesWanted = true;
    if (m.Boards().QueueLightFrame(board, frame)) m_BoardFramesQueued = true;
}

int32_t Illumination::SendControllerLampFrame(const lamp::LampInput& in) {
    LampHost* m = host_.load();
    if (m == nullptr) return PVX_STATUS_FAILED;
    WriteLightLog("SetLampState_Kv8II -> in");
    int32_t mode = lamp::ControllerLampMode(in);
    if (!lamp::BuildControllerLampFrame(m_LampFrame, in, mode)) return PVX_STATUS_FAILED;
    m->BoardZero().Send(m_LightBoardIndex, m_LampFrame);
    platform::SleepMs(5);
    if (mode == 4 &&
        (m->Config()->IS_USETWENTYSIXLIGHT == 1 || m->Config()->IS_USETWENTYSIXLIGHT == 2)) {
        SendTwentySixLightFrame(in);
    }
    return PVX_STATUS_FAILED;
}

void Illumination::SendTwentySixLightFrame(const lamp::LampInput& in) {
    LampHost* m = host_.load();
    if (m == nullptr) return;
    WriteLightLog("UseTwentySixLight -> in");
    lamp::WriteTwentySixValues(m_LampFrame, in);
    if (m->Config()->IS_USETWENTYSIXLIGHT == 1) {
        if (m->Config()->IS_USENUM <= 0) return;
        int32_t board = m->BoardZero().LinkOpen() ? m_LightBoardIndex - 1 : m_LightBoardIndex;
        if (board < 0) return;
        Frame copy = m_LampFrame;
        lamp::WriteTwentySixHeader(copy, m->Boards().BoardIsKind8(board));
        QueueBoardLampFrame(*m, board, copy);
        platform::SleepMs(10);
    } else if (m->Config()->IS_USETWENTYSIXLIGHT == 2) {
        lamp::WriteTwentySixHeader(m_LampFrame, false);
        WriteLightLog("UseTwentySixLight -> in 2");
        SendHidReport();
    }
}

void Illumination::SendSixRingFrame(const lamp::LampInput& in) {
    LampHost* m = host_.load();
    if (m == nullptr) return;
    WriteLightLog("SetLampState_Kv8III -> in");
    Frame frame = lamp::BuildSixRingFrame(in, sixEightSubArea_, Window());
    if (!m->BoardZero().LinkOpen()) {
        if (m->Config()->IS_USENUM > 0) {
            QueueBoardLampFrame(*m, m_LightBoardIndex, frame);
            platform::SleepMs(10);
        }
    } else if (m_LightBoardIndex == 0) {
        WriteLightLog("6_8_LX9");
        m->BoardZero().Send(0, frame);
        platform::SleepMs(10);
    } else {
        WriteLightLog("6_8_other");
        if (m->Config()->IS_USENUM > 0) {
            QueueBoardLampFrame(*m, m_LightBoardIndex - 1, frame);
            platform::SleepMs(10);
        }
    }
}

int32_t Illumination::SendMcuFrame(const lamp::LampInput& in) {
    WriteLightLog("SetLampState_Kv8IIII -> in");
    lamp::McuFrame cSendDataA = lamp::BuildMcuFrame(in, Window());
    int shown = 0;
    while (shown < 9 && cSendDataA[static_cast<size_t>(shown)] != 0) ++shown;
    WriteLightLog(reinterpret_cast<const char*>(cSendDataA.data()), shown);
    WriteMcuBoardA(cSendDataA.data(), 9);
    WriteLightLog("SetLampState_Kv8IIII -> out");
    return PVX_STATUS_FAILED;
}

int32_t Illumination::TestLight(bool on) {
    OperationLock lock(m_LampLock);
    LampHost* m = host_.load();
    if (m == nullptr) return PVX_STATUS_OK;
    Frame frame =
        m->BoardZero().LinkOpen() && on ? lamp::SixRingOnFrame() : lamp::SixRingOffFrame();
    m->BoardZero().Send(0, frame);
    platform::SleepMs(10);
    return PVX_STATUS_OK;
}

void Illumination::LampsOffSixRing() {
    Frame frame = lamp::SixRingOffFrame();
    LampHost* m = host_.load();
    if (m != nullptr && m->Config()->IS_USESIXRINGEIGHTAREA == 1) {
        if (m->BoardZero().LinkOpen()) {
            m->BoardZero().Send(0, frame);
            platform::SleepMs(5);
        }
        for (int i = 0; i < BoardsInUse(*m->Config()); ++i) {
            m->Boards().QueueLightFrame(i, frame);
            platform::SleepMs(5);
        }
    }
    lamp::McuFrame off = lamp::McuOffFrame();
    WriteMcuBoardA(off.data(), 9);
}

void Illumination::LampsOffTwentySix() {
    lamp::ClearLampPayload(m_LampFrame);
    LampHost* m = host_.load();
    if (m == nullptr) {
        platform::SleepMs(10);
        return;
    }
    if (m->BoardZero().LinkOpen()) {
        lamp::WriteLampFrameKind(m_LampFrame);
        m->BoardZero().Send(0, m_LampFrame);
    }
    if (m->Config()->IS_USETWENTYSIXLIGHT == 2) {
        lamp::WriteTwentySixHeader(m_LampFrame, false);
        WriteLightLog("UseTwentySixLight -> in 2");
        SendHidReport();
    }
    for (int i = 0; i < BoardsInUse(*m->Config()); ++i) {
        bool kind8 = m->Boards().BoardIsKind8(i);
        Frame copy = m_LampFrame;
        lamp::WriteTwentySixHeader(copy, kind8);
        m->Boards().QueueLightFrame(i, copy);
        platform::SleepMs(kind8 ? 10 : 5);
    }
    platform::SleepMs(10);
}

int32_t Illumination::SetSelectedIndex(int32_t index) {
    OperationLock lock(m_LampLock);
    LampHost* m = host_.load();
    if (m == nullptr) return PVX_STATUS_FAILED;
    if (m->Config()->IS_USETWENTYSIXLIGHT == 2 && index == 0) return PVX_STATUS_OK;
    if (index < 0) return PVX_STATUS_FAILED;
    // Without the controller's board network boards start at 0; with it they follow index 0.
    // IS_USENUM counts only as far as the board table reaches (BoardsInUse).
    const int32_t boards = BoardsInUse(*m->Config());
    if (m->Config()->IS_USELX9 == 0 ? index >= boards : index > boards) return PVX_STATUS_FAILED;
    m_LightBoardIndex = index;
    return PVX_STATUS_OK;
}

void Illumination::WriteMcuBoardA(const uint8_t* bytes, int length) {
    if (m_McuPortAOpen != 1) return;
    m_McuSerialA.Send(bytes, length, 0);
}

void Illumination::WriteLightLog(const char* text, int length) {
    LampHost* m = host_.load();
    if (m == nullptr || m->Config()->m_LogIsOpen[1] != 1 || text == nullptr) return;
    std::string sep(1, platform::kPathSeparator);
    std::string dir = std::string(".") + sep + "Log";
    bool created = false;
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
    m_HidFound = m_HidDevice.Open(static_cast<uint16_t>(m_HidVendorId),
                                  static_cast<uint16_t>(m_HidProductId), HostContext());
    if (m_HidFound) m_HidDevicePath = m_HidDevice.Path();
    return m_HidFound;
}

void Illumination::CloseHidHandles() {
    m_HidDevice.Close();
}

void Illumination::SendHidReport() {
    if (!m_HidFound) return;
    const bool sent = m_HidDevice.SendOutputReport(m_LampFrame.data(), kFrameSize);  // not reported
    PVX_CAPTURE(Frame(capture::Device::kHid, 0, false, m_LampFrame.data(), kFrameSize, !sent));
}

void Illumination::RaiseEvent(const EventKind& kind, const char* text) {
    FillEvent(EventRecord(), kind.code, kind.type, kind.subType, text);
    DeliverEvent(EventRecord());
}

}  // namespace pvx
