// The COM-port channel against a pseudo-terminal linked as $PVX_COM_DIR/COM<n>.
#include "io/serial_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial.h"
#include "platform/trace.h"
#include "support/param_name.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "trace_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Drives the channel through pseudo-terminals: a test holds the master end as the device, while
// the channel opens the slave through a COM<n> link in the directory named by PVX_COM_DIR. The
// channel receives on a task of its own, so tests wait for a count or length to change instead of
// checking right after a write. Trace output goes to a file in the same directory, and emptying it
// between steps ties the expected lines to one call. Configure has to come before Open, because it
// chooses the port that Open looks up.
long long MsSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Polls cond every millisecond for at most 2 s.
template <typename F>
bool WaitUntil(F cond) {
    return pvx::test::WaitUntil(cond, std::chrono::seconds(2), std::chrono::milliseconds(1));
}

// A pseudo-terminal whose slave is reachable as COM<port> in the test's PVX_COM_DIR.
class Pty {
  public:
    // A constructor cannot report failure through a gtest assertion, so each early return leaves
    // master_ negative or link_ empty, and ok() turns that into false. grantpt and unlockpt must
    // succeed before the slave can be opened.
    Pty(const std::string& dir, int port) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        char name[128] = {};
        if (ptsname_r(master_, name, sizeof name) != 0) return;
        slave_ = name;
        link_ = dir + "/COM" + std::to_string(port);
        // symlink fails if the name exists, so a stale link goes first.
        unlink(link_.c_str());
        if (symlink(slave_.c_str(), link_.c_str()) != 0) link_.clear();
    }
    // CloseMaster resets master_ to -1, so this also works after a test has already hung up the
    // line.
    ~Pty() {
        CloseMaster();
        if (!link_.empty()) unlink(link_.c_str());
    }
    bool ok() const { return master_ >= 0 && !link_.empty(); }

    // Puts the line in raw mode before the channel opens it, so bytes queued now stay intact.
    void MakeRaw() {
        // In the default cooked mode the terminal would hold input back until a newline and act on
        // control bytes such as 0x03 or 0x0D. The settings outlast this descriptor because the
        // master stays open.
        int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
        close(fd);
    }
    void Write(const std::vector<uint8_t>& bytes) {
        // The assertion leaves just this function; a short write marks the test failed, but the
        // caller runs on.
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until n bytes arrived or timeoutMs passed.
    std::vector<uint8_t> Read(size_t n, int timeoutMs = 2000) {
        // A timeout returns what has arrived so far, so the caller's comparison fails instead of
        // the test hanging. Polling in 10 ms slices lets the loop recheck its deadline, and
        // capping the read at the missing bytes leaves surplus ones queued for a later call.
        std::vector<uint8_t> out;
        auto t0 = Clock::now();
        while (out.size() < n && MsSince(t0) < timeoutMs) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            uint8_t buf[4096];
            ssize_t r = read(master_, buf, std::min(sizeof buf, n - out.size()));
            if (r > 0) out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    std::string slave_, link_;
};

// The fixture has the same name as the class under test, so test bodies must write
// pvx::SerialChannel to get the channel. Directory and environment are set once for the suite and
// shared by its tests, which use different port numbers for their links.
class SerialChannel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tmp_ = std::make_unique<pvx::test::TempDir>("pvx-serial");
        dir_ = tmp_->str();
        trace_ = dir_ + "/trace.txt";
        const char* oldCom = getenv("PVX_COM_DIR");
        const char* oldTrace = getenv("PVX_TRACE");
        hadCom_ = oldCom != nullptr;
        hadTrace_ = oldTrace != nullptr;
        // Copied before the setenv calls below, which may invalidate the pointers from getenv. The
        // separate flags tell an unset variable from one set to an empty string, so teardown can
        // restore either.
        if (oldCom) oldCom_ = oldCom;
        if (oldTrace) oldTrace_ = oldTrace;
        setenv("PVX_COM_DIR", dir_.c_str(), 1);
        setenv("PVX_TRACE", trace_.c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (hadCom_) {
            setenv("PVX_COM_DIR", oldCom_.c_str(), 1);
        } else {
            unsetenv("PVX_COM_DIR");
        }
        if (hadTrace_) {
            setenv("PVX_TRACE", oldTrace_.c_str(), 1);
        } else {
            unsetenv("PVX_TRACE");
        }
        tmp_.reset();
    }
    // Drops lines left by the previous test, so that exact comparisons see this test's output
    // alone.
    void SetUp() override { TakeTrace(); }

    // Trace lines written since the last call.
    static std::string TakeTrace() {
        // The order matters: flush so that pending lines are in the file, read them, then
        // truncate. Truncating before the read would lose them.
        pvx::platform::FlushTrace();
        std::string text = pvxtest::TraceTextWithoutStamps(trace_);
        std::ofstream(trace_, std::ios::trunc).close();
        return text;
    }

    static std::unique_ptr<pvx::test::TempDir> tmp_;
    static std::string dir_, trace_, oldCom_, oldTrace_;
    static bool hadCom_, hadTrace_;
};
std::unique_ptr<pvx::test::TempDir> SerialChannel::tmp_;
std::string SerialChannel::dir_, SerialChannel::trace_, SerialChannel::oldCom_,
    SerialChannel::oldTrace_;
