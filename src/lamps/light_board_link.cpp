// The network light-board link: connecting, the sender thread and its cycle, disconnecting.
#include "lamps/light_board_link.h"

#include <algorithm>
#include <cstring>

#include "host/texts.h"
#include "log/log_file.h"
#include "motion/motion.h"
#include "platform/clock.h"
#include "platform/trace.h"

namespace pvx {

std::atomic<int32_t> g_TcpThreadState{1};

namespace {

constexpr int32_t kLinkFailure = 10036;
constexpr int kMaxConnectWaits = 400;  // would-block answers, 5 ms apart, before giving up
constexpr uint32_t kConnectWaitMs = 5;

bool StopRequested() {
    return g_TcpThreadState.load() == -1;
}

// Boards in use: IS_USENUM limited to the table.
int BoardsInUse(const Motion& m) {
    return std::clamp(m.Config()->IS_USENUM, 0, kMaxLightBoards);
}

// False when the queue is full: the request is dropped.
bool Enqueue(std::deque<BoardRequest>& queue, int32_t& counter, int32_t board, const Frame& frame) {
    if (queue.size() >= kMaxQueuedRequests) return false;
    queue.push_back(BoardRequest{board, frame.bytes()});
    counter = static_cast<int32_t>(queue.size());
    return true;
}

bool TakeFrom(std::deque<BoardRequest>& queue, int32_t& counter, BoardRequest* out) {
    if (queue.empty()) return false;
    *out = queue.front();
    queue.pop_front();
    counter = static_cast<int32_t>(queue.size());
    return true;
}

}  // namespace

void ParseBoardAddress(const std::string& value, std::string* address, bool* kind8) {
    const char* blanks = " \t\r\n";
    size_t b = value.find_first_not_of(blanks);
    std::string v = b == std::string::npos ? std::string() : value.substr(b);
    v.erase(v.find_last_not_of(blanks) + 1);
    size_t colon = v.find(':');
    if (kind8 != nullptr) *kind8 = colon != std::string::npos && v.substr(0, colon) == "8";
    if (address != nullptr) *address = colon == std::string::npos ? v : v.substr(colon + 1);
}

void TcpSenderThread::Stop() {
    g_TcpThreadState.store(-1);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Asked from the sender itself (a host callback): it ends at its next check.
        thread_.detach();
        return;
    }
    while (!ended_.load()) platform::SleepMs(1);
    thread_.join();
}

LightBoardLink::LightBoardLink() {
    m_PollData.u8(0, 1).u8(1, 4);
}

void LightBoardLink::QueueLightFrame(int32_t board, const Frame& frame) {
    if (board < 0 || board >= kMaxLightBoards) return;
    std::lock_guard<std::mutex> lk(m_SendLock);
    if (!Enqueue(m_LightQueue, m_LightSend, board, frame)) ++m_DroppedRequests[board];
}

void LightBoardLink::QueueDioFrame(int32_t board, const Frame& frame) {
    if (board < 0 || board >= kMaxLightBoards) return;
    std::lock_guard<std::mutex> lk(m_SendLock);
    if (!Enqueue(m_DioQueue, m_DioSend, board, frame)) ++m_DroppedRequests[board];
}

void LightBoardLink::QueueSetupFrame(int32_t board, const Frame& frame) {
    if (board < 0 || board >= kMaxLightBoards) return;
    std::lock_guard<std::mutex> lk(m_SendLock);
    if (!Enqueue(m_BoardSetupQueue, m_BoardSetupSend, board, frame)) ++m_DroppedRequests[board];
}

uint64_t LightBoardLink::DroppedRequests(int32_t board) {
    if (board < 0 || board >= kMaxLightBoards) return 0;
    std::lock_guard<std::mutex> lk(m_SendLock);
    return m_DroppedRequests[board];
}

void LightBoardLink::CountDropped(int32_t board) {
    if (board < 0 || board >= kMaxLightBoards) return;
    std::lock_guard<std::mutex> lk(m_SendLock);
    ++m_DroppedRequests[board];
}

int32_t LightBoardLink::PendingRequests() {
    std::lock_guard<std::mutex> lk(m_SendLock);
    return m_LightSend + m_DioSend + m_BoardSetupSend;
}

bool LightBoardLink::TakeRequest(BoardRequest* out, int32_t* lampsWaiting) {
    std::lock_guard<std::mutex> lk(m_SendLock);
    *lampsWaiting = 0;
    int32_t lamps = m_LightSend;
    if (TakeFrom(m_LightQueue, m_LightSend, out)) {
        *lampsWaiting = lamps;
        return true;
    }
    return TakeFrom(m_DioQueue, m_DioSend, out) ||
           TakeFrom(m_BoardSetupQueue, m_BoardSetupSend, out);
}

void LightBoardLink::CopyTcpReceive(uint8_t* out, size_t n) const {
    if (out == nullptr) return;
    n = std::min(n, kTcpReceiveSize);
    std::lock_guard<std::mutex> lk(m_ReceiveLock);
    std::memcpy(out, m_TcpReceiveData, n);
}

