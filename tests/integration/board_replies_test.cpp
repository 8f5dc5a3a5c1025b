// Network light boards that answer badly, played by scripted boards on 127.a.b.c:8088: replies
// cut, short, long or trickled are never taken as a reply; each board of four fails and is
// reported on its own; a lamp call that no board took answers 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../src/machine/texts.h"
#include "integration/machine_fixture.h"
#include "support/loopback.h"
#include "support/wait_until.h"

namespace {

using pvxtest::MachineTest;
using Clock = std::chrono::steady_clock;

// What the board writes for one frame it read.
using Answer = std::function<void(int fd)>;

std::vector<uint8_t> InputReply(uint32_t value) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 5;
    for (int i = 0; i < 4; ++i) r[1 + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return r;
}

void Write(int fd, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// A light board whose every answer the test writes: accepts one connection at a time, reads
// 64-byte frames and answers each with the current Answer.
class ScriptedBoard {
  public:
    ScriptedBoard() = default;
    ScriptedBoard(const ScriptedBoard&) = delete;
    ScriptedBoard& operator=(const ScriptedBoard&) = delete;
    ~ScriptedBoard() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (conn_ >= 0) close(conn_);
        if (listener_ >= 0) close(listener_);
    }

    bool Open() {
        listener_ = pvx::test::ListenOnFreeLoopback(8088, 4, &address_);
        if (listener_ < 0) return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    const std::string& Address() const { return address_; }
    void SetAnswer(Answer a) {
        std::lock_guard<std::mutex> lk(lock_);
        answer_ = std::move(a);
    }
    // Drops the connection with RST at the next frame.
    void ResetAtNextFrame() { reset_ = true; }
    int Connections() const { return connections_.load(); }
    uint64_t FramesRead() const { return frames_.load(); }

  private:
    void Run() {
        std::vector<uint8_t> held;
        while (!stop_) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {conn_, POLLIN, 0}};
            if (poll(fds, conn_ >= 0 ? 2 : 1, 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int c = accept(listener_, nullptr, nullptr);
                if (c >= 0) {
                    if (conn_ >= 0) close(conn_);
                    conn_ = c;
                    held.clear();
                    ++connections_;
                }
                continue;
            }
            if (conn_ < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            uint8_t buf[1024];
            ssize_t n = recv(conn_, buf, sizeof buf, 0);
            if (n <= 0) {
                close(conn_);
                conn_ = -1;
                continue;
            }
            held.insert(held.end(), buf, buf + n);
            while (held.size() >= 64 && conn_ >= 0) {
                held.erase(held.begin(), held.begin() + 64);
                ++frames_;
                if (reset_.exchange(false)) {
                    linger l{1, 0};
                    setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    close(conn_);
                    conn_ = -1;
                    break;
                }
                Answer a;
                {
                    std::lock_guard<std::mutex> lk(lock_);
                    a = answer_;
                }
                if (a) a(conn_);
            }
        }
    }

    std::string address_;
    int listener_ = -1, conn_ = -1;  // conn_: board thread only after Open
    std::thread thread_;
    std::atomic<bool> stop_{false}, reset_{false};
    std::atomic<int> connections_{0};
    std::atomic<uint64_t> frames_{0};
    std::mutex lock_;  // guards answer_
    Answer answer_;
};

class BoardReplies : public MachineTest {
  protected:
    // n scripted boards answering `value` in whole replies; no controller in use, so GET_DIO
    // reads the board's reply.
    void StartWithBoards(int n, uint32_t value) {
        std::vector<std::string> addresses;
        for (int i = 0; i < n; ++i) {
            boards_.push_back(std::make_unique<ScriptedBoard>());
            ASSERT_TRUE(boards_.back()->Open());
            boards_.back()->SetAnswer([value](int fd) { Write(fd, InputReply(value)); });
            addresses.push_back(boards_.back()->Address());
        }
        config().SetLightBoards(addresses);
        config().SetConfig("LX9", "IS_USELX9", "0");
        config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "1");
        ASSERT_EQ(StartMotion(false), 0);
        ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    }
    void TearDown() override {
        MachineTest::TearDown();
        boards_.clear();
    }
    // GET_DIO(2): its answer and value.
    std::pair<int32_t, int32_t> Dio() {
        int32_t v = -7;
        int32_t r = lib.PVX_MOTION_GET_DIO(2, &v);
        return {r, v};
    }
    // Polls GET_DIO for ms; false when any answer 0 carried a value not in `allowed`.
    bool OnlyValues(int ms, const std::vector<int32_t>& allowed, std::string* seen) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            auto [r, v] = Dio();
            if (r == 0 && std::find(allowed.begin(), allowed.end(), v) == allowed.end()) {
                *seen = std::to_string(v);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool WaitForValue(int32_t want, int ms) {
        return pvx::test::WaitUntil(
            [&] {
                auto [r, v] = Dio();
                return r == 0 && v == want;
            },
            std::chrono::milliseconds(ms));
    }
    int32_t LampCall() {
        for (auto& s : states_) s = 1;
        for (auto& i : intensities_) i = 0.0;
        states_[1 * PVX_LAMP_ROW + 16] = 0;
        intensities_[1 * PVX_LAMP_ROW + 16] = 0.5;
        LampEntry entries[2] = {{0, 0}, {1, 1}};
        return lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, 2, entries, states_, intensities_, false);
    }
    int BoardLostEvents() {
        int n = 0;
        for (const auto& e : events().Events())
            n += e.code == 500 && e.text == pvx::texts::kTextLightBoardDisconnected;
        return n;
    }

    std::vector<std::unique_ptr<ScriptedBoard>> boards_;
    int32_t states_[4 * PVX_LAMP_ROW];
    double intensities_[4 * PVX_LAMP_ROW];
};

constexpr uint32_t kTrue = 0x00C0FFEE;

struct BadShape {
    const char* name;
    Answer answer;
};

// Every shape that is not one whole 64-byte reply per frame: none of its bytes reaches GET_DIO,
// they are counted as dropped, and the stream is in step again once whole replies come back.
TEST_F(BoardReplies, OnlyWholeRepliesAreTakenAndTheStreamComesBackInStep) {
    auto planted = [] {
        std::vector<uint8_t> big(4096, 0xEE);
        auto fake = InputReply(0x0BAD0001);
        std::copy(fake.begin(), fake.end(), big.begin() + 1024);
        return big;
    };
    const BadShape shapes[] = {
        {"1 byte", [](int fd) { Write(fd, {5}); }},
        {"63 bytes",
         [](int fd) {
             auto r = InputReply(0x0BAD0002);
             r.resize(63);
             Write(fd, r);
         }},
        {"65 bytes",
         [](int fd) {
             auto r = InputReply(0x0BAD0003);
             r.push_back(5);
             Write(fd, r);
         }},
        {"4096 bytes, a reply planted at 1024", [planted](int fd) { Write(fd, planted()); }},
        {"a reply cut after 2 bytes",
         [](int fd) {
             Write(fd, {5, 0x0B});
         }},
    };
    ASSERT_NO_FATAL_FAILURE(StartWithBoards(1, kTrue));
    ASSERT_TRUE(WaitForValue(static_cast<int32_t>(kTrue), 2000));
    // Short enough that a shape which answers no frame is not yet a lost board.
    constexpr int kBadPhaseMs = 150;
    int32_t current = static_cast<int32_t>(kTrue);
    for (const BadShape& s : shapes) {
        SCOPED_TRACE(s.name);
        boards_[0]->SetAnswer(s.answer);
        std::string seen;
        EXPECT_TRUE(OnlyValues(kBadPhaseMs, {current}, &seen)) << "GET_DIO showed " << seen;
        const int32_t value = current + 1;
        boards_[0]->SetAnswer(
            [value](int fd) { Write(fd, InputReply(static_cast<uint32_t>(value))); });
        EXPECT_TRUE(WaitForValue(value, 3000)) << "not back in step";
        EXPECT_TRUE(OnlyValues(100, {value}, &seen)) << "GET_DIO showed " << seen;
        current = value;
    }
    EXPECT_EQ(boards_[0]->Connections(), 1) << "a shape cost the connection";
    auto dropped = [](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("LinkDrop Board0 ", 0) == 0;
        });
    };
    EXPECT_GE(dropped(TraceLinesWhen([&](const auto& lines) { return dropped(lines) >= 1; })), 1);
}