bool SerialChannel::hadCom_ = false, SerialChannel::hadTrace_ = false;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The sum wraps modulo 256. Since 7 shares no factor with 256, a value recurs only after 256
    // bytes, so a lost or shifted byte shows up in a comparison. Seed 0x20 gives 0x20, 0x27, 0x2E
    // and so on.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

TEST_F(SerialChannel, ConfigureOnFreshChannelChecksOnlyAndKeepsPort) {
    pvx::SerialChannel ch;
    // Zeros after the port number come out as 115200, N, 8, 1 and handshake 5. The result is 1
    // although no port is open; the trace line is what tells that nothing was programmed.
    EXPECT_EQ(ch.Configure(5, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(ch.PortNumber(), 5);
    EXPECT_EQ(ch.BaudRate(), 115200);
    EXPECT_EQ(ch.Parity(), 'N');
    EXPECT_EQ(ch.DataBits(), 8);
    EXPECT_EQ(ch.StopBits(), 1);
    EXPECT_EQ(ch.Handshake(), 5);
    EXPECT_EQ(pvx::SerialChannel::BuildModeText(5, 115200, 'N', 8, 1),
              "com5 baud=115200 parity=N data=8 stop=1");
    EXPECT_EQ(TakeTrace(), "CmmIO> Port was not OPEN ProgramPort not done \n");
    EXPECT_FALSE(ch.IsOpen());
}

TEST_F(SerialChannel, RejectedSettingKeepsTheOtherFive) {
    pvx::SerialChannel ch;
    ASSERT_EQ(ch.Configure(3, 2400, 'e', 7, 2, 2), 1);
    struct Case {
        int baud;
        char parity;
        int data, stop;
    };
    // Each row holds one unacceptable value, with zeros elsewhere, so a rejection can be pinned on
    // that field.
    const Case rejected[] = {{12345, 0, 0, 0}, {0, 'X', 0, 0}, {0, 0, 9, 0},
                             {0, 0, 4, 0},     {0, 0, 0, 3},   {-9600, 0, 0, 0}};
    // The port number is taken over even when the call fails. It runs from 7 to 12, one per row,
    // so a match proves that this very call stored it. The handshake, in contrast, stays 2
    // although each call asks for 1.
    int port = 7;
    for (const Case& c : rejected) {
        TakeTrace();
        EXPECT_EQ(ch.Configure(port, c.baud, c.parity, c.data, c.stop, 1), 0) << c.baud;
        EXPECT_EQ(ch.PortNumber(), port);
        EXPECT_EQ(ch.BaudRate(), 2400);
        EXPECT_EQ(ch.Parity(), 'e');
        EXPECT_EQ(ch.DataBits(), 7);
        EXPECT_EQ(ch.StopBits(), 2);
        EXPECT_EQ(ch.Handshake(), 2);
        EXPECT_EQ(TakeTrace(), "");  // a rejected text leaves no trace
        ++port;
    }
}

struct ModeTextCase {
    const char* text;
    bool ok;
};
const ModeTextCase kModeTextCases[] = {
    {"com1 baud=115200 parity=N data=8 stop=1", true},
    {"com12 baud=2400 parity=e data=7 stop=2", true},
    {"COM3: baud=96 parity=s data=5 stop=1.5", true},   // two-digit rate, any case
    {"com1 baud=14400 parity=N data=8 stop=1", false},  // no such rate here
    {"com1 baud=9600 parity=x data=8 stop=1", false},
    {"com1 baud=9600 parity=N data=4 stop=1", false},
    {"com1 baud=9600 parity=N data=8 stop=0", false},
    {"com1 baud=9600 speed=N", false},
    {"comX baud=9600", false},
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the type.
void PrintTo(const ModeTextCase& c, std::ostream* os) {
    *os << c.text;
}

class SerialModeText : public ::testing::TestWithParam<ModeTextCase> {};

TEST_P(SerialModeText, ParserAcceptsTheModeSyntaxOnly) {
    EXPECT_EQ(pvx::platform::SerialPort::CheckModeText(GetParam().text), GetParam().ok)
        << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(ModeTexts, SerialModeText, ::testing::ValuesIn(kModeTextCases),
                         [](const auto& info) { return pvx::test::ParamName(info.param.text); });

TEST_F(SerialChannel, OpenOfMissingPortFailsWithoutTask) {
    pvx::SerialChannel ch;
    ASSERT_EQ(ch.Configure(41, 0, 0, 0, 0, 0), 1);
    // Removes the line Configure wrote, leaving Open's line for the exact comparison below.
    TakeTrace();
    EXPECT_EQ(ch.Open(), 0);
    EXPECT_FALSE(ch.IsOpen());
    EXPECT_FALSE(ch.HasSerialTask());
    EXPECT_EQ(TakeTrace(), "CmmIO> Port OPEN  = 0 \n");
}

TEST_F(SerialChannel, RoundTripReplacesReceiveAreaPerChunk) {
    Pty pty(dir_, 11);
    ASSERT_TRUE(pty.ok());
    pvx::SerialChannel ch;
    ASSERT_EQ(ch.Configure(11, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(ch.Open(), 1);
    EXPECT_TRUE(ch.HasSerialTask());
    std::string trace = TakeTrace();
    EXPECT_NE(trace.find("CmmIO> Port was OPEN, ProgramPort done \n"), std::string::npos);
    EXPECT_NE(trace.find("CmmIO> Port OPEN  = 1 \n"), std::string::npos);

    auto timeouts = ch.PortTimeouts();
    EXPECT_EQ(timeouts.readTotalConstantMs, 1u);
    EXPECT_EQ(timeouts.writeTotalMultiplierMs, 1u);
    // The argument becomes the constant part of the write timeout and the per-byte part drops to
    // 0. By the Win32 rule of multiplier times length plus constant, a 64-byte write gets 0 * 64 +
    // 1000 = 1000 ms.
    ch.SetTimeouts(1000);
    timeouts = ch.PortTimeouts();
    EXPECT_EQ(timeouts.readIntervalMs, 25u);
    EXPECT_EQ(timeouts.readTotalMultiplierMs, 1u);
    EXPECT_EQ(timeouts.readTotalConstantMs, 0u);
    EXPECT_EQ(timeouts.writeTotalMultiplierMs, 0u);
    EXPECT_EQ(timeouts.writeTotalConstantMs, 1000u);

    // Host to device: one 64-byte frame arrives unchanged.
    std::vector<uint8_t> frame = Pattern(64, 0x04);
    EXPECT_EQ(ch.Send(frame.data(), 64, 0), 64);
    EXPECT_EQ(pty.Read(64), frame);

    // Device to host: each chunk replaces the last one at the start of the area.
    std::vector<uint8_t> first = Pattern(10, 0x20), second = Pattern(5, 0x90);
    // Larger than both chunks, so a result of 10 or 5 is the chunk's length and not the limit of
    // this buffer.
    uint8_t area[16];
    pty.Write(first);
    ASSERT_TRUE(WaitUntil([&] { return ch.CopyRx(area, sizeof area) == 10; }));
    EXPECT_TRUE(ch.RxReady());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), area));
    pty.Write(second);
    ASSERT_TRUE(WaitUntil([&] { return ch.CopyRx(area, sizeof area) == 5; }));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), area));
    EXPECT_TRUE(std::equal(first.begin() + 5, first.end(), area + 5));  // old tail stays

    // The first byte was 0x90, the seed of the second chunk, so reading 0 proves the overwrite.
    ch.SetRxByte(0, 0);
    ch.CopyRx(area, 1);
    EXPECT_EQ(area[0], 0);

    pvx::SerialCounters c = ch.Counters();
    EXPECT_EQ(c.framesWritten, 1u);
    EXPECT_EQ(c.bytesWritten, 64u);
    EXPECT_EQ(c.bytesReceived, 15u);
    EXPECT_EQ(c.writeFailures, 0u);
    EXPECT_EQ(ch.Close(), 1);
    // Read after Close has returned, so the line shows that the task ended within that call.
    EXPECT_NE(TakeTrace().find("Serial task has completed \n"), std::string::npos);
}

