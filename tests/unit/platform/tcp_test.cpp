// The platform TCP client against a loopback peer that accepts the connection but stops reading.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/tcp.h"

namespace {

using Clock = std::chrono::steady_clock;

// A listening socket with a small receive buffer (set before listen, so the accepted
// connection's window is small from the start) and the one connection it accepts.
class StalledPeer {
  public:
    explicit StalledPeer(const char* ip) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        int small = 2048;
        setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &sa.sin_addr);
        socklen_t len = sizeof sa;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&sa), len) != 0 || listen(listen_, 1) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            return;
        }
        port_ = ntohs(sa.sin_port);
    }
    ~StalledPeer() {
        if (conn_ >= 0) close(conn_);
        if (listen_ >= 0) close(listen_);
    }
    uint16_t port() const { return port_; }
    bool Accept() {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return false;
        conn_ = accept(listen_, nullptr, nullptr);
        return conn_ >= 0;
    }
    // Reads until n bytes have arrived or timeout_ms has passed.
    std::vector<uint8_t> Read(size_t n, int timeout_ms) {
        std::vector<uint8_t> out;
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        uint8_t buf[4096];
        while (out.size() < n && Clock::now() < end) {
            pollfd p{conn_, POLLIN, 0};
            if (poll(&p, 1, 10) != 1) continue;
            ssize_t r = recv(conn_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

  private:
    int listen_ = -1;
    int conn_ = -1;
    uint16_t port_ = 0;
};

// Frame i carries i in its first four bytes.
std::vector<uint8_t> NumberedFrame(uint32_t i) {
    std::vector<uint8_t> f(64, 0xA5);
    std::memcpy(f.data(), &i, sizeof i);
    return f;
}

TEST(TcpSocket, SendToAPeerThatStopsReadingTimesOutAsWouldBlockAndKeepsTheStreamWhole) {
    StalledPeer peer("127.0.0.61");
    ASSERT_NE(peer.port(), 0);
    pvx::platform::TcpSocket client;
    int error = 0;
    ASSERT_TRUE(client.Create(&error)) << error;
    ASSERT_EQ(client.Connect("127.0.0.61", peer.port()), 0);
    ASSERT_TRUE(peer.Accept());
    client.SetSendTimeout(200);

    // Fill the peer's window and the local send buffer; the send that finds no room must come
    // back after about one send wait with the would-block answer.
    uint32_t sent = 0;
    Clock::duration failedCall{};
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        ASSERT_LT(Clock::now(), give_up) << "the send buffer never filled";
        const auto frame = NumberedFrame(sent);
        error = 0;
        const auto t0 = Clock::now();
        const int r = client.Send(frame.data(), frame.size(), &error);
        if (r < 0) {
            failedCall = Clock::now() - t0;
            break;
        }
        ASSERT_EQ(r, 64);
        ++sent;
    }
    EXPECT_EQ(error, pvx::platform::kTcpErrWouldBlock);
    EXPECT_GE(failedCall, std::chrono::milliseconds(150));
    EXPECT_LT(failedCall, std::chrono::seconds(2));

    // Nothing of the refused frame went: once the peer reads again, it gets exactly the frames
    // that were accepted, then the same frame sent again.
    const auto head = peer.Read(size_t{64} * sent, 10000);
    ASSERT_EQ(head.size(), size_t{64} * sent);
    const auto again = NumberedFrame(sent);
    ASSERT_EQ(client.Send(again.data(), again.size(), &error), 64) << error;
    EXPECT_EQ(peer.Read(64, 2000), again);
    for (uint32_t i = 0; i < sent; ++i) {
        EXPECT_EQ(std::vector<uint8_t>(head.begin() + 64 * i, head.begin() + 64 * (i + 1)),
                  NumberedFrame(i))
            << "frame " << i;
    }
}

}  // namespace
