// State of the network light-board link held by the motion object: the board table, the three
// send queues, the sender thread and the last board reply.
// Thread rules: the queues are filled on the host's thread and emptied by the sender thread,
// both under m_SendLock (a frame and its board travel together); m_ReceiveLock guards
// m_TcpReceiveData; the board table is written on the host's thread before the sender starts.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "frames/frame.h"
#include "io/frame_ring.h"
#include "platform/tcp.h"
#include "util/boundary.h"
#include "util/library_thread.h"

namespace pvx {

// Process-wide state word of the sender thread: 0 run, -1 stop (1 after loading).
extern std::atomic<int32_t> g_TcpThreadState;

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

  private:
    std::thread thread_;
    std::atomic<bool> ended_{true};
};

struct LightBoardLink {
    LightBoardLink();

    // ---- board table (host's thread before the sender starts; read by the sender)
    std::string m_BoardAddress[kMaxLightBoards] = {"192.168.0.1", "192.168.0.1", "192.168.0.1",
                                                   "192.168.0.1"};
    std::atomic<int32_t> m_BoardKind8[kMaxLightBoards] = {};
    std::atomic<bool> m_BoardConnected[kMaxLightBoards] = {};
    // Board the sender addresses (the board of the last request, polled while idle).
    std::atomic<int32_t> m_selectedIndex{0};
    bool m_WinsockPending = true;
    platform::TcpSocket m_LightSockets[kMaxLightBoards];

    // True for a board index 0..3 configured as kind-8.
    bool BoardIsKind8(int32_t board) const {
        return board >= 0 && board < kMaxLightBoards && m_BoardKind8[board].load() != 0;
    }

    // ---- send queues
    // Appends a lamp / digital-output / set-up request; boards outside 0..3 are dropped.
    void QueueLightFrame(int32_t board, const Frame& frame);
    void QueueDioFrame(int32_t board, const Frame& frame);
    void QueueSetupFrame(int32_t board, const Frame& frame);
    // Requests waiting in all three queues.
    int32_t PendingRequests();
    // Takes the oldest lamp, else digital-output, else set-up request; false when none waits.
    // *lampsWaiting is the lamp queue length before the take.
    bool TakeRequest(BoardRequest* out, int32_t* lampsWaiting);

    std::mutex m_SendLock;  // guards the three queues, their counters and the drop counts
    std::deque<BoardRequest> m_LightQueue, m_DioQueue, m_BoardSetupQueue;
    int32_t m_LightSend = 0, m_DioSend = 0, m_BoardSetupSend = 0;
    // Requests dropped per board: a full queue, or the board not connected when its turn came.
    uint64_t m_DroppedRequests[kMaxLightBoards] = {};
    uint64_t DroppedRequests(int32_t board);
    void CountDropped(int32_t board);
    // Build buffer of the digital-output frame (host's thread); bytes a layout does not write
    // keep their earlier content. Queue a copy with QueueDioFrame.
    Frame m_DioSendData;

    // ---- sender thread only
    Frame m_PollData;                             // idle poll frame, 1/4 at construction
    Frame m_LastSentData;                         // copy of the last frame sent, for resending
    int m_SilentExchanges[kMaxLightBoards] = {};  // exchanges in a row without a reply

    // ---- diagnostics: frames sent and replies per board (own lock), dumped on a link failure
    FrameRing m_BoardRing[kMaxLightBoards];
    // Writes board's ring and its dropped requests to the debug trace as link
    // "Board<n> <address>".
    void DumpBoardRing(int32_t board);

    // ---- last board reply
    // Copies the first n (at most kTcpReceiveSize) bytes of the last reply in one snapshot.
    void CopyTcpReceive(uint8_t* out, size_t n) const;
    // Sender: stores a reply.
    void StoreTcpReceive(const uint8_t* data, size_t n);
    mutable std::mutex m_ReceiveLock;  // guards m_TcpReceiveData
    uint8_t m_TcpReceiveData[kTcpReceiveSize] = {};
};

}  // namespace pvx
