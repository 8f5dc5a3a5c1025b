// The wire of the demo session (`pvxctl demo`): every frame the library sends to the
// controller, the network light boards and MCU board A, compared with the recorded file
// expected/demo_session.wire. PVX_UPDATE_WIRE=1 writes that file instead of comparing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "integration/machine_fixture.h"
#include "support/process.h"
#include "support/wait_until.h"

namespace {

using pvxsim::RecordedFrame;

std::string Line(const std::string& device, const RecordedFrame& f,
                 std::string (*describe)(const uint8_t*), size_t times = 1) {
    uint8_t buf[64] = {};
    for (size_t i = 0; i < f.bytes.size() && i < sizeof buf; ++i) buf[i] = f.bytes[i];
    return device + " | " + describe(buf) + " | " + pvxsim::HexBytes(buf, f.bytes.size()) +
           (times > 1 ? " | x" + std::to_string(times) : "") + "\n";
}

// The version request and the clearing of the completion report go out again while the
// reply does not show the answer yet, so how often is timing.
bool RepeatsUntilAnswered(const RecordedFrame& f) {
    return f.Is(4, 3) || f.Is(4, 11);
}

// The lines of the frames `keep` selects; a run of identical frames is one line with its
// length, but for the requests repeated until answered.
template <typename Keep>
std::string FrameLines(const std::string& device, const std::vector<RecordedFrame>& frames,
                       std::string (*describe)(const uint8_t*), Keep keep) {
    std::string out;
    const RecordedFrame* run = nullptr;
    size_t times = 0;
    auto flush = [&] {
        if (run != nullptr)
            out += Line(device, *run, describe, RepeatsUntilAnswered(*run) ? 1 : times);
    };
    for (const RecordedFrame& f : frames) {
        if (!keep(f)) continue;
        if (run != nullptr && run->bytes == f.bytes) {
            ++times;
            continue;
        }
        flush();
        run = &f;
        times = 1;
    }
    flush();
    return out;
}

bool IsStatusRequest(const RecordedFrame& f) {
    return f.Is(4, 1);
}

// A frame's bytes as a map key (a vector<uint8_t> key trips g++ 12's -Wstringop-overread).
std::string BytesKey(const RecordedFrame& f) {
    return std::string(f.bytes.begin(), f.bytes.end());
}

// The controller: the status request once, with the bytes it carried most often, then every
// other frame in order. The request repeats every 3 ms on its own thread, so where it falls
// between commands is timing; its bytes after 04 01 are what the shared frame held last, so
// the few sent before the start-up's output frame or after the shutdown notice differ.
std::string ControllerLines(const std::vector<RecordedFrame>& frames) {
    std::map<std::string, size_t> counts;
    const RecordedFrame* common = nullptr;
    for (const RecordedFrame& f : frames) {
        if (!IsStatusRequest(f)) continue;
        const size_t n = ++counts[BytesKey(f)];
        if (common == nullptr || n > counts[BytesKey(*common)]) common = &f;
    }
    std::string out =
        common == nullptr ? "" : Line("controller every 3 ms", *common, pvxsim::DescribeFrame);
    return out + FrameLines("controller", frames, pvxsim::DescribeFrame,
                            [](const RecordedFrame& f) { return !IsStatusRequest(f); });
}

// A board: the poll frames once each (they fill the sender's idle time), then the set-up,
// output and lamp frames each in their own order: they come from three queues, and how the
// sender interleaves the queues is timing.
std::string BoardLines(int board, const std::vector<RecordedFrame>& frames) {
    auto kind = [](const RecordedFrame& f) -> std::string {
        if (f.Group() == 1 && (f.Code() == 1 || f.Code() == 4)) return "poll";
        if (f.Group() == 1) return "set-up";
        uint8_t buf[64] = {};
        for (size_t i = 0; i < f.bytes.size() && i < sizeof buf; ++i) buf[i] = f.bytes[i];
        return pvxsim::DescribeBoardFrame(buf).rfind("2/2 outputs", 0) == 0 ? "outputs" : "lamps";
    };
    const std::string device = "board " + std::to_string(board);
    std::string out;
    std::set<std::string> polls;
    for (const RecordedFrame& f : frames) {
        if (kind(f) == "poll" && polls.insert(BytesKey(f)).second)
            out += Line(device + " poll", f, pvxsim::DescribeBoardFrame);
    }
    for (const char* k : {"set-up", "outputs", "lamps"}) {
        out += FrameLines(device + " " + k, frames, pvxsim::DescribeBoardFrame,
                          [&](const RecordedFrame& f) { return kind(f) == k; });
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// `diff -u` of the two files.
std::string UnifiedDiff(const std::string& expectedPath, const std::string& actualPath) {
    const std::string cmd = "diff -u '" + expectedPath + "' '" + actualPath + "' 2>&1";
    std::string out;
    pvx::test::RunShell(cmd, &out);
    return out;
}

class WireSession : public pvxtest::MachineTest {};

TEST_F(WireSession, DemoSessionSendsTheRecordedFrames) {
    // The demo's machine (probe and input watch on, workpiece faces at 0 mm) with a kind-8 and
    // an ordinary network board, MCU board A and the six-ring lamp, so that lamp frames reach
    // every kind of board. The kind-8 board comes first: only it gets set-up frames, so the
    // start-up's output frame goes to board 0 however fast the sender takes them.
    options().light_boards = 2;
    options().board_kind8 = {true, false};
    options().mcu_boards = 1;
    config().SetConfig("PROBE", "IS_PROBE", "1");
    config().SetConfig("IO", "IS_IO_FUNTION", "1");
    config().SetConfig("IO", "IS_START_INPUT", "1");
    config().SetConfig("IO", "START_INPUT_PORT", "1");
    config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "1");
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    for (int axis = 1; axis <= 3; ++axis) controller().SetProbeSurface(axis, 0);

    // 1. Start with homing (the 501 question answered "home").
    ASSERT_EQ(lib.PVX_MOTION_STARTUP(true), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    ASSERT_EQ(lib.PVX_TP_STARTUP(), 0);
    bool homed = false;
    ASSERT_EQ(lib.PVX_MOTION_IS_HOMED(&homed), 0);
    ASSERT_TRUE(homed);

    // 2. Status: positions, encoder, home state, inputs, axis status, firmware version.
    double x = 0, y = 0, z = 0, t = 0, a = 0, unused = 0;
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_EX(8, &a, &unused), 0);
    int32_t enc[3] = {};
    EXPECT_EQ(lib.PVX_MOTION_GET_ENCODER_XYZ(enc), 0);
    for (int32_t selector : {2, 3, 7, 258}) {
        int32_t v = -1;
        EXPECT_EQ(lib.PVX_MOTION_GET_DIO(selector, &v), 0);
    }
    int32_t axisStatus[2] = {};
    EXPECT_EQ(lib.PVX_MOTION_GET_AXISSTATUS(axisStatus), 0);
    char fw[64] = {};
    EXPECT_EQ(lib.PVX_MOTION_GET_FIREWAREVERION(fw), 0);

    // 3. A waited move, 4. one without waiting and its event 56.
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 20, 10, -5, 1, 0.0), 0);
    double distance = 0;
    int32_t settle = 0;
    EXPECT_EQ(lib.PVX_MOTION_GET_PTPDISTANCE(&distance, &settle), 0);
    const int moved = events().Count(PVX_EVENT_MOVE_DONE);
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 40, 30, -5, 2, 0.0), 0);
    ASSERT_TRUE(events().WaitFor(PVX_EVENT_MOVE_DONE, moved + 1, 5000));

    // 5. Probe (40, 30, 5) toward Z -5: the touch at 0 mm.
    EXPECT_EQ(lib.PVX_TP_SETUPMEASUREPOINT(40, 30, 5, 40, 30, -5, 20, 5, 1), 0);
    EXPECT_EQ(lib.PVX_TP_DOMEASURE(false), 0);
    ASSERT_TRUE(events().WaitFor(PVX_EVENT_PROBE_HIT, 1, 3000));
    double d[6] = {};
    EXPECT_EQ(lib.PVX_TP_GETMEASUREDATA(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]), 0);

    // 6. Ring 2 of the ring lamp at 60 %, 7. every lamp off.
    LampEntry entries[4] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}};
    std::vector<int32_t> states(4 * PVX_LAMP_ROW, 1);
    std::vector<double> levels(4 * PVX_LAMP_ROW, 0.0);
    states[PVX_LAMP_ROW + 2 * 16] = 0;
    levels[PVX_LAMP_ROW + 2 * 16] = 0.6;
    EXPECT_EQ(
        lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, 4, entries, states.data(), levels.data(), false),
        0);
    entries[1].mode = 0;
    std::fill(states.begin(), states.end(), 1);
    std::fill(levels.begin(), levels.end(), 0.0);
    EXPECT_EQ(
        lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, 4, entries, states.data(), levels.data(), false),
        0);

    // 8. One monitor sample.
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_EX(8, &a, &unused), 0);
    int32_t in3 = 0, in2 = 0;
    EXPECT_EQ(lib.PVX_MOTION_GET_DIO(3, &in3), 0);
    EXPECT_EQ(lib.PVX_MOTION_GET_DIO(2, &in2), 0);
    EXPECT_EQ(lib.PVX_MOTION_IS_HOMED(&homed), 0);

    // 9. Shut down. The lamps go off first and on their own: the output frame of the motion
    // shut-down goes to the board the sender served last, which is only certain once both
    // boards have their lamp frames (board 1 is polled after its last one).
    EXPECT_EQ(lib.PVX_ILLUMINATION_SHUTDOWN(), 0);
    EXPECT_TRUE(vm().board(1).Frames().WaitFor(pvxsim::IsCommand(1, 1), 3000).has_value());
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);
    // A board has read everything once it sees the connection closed; MCU board A gets one
    // frame, the lamps' off frame.
    EXPECT_TRUE(
        vm().mcu(0).Frames().WaitForCount([](const RecordedFrame&) { return true; }, 1, 3000));
    for (int i = 0; i < vm().board_count(); ++i) {
        pvx::test::WaitUntil([&] { return !vm().board(i).Connected(); }, std::chrono::seconds(3));
    }

    std::string actual = ControllerLines(frames().Snapshot());
    for (int i = 0; i < vm().board_count(); ++i)
        actual += BoardLines(i, vm().board(i).Frames().Snapshot());
    actual += FrameLines("mcu A", vm().mcu(0).Frames().Snapshot(), pvxsim::DescribeMcuFrame,
                         [](const RecordedFrame&) { return true; });

    const std::string expectedPath = PVX_WIRE_EXPECTED;
    if (const char* u = std::getenv("PVX_UPDATE_WIRE"); u != nullptr && std::string(u) == "1") {
        ASSERT_TRUE(WriteFile(expectedPath, actual)) << expectedPath;
        std::cout << "wrote " << expectedPath << "\n";
        return;
    }
    if (actual == ReadFile(expectedPath)) return;
    const std::string actualPath = dir_ + "/demo_session.wire";
    ASSERT_TRUE(WriteFile(actualPath, actual));
    ADD_FAILURE() << "the wire differs from " << expectedPath
                  << " (PVX_UPDATE_WIRE=1 records it anew)\n"
                  << UnifiedDiff(expectedPath, actualPath);
}

}  // namespace
