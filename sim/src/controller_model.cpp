/*
 * Simulates the axes behind the controller. Apply turns a command frame into axis modes, targets
 * and deadlines; Step then advances them until each job ends and its result lands in the status
 * bytes that StatusReply packs. Within a step the commanded positions move first, the servo
 * encoders follow, a probe touch is latched, and then the end of each kind of job is checked.
 * Positions are kept as doubles in counts and cut to int32 when read. Nothing here locks, so
 * callers must serialise their calls, and the times given to Apply and Step must share one clock.
 */
#include "controller_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "frames/frame.h"

namespace pvxsim {
namespace {

using Mode = AxisSnapshot::Mode;

constexpr double kCountLimit = 2.0e9;  // counters never leave the int32 range

int32_t ToCount(double v) {
    // The clamp must come before the cast, as converting an out-of-range double to int32 is
    // undefined. Truncation goes toward zero: 12.9 gives 12 and -12.9 gives -12.
    v = std::clamp(v, -kCountLimit, kCountLimit);
    return static_cast<int32_t>(std::trunc(v));
}

int32_t Le32s(const uint8_t* c, size_t at) {
    return static_cast<int32_t>(pvx::ReadLe32(c + at));
}

constexpr unsigned Kind(uint8_t group, uint8_t code) {
    // Packs both bytes into one number usable as a case label: 1/14 becomes 256 + 14 = 270.
    return group << 8 | code;
}

uint8_t AxisBit(int n) {
    // Axes 1 to 4 give 1, 2, 4 and 8; n must be at least 1, since a negative shift is undefined.
    return static_cast<uint8_t>(1u << (n - 1));
}

}  // namespace

int32_t AxisModel::Commanded() const {
    return ToCount(pos);
}

int32_t AxisModel::Scale() const {
    return ToCount(Encoder() + offset);
}

void AxisModel::SetScale(int32_t counts) {
    // Only the offset changes, so the commanded count stays: with the encoder at 1500, setting
    // 2000 stores 500. The difference is taken in 64 bits because it can exceed int32.
    offset = static_cast<int32_t>(int64_t{counts} - ToCount(Encoder()));
}

void AxisModel::SetCommanded(int32_t counts) {
    // The scale must be read before pos changes, as the offset is then rebuilt to keep it. With a
    // scale of 1000 and the encoder at 0 after the move, the offset becomes 1000.
    const int32_t scale = Scale();
    pos = counts;
    RestEncoder();
    offset = static_cast<int32_t>(int64_t{scale} - ToCount(Encoder()));
}

double Trapezoid::At(double t, double* speed) const {
    // The result is the unsigned distance covered after t ms; the caller applies the direction.
    // Speeds are in counts per ms and accelerations in counts per ms squared.
    const double total = Total(), d = std::fabs(distance);
    t = std::clamp(t, 0.0, total);
    if (t < t_acc) {
        *speed = accel * t;
        return accel * t * t / 2;
    }
    if (t < t_acc + t_cruise) {
        *speed = top;
        return top * t_acc / 2 + top * (t - t_acc);
    }
    // Braking is computed backwards from the end, so the curve lands exactly on d. With accel
    // 0.01, distance 150 and 250 ms in total, t = 200 leaves 50 ms: the speed is 0.5 and the
    // distance 150 - 12.5 = 137.5.
    const double left = total - t;
    *speed = accel * left;
    return d - accel * left * left / 2;
}

AxisSnapshot AxisModel::Snapshot() const {
    return {.mode = mode,
            .scale_count = Scale(),
            .commanded_count = Commanded(),
            .target = target,
            .jog_speed = jog_speed,
            .position_speed = position_speed,
            .home_speed = home_speed,
            .pos_limit = pos_limit,
            .neg_limit = neg_limit,
            .limits_on = limits_on,
            .direction = dir,
            .speed = speed,
            .following_error = servo ? pos - Encoder() : 0.0};
}

ControllerModel::ControllerModel(ControllerOptions options)
    : options_(std::move(options)), enabled_(options_.model_enabled) {
    // enabled_ above reads options_ because the parameter has been moved from; this call then
    // copies the servo switch into each axis.
    SetServo(options_.servo);
}

void ControllerModel::SetServo(const ServoOptions& servo) {
    options_.servo = servo;
    for (int n = 1; n <= kAxes; ++n) {
        AxisModel& a = axes_[n];
        // The encoder is put to rest only when the servo is switched on, so changing other options
        // during a move keeps its present lag.
        if (servo.enabled && !a.servo) a.RestEncoder();
        // Otherwise the last noise value would stay in the reading for good.
        if (!servo.enabled) a.reading = 0;
        a.servo = servo.enabled;
    }
}

template <class Fn>
void ControllerModel::ForEachAxis(uint8_t mask, Fn&& fn) {
    // Mask bits above the last axis are ignored, and an empty mask calls nothing.
    for (int n = 1; n <= kAxes; ++n)
        if (mask & AxisBit(n)) fn(axes_[n], n);
}

// --- Commands ---

void ControllerModel::Apply(const uint8_t* c, int64_t now_ms) {
    // Handlers read as far as byte 31, so c must point to a whole frame.
    const unsigned kind = Kind(c[0], c[1]);
    // Profiles and the completion clear take effect with the model switched off too.
    if (kind == Kind(1, 1)) return SetProfile(c);
    if (kind == Kind(4, 11)) return ClearCompletionAndProbe();
    // With the model off, motion commands are dropped, not queued for later.
    if (!enabled_) return;
    switch (kind) {
        case Kind(1, 2):
        case Kind(1, 3):
            return StartJog(c);
        case Kind(1, 4):
        case Kind(1, 14):
            return StartPositioning(c, now_ms);
        case Kind(1, 5):
        case Kind(1, 20):
            return EndJog(c);
        case Kind(4, 5):
            return StopAll();
        case Kind(1, 6):
            return StartHoming(c, now_ms);
        case Kind(1, 12):
            return StartProbing(c);
        case Kind(1, 17):
            return StartGlueRun(now_ms);
        case Kind(1, 18):
            // Cancels the end of the run without writing a result, so glue_state keeps its present
            // value.
            glue_pending_ = false;
            return;
        case Kind(7, 19):
            ++job_starts_;
            return;
        default:
            // Requests such as 4/1 and 4/3 land here: they change nothing in the model, and the
            // caller builds their reply.
            return;
    }
}

// 1/1: sub-function byte 3 says which profile of the masked axes the command sets.
void ControllerModel::SetProfile(const uint8_t* c) {
    const uint8_t sub = c[3];
    const int32_t word8 = Le32s(c, 8);  // the drive speed, or the negative limit of sub 4
    // Decoded for every sub-function but stored only by 0, 2 and 3; sub-functions 1 and 4 give
    // bytes 4-7 another meaning.
    const RampProfile ramp{.start = Le32s(c, 4),
                           .drive = word8,
                           .acc_line = Le32s(c, 16),
                           .dec_line = Le32s(c, 24),
                           .acc_curve = Le32s(c, 12),
                           .dec_curve = Le32s(c, 20)};
    ForEachAxis(c[2], [&](AxisModel& a, int) {
        if (sub == 0) {
            a.jog_speed = word8;
            a.jog_ramp = ramp;
        } else if (sub == 1) {
            // With motion profiles on, a move under way keeps the plan made at its start; without
            // them the new speed applies from the next step.
            a.position_speed = word8;
            a.position_accel = Le32s(c, 4);
            a.profile_target = Le32s(c, 28);
        } else if (sub == 2) {
            a.home_fast_speed = word8;
            a.home_fast_ramp = ramp;
        } else if (sub == 3) {
            a.home_speed = word8;
            a.home_ramp = ramp;
        } else if (sub == 4) {
            a.pos_limit = Le32s(c, 4);
            a.neg_limit = word8;
            // Two zeros mean no limits, while a single zero beside a nonzero value is a real limit
            // at 0.
            a.limits_on = a.pos_limit != 0 || a.neg_limit != 0;
        } else if (sub == 5) {  // the latch keeps its last capture
            a.pos = 0;
            a.offset = 0;
            a.RestEncoder();
        }
    });
    // The axis mask plays no part here: the flags of all axes are cleared together.
    if (sub == 6) status_.home_flags = 0;
}

void ControllerModel::StartJog(const uint8_t* c) {
    // Code 2 jogs in the positive direction and code 3 in the negative one.
    const int dir = c[1] == 2 ? 1 : -1;
    ForEachAxis(c[2], [&](AxisModel& a, int) {
        a.mode = Mode::Jogging;
        a.dir = dir;
        // A repeated jog command restarts the ramp from the start speed, even if the axis is
        // already moving.
        a.ramp_speed = std::max(0, a.jog_ramp.start);
        a.ramp_ms = 0;
        a.stopping = false;
    });
}

void ControllerModel::StartPositioning(const uint8_t* c, int64_t now_ms) {
    // Cleared at once so that a poll during this move cannot mistake the previous move's
    // completion for its own.
    status_.completion = 0;
    move_mask_ = c[2] & 0x0F;
    // The failure request is used up here and applies to this move alone.
    move_fails_ = fail_next_move_;
    fail_next_move_ = false;
    move_active_ = true;
    // -1 means that the in-position window has not been entered yet.
    in_position_since_ms_ = -1;
    last_move_ = MoveRecord{};
    last_move_.start_ms = now_ms;
    ForEachAxis(move_mask_, [&](AxisModel& a, int n) {
        // Targets are absolute positions at bytes 9, 13, 17 and 21 for axes 1 to 4, compared with
        // the commanded position and not with the scale.
        a.target = Le32s(c, 9 + 4 * static_cast<size_t>(n - 1));
        a.mode = Mode::Positioning;
        double planned = 0;
        if (options_.profile.enabled) {
            PlanTrapezoid(a);
            planned = a.trapezoid.Total();
        } else {
            planned = std::fabs(a.target - a.pos) / Distance(a.position_speed, 1.0);
        }
        // The axes run independently of each other, so the slowest one sets the planned time.
        last_move_.planned_ms = std::max(last_move_.planned_ms, planned);
    });
}

// A trapezoid from rest to rest: acceleration = deceleration from the profile frame's bytes
// 4-7 (500 counts/s^2 per unit; 0: no ramp), top speed its drive speed.
void ControllerModel::PlanTrapezoid(AxisModel& a) {
    Trapezoid& t = a.trapezoid;
    const double k = options_.speed_factor;
    t = Trapezoid{};
    t.from = a.pos;
    t.distance = a.target - a.pos;
    const double d = std::fabs(t.distance);
    // The distance covered in 1 ms, which is the speed in counts per ms.
    const double top = Distance(a.position_speed, 1.0);
    a.elapsed = 0;
    // An empty plan has no duration, so the first step puts the axis on its target.
    if (top <= 0) return;
    if (a.position_accel <= 0) {
        t.top = top;
        t.t_cruise = d / top;
        return;
    }
    // 500 counts/s^2 is 1/2000 count/ms^2, so a value of 20 gives 0.01 at factor 1. The factor
    // scales speed and acceleration alike, which leaves the ramp time unchanged.
    t.accel = a.position_accel / 2000.0 * k;
    t.t_acc = top / t.accel;
    // Both ramps together cover top * t_acc. At top speed 1 and accel 0.01 that is 100 counts in
    // two ramps of 100 ms. A move of 25 counts becomes a triangle with 50 ms ramps and peak speed
    // 0.5, while one of 150 counts cruises for 50 ms.
    if (top * t.t_acc >= d) {  // no cruise: a triangle
        t.t_acc = std::sqrt(d / t.accel);
        t.top = t.accel * t.t_acc;
    } else {
        t.top = top;
        t.t_cruise = (d - top * t.t_acc) / top;
    }
}

void ControllerModel::EndJog(const uint8_t* c) {
    const bool ramps = options_.profile.enabled;
    ForEachAxis(c[2], [&](AxisModel& a, int) {
        // Positioning, homing and retracting axes ignore this command.
        if (a.mode != Mode::Jogging && a.mode != Mode::Probing) return;
        // The first stop starts the deceleration; a repeated one must not reset ramp_ms, or the
        // curve would begin again.
        if (ramps && !a.stopping) {
            a.stopping = true;
            a.ramp_ms = 0;
        } else if (!ramps) {
            a.mode = Mode::Idle;
        }
    });
}

void ControllerModel::StopAll() {
    for (int n = 1; n <= kAxes; ++n) {
        axes_[n].mode = Mode::Idle;
        axes_[n].retract_left = 0;
        axes_[n].speed = 0;
        axes_[n].stopping = false;
        // A phase left nonzero would keep EndHoming from ever finishing a later homing without
        // profiles.
        axes_[n].home_phase = 0;
    }
    // The stopped move gets no completion, so the byte stays 0 as StartPositioning left it. A glue
    // run or a probe hold already begun carries on.
    move_active_ = false;
    home_pending_ = false;
}

void ControllerModel::StartHoming(const uint8_t* c, int64_t now_ms) {
    home_pending_ = true;
    home_mask_ = c[2] & 0x0F;
    home_done_ms_ = now_ms + options_.home_delay_ms;
    // Only the finished bit is cleared; the axis bits from earlier homings stay.
    status_.home_flags = static_cast<uint8_t>(status_.home_flags & ~0x10u);
    // Without profiles homing is a pure delay, and EndHoming then sets the counters.
    if (!options_.profile.enabled) return;
    // Each axis runs to where its index mark lies at the fast profile, then searches the mark.
    ForEachAxis(home_mask_, [&](AxisModel& a, int) {
        a.mode = Mode::Homing;
        a.home_phase = 1;
        // The distance is unsigned and dir holds the sign. An axis already on its mark has 0 left
        // and goes on to the search at its first step.
        a.home_left = std::fabs(a.index_position - a.pos);
        a.dir = a.index_position >= a.pos ? 1 : -1;
        a.ramp_speed = std::max(0, a.home_fast_ramp.start);
        a.ramp_ms = 0;
        a.stopping = false;
    });
}

void ControllerModel::StartProbing(const uint8_t* c) {
    const uint8_t positive = c[3];
    // These fields are big-endian, unlike the little-endian ones of the profile frame.
    const int32_t retract = pvx::ReadBe16(c + 4);
    const int32_t retract_speed = pvx::ReadBe16(c + 6);
    // The mask lets axes 1 to 3 probe; the approach uses their jog speed and jog ramp.
    ForEachAxis(c[2] & 0x07, [&](AxisModel& a, int n) {
        a.mode = Mode::Probing;
        a.dir = (positive & AxisBit(n)) ? 1 : -1;
        a.ramp_speed = std::max(0, a.jog_ramp.start);
        a.ramp_ms = 0;
        a.stopping = false;
        a.retract_left = retract;
        a.retract_speed = retract_speed;
    });
}

void ControllerModel::ClearCompletionAndProbe() {
    if (!completion_sticky_) status_.completion = 0;
    status_.probe_state = 0;
    // Drops a hold still running, which would otherwise set the probe state to 3 after this clear.
    if (enabled_) probe_touched_ = false;
}

void ControllerModel::StartGlueRun(int64_t now_ms) {
    status_.glue_state = 0;
    glue_pending_ = true;
    glue_done_ms_ = now_ms + options_.glue_run_ms;
}

// --- Time ---

void ControllerModel::Step(double dt_ms, int64_t now_ms) {
    if (!enabled_) return;
    // Profiles and the servo are integrated in steps of at most kFineStepMs.
    constexpr double kFineStepMs = 0.05;
    const bool fine = options_.profile.enabled || options_.servo.enabled;
    // 1.02 ms gives 21 steps of about 0.049 ms. The minimum of 1 keeps the division below valid
    // when dt_ms is 0.
    const int steps = fine ? std::max(1, static_cast<int>(std::ceil(dt_ms / kFineStepMs))) : 1;
    const double h = dt_ms / steps;
    for (int i = 0; i < steps; ++i) {
        bool touched = false;
        // The |= operator does not short-circuit, so the remaining axes still move after one has
        // touched.
        for (int n = 1; n <= kAxes; ++n) touched |= StepAxis(axes_[n], h);
        clock_ms_ += h;
        for (int n = 1; n <= kAxes; ++n) touched |= StepServo(axes_[n], n, h, clock_ms_);
        // Latched after all axes have moved, so the captured counts belong to the same instant.
        if (touched) LatchProbeTouch(now_ms);
    }
    // The order matters: a stall found here is reported by EndPositioning in the same step, and
    // WatchSettle can count the very step that completed the move.
    WatchStall();
    EndProbeHold(now_ms);
    EndPositioning(now_ms);
    WatchSettle(now_ms);
    EndHoming(now_ms);
    EndGlueRun(now_ms);
}

// Counts an axis at `speed` (counts per 20 ms; 0: the default speed) covers in dt_ms.
double ControllerModel::Distance(int32_t speed, double dt_ms) const {
    // Speed 40 at factor 1 covers 10 counts in 5 ms.
    const double s = (speed > 0 ? speed : options_.default_speed) * options_.speed_factor;
    return s * dt_ms / 20.0;
}

// Moves one axis; true when a probing axis touched its surface.
bool ControllerModel::StepAxis(AxisModel& a, double dt_ms) {
    switch (a.mode) {
        case Mode::Positioning: {
            if (options_.profile.enabled) {
                StepTrapezoid(a, dt_ms);
                return false;
            }
            const double step = Distance(a.position_speed, dt_ms);
            const double d = a.target - a.pos;
            // Landing on the target once it is within one step keeps the axis from overshooting
            // and swinging around it.
            if (std::fabs(d) <= step) {
                a.pos = a.target;
                a.mode = Mode::Idle;
            } else {
                a.pos += d > 0 ? step : -step;
            }
            return false;
        }
        case Mode::Jogging:
        case Mode::Probing:
            return StepJog(a, dt_ms);
        case Mode::Retracting: {
            // The last step is cut to what is left, so the retract ends exactly at its length,
            // against the approach direction.
            const double step = std::min(Distance(a.retract_speed, dt_ms), a.retract_left);
            a.pos -= a.dir * step;
            a.retract_left -= step;
            if (a.retract_left <= 0) a.mode = Mode::Idle;
            return false;
        }
        case Mode::Homing:
            StepHoming(a, dt_ms);
            return false;
        case Mode::Idle:
            break;
    }
    return false;
}

void ControllerModel::StepTrapezoid(AxisModel& a, double dt_ms) {
    const Trapezoid& t = a.trapezoid;
    a.elapsed += dt_ms;
    double v = 0;
    const double s = t.At(a.elapsed, &v);
    const double sign = t.distance < 0 ? -1.0 : 1.0;
    a.speed = sign * v;
    // The position is computed from the start point each time and set to the target at the end, so
    // rounding errors do not add up over the fine steps.
    if (a.elapsed >= t.Total()) {
        a.pos = a.target;
        a.speed = 0;
        a.mode = Mode::Idle;
    } else {
        a.pos = t.from + sign * s;
    }
}

// One step of a jog-style ramp toward the drive speed (toward the start speed while
// stopping); the counts travelled.
double ControllerModel::StepRamp(AxisModel& a, const RampProfile& r, int32_t drive, double dt_ms) {
    const double k = options_.speed_factor;
    const double top = drive > 0 ? drive : options_.default_speed;
    // A start speed above the drive speed is cut to it, so the ramp never has to begin by slowing
    // down to a lower goal than its stop speed.
    const double start = std::clamp(static_cast<double>(r.start), 0.0, top);
    const double goal = a.stopping ? start : top;
    const int32_t line = a.stopping ? r.dec_line : r.acc_line;
    const int32_t curve = a.stopping ? r.dec_curve : r.acc_curve;
    a.ramp_ms += dt_ms;
    const double before = a.ramp_speed;
    // Without a slope the speed jumps straight to its goal.
    if (line <= 0) {
        a.ramp_speed = goal;
    } else {
        double rate = line;
        if (curve > 0) rate *= std::min(1.0, a.ramp_ms / curve);
        a.ramp_speed = before < goal ? std::min(goal, before + rate * dt_ms)
                                     : std::max(goal, before - rate * dt_ms);
    }
    a.speed = a.dir * a.ramp_speed * k / 20.0;
    // Travel uses the mean of the old and new speed: going from 100 to 120 in 1 ms at factor 1
    // covers 110 / 20 = 5.5 counts.
    return (before + a.ramp_speed) / 2 * k * dt_ms / 20.0;
}

void ControllerModel::StepHoming(AxisModel& a, double dt_ms) {
    if (a.home_phase == 0) return;
    const bool fast = a.home_phase == 1;
    const double travel = StepRamp(a, fast ? a.home_fast_ramp : a.home_ramp,
                                   fast ? a.home_fast_speed : a.home_speed, dt_ms);
    // Capped at the distance left, so each phase ends exactly at its point.
    const double step = std::min(travel, a.home_left);
    a.pos += a.dir * step;
    a.home_left -= step;
    if (a.home_left > 0) return;
    if (fast) {  // back over the index mark at the search profile
        a.home_phase = 2;
        a.home_left = options_.profile.home_search_counts;
        a.dir = -a.dir;
        a.ramp_speed = std::max(0, a.home_ramp.start);
        a.ramp_ms = 0;
    } else {
        // Phase 0 is what EndHoming waits for before it finishes the homing.
        a.home_phase = 0;
        a.speed = 0;
        a.mode = Mode::Idle;
    }
}

// --- Servo ---

double ControllerModel::Noise() {
    noise_state_ ^= noise_state_ << 13;
    noise_state_ ^= noise_state_ >> 17;
    noise_state_ ^= noise_state_ << 5;
    return noise_state_ / 2147483647.5 - 1.0;  // -1 .. 1
}

// One step of the encoder; true when a probing axis's encoder reached its surface.
bool ControllerModel::StepServo(AxisModel& a, int n, double dt_ms, double t_ms) {
    if (!a.servo) return false;
    const double before = a.enc;
    const ServoOptions& o = options_.servo;
    const uint8_t bit = AxisBit(n);
    if (o.stall_mask & bit) {  // the encoder sticks where it is
        // The command keeps moving, so the following error grows until WatchStall sees it.
        a.enc_speed = 0;
    } else {
        const double w = 2 * std::numbers::pi * o.natural_hz / 1000.0;  // rad per ms
        // A damped spring pulls the encoder toward the command. The speed is updated before the
        // position, which keeps the integration stable at small steps; this is why Step divides
        // the time.
        const double acc = w * w * (a.pos - a.enc) - 2 * o.damping * w * a.enc_speed;
        a.enc_speed += acc * dt_ms;
        a.enc += a.enc_speed * dt_ms;
    }
    // Noise and hunting go into the reading alone: they neither feed back into the motion nor
    // trigger a touch.
    double reading = o.noise_counts > 0 ? o.noise_counts * Noise() : 0.0;
    if (o.never_settle_mask & bit)
        reading += o.hunt_counts * std::sin(2 * std::numbers::pi * o.natural_hz * t_ms / 1000.0);
    a.reading = reading;
    if (a.mode != Mode::Probing || !a.has_surface) return false;
    const double s = a.surface;
    // Counts a crossing from either side, and a start right on the surface as an immediate touch.
    if ((before < s && a.enc >= s) || (before > s && a.enc <= s) || before == s) {
        a.enc = s;
        return true;
    }
    return false;
}

// Every moved axis within the in-position window, for the window's time.
bool ControllerModel::InPosition(int64_t now_ms) {
    const ServoOptions& o = options_.servo;
    // Without a servo or a window, the end of the profile is enough to complete the move.
    if (!o.enabled || o.in_position_counts <= 0) return true;
    for (int n = 1; n <= kAxes; ++n) {
        const AxisModel& a = axes_[n];
        if ((move_mask_ & AxisBit(n)) && std::fabs(a.target - a.Encoder()) > o.in_position_counts) {
            // Leaving the window restarts its time: entered at 1000 ms with 20 ms required, the
            // move completes at 1020 ms only if every step in between stayed inside.
            in_position_since_ms_ = -1;
            return false;
        }
    }
    if (in_position_since_ms_ < 0) in_position_since_ms_ = now_ms;
    return now_ms - in_position_since_ms_ >= o.in_position_ms;
}

// A stalled axis whose following error passed the limit ends the move as failed.
void ControllerModel::WatchStall() {
    const ServoOptions& o = options_.servo;
    if (!o.enabled || !move_active_ || move_fails_) return;
    bool stalled = false;
    ForEachAxis(move_mask_, [&](AxisModel& a, int n) {
        // Only axes marked to stall are tested, so ordinary lag does not fail a move.
        if ((o.stall_mask & AxisBit(n)) && std::fabs(a.pos - a.enc) > o.stall_limit_counts)
            stalled = true;
    });
    if (!stalled) return;
    move_fails_ = true;
    // All moved axes stop, not just the stalled one, so that EndPositioning finds none still
    // positioning.
    ForEachAxis(move_mask_, [](AxisModel& a, int) {
        a.mode = Mode::Idle;
        a.speed = 0;
    });
}

// The model's own settle times: the first step after completion with every moved encoder
// within the settle tolerance of its target, and the last one with an encoder outside it.
void ControllerModel::WatchSettle(int64_t now_ms) {
    MoveRecord& m = last_move_;
    if (m.complete_ms < 0 || m.failed) return;
    for (int n = 1; n <= kAxes; ++n) {
        const AxisModel& a = axes_[n];
        if ((move_mask_ & AxisBit(n)) &&
            std::fabs(a.target - a.Encoder()) > options_.servo.settle_tolerance_counts) {
            // Overwritten at each step outside the tolerance, so the last excursion remains;
            // settled_ms is written once and keeps the first arrival.
            m.left_ms = now_ms;
            return;
        }
    }
    if (m.settled_ms >= 0) return;
    m.settled_ms = now_ms;
    for (int n = 1; n <= kAxes; ++n) m.settled_scale[static_cast<size_t>(n)] = axes_[n].Scale();
}

// A jogging or probing axis: it stops at a working limit; probing, it stops on its surface.
bool ControllerModel::StepJog(AxisModel& a, double dt_ms) {
    const double before = a.pos;
    const double travel = options_.profile.enabled ? StepRamp(a, a.jog_ramp, a.jog_speed, dt_ms)
                                                   : Distance(a.jog_speed, dt_ms);
    double next = a.pos + a.dir * travel;
    bool at_limit = false;
    if (a.limits_on) {
        if (a.dir > 0 && next >= a.pos_limit) {
            // An axis already beyond the limit is not pulled back: at 1200 with the limit at 1000
            // it stops at 1200.
            next = std::max(before, static_cast<double>(a.pos_limit));
            at_limit = true;
        } else if (a.dir < 0 && next <= a.neg_limit) {
            next = std::min(before, static_cast<double>(a.neg_limit));
            at_limit = true;
        }
    }
    bool touched = false;
    // With the servo the encoder touches (StepServo), not the command ahead of it.
    if (a.mode == Mode::Probing && a.has_surface && !a.servo) {
        const double s = a.surface;
        // Tested on the position already cut to the limit, so a surface beyond the limit is not
        // reached.
        if ((before < s && next >= s) || (before > s && next <= s) || before == s) {
            next = s;
            touched = true;
        }
    }
    a.pos = std::clamp(next, -kCountLimit, kCountLimit);
    // A stopping ramp ends at the start speed.
    const bool stopped = a.stopping && a.ramp_speed <= std::max(0, a.jog_ramp.start);
    if (at_limit || stopped) {
        a.mode = Mode::Idle;
        a.speed = 0;
        a.stopping = false;
    }
    return touched;
}

// A touch latches every axis and turns the probing axes to their retract.
void ControllerModel::LatchProbeTouch(int64_t now_ms) {
    // Captured for all axes before any mode changes, including those that were not probing.
    for (int n = 1; n <= kAxes; ++n) axes_[n].latched = axes_[n].Scale();
    for (int n = 1; n <= kAxes; ++n) {
        AxisModel& a = axes_[n];
        if (a.mode != Mode::Probing) continue;
        // The retract is measured from the touch: with the servo the command is ahead of it.
        if (a.servo && a.retract_left > 0) a.retract_left += a.dir * (a.pos - a.enc);
        // Probing upward with pos at 1012, enc at 1000 and a retract of 50, retract_left is now
        // 62, so the command ends at 950, which is 50 below the touch. A retract of 0 ends the
        // axis here.
        a.mode = a.retract_left > 0 ? Mode::Retracting : Mode::Idle;
    }
    status_.probe_state = 1;
    probe_touched_ = true;
    probe_complete_ms_ = now_ms + options_.probe_hold_ms;
}

void ControllerModel::EndProbeHold(int64_t now_ms) {
    if (!probe_touched_ || now_ms < probe_complete_ms_) return;
    // State 1 reports the touch, and 3 follows once the hold time has passed.
    status_.probe_state = 3;
    probe_touched_ = false;
}

void ControllerModel::EndPositioning(int64_t now_ms) {
    if (!move_active_) return;
    for (int n = 1; n <= kAxes; ++n)
        if ((move_mask_ & AxisBit(n)) && axes_[n].mode == Mode::Positioning) return;
    // Keeps the first step at which the profiles were done, as the in-position wait can bring the
    // code here many times.
    if (last_move_.profile_ms < 0) last_move_.profile_ms = now_ms;
    if (!move_fails_ && !InPosition(now_ms)) return;
    // A move of axes 1 and 2 completes as 0x13, a failed one as 0x20 without axis bits. A failed
    // move does not wait for the in-position window.
    status_.completion = move_fails_ ? 0x20 : static_cast<uint8_t>(move_mask_ | 0x10);
    move_active_ = false;
    last_move_.complete_ms = now_ms;
    last_move_.failed = move_fails_;
}

void ControllerModel::EndHoming(int64_t now_ms) {
    if (!home_pending_ || now_ms < home_done_ms_) return;
    // The delay and the motion must both be over, whichever takes longer.
    for (int n = 1; n <= kAxes; ++n)
        if (axes_[n].home_phase != 0) return;
    ForEachAxis(home_mask_, [&](AxisModel& a, int n) {
        // A failing axis keeps its counters and gains no bit, yet the homing still finishes: from
        // 0, axes 1 and 2 with axis 2 failing give 0x11.
        if (a.home_fail) return;
        status_.home_flags = static_cast<uint8_t>(status_.home_flags | AxisBit(n));
        // The latch takes the mark's position in the old counting, before the counters restart
        // from 0.
        a.latched = a.index_position;
        a.pos = 0;  // the axis stands on its index mark: counters read 0
        a.offset = 0;
        a.RestEncoder();
        a.mode = Mode::Idle;
    });
    status_.home_flags = static_cast<uint8_t>(status_.home_flags | 0x10);
    home_pending_ = false;
}

void ControllerModel::EndGlueRun(int64_t now_ms) {
    if (!glue_pending_ || now_ms < glue_done_ms_) return;
    status_.glue_state = options_.glue_end_state;
    glue_pending_ = false;
}

bool ControllerModel::Busy() const {
    // The flags are needed beside the modes: a move can wait for its in-position window, or a
    // probe for its hold, with every axis idle.
    if (move_active_ || home_pending_ || glue_pending_ || probe_touched_) return true;
    for (int n = 1; n <= kAxes; ++n)
        if (axes_[n].mode != Mode::Idle) return true;
    return false;
}

// --- Replies ---

Bytes64 ControllerModel::StatusReply() const {
    pvx::Frame f;
    f.u8(0, 2);
    for (int n = 1; n <= kAxes; ++n) {
        // The counts are big-endian, 4 bytes per axis: axis 3 has its scale at byte 9, its
        // commanded count at 25 and its latch at 49.
        const size_t slot = 4 * static_cast<size_t>(n - 1);
        f.s32be(1 + slot, axes_[n].Scale());
        f.s32be(17 + slot, axes_[n].Commanded());
        f.s32be(41 + slot, axes_[n].latched);
    }
    const StatusBytes& s = status_;
    f.u8(33, s.input_byte).be16(34, s.input_word).be16(36, s.input_word2);
    f.u8(38, s.home_flags).u8(39, s.completion).u8(40, s.byte40);
    f.u8(57, s.probe_state).u8(58, s.safety).u8(59, s.byte59).u8(60, s.glue_state);
    return f.bytes();
}

Bytes64 ControllerModel::VersionReply() const {
    pvx::Frame f;
    f.u8(0, 3);
    const std::string& text = options_.version_text;
    // At most 19 characters fit, in bytes 1 to 19; longer text is cut.
    for (size_t i = 0; i < text.size() && i + 1 < 20; ++i)
        f.u8(i + 1, static_cast<uint8_t>(text[i]));
    return f.bytes();
}

Bytes64 ControllerModel::TriggerCountReply() const {
    pvx::Frame f;
    f.u8(0, 3);
    f.u8(1, trigger_area_);
    // Ten big-endian counts fill bytes 2 to 41, after the area in byte 1.
    for (size_t k = 0; k < trigger_counts_.size(); ++k) f.s32be(2 + 4 * k, trigger_counts_[k]);
    return f.bytes();
}

void ControllerModel::SetTriggerCounts(uint8_t area, const std::array<int32_t, 10>& counts) {
    trigger_area_ = area;
    trigger_counts_ = counts;
}

}  // namespace pvxsim
