// The virtual controller seen from the library's side of its pty: replies, framing, model, faults.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "frames/frame.h"
#include "frames/status_reply.h"
#include "pvxsim/controller.h"
#include "pvxsim/describe.h"
#include "pvxsim/virtual_machine.h"

namespace {

using pvx::Frame;

// The library's end of the link: the pty slave in raw mode.
class Port {
  public:
    // Opens without blocking and without making the pty the test's controlling terminal. On
    // failure fd_ stays -1, so a test has to check ok() before it uses the port.
    explicit Port(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            termios t{};
            tcgetattr(fd_, &t);
            // Raw mode matters because frames are binary: in the default line mode the tty would
            // echo bytes, translate carriage returns, act on control characters and hold input
            // back until a newline.
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Port() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Hands back the result of write() unchanged, so a short write or -1 with errno reaches the
    // test; the unplug test depends on that.
    ssize_t Write(const uint8_t* p, size_t n) { return write(fd_, p, n); }
    ssize_t Write(const Frame& f) { return Write(f.data(), 64); }
    // Reads exactly n bytes or fails after timeout_ms.
    std::vector<uint8_t> Read(size_t n, int timeout_ms = 1000) {
        std::vector<uint8_t> out;
        // When time runs out, the bytes gathered so far are returned, so callers tell success from
        // failure by the size.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            // Waits in 10 ms slices so that the deadline is checked again even when nothing
            // arrives.
            if (poll(&p, 1, 10) <= 0) continue;
            uint8_t buf[256];
            // Asks for no more than is still missing; bytes of a following reply stay in the pty
            // for the next Read.
            ssize_t r = read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (r > 0) out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

  private:
    int fd_ = -1;
};

Frame Status() {
    return Frame(4, 1);
}

// Sub-command 1 of 1/1 for the axes in axis_bit. The drive value is little-endian at byte 8,
// unlike the counts in replies, which are big-endian.
Frame Profile(uint8_t axis_bit, int32_t drive) {
    Frame f(1, 1);
    f.u8(2, axis_bit).u8(3, 1).s32le(8, drive);
    return f;
}

// Bit 0 of mask selects axis 1, bit 1 axis 2, bit 2 axis 3. All three targets are sent whatever
// the mask says, and a target outside the mask must have no effect.
Frame Move(uint8_t mask, int32_t x, int32_t y, int32_t z) {
    Frame f(1, 4);
    f.u8(2, mask).u8(3, 'S').s32le(9, x).s32le(13, y).s32le(17, z);
    return f;
}

// Gives each test its own running controller and an open port to it. The port is declared after
// the controller, so it is destroyed first and closes its end while the controller still exists.
class SimController : public ::testing::Test {
  protected:
    void SetUp() override {
        pvxsim::ControllerOptions o;
        o.home_delay_ms = 30;
        o.probe_hold_ms = 20;
        ctl = std::make_unique<pvxsim::Controller>(o);
        std::string err;
        // A fatal failure in SetUp makes gtest skip the test body, so tests can use ctl and port
        // without checking them.
        ASSERT_TRUE(ctl->Start(&err)) << err;
        port = std::make_unique<Port>(ctl->SlavePath());
        ASSERT_TRUE(port->ok());
    }
    // Sends a frame and waits until the controller has recorded it.
    void Send(const Frame& f) {
        // Taken before the write so that the wait matches only a frame recorded from here on.
        // Without it, an earlier frame with the same two command bytes would end the wait too
        // soon.
        const uint64_t mark = ctl->Frames().NextSeq();
        ASSERT_EQ(port->Write(f), 64);
        ASSERT_TRUE(ctl->Frames().WaitFor(f[0], f[1], 1000, mark))
            << pvxsim::DescribeFrame(f.data());
    }
    // Needs no wait on the frame log, since the reply itself shows that the request was handled.
    // Read takes the oldest 64 bytes, so no earlier reply may be left unread in the port.
    std::vector<uint8_t> RequestStatus() {
        EXPECT_EQ(port->Write(Status()), 64);
        return port->Read(64);
    }
    std::string Dump() const { return pvxsim::DumpFrames(ctl->Frames().Snapshot()); }

    std::unique_ptr<pvxsim::Controller> ctl;
    std::unique_ptr<Port> port;
};

// Counts are four bytes per axis: scale counts start at byte 1, commanded counts at 17, latched
// counts at 41. Axis 3's latch is therefore at 41 + 2 * 4 = 49. SetPosition changes both the scale
// and the commanded count, so 77 shows up at 13 and at 29.
TEST_F(SimController, StatusReplyCarriesTheStateAtItsOffsets) {
    ctl->SetScaleCount(1, -123456);
    ctl->SetCommandedCount(2, 0x01020304);
    ctl->SetPosition(4, 77);
    ctl->SetInputByte(0x33);
    ctl->SetInputWord(0xA1B2);
    ctl->SetInputWord2(0xC3D4);
    ctl->SetHomeByte(0x17);
    ctl->SetCompletionByte(0x21);
    ctl->SetByte40(0x40);
    ctl->SetLatchedCount(3, -2);
    ctl->SetProbeState(3);
    ctl->SetSafetyByte(0xAA);
    ctl->SetByte59(0x59);
    ctl->SetGlueState(0x06);

    const auto r = RequestStatus();
    ASSERT_EQ(r.size(), 64u);
    struct Field {
        size_t at;
        int32_t value;  // 32-bit BE count
    } counts[] = {{1, -123456}, {17, 0}, {21, 0x01020304}, {13, 77}, {29, 77}, {49, -2}, {41, 0}};
    EXPECT_EQ(r[0], 2);
    for (const auto& c : counts) EXPECT_EQ(pvx::ReadBe32s(&r[c.at]), c.value) << "byte " << c.at;
    // The 16-bit inputs go high byte first: 0xA1B2 puts 0xA1 at 34 and 0xB2 at 35. Bytes 61 and 63
    // were not set and must stay zero.
    const std::pair<size_t, uint8_t> bytes[] = {
        {33, 0x33}, {34, 0xA1}, {35, 0xB2}, {36, 0xC3}, {37, 0xD4}, {38, 0x17}, {39, 0x21},
        {40, 0x40}, {57, 3},    {58, 0xAA}, {59, 0x59}, {60, 0x06}, {61, 0},    {63, 0}};
    for (const auto& [at, v] : bytes) EXPECT_EQ(r[at], v) << "byte " << at;
    EXPECT_EQ(ctl->RepliesSent(), 1u);
}

TEST_F(SimController, FramesAreCutFromPartialWritesAndStamped) {
    Frame a = Profile(1, 1234), b(4, 3);
    std::vector<uint8_t> stream(a.data(), a.data() + 64);
    stream.insert(stream.end(), b.data(), b.data() + 64);
    // Pieces of 10, 30, 24, 1 and 63 bytes: the first frame arrives in three parts, the cut at 64
    // falls exactly between the frames, and the second frame starts with a single byte.
    const size_t cuts[] = {0, 10, 40, 64, 65, 128};
    const int64_t before = pvxsim::MonotonicMs();
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        ASSERT_EQ(port->Write(stream.data() + cuts[i], cuts[i + 1] - cuts[i]),
                  static_cast<ssize_t>(cuts[i + 1] - cuts[i]));
        // Pacing: each piece reaches the controller's reader in a read of its own, mostly.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The predicate accepts every frame, so this waits for two frames of whatever kind.
    ASSERT_TRUE(ctl->Frames().WaitForCount([](const auto&) { return true; }, 2, 1000));
    const auto frames = ctl->Frames().Snapshot();
    ASSERT_EQ(frames.size(), 2u) << Dump();
    EXPECT_TRUE(std::equal(frames[0].bytes.begin(), frames[0].bytes.end(), a.data()));
    EXPECT_TRUE(frames[1].Is(4, 3));
    EXPECT_GE(frames[0].time_ms, before);
    EXPECT_LE(frames[0].time_us, frames[1].time_us);
    // The version request is answered with a type-3 reply carrying the text.
    const auto r = port->Read(64);
    ASSERT_EQ(r.size(), 64u);
    EXPECT_EQ(r[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[1])), "PVXSIM-LX9 V1.00");
}

TEST_F(SimController, PositioningReachesTargetsAndReportsCompletion) {
    Send(Profile(1, 20000));
    Send(Profile(2, 20000));
    Send(Move(0x03, 30000, -12345, 999));
    // Read as soon as the frame is recorded, so the controller must already count as busy by then,
    // not only once the axes have started to move.
    EXPECT_TRUE(ctl->Busy());
    ASSERT_TRUE(ctl->WaitIdle(2000)) << Dump();
    EXPECT_EQ(ctl->ScaleCount(1), 30000);
    EXPECT_EQ(ctl->CommandedCount(2), -12345);
    EXPECT_EQ(ctl->ScaleCount(3), 0) << "axis outside the mask stays";
    // 0x10 marks the finished run and the low bits the axes that took part: 0x10 | 0x03 = 0x13.
    // Further down, a failed move gives 0x20 and an empty mask leaves 0x10 alone.
    EXPECT_EQ(ctl->CompletionByte(), 0x13);
    EXPECT_EQ(RequestStatus()[pvx::StatusReply::kCompletionAt], 0x13);

    Send(Frame(4, 11));
    EXPECT_EQ(ctl->CompletionByte(), 0);

    ctl->SetFailNextMove(true);
    Send(Move(0x01, 0, -12345, 0));
    ASSERT_TRUE(ctl->WaitIdle(2000));
    EXPECT_EQ(ctl->CompletionByte(), 0x20);
    Send(Move(0x00, 0, 0, 0));  // empty mask: finished at once
    ASSERT_TRUE(ctl->WaitIdle(500));
    EXPECT_EQ(ctl->CompletionByte(), 0x10);
}

TEST_F(SimController, HomingSetsHomeBitsLatchesIndexAndZeroesCounters) {
    ctl->SetPosition(1, 5000);
    ctl->SetPosition(2, 6000);
    // The index position must be latched before the counter is zeroed: afterwards the latch holds
    // -800 while the scale count reads 0. Axis 2 fails and keeps its 6000.
    ctl->SetIndexPosition(1, -800);
    ctl->SetHomeFail(2, true);
    Frame home(1, 6);
    home.u8(2, 0x07).u8(3, 'S');
    Send(home);
    ASSERT_TRUE(ctl->WaitIdle(2000));
    EXPECT_EQ(ctl->HomeByte(), 0x15);  // axes 1 and 3 homed, run finished, axis 2 failed
    EXPECT_EQ(ctl->LatchedCount(1), -800);
    EXPECT_EQ(ctl->ScaleCount(1), 0);
    EXPECT_EQ(ctl->ScaleCount(2), 6000);

    // Sub-command 6 clears the whole home byte, including axis 3's bit and the finished bit,
    // although byte 2 names only axis 1.
    Frame clear_flags(1, 1);
    clear_flags.u8(2, 1).u8(3, 6);
    Send(clear_flags);
    EXPECT_EQ(ctl->HomeByte(), 0);
}

TEST_F(SimController, JogStopsAtWorkingLimitAndProbeLatchesAtSurface) {
    Frame limits(1, 1);
    // The positive limit is at byte 4 and the negative one at byte 8, both little-endian.
    limits.u8(2, 0x01).u8(3, 4).s32le(4, 4000).s32le(8, -4000);
    Send(limits);
    Frame jog_profile(1, 1);
    jog_profile.u8(2, 0x05).u8(3, 0).s32le(8, 20000);
    Send(jog_profile);
    // A jog carries no target, so only the working limit can end this one; going idle at 4000
    // shows that it did.
    Frame jog(1, 2);
    jog.u8(2, 0x01).u8(3, 'S');
    Send(jog);
    ASSERT_TRUE(ctl->WaitIdle(2000));
    EXPECT_EQ(ctl->ScaleCount(1), 4000);

    // Z probes downwards and touches at -3000; X does not move.
    ctl->SetProbeSurface(3, -3000);
    Frame probe(1, 12);
    // Mask 0x04 is axis 3, and a zero byte 3 means no axis probes in the positive direction. The
    // return distance 500 and return speed 20000 are big-endian here. Contact at -3000 plus 500
    // back gives the final -2500.
    probe.u8(2, 0x04).u8(3, 0x00).be16(4, 500).be16(6, 20000);
    Send(probe);
    ASSERT_TRUE(ctl->WaitIdle(2000)) << Dump();
    EXPECT_EQ(ctl->ProbeState(), 3);
    EXPECT_EQ(ctl->LatchedCount(3), -3000);
    // Contact latches the standing X axis as well, at the 4000 where the jog left it.
    EXPECT_EQ(ctl->LatchedCount(1), 4000);
    EXPECT_EQ(ctl->ScaleCount(3), -2500) << "retracts by the return distance";
    Send(Frame(4, 11));
    EXPECT_EQ(ctl->ProbeState(), 0);
}

TEST_F(SimController, UnplugFailsTheLibrarysWriteAndReplugRelinks) {
    pvxsim::VirtualMachineOptions o;  // only for a temp folder holding the COM link
    pvxsim::VirtualMachine vm(o);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    ASSERT_TRUE(ctl->LinkCom(vm.ComDir(), 9, &err)) << err;

    ctl->Unplug();
    EXPECT_FALSE(ctl->Plugged());
    const Frame f = Status();
    const ssize_t w = port->Write(f);
    // Saved at once, because the assertions that follow may change errno.
    const int e = errno;
    EXPECT_EQ(w, -1);
    EXPECT_EQ(e, EIO);

    ASSERT_TRUE(ctl->Replug(&err)) << err;
    // Opened through the COM9 link instead of the slave path, which checks that the link leads to
    // a working port again. The fixture's port still holds the descriptor from before the unplug.
    Port again(vm.ComDir() + "/COM9");
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again.Write(f), 64);
    EXPECT_EQ(again.Read(64).size(), 64u);
}

TEST_F(SimController, SilentAndGarbageFaults) {
    ctl->SetSilent(true);
    ASSERT_EQ(port->Write(Status()), 64);
    EXPECT_TRUE(port->Read(64, 150).empty());
    EXPECT_EQ(ctl->Frames().Count(4, 1), 1u) << "still recorded";
    ctl->SetSilent(false);
    ctl->SetGarbage(true);
    const auto r = RequestStatus();
    ASSERT_EQ(r.size(), 64u);
    // The garbage reply has full length, but its first byte is neither 2 (status) nor 3 (version
    // text and trigger counts).
    EXPECT_NE(r[0], 2);
    EXPECT_NE(r[0], 3);
}

}  // namespace

