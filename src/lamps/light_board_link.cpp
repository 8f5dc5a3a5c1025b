// The network light-board link: board table, queues, connecting, the sender thread and its
// cycle, disconnecting.
#include "lamps/light_board_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "frames/lamp_frames.h"
#include "log/capture.h"
#include "log/log_file.h"
#include "machine/texts.h"
#include "platform/clock.h"
#include "platform/trace.h"

namespace pvx {

namespace {

constexpr int32_t kLinkFailure = 10036;
constexpr int kMaxConnectWaits = 400;  // would-block answers, 5 ms apart, before giving up
constexpr uint32_t kConnectWaitMs = 5;

bool Retryable(int error) {
    return error == platform::kTcpErrWouldBlock || error == platform::kTcpErrNotSocket;
}

// op() once more when it failed with would-block and the sender is not told to stop; true when
// one of the tries succeeded.
template <typename Op>
bool SucceedsWithOneMoreTry(const TcpSenderThread& sender, Op&& op, const int& error) {
    return op() >= 0 ||
           (error == platform::kTcpErrWouldBlock && !sender.StopRequested() && op() >= 0);
}

// False when the queue is full: the request is dropped.
bool Enqueue(std::deque<BoardRequest>& queue, int32_t& waiting, int32_t board, const Frame& frame) {
    if (queue.size() >= kMaxQueuedRequests) return false;
    queue.push_back(BoardRequest{board, frame.bytes()});
    waiting = static_cast<int32_t>(queue.size());
    return true;
}

bool TakeFrom(std::deque<BoardRequest>& queue, int32_t& waiting, BoardRequest* out) {
    if (queue.empty()) return false;
    *out = queue.front();
    queue.pop_front();
    waiting = static_cast<int32_t>(queue.size());
    return true;
}

bool ValidBoard(int32_t board) {
    return board >= 0 && board < kMaxLightBoards;
}

}  // namespace

int BoardsInUse(const MotionConfig& config) {
    return std::clamp(config.boardCount, 0, kMaxLightBoards);
}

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
    state_.store(-1);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Asked from the sender itself (a host callback): it ends at its next check.
        thread_.detach();
        return;
    }
    while (!ended_.load()) platform::SleepMs(1);
    thread_.join();
}

// ---- board table

LightBoardLink::LightBoardLink(ErrorSink raiseError) : raiseError_(std::move(raiseError)) {}

LightBoardLink::~LightBoardLink() {
    sender_.Stop();
}

void LightBoardLink::UseBoardTable(const MotionConfig& config) {
    std::lock_guard<std::mutex> lk(tableLock_);
    for (int i = 0; i < kMaxLightBoards; ++i) {
        if (config.boardKind8[i] != 0) boardKind8_[i].store(1);
        boardAddress_[i] = config.boardAddress[i];
    }
}

bool LightBoardLink::BoardIsKind8(int32_t board) const {
    return ValidBoard(board) && boardKind8_[board].load() != 0;
}

std::string LightBoardLink::BoardAddress(int32_t board) const {
    std::lock_guard<std::mutex> lk(tableLock_);
    return boardAddress_[board];
}

// ---- send queues

bool LightBoardLink::QueueLightFrame(int32_t board, const Frame& frame) {
    if (!ValidBoard(board)) return false;
    std::lock_guard<std::mutex> lk(sendLock_);
    // A lost board takes nothing until a start-up connects it again.
    if (!boardLost_[board].load() && Enqueue(lampQueue_, lampsWaiting_, board, frame)) return true;
    ++droppedRequests_[board];
    return false;
}

bool LightBoardLink::BoardLost(int32_t board) const {
    return ValidBoard(board) && boardLost_[board].load();
}

void LightBoardLink::QueueDioFrame(int32_t board, const Frame& frame) {
    if (!ValidBoard(board)) return;
    std::lock_guard<std::mutex> lk(sendLock_);
    if (!Enqueue(outputQueue_, outputsWaiting_, board, frame)) ++droppedRequests_[board];
}