// A reply cut mid-frame, then a reset: the cut bytes never join the last reply, and once the
// link is lost GET_DIO answers 1 until a whole reply comes on a new link.
TEST_F(BoardReplies, ACutReplyThenAResetLeavesNoReplyBehind) {
    ASSERT_NO_FATAL_FAILURE(StartWithBoards(1, kTrue));
    ASSERT_TRUE(WaitForValue(static_cast<int32_t>(kTrue), 2000));
    boards_[0]->SetAnswer([](int fd) { Write(fd, {0x0B, 0xAD}); });
    std::string seen;
    EXPECT_TRUE(OnlyValues(300, {static_cast<int32_t>(kTrue)}, &seen)) << seen;
    boards_[0]->ResetAtNextFrame();
    ASSERT_TRUE(events().WaitFor(500, 1, 3000));
    EXPECT_EQ(Dio().first, 1) << "the lost board's reply is still answered";
    // A new start-up connects again; until a whole reply comes, GET_DIO answers 1.
    boards_[0]->SetAnswer([](int fd) { Write(fd, {5}); });
    ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
    EXPECT_TRUE(OnlyValues(300, {}, &seen)) << seen;
    boards_[0]->SetAnswer([](int fd) { Write(fd, InputReply(7)); });
    EXPECT_TRUE(WaitForValue(7, 2000));
}