namespace {

TEST_F(SimController, GlueRunEndsWithByte60AndTriggerCountsArePushed) {
    ctl->SetGlueRunMs(20);
    Send(pvx::Frame(1, 17));
    // Must be read while the 20 ms run is still going; the end of the run sets the state to 1.
    EXPECT_EQ(ctl->GlueState(), 0);
    ASSERT_TRUE(ctl->WaitIdle(1000));
    EXPECT_EQ(RequestStatus()[60], 0x01);

    std::array<int32_t, 10> counts{};
    // Gives -1, 99, 199 up to 899, so the sign and the order of the ten values are both checked.
    for (size_t k = 0; k < counts.size(); ++k) counts[k] = static_cast<int32_t>(100 * k) - 1;
    ctl->SetTriggerCounts(2, counts);
    // Sent without a request, so the test reads straight away. Byte 1 repeats the 2 passed to
    // SetTriggerCounts, and the counts follow from byte 2, the last one at 2 + 4 * 9 = 38.
    ASSERT_TRUE(ctl->PushTriggerCountReply());
    const auto r = port->Read(64);
    ASSERT_EQ(r.size(), 64u);
    EXPECT_EQ(r[0], 3);
    EXPECT_EQ(r[1], 2);
    for (size_t k = 0; k < counts.size(); ++k) EXPECT_EQ(pvx::ReadBe32s(&r[2 + 4 * k]), counts[k]);
}

TEST(SimVirtualMachine, LaysOutBaseFolderLinksAndConfiguration) {
    pvxsim::VirtualMachineOptions o;
    o.com_port = 6;
    o.light_boards = 1;
    o.board_address_prefix = "127.0.0.";
    o.board_first_host = 9;
    o.board_port = 0;
    o.board_kind8 = {true};
    std::string base;
    {
        pvxsim::VirtualMachine vm(o);
        std::string err;
        ASSERT_TRUE(vm.Start(&err)) << err;
        // Copied out because the folder is checked after vm has gone out of scope and its
        // destructor has removed it.
        base = vm.BaseDir();
        // Both sides are resolved through symbolic links, so the device itself is compared and not
        // the spelling of the path.
        EXPECT_EQ(std::filesystem::canonical(vm.ComDir() + "/COM6"),
                  std::filesystem::canonical(vm.controller().SlavePath()));
        EXPECT_TRUE(std::filesystem::exists(vm.ConfigDir() + "/LX9_Motion.ini"));
        EXPECT_EQ(vm.config().Get(pvxsim::IniFile::Config, "IPADDRESS", "IP_ADDRESS_0"),
                  "8:127.0.0.9");
        EXPECT_EQ(vm.config().Get(pvxsim::IniFile::Config, "LX9COM", "COMPORT"), "6");
        EXPECT_EQ(vm.board(0).Address(), "127.0.0.9");
        EXPECT_NE(vm.EnvironmentText().find("PVX_COM_DIR=" + vm.ComDir()), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(base)) << "temp base folder removed";
}

}  // namespace

namespace {

// A reply the library has read is already counted.
TEST_F(SimController, EveryReplyReadIsAlreadyCounted) {
    // The controller has to raise its count before the reply can be read. A count raised after the
    // write would be late only now and then, hence the 300 rounds.
    for (uint64_t i = 1; i <= 300; ++i) {
        ASSERT_EQ(RequestStatus().size(), 64u);
        ASSERT_EQ(ctl->RepliesSent(), i);
    }
}

}  // namespace