void LightBoardLink::QueueSetupFrame(int32_t board, const Frame& frame) {
    if (!ValidBoard(board)) return;
    std::lock_guard<std::mutex> lk(sendLock_);
    if (!Enqueue(setupQueue_, setupsWaiting_, board, frame)) ++droppedRequests_[board];
}

uint64_t LightBoardLink::DroppedRequests(int32_t board) {
    if (!ValidBoard(board)) return 0;
    std::lock_guard<std::mutex> lk(sendLock_);
    return droppedRequests_[board];
}

void LightBoardLink::CountDropped(int32_t board) {
    if (!ValidBoard(board)) return;
    std::lock_guard<std::mutex> lk(sendLock_);
    ++droppedRequests_[board];
}

int32_t LightBoardLink::PendingRequests() {
    std::lock_guard<std::mutex> lk(sendLock_);
    return lampsWaiting_ + outputsWaiting_ + setupsWaiting_;
}

bool LightBoardLink::TakeRequest(BoardRequest* out, int32_t* lampsWaiting) {
    std::lock_guard<std::mutex> lk(sendLock_);
    *lampsWaiting = 0;
    int32_t lamps = lampsWaiting_;
    if (TakeFrom(lampQueue_, lampsWaiting_, out)) {
        *lampsWaiting = lamps;
        return true;
    }
    return TakeFrom(outputQueue_, outputsWaiting_, out) ||
           TakeFrom(setupQueue_, setupsWaiting_, out);
}

// ---- last reply and diagnostics

bool LightBoardLink::CopyLastReply(uint8_t* out, size_t n) const {
    if (out == nullptr) return false;
    n = std::min(n, kTcpReceiveSize);
    std::lock_guard<std::mutex> lk(replyLock_);
    std::memcpy(out, lastReply_, n);
    return lastReplyBoard_ >= 0;
}

void LightBoardLink::StoreReply(const uint8_t* data, size_t n, int32_t board) {
    n = std::min(n, kTcpReceiveSize);
    std::lock_guard<std::mutex> lk(replyLock_);
    std::memcpy(lastReply_, data, n);
    lastReplyBoard_ = ValidBoard(board) ? board : 0;
}

void LightBoardLink::ForgetReplyOf(int32_t board) {
    std::lock_guard<std::mutex> lk(replyLock_);
    if (lastReplyBoard_ != board) return;
    std::memset(lastReply_, 0, sizeof lastReply_);
    lastReplyBoard_ = -1;
}

uint64_t LightBoardLink::BytesDropped(int32_t board) const {
    return ValidBoard(board) ? bytesDropped_[board].load() : 0;
}

void LightBoardLink::DumpBoardRing(int32_t board) {
    if (!ValidBoard(board)) return;
    std::string address;
    ParseBoardAddress(BoardAddress(board), &address, nullptr);
    std::string name = "Board" + std::to_string(board) + " " + address;
    boardRing_[board].Dump(name.c_str());
    const std::string dropped =
        "LinkDump " + name + " dropped " + std::to_string(DroppedRequests(board)) + " requests";
    PVX_DEBUG_TRACE(dropped.c_str());
}

// ---- start-up and shut-down

int32_t LightBoardLink::ConnectBoards(int count) {
    for (int i = 0; i < count; ++i) {
        if (boardConnected_[i].load()) continue;
        std::string address;
        bool kind8 = false;
        ParseBoardAddress(BoardAddress(i), &address, &kind8);
        if (kind8 && boardKind8_[i].load() == 0) boardKind8_[i].store(1);
        if (ConnectBoard(i, address.c_str(), kLightBoardPort) != 0) {
            PVX_MLOG("[Startup] m_KV8_Serial.Open is false,connected failed\n");
            if (raiseError_) raiseError_(texts::kTextLightBoardOpenFailed);
            return 1;
        }
        boardConnected_[i].store(true);
        PVX_CAPTURE(LinkState(capture::Device::kBoard, uint8_t(i), true, kLightBoardPort));
    }
    return 0;
}