TEST_F(SerialChannel, ChunkOfAreaSizeOrMoreIsDiscarded) {
    Pty pty(dir_, 12);
    ASSERT_TRUE(pty.ok());
    pty.MakeRaw();
    pty.Write(Pattern(3500, 1));  // queued before the first pass, so read as one chunk
    pvx::SerialChannel ch;
    ch.Configure(12, 0, 0, 0, 0, 0);
    ASSERT_EQ(ch.Open(), 1);
    ASSERT_TRUE(WaitUntil([&] { return ch.Counters().chunksDiscarded == 1; }));
    // A discarded chunk still counts as received, but it changes neither the length nor the ready
    // flag.
    EXPECT_EQ(ch.Counters().bytesReceived, 3500u);
    EXPECT_EQ(ch.RxLength(), 0);
    EXPECT_FALSE(ch.RxReady());
    // The task goes on: the next small chunk is taken.
    pty.Write(Pattern(8, 2));
    EXPECT_TRUE(WaitUntil([&] { return ch.RxLength() == 8; }));
}

TEST_F(SerialChannel, WriteToVanishedDeviceFailsWithDeviceNotConnected) {
    auto pty = std::make_unique<Pty>(dir_, 13);
    ASSERT_TRUE(pty->ok());
    pvx::SerialChannel ch;
    ch.Configure(13, 0, 0, 0, 0, 0);
    ASSERT_EQ(ch.Open(), 1);
    // Hangs up the slave while the channel has it open, much as unplugging an adapter would. Doing
    // it before Open would test a failed open instead.
    pty->CloseMaster();
    uint8_t frame[64] = {4, 1};
    auto t0 = Clock::now();
    EXPECT_EQ(ch.Send(frame, 64, 0), 0);
    EXPECT_LT(MsSince(t0), 1000);  // six attempts with short waits, not write timeouts
    EXPECT_EQ(ch.LastError(), pvx::platform::kSerialErrorDeviceNotConnected);
    // The repeated attempts of one Send count as a single failure.
    EXPECT_EQ(ch.Counters().writeFailures, 1u);
    t0 = Clock::now();
    EXPECT_EQ(ch.Close(), 1);
    EXPECT_LT(MsSince(t0), 1000);
}

