/*
 * Simulates a four-axis motion controller whose axes travel as time is stepped, not when a command
 * arrives. Apply picks a handler from a command's first two bytes, and the handler sets axis
 * modes, targets, speeds and the deadlines of timed runs. Step then moves the axes, latches the
 * counters on a probe touch and ends the runs that are due, writing their outcome into the status
 * bytes. The reply methods encode those bytes and the axis counters into frames and change
 * nothing. Apply and Step need the same millisecond clock, because a deadline set by one is
 * compared in the other.
 */
#include "controller_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "frames/frame.h"

namespace pvxsim {
namespace {

using Mode = AxisSnapshot::Mode;

constexpr double kCountLimit = 2.0e9;  // counters never leave the int32 range

// Clamping comes before the cast because converting a double outside the int32 range is undefined
// behaviour. The fraction is cut toward zero: 3.7 reads 3 and -3.7 reads -3.
int32_t ToCount(double v) {
    v = std::clamp(v, -kCountLimit, kCountLimit);
    return static_cast<int32_t>(std::trunc(v));
}

int32_t Le32s(const uint8_t* c, size_t at) {
    return static_cast<int32_t>(pvx::ReadLe32(c + at));
}

// Packs both bytes into one number so that a switch can select on the pair: 4/11 gives 4 * 256 +
// 11 = 1035. It must stay constexpr to serve as a case label.
constexpr unsigned Kind(uint8_t group, uint8_t code) {
    return group << 8 | code;
}

// Axis numbers start at 1, so axes 1 to 4 map to 0x01, 0x02, 0x04 and 0x08. Passing 0 would shift
// by a negative amount.
uint8_t AxisBit(int n) {
    return static_cast<uint8_t>(1u << (n - 1));
}

}  // namespace

int32_t AxisModel::Commanded() const {
    return ToCount(pos);
}

int32_t AxisModel::Scale() const {
    return ToCount(pos + offset);
}

// The difference is taken in 64 bits because two int32 counters can lie further apart than an
// int32 subtraction allows.
void AxisModel::SetScale(int32_t counts) {
    offset = static_cast<int32_t>(int64_t{counts} - Commanded());
}

// The scale count has to be read before pos changes, since it is derived from pos. With pos 100
// and offset 50 it reads 150; setting the commanded count to 20 makes the offset 130, so it still
// reads 150.
void AxisModel::SetCommanded(int32_t counts) {
    const int32_t scale = Scale();
    pos = counts;
    offset = static_cast<int32_t>(int64_t{scale} - counts);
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
            .direction = dir};
}

// enabled_ reads the member options_, not the parameter, which has been moved from by then. This
// relies on options_ being declared before enabled_.
ControllerModel::ControllerModel(ControllerOptions options)
    : options_(std::move(options)), enabled_(options_.model_enabled) {}

template <class Fn>
void ControllerModel::ForEachAxis(uint8_t mask, Fn&& fn) {
    // Mask bits above the fourth are ignored, so 0xFF visits axes 1 to 4 in that order and 0
    // visits none.
    for (int n = 1; n <= kAxes; ++n)
        if (mask & AxisBit(n)) fn(axes_[n], n);
}

// --- Commands ---

void ControllerModel::Apply(const uint8_t* c, int64_t now_ms) {
    const unsigned kind = Kind(c[0], c[1]);
    // Profiles and the completion clear take effect with the model switched off too.
    if (kind == Kind(1, 1)) return SetProfile(c);
    if (kind == Kind(4, 11)) return ClearCompletionAndProbe();
    if (!enabled_) return;
    switch (kind) {
        case Kind(1, 2):
        case Kind(1, 3):
            return StartJog(c);
        // Both kinds carry their axis targets from byte 9 on, so one handler serves them; the
        // model moves each axis straight to its end point either way.
        case Kind(1, 4):
        case Kind(1, 14):
            return StartPositioning(c);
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
            // Cancels the timer only: glue_state keeps its value, and EndGlueRun no longer writes
            // the end state.
            glue_pending_ = false;
            return;
        case Kind(7, 19):
            ++job_starts_;
            return;
        default:
            return;
    }
}

// 1/1: sub-function byte 3 says which profile of the masked axes the command sets.
void ControllerModel::SetProfile(const uint8_t* c) {
    const uint8_t sub = c[3];
    const int32_t word8 = Le32s(c, 8);  // the drive speed, or the negative limit of sub 4
    ForEachAxis(c[2], [&](AxisModel& a, int) {
        if (sub == 0) {
            a.jog_speed = word8;
        } else if (sub == 1) {
            a.position_speed = word8;
            a.profile_target = Le32s(c, 28);
        } else if (sub == 2) {
            a.home_fast_speed = word8;
        } else if (sub == 3) {
            a.home_speed = word8;
        } else if (sub == 4) {
            a.pos_limit = Le32s(c, 4);
            a.neg_limit = word8;
            // Limits are off only when both are zero. With 5000 and 0 they are on, and the zero is
            // a real limit at count 0.
            a.limits_on = a.pos_limit != 0 || a.neg_limit != 0;
        } else if (sub == 5) {  // the latch keeps its last capture
            a.pos = 0;
            a.offset = 0;
        }
    });
    // The home flags belong to the controller, not to an axis, so this runs once and the axis mask
    // plays no part.
    if (sub == 6) status_.home_flags = 0;
}