void LightBoardLink::QueueSetupFrames(int count, int32_t lightType) {
    for (int i = 0; i < count; ++i) {
        if (!BoardIsKind8(i)) continue;
        QueueSetupFrame(i, lamp::BoardLightTypeFrame(lightType));
        QueueSetupFrame(i, lamp::BoardStartFrame());
    }
}

void LightBoardLink::Disconnect(int count) {
    for (int i = 0; i < count; ++i) {
        if (BoardIsKind8(i)) QueueSetupFrame(i, lamp::BoardStopFrame());
        platform::SleepMs(20);
    }
    if (PendingRequests() > 0) platform::SleepMs(20);
    winsockPending_ = true;
    sender_.SetState(-1);
    sender_.Stop();
    sender_.SetState(-1);
    platform::TcpCleanup();
    for (auto& socket : sockets_) socket.Close();
}

void LightBoardLink::StartSender() {
    if (sender_.Exists()) {
        if (!sender_.Ended()) return;
        sender_.Stop();  // collect a sender that ended after a link failure
    }
    sender_.SetState(0);
    sender_.Start([this] { SenderLoop(); });
}

bool LightBoardLink::StartWinsock() {
    if (winsockPending_) {
        if (!platform::TcpStartup()) return false;
        winsockPending_ = false;
    }
    return true;
}

int32_t LightBoardLink::ConnectBoard(int32_t board, const char* address, uint16_t port) {
    if (!ValidBoard(board)) return 2;
    if (boardConnected_[board].load()) return 0;
    winsockPending_ = true;
    if (!StartWinsock()) return 1;
    platform::TcpSocket& socket = sockets_[board];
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
        winsockPending_ = true;
        return fail(r);
    }
    if (!socket.SetNonBlocking(false, &error)) return fail(1);
    socket.SetReceiveTimeout(kBoardReceiveTimeoutMs);
    socket.SetSendTimeout(kBoardSendTimeoutMs);
    // A new connection: no reply of the old one answers for it.
    ForgetReplyOf(board);
    boardLost_[board].store(false);
    return 0;
}

// ---- the sender

// One frame's exchange with a board: sends of the last frame and receives of its reply, each
// recorded in the board's ring.
class LightBoardLink::Exchange {
  public:
    Exchange(LightBoardLink& link, int32_t board)
        : link_(link),
          board_(board),
          socket_(link.sockets_[board]),
          ring_(link.boardRing_[board]) {}

    int32_t board() const { return board_; }
    // At least a whole reply's worth of bytes came in this exchange: the board answers.
    bool replied() const { return received_ >= kFrameSize; }
    // The exchange brought exactly one whole reply.
    bool wholeReply() const { return received_ == kFrameSize; }
    const uint8_t* reply() const { return reply_; }
    size_t received() const { return received_; }
    // The board closed its side (even only its sending half).
    bool closed() const { return closed_; }
    // A send ended by its time-out after part of the frame went: the board's stream is then
    // inside a frame.
    bool cutShort() const { return cutShort_; }

    // Sends the last frame (again or for the first time); bytes sent or -1 with *error.
    int Send(int* error) {
        int r = socket_.Send(link_.lastSent_.data(), kFrameSize, error);
        ring_.Record(LinkDir::kOut, link_.lastSent_.data(), kFrameSize, r < 0);
        PVX_CAPTURE(Frame(capture::Device::kBoard, uint8_t(board_), false, link_.lastSent_.data(),
                          kFrameSize, r < 0));
        if (r < 0 && *error == platform::kTcpErrTimedOut) cutShort_ = true;
        return r;
    }
    // Reads what the board sends for this frame until a whole reply's worth has come or a
    // receive wait passes; bytes read or -1 with *error. The pieces are kept, not stored:
    // whether they form one reply is known at the end of the exchange.
    int Receive(int* error) {
        int total = 0;
        while (received_ < kFrameSize) {
            int r = socket_.Receive(chunk_, sizeof chunk_, error);
            if (r <= 0) {
                if (*error == platform::kTcpErrPeerClosed) closed_ = true;
                if (total == 0) ring_.NoteMissedReply();
                break;
            }
            ring_.Record(LinkDir::kIn, chunk_, static_cast<size_t>(r));
            PVX_CAPTURE(Frame(capture::Device::kBoard, uint8_t(board_), true, chunk_, size_t(r)));
            const size_t n = static_cast<size_t>(r);
            if (received_ < kFrameSize) {
                std::memcpy(reply_ + received_, chunk_, std::min(n, kFrameSize - received_));
            }
            received_ += n;
            total += r;
            if (link_.sender_.StopRequested()) break;
        }
        return total > 0 ? total : -1;
    }