void LightBoardLink::StoreTcpReceive(const uint8_t* data, size_t n) {
    n = std::min(n, kTcpReceiveSize);
    std::lock_guard<std::mutex> lk(m_ReceiveLock);
    std::memcpy(m_TcpReceiveData, data, n);
}

void LightBoardLink::DumpBoardRing(int32_t board) {
    if (board < 0 || board >= kMaxLightBoards) return;
    std::string address;
    ParseBoardAddress(m_BoardAddress[board], &address, nullptr);
    std::string name = "Board" + std::to_string(board) + " " + address;
    m_BoardRing[board].Dump(name.c_str());
    const std::string dropped =
        "LinkDump " + name + " dropped " + std::to_string(DroppedRequests(board)) + " requests";
    PVX_DEBUG_TRACE(dropped.c_str());
}

// ---- motion object operations

int32_t Motion::ConnectLightBoards() {
    int n = BoardsInUse(*this);
    for (int i = 0; i < n; ++i) {
        if (m_BoardConnected[i].load()) continue;
        std::string address;
        bool kind8 = false;
        ParseBoardAddress(m_BoardAddress[i], &address, &kind8);
        if (kind8 && m_BoardKind8[i].load() == 0) m_BoardKind8[i].store(1);
        if (ConnectLightBoard(i, address.c_str(), kLightBoardPort) != 0) {
            PVX_MLOG("[Startup] m_KV8_Serial.Open is false,connected failed\n");
            RaiseEvent(500, 1, 1, texts::kTextLightBoardOpenFailed);
            return 1;
        }
        m_BoardConnected[i].store(true);
    }
    return 0;
}

void Motion::QueueBoardSetupFrames() {
    const ConfigSnapshot cfg = Config();
    int n = BoardsInUse(*this);
    for (int i = 0; i < n; ++i) {
        if (!BoardIsKind8(i)) continue;
        QueueSetupFrame(i,
                        Frame(1, 5).u8(2, static_cast<uint32_t>(cfg->IS_LIGHTTYPE_LIGHTCONTROL)));
        QueueSetupFrame(i, Frame(1, 6).u8(2, 0));
    }
}

void Motion::DisconnectLightBoards() {
    int n = BoardsInUse(*this);
    for (int i = 0; i < n; ++i) {
        if (BoardIsKind8(i)) QueueSetupFrame(i, Frame(1, 7).u8(2, 0));
        platform::SleepMs(20);
    }
    if (PendingRequests() > 0) platform::SleepMs(20);
    m_WinsockPending = true;
    CloseThreadTCPIP();
    platform::TcpCleanup();
    for (auto& socket : m_LightSockets) socket.Close();
}

void Motion::CreateThreadTCPIP() {
    if (m_ThreadTCPIP.Exists()) {
        if (!m_ThreadTCPIP.Ended()) return;
        m_ThreadTCPIP.Stop();  // collect a sender that ended after a link failure
    }
    g_TcpThreadState.store(0);
    m_ThreadTCPIP.Start([this] { TcpThreadProc(); });
}

void Motion::CloseThreadTCPIP() {
    g_TcpThreadState.store(-1);
    m_ThreadTCPIP.Stop();
    g_TcpThreadState.store(-1);
}

bool Motion::StartWinsock() {
    if (m_WinsockPending) {
        if (!platform::TcpStartup()) return false;
        m_WinsockPending = false;
    }
    return true;
}

int32_t Motion::ConnectLightBoard(int32_t board, const char* address, uint16_t port) {
    if (board < 0 || board >= kMaxLightBoards) return 2;
    if (m_BoardConnected[board].load()) return 0;
    m_WinsockPending = true;
    if (!StartWinsock()) return 1;
    platform::TcpSocket& socket = m_LightSockets[board];
    int error = 0;
    if (!socket.Create(&error)) return 2;
    auto fail = [&](int32_t result) {
        socket.Close();
        platform::TcpCleanup();
        return result;
    };
    if (!socket.SetNonBlocking(true, &error)) return fail(1);
    int waits = 0;
    // A zero answer is followed by another connect, which then reports "is connected".
    for (int zeroAnswers = 0;;) {
        int r = socket.Connect(address, port);
        if (r == 0) {
            if (++zeroAnswers > kMaxConnectWaits) break;
            continue;
        }
        if (r == platform::kTcpErrIsConnected) break;
        if (r == platform::kTcpErrWouldBlock) {
            if (++waits <= kMaxConnectWaits) {
                platform::SleepMs(kConnectWaitMs);
                continue;
            }
            // Still pending after about 2 s: the board did not answer, it is not connected.
            r = platform::kTcpErrTimedOut;
        }
        m_WinsockPending = true;
        return fail(r);
    }
    if (!socket.SetNonBlocking(false, &error)) return fail(1);
    socket.SetReceiveTimeout(kBoardReceiveTimeoutMs);
    socket.SetSendTimeout(kBoardSendTimeoutMs);
    return 0;
}

