// The virtual controller's motion model on a simulated clock: profile durations, the servo's
// following error, overshoot and settling, the stall and never-settle options, jog ramps.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "controller_model.h"
#include "frames/frame.h"
#include "support/param_name.h"

namespace {

using pvxsim::ControllerModel;
using pvxsim::ControllerOptions;
using Mode = pvxsim::AxisSnapshot::Mode;

// The model stepped 1 ms at a time from t = 0.
class Model {
  public:
    explicit Model(ControllerOptions o) : m_(o) {}
    // Positioning profile of axis n (start speed = acceleration units), then the start frame.
    void Move(int n, int32_t target, int32_t drive, int32_t accel) {
        pvx::Frame p;
        p.u8(0, 1).u8(1, 1).u8(2, 1u << (n - 1)).u8(3, 1).s32le(4, accel).s32le(8, drive);
        m_.Apply(p.data(), now_);
        pvx::Frame s;
        s.u8(0, 1).u8(1, 4).u8(2, 1u << (n - 1)).u8(3, 0x53);
        s.s32le(9 + 4 * static_cast<size_t>(n - 1), target);
        m_.Apply(s.data(), now_);
    }
    void Jog(int n, int32_t start, int32_t drive, int32_t line) {
        pvx::Frame p;
        p.u8(0, 1).u8(1, 1).u8(2, 1u << (n - 1)).u8(3, 0);
        p.s32le(4, start).s32le(8, drive).s32le(16, line).s32le(24, line);
        m_.Apply(p.data(), now_);
        pvx::Frame j;
        j.u8(0, 1).u8(1, 2).u8(2, 1u << (n - 1)).u8(3, 0x53);
        m_.Apply(j.data(), now_);
    }
    void StopJog(int n) {
        pvx::Frame f;
        f.u8(0, 1).u8(1, 5).u8(2, 1u << (n - 1)).u8(3, 0x4A);
        m_.Apply(f.data(), now_);
    }
    void Step() { m_.Step(1.0, ++now_); }
    // Steps until fn() or max_ms; the time then.
    template <class Fn>
    int64_t RunUntil(Fn&& fn, int max_ms) {
        for (int i = 0; i < max_ms && !fn(); ++i) Step();
        return now_;
    }
    uint8_t Completion() { return m_.Status().completion; }
    pvxsim::AxisModel& Axis(int n) { return m_.Axis(n); }
    ControllerModel& model() { return m_; }
    int64_t now() const { return now_; }

  private:
    ControllerModel m_;
    int64_t now_ = 0;
};

ControllerOptions Profiles(bool servo) {
    ControllerOptions o;
    o.profile.enabled = true;
    o.servo.enabled = servo;
    return o;
}

// Counts per ms of a drive speed, counts per ms^2 of an acceleration, from the units'
// definitions: speed units = mm/s / (res * 50), acceleration units = mm/s^2 / (res * 500).
double Speed(int32_t units) {
    return units * 50.0 / 1000.0;
}
double Accel(int32_t units) {
    return units * 500.0 / 1e6;
}
// The trapezoid's time from rest to rest.
double ProfileMs(double distance, int32_t drive, int32_t accel) {
    const double v = Speed(drive), a = Accel(accel);
    if (distance <= v * v / a) return 2 * std::sqrt(distance / a);  // a triangle
    return distance / v + v / a;
}

struct MoveCase {
    const char* what;
    int axis;
    int32_t target, drive, accel;
};
const MoveCase kMoveCases[] = {
    {"40 mm at 100 mm/s, 100 mm/s^2: never cruises", 1, 100000, 5000, 500},
    {"1000 mm/s^2: 100 ms ramps, 300 ms cruise", 2, 100000, 5000, 5000},
    {"10 mm at 50 mm/s", 3, 25000, 2500, 2500},
    {"backwards, ramps meeting exactly at top speed", 1, -50000, 10000, 10000},
};
void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.what;
}

class ModelProfileMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(ModelProfileMove, AMoveLastsItsProfilesTime) {
    const MoveCase& c = GetParam();
    Model m(Profiles(false));
    m.Move(c.axis, c.target, c.drive, c.accel);
    const int64_t done = m.RunUntil([&] { return m.Completion() != 0; }, 10000);
    ASSERT_EQ(m.Completion(), 0x10 | (1 << (c.axis - 1)));
    const double planned = ProfileMs(std::fabs(c.target), c.drive, c.accel);
    EXPECT_NEAR(static_cast<double>(done), planned, planned * 0.05);
    EXPECT_NEAR(m.model().LastMove().planned_ms, planned, planned * 0.05);
    EXPECT_EQ(m.Axis(c.axis).Commanded(), c.target);
}

INSTANTIATE_TEST_SUITE_P(Moves, ModelProfileMove, ::testing::ValuesIn(kMoveCases),
                         [](const auto& info) { return pvx::test::ParamName(info.param.what); });

// With velocity feedback only, a cruising axis lags by 2 z v / w.
struct ServoCase {
    double hz, damping;
    int32_t drive;
};
const ServoCase kServoCases[] = {{30, 0.5, 5000}, {30, 0.7, 2500}, {60, 0.5, 10000}};
void PrintTo(const ServoCase& c, std::ostream* os) {
    *os << c.hz << " Hz, damping " << c.damping << ", drive " << c.drive;
}

class ModelServoCruise : public ::testing::TestWithParam<ServoCase> {};

