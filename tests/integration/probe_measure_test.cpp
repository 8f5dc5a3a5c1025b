// Touch-probe measuring through the exports against the virtual machine: set-up, the
// approach move, the probing jog, the touch with event 1001 and the measured data.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "integration/machine_fixture.h"

namespace {

using pvxsim::IsCommand;
using pvxsim::RecordedFrame;
using pvxtest::MachineTest;

constexpr double kRes = 0.0004;  // mm per count on every axis (the virtual machine's default)

uint32_t Be16(const RecordedFrame& f, size_t at) {
    return (uint32_t{f.At(at)} << 8) | f.At(at + 1);
}
uint32_t Be32(const RecordedFrame& f, size_t at) {
    return (Be16(f, at) << 16) | Be16(f, at + 2);
}
uint32_t Le32(const RecordedFrame& f, size_t at) {
    return pvx::test::Le32(f.bytes, at);
}

int32_t Counts(double mm) {
    return static_cast<int32_t>(std::lround(mm / kRes));
}

class ProbeMeasure : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        config().SetConfig("PROBE", "IS_PROBE", "1");
        ASSERT_EQ(StartMotion(false), 0);
        ASSERT_EQ(lib.PVX_TP_STARTUP(), 0);
    }
    double Speed() {
        double v = -1;
        EXPECT_EQ(lib.PVX_LX9MOTION_GET_SPEED_XYZ(1, &v), 0);
        return v;
    }
    struct Data {
        double v[6] = {};
    };
    Data MeasureData() {
        Data d;
        EXPECT_EQ(lib.PVX_TP_GETMEASUREDATA(&d.v[0], &d.v[1], &d.v[2], &d.v[3], &d.v[4], &d.v[5]),
                  0);
        return d;
    }
    // The frames from `from` on that are not status requests.
    std::vector<RecordedFrame> Commands(uint64_t from) {
        std::vector<RecordedFrame> out;
        for (auto& f : frames().Since(from))
            if (!f.Is(4, 1)) out.push_back(f);
        return out;
    }
};

TEST_F(ProbeMeasure, MeasureMovesProbesAndReportsTheTouchOnce) {
    // Z probes down from 5 mm toward -5 mm; the surface is at 2 mm; 0.5 mm retract.
    controller().SetProbeSurface(3, Counts(2.0));
    const double speedBefore = Speed();
    ASSERT_EQ(lib.PVX_TP_SETUPMEASUREPOINT(10, 10, 5, 10, 10, -5, 100, 10, 0.5), 0);
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_TP_DOMEASURE(true), 0);
    // The emulator records a frame a moment after the library wrote it.
    ASSERT_TRUE(frames().WaitFor(1, 12, 2000, mark).has_value()) << DumpFrames(false, mark);

    // The approach move ended at the start point before the probing jog began.
    auto cmds = Commands(mark);
    size_t start = cmds.size(), profile = cmds.size(), probe = cmds.size();
    for (size_t i = 0; i < cmds.size(); ++i) {
        if (cmds[i].Is(1, 4) && start == cmds.size()) start = i;
        if (cmds[i].Is(1, 1) && cmds[i].At(3) == 0 && profile == cmds.size()) profile = i;
        if (cmds[i].Is(1, 12)) probe = i;
    }
    ASSERT_LT(start, profile) << DumpFrames(false, mark);
    ASSERT_LT(profile, probe) << DumpFrames(false, mark);
    ASSERT_LT(probe, cmds.size()) << DumpFrames(false, mark);
    EXPECT_EQ(cmds[start].At(2) & 0x07, 0x07);
    // Only Z probes: profile for Z at the touch speed in units (10 / (0.0004 * 50) = 500).
    EXPECT_EQ(cmds[profile].At(2), 4);
    EXPECT_EQ(Le32(cmds[profile], 8), 500u);
    EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(),
                            [](const RecordedFrame& f) { return f.Is(1, 1) && f.At(3) == 0; }),
              1);
    const RecordedFrame& p = cmds[probe];
    EXPECT_EQ(p.At(2), 0x04);         // probing axes: Z
    EXPECT_EQ(p.At(3), 0x00);         // none positive
    EXPECT_EQ(Be16(p, 4), 1250u);     // 0.5 mm in X counts
    EXPECT_EQ(Be16(p, 6), 2000u);     // PROBE_RETURN_SPEED 40 x 50
    EXPECT_EQ(Speed(), speedBefore);  // the XYZ speed is restored

    ASSERT_TRUE(events().WaitFor(PVX_EVENT_PROBE_HIT, 1, 3000)) << DumpFrames(false, mark);
    for (const auto& e : events().Events()) {
        if (e.code != PVX_EVENT_PROBE_HIT) continue;
        EXPECT_EQ(e.type, 2);
        EXPECT_EQ(e.subType, 6);
        EXPECT_EQ(e.text, "");
    }
    Data d = MeasureData();
    EXPECT_NEAR(d.v[0], 10.0, 1e-6);
    EXPECT_NEAR(d.v[1], 10.0, 1e-6);
    EXPECT_NEAR(d.v[2], 2.0, 1e-6);  // latched at the surface
    EXPECT_NEAR(d.v[3], 10.0, 1e-6);
    EXPECT_NEAR(d.v[4], 10.0, 1e-6);
    EXPECT_NEAR(d.v[5], 2.5, 0.01);  // read after the retract
    EXPECT_EQ(CountLog("[UpdateMotionStateProbe] Probe hit"), 1);

    // The controller keeps reporting the complete touch: still one event.
    ASSERT_TRUE(WaitStatusPolls(100));
    EXPECT_EQ(events().Count(PVX_EVENT_PROBE_HIT), 1);

    // A second point, X probing in the positive direction: the state passes 0 again first.
    controller().SetProbeSurface(1, Counts(25.0));
    ASSERT_EQ(lib.PVX_TP_SETUPMEASUREPOINT(20, 10, 5, 30, 10, 5, 100, 10, 0.2), 0);
    const uint64_t mark2 = frames().NextSeq();
    ASSERT_EQ(lib.PVX_TP_DOMEASURE(false), 0);
    auto probe2 = frames().WaitFor(IsCommand(1, 12), 1000, mark2);
    ASSERT_TRUE(probe2.has_value());
    EXPECT_EQ(probe2->At(2), 0x01);
    EXPECT_EQ(probe2->At(3), 0x01);
    EXPECT_EQ(Be16(*probe2, 4), 500u);
    auto clear = frames().WaitFor(IsCommand(4, 11), 0, mark2);
    ASSERT_TRUE(clear.has_value());
    EXPECT_LT(clear->seq, probe2->seq);
    ASSERT_TRUE(events().WaitFor(PVX_EVENT_PROBE_HIT, 2, 3000)) << DumpFrames(false, mark2);
    d = MeasureData();
    EXPECT_NEAR(d.v[0], 25.0, 1e-6);
    EXPECT_NEAR(d.v[1], 10.0, 1e-6);
    EXPECT_NEAR(d.v[2], 5.0, 1e-6);
    EXPECT_NEAR(d.v[3], 24.8, 0.01);
}

