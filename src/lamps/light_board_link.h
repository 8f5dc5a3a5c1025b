// The network light-board link: the board table, the three send queues, the board sockets, the
// sender thread, the last board reply and the per-board diagnostics ring.
// Thread rules: the queues are filled on any host-side thread and emptied by the sender thread,
// both under sendLock_ (a frame and its board travel together); replyLock_ guards the last
// reply; tableLock_ the board addresses; the kinds, connected marks and selected board are
// atomics. Connecting, starting, stopping and disconnecting run on the host's thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "frames/frame.h"
#include "io/frame_ring.h"
#include "platform/tcp.h"
#include "util/boundary.h"
#include "util/library_thread.h"

namespace pvx {

struct MotionConfig;

inline constexpr int kMaxLightBoards = 4;
inline constexpr uint16_t kLightBoardPort = 8088;
inline constexpr size_t kTcpReceiveSize = 1024;
// Longest each queue may grow while nothing empties it (sender ended); newer frames are dropped
// and counted.
inline constexpr size_t kMaxQueuedRequests = 256;
// Exchanges in a row without any reply after which a board counts as lost (a board that went
// silent or stopped reading: each exchange has waited several receive waits).
inline constexpr int kMaxSilentExchanges = 3;
// Receive wait on a board socket; a board silent this long counts as a would-block answer.
inline constexpr uint32_t kBoardReceiveTimeoutMs = 200;
// Send wait on a board socket; a board that takes no data this long (its TCP stack up, its
// receive window full) counts as a would-block answer.
inline constexpr uint32_t kBoardSendTimeoutMs = 200;
// Shortest time between two traces of a board's dropped bytes.
inline constexpr uint64_t kDropTraceIntervalMs = 1000;

// Boards in use: IS_USENUM limited to the board table (0..4).
int BoardsInUse(const MotionConfig& config);

// One send request: the board and its frame.
struct BoardRequest {
    int32_t board = 0;
    FrameBytes frame{};
};

// Splits an IP_ADDRESS_n value: trimmed; "8:<address>" marks a kind-8 board; the text after
// the first ':' (or the whole value) is the address.
void ParseBoardAddress(const std::string& value, std::string* address, bool* kind8);

// The sender thread; its destructor stops and joins it, so the object never outlives it.
class TcpSenderThread {
  public:
    TcpSenderThread() = default;
    ~TcpSenderThread() { Stop(); }
    TcpSenderThread(const TcpSenderThread&) = delete;
    TcpSenderThread& operator=(const TcpSenderThread&) = delete;

    bool Exists() const { return thread_.joinable(); }
    bool Ended() const { return ended_.load(); }
    template <typename Body>
    void Start(Body&& body) {
        ended_.store(false);
        thread_ = std::thread(
            GuardedEntry("m_ThreadTCPIP", [this, b = std::forward<Body>(body)]() mutable {
                MarkLibraryThread();
                RunGuarded("m_ThreadTCPIP", b);
                ended_.store(true);
                RunThreadEndWork();  // may delete this object: nothing of it is used after
            }));
    }
    // Sets the state word to stop and waits (1 ms polls) until the thread has ended.
    void Stop();
    // The state word the body follows: 0 run, -1 stop (1 before the first start).
    int32_t State() const { return state_.load(); }
    void SetState(int32_t v) { state_.store(v); }
    bool StopRequested() const { return state_.load() == -1; }

  private:
    std::atomic<int32_t> state_{1};
    std::thread thread_;
    std::atomic<bool> ended_{true};
};

class LightBoardLink {
  public:
    // Hands an operator error text (event 500, type 1, subType 1) to the owner; called on the
    // host's thread while connecting and on the sender thread after a link failure.
    using ErrorSink = std::function<void(const char* text)>;

    explicit LightBoardLink(ErrorSink raiseError = nullptr);
    ~LightBoardLink();  // stops the sender
    LightBoardLink(const LightBoardLink&) = delete;
    LightBoardLink& operator=(const LightBoardLink&) = delete;

    // ---- board table
    // Takes the board addresses of a configuration; a kind-8 mark, once set, stays.
    void UseBoardTable(const MotionConfig& config);
    // True for a board index 0..3 configured as kind-8.
    bool BoardIsKind8(int32_t board) const;
    // Board the sender addresses: the board of the last request, polled while idle.
    int32_t SelectedBoard() const { return selectedBoard_.load(); }

    // ---- start-up and shut-down (host's thread)
    // Connects boards 0..count-1 not yet connected; 1 (after its log line and event 500) when
    // one does not connect, later boards untried.
    int32_t ConnectBoards(int count);
    // Starts the sender thread unless one runs (one that ended after a link failure is
    // collected first).
    void StartSender();
    // Queues the light-type and start set-up frames of every kind-8 board among 0..count-1.
    void QueueSetupFrames(int count, int32_t lightType);
    // Queues the stop frame of every kind-8 board among 0..count-1, stops the sender and
    // closes every board connection.
    void Disconnect(int count);
    // 0 connected; 1 Winsock or mode switch failed; 2 no socket; else the connect error.
    int32_t ConnectBoard(int32_t board, const char* address, uint16_t port);