  private:
    LightBoardLink& link_;
    int32_t board_;
    platform::TcpSocket& socket_;
    FrameRing& ring_;
    uint8_t chunk_[kTcpReceiveSize];
    uint8_t reply_[kFrameSize] = {};
    size_t received_ = 0;  // bytes read in this exchange
    bool closed_ = false, cutShort_ = false;
};

void LightBoardLink::SenderLoop() {
    for (;;) {
        PVX_DEBUG_TRACE("m_ThreadTCPIP!\n");
        platform::SleepMs(2);
        int32_t state = sender_.State();
        if (state == -1) return;
        if (state == 0) {
            PVX_DEBUG_TRACE("TCPIP_THREAD_RUNNING.\r\n");
            ExchangeOnce();
        }
    }
}

bool LightBoardLink::NextOutgoing(BoardRequest* out, int32_t* lampsWaiting) {
    const bool taken = TakeRequest(out, lampsWaiting);
    if (taken) {
        selectedBoard_.store(out->board);
    } else {
        out->board = selectedBoard_.load();
        out->frame = lamp::BoardPollFrame(BoardIsKind8(out->board)).bytes();
    }
    if (!ValidBoard(out->board)) return false;
    if (!boardConnected_[out->board].load()) {
        if (taken) CountDropped(out->board);
        return false;
    }
    return true;
}

int32_t LightBoardLink::ExchangeOnce() {
    BoardRequest request;
    int32_t lampsWaiting = 0;
    if (!NextOutgoing(&request, &lampsWaiting)) return 0;
    const int32_t board = request.board;
    if (lampsWaiting > 0) {
        PVX_MLOG("[TCPSend] LightSend = %d,m_selectedIndex = %d\n", lampsWaiting, board);
    }
    lastSent_ = Frame(request.frame);
    Exchange ex(*this, board);
    Step step = SendRequestFrame(ex);
    if (step == Step::kGoOn) step = ReadReply(ex);
    KeepWholeReply(ex);
    if (step == Step::kGoOn) step = CheckBoardAnswered(ex);
    if (step == Step::kLinkLost) return LinkFailure(board);
    if (step == Step::kStopped) return 0;
    platform::SleepMs(5);
    return 0;
}

LightBoardLink::Step LightBoardLink::SendRequestFrame(Exchange& ex) {
    int error = 0;
    if (ex.Send(&error) >= 0) return Step::kGoOn;
    if (!Retryable(error)) {
        PVX_MLOG("[TCPSend] ERROR1 bytesSend = %d\n", error);
        return Step::kLinkLost;
    }
    // A board that takes no data holds each send for a send wait: once the sender is told to
    // stop, nothing more is tried.
    if (sender_.StopRequested()) return Step::kStopped;
    platform::SleepMs(2);
    if (ex.Send(&error) >= 0) return Step::kGoOn;
    if (ex.cutShort()) {
        PVX_MLOG("[TCPSend] ERROR1 bytesSend = %d\n", error);
        return Step::kLinkLost;
    }
    return sender_.StopRequested() ? Step::kStopped : Step::kGoOn;
}

