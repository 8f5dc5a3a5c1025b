// Link diagnostics: the frame ring, its trace dump, and the controller channel's dump when the
// device vanishes under Send_Command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/frame_ring.h"
#include "link/controller_link.h"
#include "platform/serial.h"
#include "platform/trace.h"
#include "support/temp_dir.h"
#include "trace_text.h"
#include "unit/motion/motion_io_fixture.h"

namespace {

using pvx::FrameRecord;
using pvx::FrameRing;
using pvx::LinkDir;

// Builds a 64-byte frame that starts with lead and is zero after it; lead must not be longer than
// 64 bytes.
std::vector<uint8_t> FrameOf(std::initializer_list<uint8_t> lead) {
    std::vector<uint8_t> f(64, 0);
    std::copy(lead.begin(), lead.end(), f.begin());
    return f;
}

// Classifier handed to the ring. A non-zero kind marks routine traffic whose successive frames may
// share an entry even if their bytes differ; 0 means the frame merges with an identical one only.
// Outgoing {4, 1} gives 0x0401, a move {1, 23} gives 0. Incoming data needs at least one byte, as
// b[0] is read without looking at n.
uint16_t ControllerKind(LinkDir dir, const uint8_t* b, size_t n) {
    if (dir == LinkDir::kOut) return n >= 2 && b[0] == 4 && b[1] == 1 ? 0x0401 : 0;
    return b[0] == 2 ? 0x0200 : 0;
}

// Points $PVX_TRACE at a fresh file for the scope; restores the old value.
class TraceFile {
  public:
    TraceFile() {
        path_ = dir_ / "trace.txt";
        // Creates the file empty, so Lines has something to read even when nothing was traced.
        std::ofstream(path_, std::ios::binary).close();
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // getenv returned. had_ keeps a variable that was unset apart from one that was set but
        // empty.
        const char* old = getenv("PVX_TRACE");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("PVX_TRACE", path_.c_str(), 1);
    }
    // The variable is restored here in the body, before the members and with them the temporary
    // folder are destroyed.
    ~TraceFile() {
        if (had_) {
            setenv("PVX_TRACE", old_.c_str(), 1);
        } else {
            unsetenv("PVX_TRACE");
        }
    }
    // Lines written so far that start with prefix.
    std::vector<std::string> Lines(const std::string& prefix = "LinkDump") const {
        // Trace lines may still be waiting to be written, so they are flushed before the file is
        // read.
        pvx::platform::FlushTrace();
        std::istringstream in(pvxtest::TraceTextWithoutStamps(path_));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            // Searching backwards from position 0 can match at the start of the line only, which
            // makes this a starts-with test.
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }

  private:
    pvx::test::TempDir dir_{"pvx-diag"};
    std::string path_, old_;
    bool had_ = false;
};

TEST(FrameRing, KeepsTheLastSixteenOfEachDirectionInOrder) {
    // No classifier is given, and byte 2 differs in each outgoing frame, so nothing merges and the
    // 20 frames compete for 16 entries.
    FrameRing ring;
    for (uint8_t i = 0; i < 20; ++i) {
        std::vector<uint8_t> f = FrameOf({1, 23, i, static_cast<uint8_t>(0xF0 | i)});
        ring.RecordAt(LinkDir::kOut, f.data(), f.size(), 100 + i, false);
    }
    std::vector<uint8_t> longChunk(100);
    // Values start at 1, so the kept bytes of the long chunk are all non-zero and a leftover from
    // it would show up as a non-zero byte after the short chunk.
    for (size_t i = 0; i < longChunk.size(); ++i) longChunk[i] = static_cast<uint8_t>(i + 1);
    ring.RecordAt(LinkDir::kIn, longChunk.data(), longChunk.size(), 130, false);
    ring.RecordAt(LinkDir::kIn, longChunk.data(), 3, 131, false);

    std::vector<FrameRecord> out = ring.Entries(LinkDir::kOut);
    ASSERT_EQ(out.size(), FrameRing::kEntries);
    for (size_t k = 0; k < out.size(); ++k) {
        // Entry 0 is frame 4, recorded at 104; entry 15 is frame 19, recorded at 119.
        const uint8_t i = static_cast<uint8_t>(k + 4);  // the four oldest were overwritten
        EXPECT_EQ(out[k].timeMs, 100u + i);
        EXPECT_EQ(out[k].length, 64u);
        EXPECT_EQ(out[k].repeats, 1u);
        std::vector<uint8_t> want = FrameOf({1, 23, i, static_cast<uint8_t>(0xF0 | i)});
        EXPECT_EQ(std::vector<uint8_t>(out[k].bytes, out[k].bytes + 64), want) << k;
    }
    std::vector<FrameRecord> in = ring.Entries(LinkDir::kIn);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].length, 100u);  // the length counts, the first 64 bytes are kept
    EXPECT_EQ(std::vector<uint8_t>(in[0].bytes, in[0].bytes + 64),
              std::vector<uint8_t>(longChunk.begin(), longChunk.begin() + 64));
    EXPECT_EQ(in[1].length, 3u);  // a short chunk leaves no bytes of the longer one behind
    EXPECT_EQ(in[1].bytes[2], 3u);
    EXPECT_EQ(in[1].bytes[3], 0u);

    // Totals cover what was recorded, not what the ring still holds: 20 frames of 64 bytes going
    // out, and 100 + 3 bytes coming in, counted at full length.
    pvx::LinkTotals t = ring.Totals();
    EXPECT_EQ(t.framesOut, 20u);
    EXPECT_EQ(t.bytesOut, 20u * 64u);
    EXPECT_EQ(t.framesIn, 2u);
    EXPECT_EQ(t.bytesIn, 103u);
}