void Motion::TcpThreadProc() {
    for (;;) {
        PVX_DEBUG_TRACE("m_Thread!\n");
        platform::SleepMs(2);
        int32_t state = g_TcpThreadState.load();
        if (state == -1) return;
        if (state == 0) {
            PVX_DEBUG_TRACE("TCPIP_THREAD_RUNNING.\r\n");
            TCPSend();
        }
    }
}

int32_t Motion::TCPSend() {
    BoardRequest request;
    int32_t lampsWaiting = 0;
    int32_t board;
    const bool taken = TakeRequest(&request, &lampsWaiting);
    if (taken) {
        board = request.board;
        m_selectedIndex.store(board);
    } else {
        board = m_selectedIndex.load();
        m_PollData.u8(1, BoardIsKind8(board) ? 4 : 1);
        request.frame = m_PollData.bytes();
    }
    // Requests for a board that is not connected are dropped (and counted).
    if (board < 0 || board >= kMaxLightBoards) return 0;
    if (!m_BoardConnected[board].load()) {
        if (taken) CountDropped(board);
        return 0;
    }
    platform::TcpSocket& socket = m_LightSockets[board];

    auto linkFailure = [&]() {
        g_TcpThreadState.store(-1);
        m_SilentExchanges[board] = 0;
        socket.Close();
        m_BoardConnected[board].store(false);  // a later start-up connects it again
        platform::TcpCleanup();
        DumpBoardRing(board);
        RaiseEvent(500, 1, 1, texts::kTextLightBoardDisconnected);
        return kLinkFailure;
    };
    auto retryable = [](int e) {
        return e == platform::kTcpErrWouldBlock || e == platform::kTcpErrNotSocket;
    };
    FrameRing& ring = m_BoardRing[board];
    uint8_t reply[kTcpReceiveSize];
    bool replied = false, closed = false;
    auto receive = [&](int* error) {
        int r = socket.Receive(reply, sizeof reply, error);
        if (r > 0) {
            replied = true;
            ring.Record(LinkDir::kIn, reply, static_cast<size_t>(r));
            StoreTcpReceive(reply, static_cast<size_t>(r));
        } else {
            ring.NoteMissedReply();
            if (*error == platform::kTcpErrPeerClosed) closed = true;
        }
        return r;
    };
    // Sends the last frame again (or for the first time) and records it. A send cut short by
    // its time-out leaves the board's stream inside a frame; the link is then lost.
    bool cutShort = false;
    auto send = [&](int* error) {
        int r = socket.Send(m_LastSentData.data(), kFrameSize, error);
        ring.Record(LinkDir::kOut, m_LastSentData.data(), kFrameSize, r < 0);
        if (r < 0 && *error == platform::kTcpErrTimedOut) cutShort = true;
        return r;
    };

    if (lampsWaiting > 0) {
        PVX_MLOG("[TCPSend] LightSend = %d,m_selectedIndex = %d\n", lampsWaiting, board);
    }
    m_LastSentData = Frame(request.frame);
    int error = 0;
    if (send(&error) < 0) {
        if (!retryable(error)) {
            PVX_MLOG("[TCPSend] ERROR1 bytesSend = %d\n", error);
            return linkFailure();
        }
        // A board that takes no data holds each send for a send wait: once the sender is told
        // to stop, nothing more is tried.
        if (StopRequested()) return 0;
        platform::SleepMs(2);
        if (send(&error) < 0) {
            if (cutShort) {
                PVX_MLOG("[TCPSend] ERROR1 bytesSend = %d\n", error);
                return linkFailure();
            }
            if (StopRequested()) return 0;
        }
    }

    error = 0;
    if (receive(&error) < 0) {
        if (!retryable(error)) {
            PVX_MLOG("[TCPReceived] ERROR1 bytesReceived = %d\n", error);
            return linkFailure();
        }
        // Each further attempt is skipped once the sender is told to stop, so a silent board
        // holds a shutdown for one receive wait at most.
        if (!StopRequested() && receive(&error) < 0 && !StopRequested()) {
            if (send(&error) < 0 &&
                (error != platform::kTcpErrWouldBlock || StopRequested() || send(&error) < 0)) {
                PVX_MLOG("[TCPSend] ERROR2\n");
            }
            if (cutShort) return linkFailure();
            if (!StopRequested() && receive(&error) < 0 &&
                (error != platform::kTcpErrWouldBlock || StopRequested() || receive(&error) < 0)) {
                PVX_MLOG("[TCPReceived] ERROR2\n");
            }
        }
    }
    // A board that closed its side (even only its sending half) is gone; one that answers
    // nothing for several exchanges in a row (silent, or no longer reading) is lost as well.
    if (closed) {
        PVX_MLOG("[TCPReceived] ERROR1 bytesReceived = %d\n", platform::kTcpErrPeerClosed);
        return linkFailure();
    }
    if (replied) {
        m_SilentExchanges[board] = 0;
    } else if (!StopRequested() && ++m_SilentExchanges[board] >= kMaxSilentExchanges) {
        PVX_MLOG("[TCPReceived] ERROR3 no reply in %d exchanges\n", kMaxSilentExchanges);
        return linkFailure();
    }
    platform::SleepMs(5);
    return 0;
}

}  // namespace pvx
