// The network light-board link against emulated boards on 127.0.0.x:8088: connecting at motion
// start-up, the kind-8 set-up frames and polls, lamp frames each at its board in order, a board
// that closes, a silent board at shut-down, and a board that cannot be reached.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "../../src/machine/texts.h"
#include "integration/machine_fixture.h"

namespace {

using pvxtest::MachineTest;

constexpr int32_t kRingLamp = 1;

class LightBoards : public MachineTest {
  protected:
    // Six-ring frames carry the ring lamp in mode 1; ring 1's word tells the frames apart.
    int32_t SendRingOne(double intensity) {
        for (auto& s : states_) s = 1;
        for (auto& i : intensities_) i = 0.0;
        states_[kRingLamp * PVX_LAMP_ROW + 16] = 0;
        intensities_[kRingLamp * PVX_LAMP_ROW + 16] = intensity;
        LampEntry entries[2] = {{0, 0}, {kRingLamp, 1}};
        return lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, 2, entries, states_, intensities_, false);
    }
    static bool IsSixRing(const pvxsim::RecordedFrame& f) {
        return f.Is(2, 2) && f.At(2) == 8 && f.At(3) == 0xAA;
    }
    static int RingOneWord(const pvxsim::RecordedFrame& f) { return f.At(4) << 8 | f.At(5); }

    int32_t states_[4 * PVX_LAMP_ROW];
    double intensities_[4 * PVX_LAMP_ROW];
};

TEST_F(LightBoards, KindEightBoardGetsItsSetUpFramesThenPollsWithCodeFour) {
    options().light_boards = 2;
    options().board_kind8 = {false, true};
    config().SetConfig("LIGHTCONTROL", "IS_LIGHTTYPE", "3");
    ASSERT_EQ(StartMotion(false), 0);
    // The library's connect can return before the board's accept has run.
    ASSERT_TRUE(vm().board(0).WaitConnected(2000));
    ASSERT_TRUE(vm().board(1).WaitConnected(2000));

    pvxsim::FrameLog& b1 = vm().board(1).Frames();
    auto lightType = b1.WaitFor(1, 5, 2000);
    ASSERT_TRUE(lightType.has_value());
    EXPECT_EQ(lightType->At(2), 3);
    auto start = b1.WaitFor(1, 6, 2000);
    ASSERT_TRUE(start.has_value());
    EXPECT_GT(start->seq, lightType->seq);
    EXPECT_EQ(start->At(2), 0);
    // The sender then polls the board it addressed last with the kind-8 code.
    ASSERT_TRUE(b1.WaitForCount(pvxsim::IsCommand(1, 4), 3, 2000, start->seq));
    EXPECT_EQ(b1.Count(pvxsim::IsCommand(1, 1)), 0u);
    EXPECT_EQ(vm().board(0).Frames().Count(pvxsim::IsCommand(1, 5)), 0u);

    // At shut-down the kind-8 board is told to stop.
    ASSERT_EQ(lib.PVX_MOTION_SHUTDOWN(), 0);
    EXPECT_TRUE(b1.WaitFor(1, 7, 500).has_value());
}