TEST(FrameRing, RoutineRunsAndRepeatsCollapseButCommandsStay) {
    FrameRing ring(&ControllerKind);
    auto request = FrameOf({4, 1});
    auto move = FrameOf({1, 23, 0, 0, 0x10});
    uint64_t t = 0;
    // Each call advances the shared clock t by one, so the run of 500 requests ends at time 500.
    auto out = [&](const std::vector<uint8_t>& f, bool failed = false) {
        ring.RecordAt(LinkDir::kOut, f.data(), f.size(), ++t, failed);
    };
    for (int i = 0; i < 500; ++i) out(request);
    out(move);
    out(move);  // an identical frame merges too
    for (int i = 0; i < 3; ++i) out(request);
    out(request, true);  // a failed write starts its own entry
    out(request, true);
    for (uint8_t i = 0; i < 40; ++i) {  // status replies differ in their counts
        auto reply = FrameOf({2, 0, i});
        ring.RecordAt(LinkDir::kIn, reply.data(), reply.size(), ++t, false);
    }

    std::vector<FrameRecord> e = ring.Entries(LinkDir::kOut);
    // The entries are 500 requests, 2 moves, 3 requests and 2 failed requests. The later requests
    // do not join the first run because the moves lie between them.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].repeats, 500u);
    EXPECT_EQ(e[0].timeMs, 500u);  // time of the newest frame of the run
    EXPECT_EQ(e[1].repeats, 2u);
    EXPECT_EQ(e[1].bytes[1], 23u);
    EXPECT_EQ(e[2].repeats, 3u);
    EXPECT_FALSE(e[2].failed);
    EXPECT_EQ(e[3].repeats, 2u);
    EXPECT_TRUE(e[3].failed);
    std::vector<FrameRecord> in = ring.Entries(LinkDir::kIn);
    // The 40 replies differ in byte 2, so it is their common kind 0x0200 that folds them into one
    // entry.
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].repeats, 40u);
    EXPECT_EQ(in[0].bytes[2], 39u);  // the newest reply's bytes
    // Merged frames still count one by one: 500 + 2 + 3 + 2 = 507.
    EXPECT_EQ(ring.Totals().framesOut, 507u);
    EXPECT_EQ(ring.Totals().failedOut, 2u);
}