// The command brings no speed: the axis runs at the jog_speed of the last profile, or at the
// default speed if that is not positive.
void ControllerModel::StartJog(const uint8_t* c) {
    const int dir = c[1] == 2 ? 1 : -1;
    ForEachAxis(c[2], [&](AxisModel& a, int) {
        a.mode = Mode::Jogging;
        a.dir = dir;
    });
}

// Clears the old completion so that a later non-zero value belongs to this move. An armed failure
// is used up here and affects this one move.
void ControllerModel::StartPositioning(const uint8_t* c) {
    status_.completion = 0;
    // The mask is cut to four bits because EndPositioning ORs it into the completion byte, where
    // higher bits would mix with 0x10 and 0x20.
    move_mask_ = c[2] & 0x0F;
    move_fails_ = fail_next_move_;
    fail_next_move_ = false;
    move_active_ = true;
    ForEachAxis(move_mask_, [&](AxisModel& a, int n) {
        // Targets lie four bytes apart: axis 1 at byte 9, axis 3 at 17, axis 4 at 21.
        a.target = Le32s(c, 9 + 4 * static_cast<size_t>(n - 1));
        a.mode = Mode::Positioning;
    });
}

void ControllerModel::EndJog(const uint8_t* c) {
    // Positioning and retracting axes are left alone, so a stop sent after a probe touch does not
    // cut the retract short.
    ForEachAxis(c[2], [](AxisModel& a, int) {
        if (a.mode == Mode::Jogging || a.mode == Mode::Probing) a.mode = Mode::Idle;
    });
}

void ControllerModel::StopAll() {
    for (int n = 1; n <= kAxes; ++n) {
        axes_[n].mode = Mode::Idle;
        axes_[n].retract_left = 0;
    }
    // Without this, EndPositioning would find the stopped axes idle and report the aborted move as
    // complete. The glue timer and the probe hold are not cancelled.
    move_active_ = false;
    home_pending_ = false;
}

// Homing is modelled as a delay: no axis travels, and EndHoming sets the results when the deadline
// passes.
void ControllerModel::StartHoming(const uint8_t* c, int64_t now_ms) {
    home_pending_ = true;
    home_mask_ = c[2] & 0x0F;
    home_done_ms_ = now_ms + options_.home_delay_ms;
    // Only the end-of-run bit is cleared, so it can signal this run's end; the bits of axes homed
    // earlier stay set.
    status_.home_flags = static_cast<uint8_t>(status_.home_flags & ~0x10u);
}

void ControllerModel::StartProbing(const uint8_t* c) {
    const uint8_t positive = c[3];
    // Distance and speed are big-endian here, unlike the little-endian profile values: bytes 01 F4
    // give 500 counts. The mask below admits axes 1 to 3 only.
    const int32_t retract = pvx::ReadBe16(c + 4);
    const int32_t retract_speed = pvx::ReadBe16(c + 6);
    ForEachAxis(c[2] & 0x07, [&](AxisModel& a, int n) {
        a.mode = Mode::Probing;
        a.dir = (positive & AxisBit(n)) ? 1 : -1;
        a.retract_left = retract;
        a.retract_speed = retract_speed;
    });
}

void ControllerModel::ClearCompletionAndProbe() {
    status_.completion = 0;
    status_.probe_state = 0;
    // A hold left pending would make EndProbeHold write state 3 over the state just cleared.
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
    bool touched = false;
    // The |= makes StepAxis run for every axis; a short-circuiting || would stop moving the rest
    // after the first touch.
    for (int n = 1; n <= kAxes; ++n) touched |= StepAxis(axes_[n], dt_ms);
    // Latching waits until all axes have moved, so the captured counts belong to the same instant.
    // With a hold of 0 ms the next call already turns state 1 into 3.
    if (touched) LatchProbeTouch(now_ms);
    EndProbeHold(now_ms);
    EndPositioning();
    EndHoming(now_ms);
    EndGlueRun(now_ms);
}

// Counts an axis at `speed` (counts per 20 ms; 0: the default speed) covers in dt_ms.
double ControllerModel::Distance(int32_t speed, double dt_ms) const {
    // Zero and negative speeds both select the default. Speed 100 with factor 1 covers 50 counts
    // in 10 ms.
    const double s = (speed > 0 ? speed : options_.default_speed) * options_.speed_factor;
    return s * dt_ms / 20.0;
}