TEST_P(ModelServoCruise, FollowingErrorWhileCruising) {
    const ServoCase& c = GetParam();
    ControllerOptions o = Profiles(true);
    o.servo.natural_hz = c.hz;
    o.servo.damping = c.damping;
    Model m(o);
    m.Move(1, 400000, c.drive, 20000);  // short ramps, a long cruise
    const double v = Speed(c.drive);
    const double t_mid = ProfileMs(400000, c.drive, 20000) / 2;
    m.RunUntil([] { return false; }, static_cast<int>(t_mid));
    ASSERT_EQ(m.Axis(1).mode, Mode::Positioning);
    const double expected = 2 * c.damping * v / (2 * std::numbers::pi * c.hz / 1000);
    EXPECT_NEAR(m.Axis(1).Snapshot().following_error, expected, expected * 0.05);
    EXPECT_NEAR(m.Axis(1).Snapshot().speed, v, v * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Servos, ModelServoCruise, ::testing::ValuesIn(kServoCases),
                         [](const auto& info) {
                             std::ostringstream text;
                             PrintTo(info.param, &text);
                             return pvx::test::ParamName(text.str());
                         });

// At the end of the profile the encoder overshoots and rings, and comes within the tolerance
// inside the time the free second-order response allows.
TEST(ModelServo, OvershootThenSettleWithinTheResponseTime) {
    constexpr double kTol = 5;
    ControllerOptions o = Profiles(true);
    o.servo.settle_tolerance_counts = static_cast<int32_t>(kTol);
    Model m(o);
    const int32_t target = 25000;
    m.Move(1, target, 2500, 2500);
    m.RunUntil([&] { return m.Axis(1).mode != Mode::Positioning; }, 5000);
    ASSERT_EQ(m.Completion(), 0x11) << "reported at the profile's end";
    // The free response from the state at the profile's end.
    const double w = 2 * std::numbers::pi * o.servo.natural_hz / 1000, z = o.servo.damping;
    const double wd = w * std::sqrt(1 - z * z);
    const double e0 = m.Axis(1).enc - target, v0 = m.Axis(1).enc_speed;
    const double amplitude = std::hypot(e0, (v0 + z * w * e0) / wd);
    const double bound_ms = std::log(amplitude / kTol) / (z * w);
    const int64_t end = m.now();
    double overshoot = 0;
    int64_t last_out = end;
    for (int i = 0; i < 500; ++i) {
        m.Step();
        const double e = m.Axis(1).enc - target;
        overshoot = std::max(overshoot, e);
        if (std::fabs(e) > kTol) last_out = m.now();
    }
    EXPECT_GT(overshoot, kTol) << "the encoder passes the target";
    EXPECT_GT(last_out, end) << "it rings after the profile's end";
    EXPECT_LE(static_cast<double>(last_out - end), bound_ms + 1);
    EXPECT_LT(bound_ms, 100) << "the default servo settles in tens of milliseconds";
    const pvxsim::MoveRecord r = m.model().LastMove();
    EXPECT_GE(r.settled_ms, r.complete_ms);
    EXPECT_LE(r.settled_ms, last_out + 1);
    EXPECT_NEAR(r.settled_scale[1], target, kTol);
}

TEST(ModelServo, InPositionWindowHoldsCompletionBackAndANeverSettlingAxisNeverCompletes) {
    ControllerOptions o = Profiles(true);
    o.servo.in_position_counts = 100;
    Model settles(o);
    settles.Move(1, 25000, 2500, 2500);
    const int64_t done = settles.RunUntil([&] { return settles.Completion() != 0; }, 5000);
    const pvxsim::MoveRecord r = settles.model().LastMove();
    ASSERT_EQ(settles.Completion(), 0x11);
    EXPECT_GT(done, r.profile_ms) << "the window waits for the encoder";
    EXPECT_LE(std::fabs(settles.Axis(1).enc - 25000), 100);

    o.servo.never_settle_mask = 1;
    Model hunts(o);
    hunts.Move(1, 25000, 2500, 2500);
    hunts.RunUntil([&] { return hunts.Completion() != 0; }, 3000);
    EXPECT_EQ(hunts.Completion(), 0) << "no completion while the axis hunts";
    EXPECT_TRUE(hunts.model().Busy());
}

TEST(ModelServo, AStalledAxisFailsTheMoveAtTheErrorLimit) {
    ControllerOptions o = Profiles(true);
    o.servo.stall_mask = 2;
    o.servo.stall_limit_counts = 25000;
    Model m(o);
    m.Move(2, 200000, 5000, 5000);
    m.RunUntil([&] { return m.Completion() != 0; }, 5000);
    EXPECT_EQ(m.Completion(), 0x20);
    EXPECT_EQ(m.Axis(2).mode, Mode::Idle);
    EXPECT_NEAR(m.Axis(2).pos - m.Axis(2).enc, 25000, 300) << "stopped at the limit";
    EXPECT_TRUE(m.model().LastMove().failed);
}

// A jog starts at its start speed, ramps by its line to the drive speed and, stopped, ramps
// down to the start speed before it halts.
TEST(ModelProfile, JogRampsUpAndDown) {
    Model m(Profiles(false));
    m.Jog(1, 250, 2500, 10);  // 5 -> 50 mm/s at 10 units per ms: 225 ms
    m.RunUntil([] { return false; }, 100);
    EXPECT_NEAR(m.Axis(1).Snapshot().speed, Speed(250 + 10 * 100), 1.0);
    m.RunUntil([] { return false; }, 200);
    EXPECT_NEAR(m.Axis(1).Snapshot().speed, Speed(2500), 0.01);
    const double at_stop = m.Axis(1).pos;
    const int64_t t_stop = m.now();
    m.StopJog(1);
    const int64_t halted = m.RunUntil([&] { return m.Axis(1).mode == Mode::Idle; }, 2000);
    EXPECT_NEAR(static_cast<double>(halted - t_stop), 225, 3);
    const double braking = (Speed(2500) + Speed(250)) / 2 * 225;
    EXPECT_NEAR(m.Axis(1).pos - at_stop, braking, braking * 0.02);
}

}  // namespace