    // ---- send queues
    // Appends a lamp / digital-output / set-up request; boards outside 0..3 are dropped. A lamp
    // request is also dropped for a lost board and beyond a full queue: false when dropped.
    bool QueueLightFrame(int32_t board, const Frame& frame);
    void QueueDioFrame(int32_t board, const Frame& frame);
    void QueueSetupFrame(int32_t board, const Frame& frame);
    // Builds the digital-output frame for the selected board with fill(Frame&, bool kind8) and
    // queues a copy. Bytes fill does not write keep what the previous output frame held.
    template <typename Fill>
    void QueueSelectedBoardOutputs(Fill&& fill) {
        std::lock_guard<std::mutex> lk(outputFrameLock_);
        const int32_t board = SelectedBoard();
        fill(outputFrame_, BoardIsKind8(board));
        QueueDioFrame(board, outputFrame_);
    }
    // Requests waiting in all three queues.
    int32_t PendingRequests();
    // Takes the oldest lamp, else digital-output, else set-up request; false when none waits.
    // *lampsWaiting is the lamp queue length before the take.
    bool TakeRequest(BoardRequest* out, int32_t* lampsWaiting);
    // Requests dropped for board: a full queue, a lost board, or the board not connected when
    // its turn came.
    uint64_t DroppedRequests(int32_t board);
    // The board's link failed and no start-up has connected it since.
    bool BoardLost(int32_t board) const;
    // Received bytes of board that formed no whole 64-byte reply.
    uint64_t BytesDropped(int32_t board) const;

    // ---- last board reply
    // Copies the first n (at most kTcpReceiveSize) bytes of the last reply in one snapshot;
    // false (zeros copied) when no whole reply came since its board's link opened.
    bool CopyLastReply(uint8_t* out, size_t n) const;
    // Stores a whole reply of board (the sender's receive step).
    void StoreReply(const uint8_t* data, size_t n, int32_t board = 0);

    // Writes board's ring and its dropped requests to the debug trace as link
    // "Board<n> <address>".
    void DumpBoardRing(int32_t board);

  private:
    class Exchange;
    enum class Step { kGoOn, kStopped, kLinkLost };

    bool StartWinsock();
    void CountDropped(int32_t board);
    std::string BoardAddress(int32_t board) const;
    // Sender thread body: an exchange every 2 ms while the state word is 0.
    void SenderLoop();
    // One sender cycle: one request (or a poll) sent and its reply read; 0, or 10036 after a
    // link failure (event 500; that board is closed, the sender goes on).
    int32_t ExchangeOnce();
    // The request to send, or a poll of the selected board; false when its board is not
    // connected (a request for it is dropped and counted).
    bool NextOutgoing(BoardRequest* out, int32_t* lampsWaiting);
    Step SendRequestFrame(Exchange& ex);
    Step ReadReply(Exchange& ex);
    Step AskAgain(Exchange& ex);
    Step CheckBoardAnswered(Exchange& ex);
    void KeepWholeReply(const Exchange& ex);
    // Clears the last reply when it came from board.
    void ForgetReplyOf(int32_t board);
    int32_t LinkFailure(int32_t board);

    ErrorSink raiseError_;

    mutable std::mutex tableLock_;  // guards boardAddress_
    std::string boardAddress_[kMaxLightBoards] = {"192.168.0.1", "192.168.0.1", "192.168.0.1",
                                                  "192.168.0.1"};
    std::atomic<int32_t> boardKind8_[kMaxLightBoards] = {};
    std::atomic<bool> boardConnected_[kMaxLightBoards] = {};
    std::atomic<bool> boardLost_[kMaxLightBoards] = {};  // failed, not connected since
    std::atomic<uint64_t> bytesDropped_[kMaxLightBoards] = {};
    std::atomic<int32_t> selectedBoard_{0};
    bool winsockPending_ = true;
    platform::TcpSocket sockets_[kMaxLightBoards];

    std::mutex sendLock_;  // guards the three queues, their lengths and the drop counts
    std::deque<BoardRequest> lampQueue_, outputQueue_, setupQueue_;
    int32_t lampsWaiting_ = 0, outputsWaiting_ = 0, setupsWaiting_ = 0;
    uint64_t droppedRequests_[kMaxLightBoards] = {};
    std::mutex outputFrameLock_;  // guards outputFrame_
    Frame outputFrame_;

    // sender thread only
    Frame lastSent_;                               // copy of the last frame sent, for resending
    int silentExchanges_[kMaxLightBoards] = {};    // exchanges in a row without a reply
    uint64_t dropTracedMs_[kMaxLightBoards] = {};  // last trace of dropped bytes

    FrameRing boardRing_[kMaxLightBoards];  // frames sent and replies, per board (own lock)

    mutable std::mutex replyLock_;  // guards lastReply_ and lastReplyBoard_
    uint8_t lastReply_[kTcpReceiveSize] = {};
    int32_t lastReplyBoard_ = -1;  // board of the last reply; -1: none since the link opened

    // Last: destroyed first, so the sender ends before the state it uses goes.
    TcpSenderThread sender_;
};

}  // namespace pvx