// Host speeds in mm/s: the XYZ speed takes them as they are, the probing speed is converted.
class ProbeMeasureSpeedType : public ProbeMeasure {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        config().SetConfig("PROBE", "IS_PROBE", "1");
        config().SetMotion("SET_SPEED", "SPEEDTYPE", "1");
        ASSERT_EQ(StartMotion(false), 0);
        ASSERT_EQ(lib.PVX_TP_STARTUP(), 0);
    }
};

TEST_F(ProbeMeasureSpeedType, ProbingSpeedIsInControllerUnits) {
    controller().SetProbeSurface(2, Counts(3.0));
    const double speedBefore = Speed();
    ASSERT_EQ(lib.PVX_TP_SETUPMEASUREPOINT(1, 1, 0, 1, 9, 0, 100, 10, 0.5), 0);
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_TP_DOMEASURE(false), 0);
    auto profile = frames().WaitFor(
        [](const RecordedFrame& f) { return f.Is(1, 1) && f.At(3) == 0; }, 1000, mark);
    ASSERT_TRUE(profile.has_value()) << DumpFrames(false, mark);
    EXPECT_EQ(profile->At(2), 2);
    EXPECT_EQ(Le32(*profile, 8), 500u);  // 10 mm/s / (0.0004 * 50)
    EXPECT_NEAR(Speed(), speedBefore, 1e-9);
    ASSERT_TRUE(events().WaitFor(PVX_EVENT_PROBE_HIT, 1, 3000)) << DumpFrames(false, mark);
    EXPECT_NEAR(MeasureData().v[1], 3.0, 1e-6);
}

TEST_F(ProbeMeasure, RefusedApproachStartsNoProbeAndRestoresTheSpeed) {
    ASSERT_EQ(lib.PVX_TP_SETUPMEASUREPOINT(1, 1, 1, 1, 1, -1, 50, 10, 0.5), 0);
    const double speedBefore = Speed();
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 100, 100, 0, 2, 0), 0);  // a move under way
    EXPECT_EQ(lib.PVX_TP_DOMEASURE(false), PVX_STATUS_MOTION_MOVING);
    EXPECT_EQ(Speed(), speedBefore);
    ASSERT_TRUE(events().WaitFor(PVX_EVENT_MOVE_DONE, 1, 5000));
    EXPECT_EQ(frames().Count(IsCommand(1, 12), mark), 0u);
}

TEST_F(ProbeMeasure, ManualTouchSendsTheDistanceInXCounts) {
    const uint64_t mark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_TP_SETMANUALTOUCHDATA(-1.0), 0);
    auto f = frames().WaitFor(IsCommand(1, 23), 1000, mark);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(Be32(*f, 2), 2500u);
    EXPECT_EQ(Be16(*f, 6), 2000u);

    const uint64_t mark2 = frames().NextSeq();
    EXPECT_EQ(lib.PVX_TP_SETMANUALTOUCHDATA(std::numeric_limits<double>::quiet_NaN()), 1);
    EXPECT_EQ(lib.PVX_TP_SETMANUALTOUCHDATA(std::numeric_limits<double>::infinity()), 1);
    double x = 0;
    EXPECT_EQ(lib.PVX_TP_GETMEASUREDATA(&x, &x, nullptr, &x, &x, &x), 1);
    ASSERT_TRUE(WaitStatusPolls(5));
    EXPECT_EQ(frames().Count(IsCommand(1, 23), mark2), 0u);
}

}  // namespace