// Moves one axis; true when a probing axis touched its surface.
bool ControllerModel::StepAxis(AxisModel& a, double dt_ms) {
    switch (a.mode) {
        case Mode::Positioning: {
            const double step = Distance(a.position_speed, dt_ms);
            const double d = a.target - a.pos;
            // A remainder no longer than one step lands exactly on the target; otherwise the axis
            // would swing around it. From 95 to 100 with a step of 8 it ends at 100.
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
            // The last step is cut to what is left: 500 counts at 200 per step go 200, 200, 100.
            // The sign below is reversed because the retract runs against the probing direction.
            const double step = std::min(Distance(a.retract_speed, dt_ms), a.retract_left);
            a.pos -= a.dir * step;
            a.retract_left -= step;
            if (a.retract_left <= 0) a.mode = Mode::Idle;
            return false;
        }
        case Mode::Idle:
            break;
    }
    return false;
}

// A jogging or probing axis: it stops at a working limit; probing, it stops on its surface.
bool ControllerModel::StepJog(AxisModel& a, double dt_ms) {
    const double before = a.pos;
    double next = a.pos + a.dir * Distance(a.jog_speed, dt_ms);
    bool at_limit = false;
    if (a.limits_on) {
        if (a.dir > 0 && next >= a.pos_limit) {
            // An axis already past its limit stays where it is instead of being pulled back: from
            // 1050 with a limit of 1000 it stops at 1050.
            next = std::max(before, static_cast<double>(a.pos_limit));
            at_limit = true;
        } else if (a.dir < 0 && next <= a.neg_limit) {
            next = std::min(before, static_cast<double>(a.neg_limit));
            at_limit = true;
        }
    }
    bool touched = false;
    if (a.mode == Mode::Probing && a.has_surface) {
        const double s = a.surface;
        // Tests for a crossing, since a step can jump over the surface; starting on it counts as a
        // touch. next is already cut at the limit, so a surface beyond the limit is not reached.
        if ((before < s && next >= s) || (before > s && next <= s) || before == s) {
            next = s;
            touched = true;
        }
    }
    a.pos = std::clamp(next, -kCountLimit, kCountLimit);
    if (at_limit) a.mode = Mode::Idle;
    return touched;
}

// A touch latches every axis and turns the probing axes to their retract.
void ControllerModel::LatchProbeTouch(int64_t now_ms) {
    for (int n = 1; n <= kAxes; ++n) axes_[n].latched = axes_[n].Scale();
    for (int n = 1; n <= kAxes; ++n) {
        AxisModel& a = axes_[n];
        // The other probing axes also end their approach, even if only one touched; each retracts
        // by its own distance, and a distance of 0 goes straight to idle.
        if (a.mode != Mode::Probing) continue;
        a.mode = a.retract_left > 0 ? Mode::Retracting : Mode::Idle;
    }
    status_.probe_state = 1;
    probe_touched_ = true;
    probe_complete_ms_ = now_ms + options_.probe_hold_ms;
}

void ControllerModel::EndProbeHold(int64_t now_ms) {
    if (!probe_touched_ || now_ms < probe_complete_ms_) return;
    status_.probe_state = 3;
    probe_touched_ = false;
}

void ControllerModel::EndPositioning() {
    if (!move_active_) return;
    for (int n = 1; n <= kAxes; ++n)
        if ((move_mask_ & AxisBit(n)) && axes_[n].mode == Mode::Positioning) return;
    // Success reports the axes moved: mask 0x05 gives 0x15. A failing move still travels to its
    // targets and reports 0x20 without axis bits.
    status_.completion = move_fails_ ? 0x20 : static_cast<uint8_t>(move_mask_ | 0x10);
    move_active_ = false;
}

void ControllerModel::EndHoming(int64_t now_ms) {
    if (!home_pending_ || now_ms < home_done_ms_) return;
    ForEachAxis(home_mask_, [&](AxisModel& a, int n) {
        // Leaves only the lambda, so the remaining axes still home. The failed axis keeps its
        // counters and gets no bit, while the end bit 0x10 is set regardless.
        if (a.home_fail) return;
        status_.home_flags = static_cast<uint8_t>(status_.home_flags | AxisBit(n));
        a.latched = a.index_position;
        a.pos = 0;  // the axis stands on its index mark: counters read 0
        a.offset = 0;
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
    // Pending timers count as busy even when all axes stand still, because Step still has to end
    // them.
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
        // Each counter group holds four big-endian values: axis 3 has slot 8 and so fills bytes 9,
        // 25 and 49 onward.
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
    // The text is cut to 19 characters, bytes 1 to 19, the same range DescribeReply reads back.
    for (size_t i = 0; i < text.size() && i + 1 < 20; ++i)
        f.u8(i + 1, static_cast<uint8_t>(text[i]));
    return f.bytes();
}

Bytes64 ControllerModel::TriggerCountReply() const {
    pvx::Frame f;
    // Shares type byte 3 with the version reply, so the type alone does not tell them apart. The
    // ten counts fill bytes 2 to 41.
    f.u8(0, 3);
    f.u8(1, trigger_area_);
    for (size_t k = 0; k < trigger_counts_.size(); ++k) f.s32be(2 + 4 * k, trigger_counts_[k]);
    return f.bytes();
}

void ControllerModel::SetTriggerCounts(uint8_t area, const std::array<int32_t, 10>& counts) {
    trigger_area_ = area;
    trigger_counts_ = counts;
}

}  // namespace pvxsim