// A board that trickles one byte a second answers no frame: it is lost like a silent one.
TEST_F(BoardReplies, ABoardThatTricklesIsLost) {
    ASSERT_NO_FATAL_FAILURE(StartWithBoards(1, kTrue));
    ASSERT_TRUE(WaitForValue(static_cast<int32_t>(kTrue), 2000));
    auto last = std::make_shared<std::atomic<int64_t>>(0);
    boards_[0]->SetAnswer([last](int fd) {
        const int64_t now =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                .count();
        if (now - last->load() >= 1000) {
            last->store(now);
            Write(fd, {5});
        }
    });
    EXPECT_TRUE(events().WaitFor(500, 1, 6000)) << "a trickling board was never lost";
    EXPECT_EQ(BoardLostEvents(), 1);
}

// Four boards that all fail: each is reported once with the design's text, the sender goes on
// with the others, and a lamp call that no board took answers 1; a start-up reconnects them.
TEST_F(BoardReplies, EachOfFourBoardsFailsAndIsReportedOnItsOwn) {
    ASSERT_NO_FATAL_FAILURE(StartWithBoards(4, kTrue));
    ASSERT_EQ(LampCall(), 0);
    for (auto& b : boards_) b->ResetAtNextFrame();
    // Board 0 is polled; each later board is reached once the one before it is lost.
    const auto end = Clock::now() + std::chrono::seconds(8);
    while (BoardLostEvents() < 4 && Clock::now() < end) {
        for (int i = 0; i < 4; ++i) {
            if (lib.PVX_ILLUMINATION_SET_SELECTEDINDEX(i) == 0) (void)LampCall();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(BoardLostEvents(), 4);
    // Every board is lost and the controller is not started: nothing marks this window.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(BoardLostEvents(), 4) << "a board was reported twice";
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(lib.PVX_ILLUMINATION_SET_SELECTEDINDEX(i), 0);
        EXPECT_EQ(LampCall(), 1) << "board " << i << " is lost, yet the lamp call answered 0";
    }
    // A start-up connects each board again; lamp calls reach them.
    ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(boards_[static_cast<size_t>(i)]->Connections(), 2) << "board " << i;
        ASSERT_EQ(lib.PVX_ILLUMINATION_SET_SELECTEDINDEX(i), 0);
        EXPECT_EQ(LampCall(), 0) << "board " << i;
    }
}

// One lost board among two: the other is still served.
TEST_F(BoardReplies, TheOtherBoardIsStillServedAfterOneIsLost) {
    ASSERT_NO_FATAL_FAILURE(StartWithBoards(2, kTrue));
    boards_[0]->ResetAtNextFrame();
    ASSERT_TRUE(events().WaitFor(500, 1, 3000));
    const uint64_t before = boards_[1]->FramesRead();
    ASSERT_EQ(lib.PVX_ILLUMINATION_SET_SELECTEDINDEX(1), 0);
    EXPECT_EQ(LampCall(), 0);
    pvx::test::WaitUntil([&] { return boards_[1]->FramesRead() >= before + 3; },
                         std::chrono::seconds(2));
    EXPECT_GE(boards_[1]->FramesRead(), before + 3) << "the sender stopped with the first board";
    EXPECT_EQ(BoardLostEvents(), 1);
}

}  // namespace
