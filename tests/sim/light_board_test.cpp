// The emulated network light board against a plain TCP client on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frames/frame.h"
#include "pvxsim/describe.h"
#include "pvxsim/light_board.h"
#include "pvxsim/virtual_machine.h"

namespace {

// A client like the library's link: connects, sends frames, reads replies.
class Client {
  public:
    Client(const std::string& ip, uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void Send(const uint8_t* p, size_t n) {
        ASSERT_EQ(send(fd_, p, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
    }
    // Bytes received within timeout_ms (stops early at n); -1 in *eof when the peer closed.
    std::vector<uint8_t> Recv(size_t n, int timeout_ms, bool* eof = nullptr) {
        std::vector<uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            uint8_t buf[256];
            ssize_t r = recv(fd_, buf, sizeof buf, 0);
            if (r <= 0) {
                if (eof) *eof = true;
                break;
            }
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

  private:
    int fd_ = -1;
};

TEST(SimLightBoard, RecordsFramesAndAnswersEachWithTheInputReport) {
    pvxsim::LightBoard board("127.0.0.7", 0);
    std::string err;
    ASSERT_TRUE(board.Start(&err)) << err;
    board.SetInputs(0x00001234);
    Client c("127.0.0.7", board.Port());
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(board.WaitConnected(1000));

    pvx::Frame poll(1, 1), setup(1, 5);
    setup.u8(2, 3);
    c.Send(poll.data(), 64);
    auto r = c.Recv(64, 1000);
    ASSERT_EQ(r.size(), 64u);
    EXPECT_EQ(r[0], 5);
    EXPECT_EQ(pvx::ReadBe32(&r[1]), 0x1234u);

    // A frame split over two writes is one frame; kind-8 replies carry the value in byte 2.
    board.SetKind8(true);
    board.SetInputs(0x7F);
    c.Send(setup.data(), 20);
    // Pacing: gives the board's reader the first piece alone; the board shows no read count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.Send(setup.data() + 20, 44);
    r = c.Recv(64, 1000);
    ASSERT_EQ(r.size(), 64u);
    EXPECT_EQ(r[2], 0x7F);
    EXPECT_EQ(r[1], 0);

    const auto frames = board.Frames().Snapshot();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].Is(1, 1));
    EXPECT_EQ(pvxsim::DescribeBoardFrame(frames[1].bytes.data()), "1/5 set-up light type type=3");
}

TEST(SimLightBoard, SilentBoardRecordsButNeverAnswersAndCloseEndsTheConnection) {
    pvxsim::LightBoard board("127.0.0.8", 0);
    std::string err;
    ASSERT_TRUE(board.Start(&err)) << err;
    board.SetSilent(true);
    Client c("127.0.0.8", board.Port());
    ASSERT_TRUE(c.ok());
    pvx::Frame poll(1, 1);
    c.Send(poll.data(), 64);
    EXPECT_TRUE(c.Recv(64, 200).empty());
    EXPECT_TRUE(board.Frames().WaitFor(1, 1, 1000));

    board.CloseConnection();
    bool eof = false;
    c.Recv(64, 1000, &eof);
    EXPECT_TRUE(eof);
    board.Stop();  // completes with nothing connected
    EXPECT_FALSE(board.Running());
}

}  // namespace

// Two virtual machines with boards on the library's fixed port 8088 (as two test runs, or a
// test beside a running pvx-sim): each board gets its own free loopback address.
TEST(SimLightBoard, VirtualMachinesSharingTheHostPickDistinctFreeAddresses) {
    pvxsim::VirtualMachineOptions o;
    o.light_boards = 2;
    pvxsim::VirtualMachine first(o), second(o);
    std::string err;
    ASSERT_TRUE(first.Start(&err)) << err;
    ASSERT_TRUE(second.Start(&err)) << err;
    std::set<std::string> addresses;
    for (auto* vm : {&first, &second})
        for (int i = 0; i < vm->board_count(); ++i) {
            EXPECT_EQ(vm->board(i).Port(), 8088);
            addresses.insert(vm->board(i).Address());
        }
    EXPECT_EQ(addresses.size(), 4u);
}