TEST(FrameRing, DumpWritesTotalsThenEntriesInRecordingOrder) {
    TraceFile trace;
    FrameRing ring(&ControllerKind);
    auto request = FrameOf({4, 1});
    auto move = FrameOf({1, 23, 0, 0, 0x10, 0, 0, 0x64});
    auto reply = FrameOf({2, 0, 0x11});
    // A chunk of nothing but zeros: the dump leaves off trailing zero bytes but still prints one
    // 00 for it.
    auto zeros = std::vector<uint8_t>(8, 0);
    ring.RecordAt(LinkDir::kOut, request.data(), 64, 1000, false);
    ring.RecordAt(LinkDir::kIn, reply.data(), 64, 1002, false);
    // This request merges with the one at 1000 although a reply came between them, since runs are
    // kept per direction.
    ring.RecordAt(LinkDir::kOut, request.data(), 64, 1003, false);
    ring.RecordAt(LinkDir::kOut, move.data(), 64, 1040, false);
    ring.RecordAt(LinkDir::kIn, zeros.data(), zeros.size(), 1041, false);
    ring.RecordAt(LinkDir::kOut, request.data(), 64, 1045, true);
    ring.NoteMissedReply();
    ring.Dump("COM5");

    // Times are relative to the newest entry, at 1045, so the reply at 1002 shows as -43 ms. The
    // merged requests carry the time of the later one, 1003, and so come after that reply. Out is
    // 4 x 64 = 256 bytes, in is 64 + 8 = 72.
    std::vector<std::string> want = {
        "LinkDump COM5 totals: out 4 frames 256 bytes 1 failed, in 2 frames 72 bytes 1 missed",
        "LinkDump COM5 in -43 ms len 64: 02 00 11",
        "LinkDump COM5 out -42 ms len 64 x2: 04 01",
        "LinkDump COM5 out -5 ms len 64: 01 17 00 00 10 00 00 64",
        "LinkDump COM5 in -4 ms len 8: 00",
        "LinkDump COM5 out +0 ms len 64 failed: 04 01",
    };
    EXPECT_EQ(trace.Lines(), want);

    // An unused ring still writes its totals line and no entries after it, so that line is the
    // last one in the trace.
    FrameRing empty;
    empty.Dump("Board0 10.0.0.2");
    EXPECT_EQ(trace.Lines().back(),
              "LinkDump Board0 10.0.0.2 totals: out 0 frames 0 bytes 0 failed, in 0 frames 0 "
              "bytes 0 missed");
}

TEST(FrameRing, ConcurrentRecordingAndDumpingStayConsistent) {
    TraceFile trace;
    FrameRing ring(&ControllerKind);
    // Each thread feeds one direction, so the order within a direction is fixed while the two
    // interleave freely with the dumps. The counter reaches 200 without overflowing uint8_t.
    std::thread writer([&] {
        for (uint8_t i = 0; i < 200; ++i) {
            auto f = FrameOf({1, 23, i});
            ring.Record(LinkDir::kOut, f.data(), f.size());
        }
    });
    std::thread reader([&] {
        for (uint8_t i = 0; i < 200; ++i) {
            auto f = FrameOf({2, 0, i});
            ring.Record(LinkDir::kIn, f.data(), f.size());
        }
    });
    for (int i = 0; i < 5; ++i) ring.Dump("COM7");
    // Both threads are joined before the checks, so the totals and the last frame, number 199, are
    // final.
    writer.join();
    reader.join();
    EXPECT_EQ(ring.Totals().framesOut, 200u);
    EXPECT_EQ(ring.Entries(LinkDir::kOut).back().bytes[2], 199u);
    EXPECT_EQ(ring.Entries(LinkDir::kIn).size(), 1u);  // one run of status replies
}

// The controller channel on a pseudo-terminal linked as $PVX_COM_DIR/COM<port>.
class ControllerLinkDump : public pvxtest::MotionObjectTest {
  protected:
    void SetUp() override {
        MotionObjectTest::SetUp();
        comTmp_ = std::make_unique<pvx::test::TempDir>("pvx-diagcom");
        comDir_ = comTmp_->str();
        // Set before any test opens the link, because the port name is looked up in this folder.
        setenv("PVX_COM_DIR", comDir_.c_str(), 1);
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        // The slave side can be opened only after grantpt and unlockpt have been called on the
        // master.
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        char name[128] = {};
        ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
        // The link name carries the port number, so Open(21) ends up on the slave side of this
        // terminal.
        ASSERT_EQ(symlink(name, (comDir_ + "/COM21").c_str()), 0);
    }
    void TearDown() override {
        MotionObjectTest::TearDown();  // closes the channel first
        CloseMaster();
        comTmp_.reset();
        unsetenv("PVX_COM_DIR");
    }
    // Called by tests to make the device vanish and again by TearDown. Resetting master_ to -1
    // keeps the second call from closing a descriptor number that may have been reused.
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }
    std::unique_ptr<pvx::test::TempDir> comTmp_;
    std::string comDir_;
    int master_ = -1;
};