LightBoardLink::Step LightBoardLink::ReadReply(Exchange& ex) {
    int error = 0;
    if (ex.Receive(&error) >= 0) return Step::kGoOn;
    if (!Retryable(error)) {
        PVX_MLOG("[TCPReceived] ERROR1 bytesReceived = %d\n", error);
        return Step::kLinkLost;
    }
    // Each further attempt is skipped once the sender is told to stop, so a silent board holds
    // a shutdown for one receive wait at most.
    if (sender_.StopRequested() || ex.Receive(&error) >= 0 || sender_.StopRequested())
        return Step::kGoOn;
    return AskAgain(ex);
}

// The board answered neither receive: the frame goes out once more and its reply is read, each
// with one more try on would-block.
LightBoardLink::Step LightBoardLink::AskAgain(Exchange& ex) {
    int error = 0;
    if (!SucceedsWithOneMoreTry(
            sender_, [&] { return ex.Send(&error); }, error)) {
        PVX_MLOG("[TCPSend] ERROR2\n");
    }
    if (ex.cutShort()) return Step::kLinkLost;
    if (sender_.StopRequested()) return Step::kGoOn;
    if (!SucceedsWithOneMoreTry(
            sender_, [&] { return ex.Receive(&error); }, error)) {
        PVX_MLOG("[TCPReceived] ERROR2\n");
    }
    return Step::kGoOn;
}

// A board that closed its side is gone; one that answers nothing for several exchanges in a
// row (silent, or no longer reading) is lost as well.
LightBoardLink::Step LightBoardLink::CheckBoardAnswered(Exchange& ex) {
    const int32_t board = ex.board();
    if (ex.closed()) {
        PVX_MLOG("[TCPReceived] ERROR1 bytesReceived = %d\n", platform::kTcpErrPeerClosed);
        return Step::kLinkLost;
    }
    if (ex.replied()) {
        silentExchanges_[board] = 0;
    } else if (!sender_.StopRequested() && ++silentExchanges_[board] >= kMaxSilentExchanges) {
        PVX_MLOG("[TCPReceived] ERROR3 no reply in %d exchanges\n", kMaxSilentExchanges);
        return Step::kLinkLost;
    }
    return Step::kGoOn;
}

// Only an exchange that brought exactly 64 bytes gives the last reply; any other bytes (a cut
// reply, a short or long one, a trickle) are dropped, counted and traced.
void LightBoardLink::KeepWholeReply(const Exchange& ex) {
    const int32_t board = ex.board();
    if (ex.wholeReply()) {
        StoreReply(ex.reply(), kFrameSize, board);
        return;
    }
    if (ex.received() == 0) return;
    const uint64_t total = bytesDropped_[board].fetch_add(ex.received()) + ex.received();
    const uint64_t now = platform::MonotonicMs();
    if (dropTracedMs_[board] != 0 && now - dropTracedMs_[board] < kDropTraceIntervalMs) return;
    dropTracedMs_[board] = now;  // at most one line a second per board
    char text[128];
    std::snprintf(text, sizeof text,
                  "LinkDrop Board%d %zu bytes not one 64-byte reply, %llu in all",
                  static_cast<int>(board), ex.received(), static_cast<unsigned long long>(total));
    PVX_DEBUG_TRACE(text);
}

// The lost board alone is closed and reported; the sender serves the others, its idle polls
// going to the next board still connected.
int32_t LightBoardLink::LinkFailure(int32_t board) {
    silentExchanges_[board] = 0;
    sockets_[board].Close();
    boardLost_[board].store(true);
    boardConnected_[board].store(false);  // a later start-up connects it again
    ForgetReplyOf(board);
    PVX_CAPTURE(LinkState(capture::Device::kBoard, uint8_t(board), false, kLightBoardPort));
    platform::TcpCleanup();
    DumpBoardRing(board);
    for (int step = 1; step < kMaxLightBoards; ++step) {
        const int32_t next = (board + step) % kMaxLightBoards;
        if (boardConnected_[next].load()) {
            selectedBoard_.store(next);
            break;
        }
    }
    if (raiseError_) raiseError_(texts::kTextLightBoardDisconnected);
    return kLinkFailure;
}

}  // namespace pvx