TEST_F(LightBoards, LampFramesForBoardsZeroOneZeroArriveInOrderEachAtItsBoard) {
    options().light_boards = 2;
    config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "1");
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    // The controller link is open: index n addresses network board n - 1.
    ASSERT_EQ(lib.PVX_ILLUMINATION_SET_SELECTEDINDEX(1), 0);
    ASSERT_EQ(SendRingOne(0.25), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_SET_SELECTEDINDEX(2), 0);
    ASSERT_EQ(SendRingOne(0.5), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_SET_SELECTEDINDEX(1), 0);
    ASSERT_EQ(SendRingOne(0.75), 0);

    pvxsim::FrameLog& b0 = vm().board(0).Frames();
    pvxsim::FrameLog& b1 = vm().board(1).Frames();
    ASSERT_TRUE(b0.WaitForCount(IsSixRing, 2, 2000));
    ASSERT_TRUE(b1.WaitForCount(IsSixRing, 1, 2000));
    auto at0 = b0.Matching(IsSixRing);
    auto at1 = b1.Matching(IsSixRing);
    ASSERT_EQ(at0.size(), 2u);
    ASSERT_EQ(at1.size(), 1u);
    EXPECT_EQ(RingOneWord(at0[0]), 1 + 1249);
    EXPECT_EQ(RingOneWord(at1[0]), 1 + 2499);
    EXPECT_EQ(RingOneWord(at0[1]), 1 + 3749);
    EXPECT_LT(at0[0].time_us, at1[0].time_us);
    EXPECT_LT(at1[0].time_us, at0[1].time_us);
    // The controller's own board got none of them (index 0 was never selected).
    EXPECT_EQ(frames().Count([](const pvxsim::RecordedFrame& f) { return IsSixRing(f); }), 0u);
    int lampLines[2] = {};
    for (const auto& l : MotionLogTexts()) {
        if (l.rfind("[TCPSend] LightSend = ", 0) != 0) continue;
        if (l.find(",m_selectedIndex = 0") != std::string::npos) ++lampLines[0];
        if (l.find(",m_selectedIndex = 1") != std::string::npos) ++lampLines[1];
    }
    EXPECT_EQ(lampLines[0], 2);
    EXPECT_EQ(lampLines[1], 1);
}