TEST_F(SerialChannel, ClosedChannelSendsNothingAndClosesClean) {
    pvx::SerialChannel ch;
    uint8_t frame[64] = {};
    EXPECT_EQ(ch.Send(frame, 64, 0), 0);
    EXPECT_EQ(ch.Counters().bytesWritten, 0u);
    TakeTrace();
    EXPECT_EQ(ch.Close(), 1);
    EXPECT_FALSE(ch.IsOpen());
    EXPECT_EQ(TakeTrace(), "");
}

TEST_F(SerialChannel, TaskPollsEveryFewMillisecondsAndEndsPromptlyOnClose) {
    Pty pty(dir_, 14);
    ASSERT_TRUE(pty.ok());
    pvx::SerialChannel ch;
    ch.Configure(14, 0, 0, 0, 0, 0);
    ASSERT_EQ(ch.Open(), 1);
    // The task has been running since Open, so passes are counted from this baseline.
    uint64_t p0 = ch.Counters().taskPasses;
    auto t0 = Clock::now();
    // The window whose task passes are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint64_t passes = ch.Counters().taskPasses - p0;
    long long elapsed = MsSince(t0);
    // At least 2 ms per pass; a loaded machine may stretch it, but not to tens of ms.
    EXPECT_LE(passes, static_cast<uint64_t>(elapsed / 2 + 2));
    EXPECT_GE(passes, 10u);
    t0 = Clock::now();
    EXPECT_EQ(ch.Close(), 1);
    EXPECT_LT(MsSince(t0), 500);  // generous: a task that missed the close is waited 25 s
    EXPECT_FALSE(ch.HasSerialTask());
    EXPECT_FALSE(ch.IsOpen());
}