TEST_F(ControllerLinkDump, DeviceGoneDumpsTheRingOncePerEpisode) {
    TraceFile trace;
    motion->EditConfig([&](pvx::MotionConfig& edited) { edited.controllerInUse = 1; });
    ASSERT_TRUE(motion->Link().Open(21));
    auto move = FrameOf({1, 23, 0, 0, 0x10});
    auto request = FrameOf({4, 1});
    EXPECT_TRUE(motion->Send_Command(0, move.data(), 64).Sent());

    // Closing the master hangs up the slave side, so writes to the port fail from here on.
    CloseMaster();
    EXPECT_TRUE(motion->Send_Command(0, request.data(), 64).Failed());
    EXPECT_TRUE(
        motion->Send_Command(0, request.data(), 64).Failed());  // same episode: no second dump

    std::vector<std::string> lines = trace.Lines();
    // Four lines make one dump: counters, totals, the move that was sent and the request that
    // failed. A second dump would add more.
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(
        lines[0].rfind("LinkDump COM21 counters: written 1 frames 64 bytes, 1 write failures,", 0),
        0u)
        << lines[0];
    EXPECT_NE(lines[0].find("last error 1167"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("LinkDump COM21 totals: out 2 frames 128 bytes 1 failed", 0), 0u)
        << lines[1];
    // The age of the move depends on the real clock, so this line is checked in parts. The failed
    // frame is the newest entry and therefore shows +0 ms.
    EXPECT_NE(lines[2].find(" out "), std::string::npos);
    EXPECT_NE(lines[2].find("len 64: 01 17 00 00 10"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "LinkDump COM21 out +0 ms len 64 failed: 04 01");
    // The second failure wrote no dump but is still counted in the ring.
    EXPECT_EQ(motion->Link().Ring().Totals().failedOut, 2u);
}

// A link of its own, its owner's answers set by the test.
using ControllerLinkSend = ControllerLinkDump;

TEST_F(ControllerLinkSend, TellsSentRefusedAndFailedWithTheErrorAtTheFailure) {
    bool inUse = true, aborting = false;
    int pauses = 0;
    // The callbacks capture the locals by reference, so the test changes the link's answers
    // between sends by assigning to them. The locals are declared first and outlive the link.
    pvx::ControllerLink link({[&] { return inUse; }, [&] { return aborting; }, [&] { ++pauses; }});
    using Outcome = pvx::SendResult::Outcome;
    auto frame = FrameOf({1, 23, 0, 0, 0x10});

    EXPECT_EQ(link.Send(0, frame.data()).outcome, Outcome::kRefused);  // not opened yet
    ASSERT_TRUE(link.Open(21));
    pvx::SendResult sent = link.Send(0, frame.data());
    EXPECT_TRUE(sent.Sent());
    EXPECT_EQ(sent.osError, 0u);

    // Each row departs from a working call in one point only, so the refusal can be put down to
    // that point.
    struct Refusal {
        const char* what;
        int channel;
        bool inUse, opened, nullFrame;
    } refusals[] = {{"not in use", 0, false, true, false},
                    {"closed", 0, true, false, false},
                    {"channel 1", 1, true, true, false},
                    {"no frame", 0, true, true, true}};
    for (const Refusal& r : refusals) {
        inUse = r.inUse;
        // Changes the opened flag and leaves the port itself open, so sending can go on after the
        // loop without another Open.
        link.MarkOpened(r.opened);
        pvx::SendResult got = link.Send(r.channel, r.nullFrame ? nullptr : frame.data());
        EXPECT_EQ(got.outcome, Outcome::kRefused) << r.what;
        EXPECT_FALSE(got.Failed()) << r.what;
        EXPECT_FALSE(got.controllerLost) << r.what;
    }
    inUse = true;
    link.MarkOpened(true);
    EXPECT_EQ(link.Counters().framesWritten, 1u);  // the refused frames never reached the port

    CloseMaster();
    // The first failure on a vanished device reports its error, flags the controller as lost and
    // calls the pause callback once.
    pvx::SendResult lost = link.Send(0, frame.data());
    EXPECT_TRUE(lost.Failed());
    EXPECT_EQ(lost.osError, pvx::platform::kSerialErrorDeviceNotConnected);
    EXPECT_TRUE(lost.controllerLost);
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(link.DeviceGone());

    // The write fails as before and polling is paused again, but controllerLost stays false while
    // an abort is running.
    aborting = true;  // an abort under way: polling paused, no event due
    pvx::SendResult quiet = link.Send(0, frame.data());
    EXPECT_TRUE(quiet.Failed());
    EXPECT_FALSE(quiet.controllerLost);
    EXPECT_EQ(pauses, 2);

    link.ClosePort();  // opened flag still set: the write fails, but not as a lost device
    pvx::SendResult closed = link.Send(0, frame.data());
    EXPECT_TRUE(closed.Failed());
    // The error is neither zero nor the lost-device code, so the pause count stays at 2 and the
    // controller is not reported lost.
    EXPECT_NE(closed.osError, pvx::platform::kSerialErrorDeviceNotConnected);
    EXPECT_NE(closed.osError, 0u);
    EXPECT_FALSE(closed.controllerLost);
    EXPECT_EQ(pauses, 2);
}

}  // namespace