TEST_F(LightBoards, ABoardThatClosesEndsTheSenderWithEvent500) {
    options().light_boards = 1;
    ASSERT_EQ(StartMotion(false), 0);
    pvxsim::FrameLog& b0 = vm().board(0).Frames();
    ASSERT_TRUE(b0.WaitForCount(pvxsim::IsCommand(1, 1), 3, 2000));

    vm().board(0).CloseConnection();
    ASSERT_TRUE(events().WaitFor(500, 1, 3000));
    bool found = false;
    for (const auto& e : events().Events()) {
        found |= e.code == 500 && e.type == 1 && e.subType == 1 &&
                 e.text == pvx::texts::kTextLightBoardDisconnected;
    }
    EXPECT_TRUE(found);
    // The sender has ended: the board, still listening, sees no reconnection and no frame.
    const uint64_t mark = b0.NextSeq();
    ASSERT_TRUE(WaitStatusPolls(80));  // the motion object keeps working meanwhile
    EXPECT_EQ(b0.Since(mark).size(), 0u);
    EXPECT_EQ(vm().board(0).Connections(), 1u);

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(LightBoards, ASilentBoardDoesNotHoldTheShutdown) {
    options().light_boards = 1;
    ASSERT_EQ(StartMotion(false), 0);
    pvxsim::FrameLog& b0 = vm().board(0).Frames();
    ASSERT_TRUE(b0.WaitForCount(pvxsim::IsCommand(1, 1), 2, 2000));
    vm().board(0).SetSilent(true);
    // A silent board is retried after each receive wait, not declared lost: the polls go on.
    const uint64_t silent = b0.NextSeq();
    EXPECT_TRUE(b0.WaitForCount(pvxsim::IsCommand(1, 1), 3, 5000, silent));
    EXPECT_EQ(events().Count(500), 0);

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    RecordProperty("shutdown_ms", static_cast<int>(ms));
    EXPECT_LT(ms, 2000);
}

TEST_F(LightBoards, AnUnreachableBoardFailsTheStartUp) {
    options().light_boards = 1;
    // Board 1 points at an address where nothing listens.
    config().SetConfig("IPADDRESS", "IS_USENUM", "2");
    config().SetConfig("IPADDRESS", "IP_ADDRESS_1", "127.0.0.149");
    ASSERT_EQ(StartMotion(false), 1);
    ASSERT_TRUE(events().WaitFor(500, 1, 1000));
    bool found = false;
    for (const auto& e : events().Events()) {
        found |= e.code == 500 && e.text == pvx::texts::kTextLightBoardOpenFailed;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(CountLog("[Startup] m_KV8_Serial.Open is false,connected failed"), 1);
    // No sender was started: board 0, connected first, receives nothing (a window of 100 ms:
    // nothing the library does marks its end here).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vm().board(0).Frames().Size(), 0u);
}

TEST_F(LightBoards, NoBoardsConfiguredNoSocketNoSender) {
    options().light_boards = 1;
    config().SetConfig("IPADDRESS", "IS_USENUM", "0");
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_TRUE(WaitStatusPolls(30));
    EXPECT_EQ(vm().board(0).Connections(), 0u);
    EXPECT_EQ(CountTrace("TCPIP_THREAD_RUNNING."), 0);
}

// Board faults that used to go unreported: each ends the sender with event 500, and the board is
// connected again at the next start-up.
TEST_F(LightBoards, ABoardThatHalfClosesOrGoesSilentIsLostAndReconnectedAtTheNextStartUp) {
    struct Fault {
        const char* name;
        void (*inject)(pvxsim::LightBoard&);
        void (*clear)(pvxsim::LightBoard&);
    };
    const Fault faults[] = {
        {"half close", [](pvxsim::LightBoard& b) { b.HalfClose(); }, [](pvxsim::LightBoard&) {}},
        {"silent", [](pvxsim::LightBoard& b) { b.SetSilent(true); },
         [](pvxsim::LightBoard& b) { b.SetSilent(false); }},
    };
    options().light_boards = 1;
    ASSERT_EQ(StartMotion(false), 0);
    pvxsim::LightBoard& board = vm().board(0);
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        const int lostBefore = events().Count(500);
        ASSERT_TRUE(board.Frames().WaitForCount(pvxsim::IsCommand(1, 1), 3, 2000,
                                                board.Frames().NextSeq()));
        const uint64_t connections = board.Connections();
        const auto t0 = std::chrono::steady_clock::now();
        f.inject(board);
        ASSERT_TRUE(events().WaitFor(500, lostBefore + 1, 6000));
        RecordProperty(std::string(f.name) + "_lost_ms",
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - t0)
                                            .count()));
        EXPECT_EQ(events().Events().back().text, pvx::texts::kTextLightBoardDisconnected);
        f.clear(board);
        // The next start-up connects the board again and the sender polls it.
        ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
        EXPECT_EQ(board.Connections(), connections + 1);
        ASSERT_TRUE(board.Frames().WaitForCount(pvxsim::IsCommand(1, 1), 3, 2000,
                                                board.Frames().NextSeq()));
        EXPECT_EQ(events().Count(500), lostBefore + 1);
    }
}

TEST_F(LightBoards, AConnectStillPendingAfterTwoSecondsFailsTheStartUp) {
    // A listener whose accept queue is full leaves a new connect pending: no answer to its SYN.
    int listener = -1, filler = -1;
    std::string address;
    for (int host = 140; host < 148 && listener < 0; ++host) {
        address = "127.0.0." + std::to_string(host);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(8088);
        a.sin_addr.s_addr = inet_addr(address.c_str());
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 0) == 0) {
            listener = fd;
            filler = socket(AF_INET, SOCK_STREAM, 0);
            ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        } else {
            close(fd);
        }
    }
    ASSERT_GE(listener, 0) << "no free loopback address";
    options().light_boards = 1;
    config().SetConfig("IPADDRESS", "IS_USENUM", "2");
    config().SetConfig("IPADDRESS", "IP_ADDRESS_1", address);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(StartMotion(false), 1);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    RecordProperty("startup_ms", static_cast<int>(ms));
    EXPECT_GE(ms, 1500);  // about 400 waits of 5 ms
    EXPECT_LT(ms, 6000);
    ASSERT_TRUE(events().WaitFor(500, 1, 1000));
    EXPECT_EQ(events().Events().back().text, pvx::texts::kTextLightBoardOpenFailed);
    close(filler);
    close(listener);
}

}  // namespace