TEST_F(SerialChannel, ReplyFramingStoresWholeRepliesOnly) {
    Pty pty(dir_, 15);
    ASSERT_TRUE(pty.ok());
    pvx::SerialChannel ch;
    ch.Configure(15, 0, 0, 0, 0, 0);
    // Set before Open so that the first bytes the task reads already go through the framer.
    ch.SetReplyFraming(true);
    ASSERT_EQ(ch.Open(), 1);
    // The body runs from 0x12 to 0x4F, so no byte after the first can pass for a reply type of 2
    // or 3.
    auto reply = [](uint8_t id) {
        std::vector<uint8_t> r(64);
        r[0] = 2;
        r[1] = id;
        for (size_t i = 2; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0x10 + i);
        return r;
    };
    auto area = [&] {
        std::vector<uint8_t> a(64);
        ch.CopyRx(a.data(), a.size());
        return a;
    };
    const std::vector<uint8_t> a = reply('A'), b = reply('B'), c = reply('C'), d = reply('D');

    // A reply split across two reads is stored once, whole; its first piece never is.
    pty.Write({a.begin(), a.begin() + 20});
    // Waits for the count to exceed 0 and has to time out. The 30 ms also let the task read the
    // first 20 bytes by themselves, making the split real.
    EXPECT_FALSE(ch.WaitForReplyAfter(0, 30));
    EXPECT_EQ(ch.RxLength(), 0);
    pty.Write({a.begin() + 20, a.end()});
    ASSERT_TRUE(ch.WaitForReplyAfter(0, 2000));
    EXPECT_EQ(area(), a);
    EXPECT_EQ(ch.RxLength(), 64);

    // A burst: one count per reply, the latest one in the area.
    std::vector<uint8_t> burst = b;
    burst.insert(burst.end(), c.begin(), c.end());
    pty.Write(burst);
    // Waits on the count, 1 + 2 = 3, because the area may briefly hold the first reply of the
    // burst.
    ASSERT_TRUE(WaitUntil([&] { return ch.ReplyCount() == 3; }));
    EXPECT_EQ(area(), c);

    // Noise is counted and dropped; the next reply is found after it.
    pty.Write({0xEE, 0x00, 0x41, 0x7F, 0x10});
    ASSERT_TRUE(WaitUntil([&] { return ch.Counters().bytesUnframed == 5; }));
    // The framer's own wait: after noise a reply is taken only after a silence (2 ms or more).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty.Write(d);
    ASSERT_TRUE(WaitUntil([&] { return ch.ReplyCount() == 4; }));
    EXPECT_EQ(area(), d);
    // Still 5, so the reply after the noise was framed without losing a byte.
    EXPECT_EQ(ch.Counters().bytesUnframed, 5u);
    EXPECT_EQ(ch.Close(), 1);
}

}  // namespace
