// The virtual controller's state as the library sees it: four axes in motion, the status bytes,
// the timed runs a command starts (homing, probe touch, glue run) and the contents of the
// version and trigger-count replies. Commands change it when applied, time when stepped.
// Thread rules: not thread-safe; the controller calls it under its state lock.
#pragma once
#include <array>
#include <cstdint>

#include "pvxsim/controller.h"

namespace pvxsim {

// One axis of the motion model (counts, speeds in counts per 20 ms).
// A speed ramp of the jog-style profiles (speeds in controller units, lines per ms).
struct RampProfile {
    int32_t start = 0, drive = 0;
    int32_t acc_line = 0, dec_line = 0;
    int32_t acc_curve = 0, dec_curve = 0;
};

// A planned trapezoid of a positioning move (counts, ms, counts per ms).
struct Trapezoid {
    double from = 0, distance = 0;  // signed distance
    double accel = 0, top = 0;      // counts/ms^2, counts/ms
    double t_acc = 0, t_cruise = 0;
    double Total() const { return 2 * t_acc + t_cruise; }
    // Travelled distance (unsigned) after t ms, and the speed then.
    double At(double t, double* speed) const;
};

struct AxisModel {
    AxisSnapshot::Mode mode = AxisSnapshot::Mode::Idle;
    double pos = 0;       // commanded position, counts
    int32_t offset = 0;   // scale count - commanded count
    int32_t latched = 0;  // latch capture: a probe touch, or the index mark after homing
    int32_t target = 0;
    int32_t profile_target = 0;
    int32_t jog_speed = 0;
    int32_t position_speed = 0;
    int32_t home_fast_speed = 0;
    int32_t home_speed = 0;
    int32_t pos_limit = 0, neg_limit = 0;
    bool limits_on = false;
    int dir = 0;
    double retract_left = 0;  // counts still to retract after a probe touch
    int32_t retract_speed = 0;
    // Model switches set by tests.
    bool home_fail = false;
    int32_t index_position = 0;
    bool has_surface = false;
    int32_t surface = 0;
    // Profiles (ProfileOptions).
    int32_t position_accel = 0;  // 1/1 sub 1 bytes 4-7
    RampProfile jog_ramp, home_fast_ramp, home_ramp;
    Trapezoid trapezoid;
    double elapsed = 0;     // ms into the trapezoid
    double ramp_speed = 0;  // jog-style speed now, controller units
    double ramp_ms = 0;     // ms into the current ramp (curves)
    bool stopping = false;  // a jog ramping down to its start speed
    double speed = 0;       // commanded speed, counts per ms (signed)
    int home_phase = 0;     // 1 run to the index, 2 index search
    double home_left = 0;
    // Servo (ServoOptions).
    double enc = 0, enc_speed = 0;  // encoder position and speed
    double reading = 0;             // noise and hunting added to enc at the last step
    bool servo = false;             // enc follows pos; false: the encoder is pos

    double Encoder() const { return servo ? enc + reading : pos; }

    int32_t Commanded() const;
    int32_t Scale() const;
    // Puts the encoder at rest on the commanded position.
    void RestEncoder() {
        enc = pos;
        enc_speed = 0;
    }
    // Sets one counter and keeps the other where it reads now.
    void SetScale(int32_t counts);
    void SetCommanded(int32_t counts);
    AxisSnapshot Snapshot() const;
};

// Status reply bytes the model does not derive from the axes.
struct StatusBytes {
    uint8_t input_byte = 0;    // byte 33
    uint16_t input_word = 0;   // bytes 34-35
    uint16_t input_word2 = 0;  // bytes 36-37
    uint8_t home_flags = 0;    // byte 38: bit per homed axis, 0x10 at the end of a homing run
    uint8_t completion = 0;    // byte 39: axis bits | 0x10 after a move, 0x20 when it failed
    uint8_t byte40 = 0;
    uint8_t probe_state = 0;  // byte 57: 1 touched and latched, 3 touch complete
    uint8_t safety = 0;       // byte 58
    uint8_t byte59 = 0;
    uint8_t glue_state = 0;  // byte 60
};

class ControllerModel {
  public:
    static constexpr int kAxes = 4;
    static bool ValidAxis(int axis) { return axis >= 1 && axis <= kAxes; }

    explicit ControllerModel(ControllerOptions options);

    // Applies one 64-byte command received at now_ms.
    void Apply(const uint8_t* command, int64_t now_ms);
    // Advances the model by dt_ms to now_ms.
    void Step(double dt_ms, int64_t now_ms);
    // True while an axis moves or a homing / glue run / probe touch is pending.
    bool Busy() const;

    Bytes64 StatusReply() const;
    Bytes64 VersionReply() const;
    Bytes64 TriggerCountReply() const;

    ControllerOptions& Options() { return options_; }
    StatusBytes& Status() { return status_; }
    AxisModel& Axis(int axis) { return axes_[axis]; }  // axis 1..kAxes
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    void SetFailNextMove(bool fail) { fail_next_move_ = fail; }
    void SetCompletionSticky(bool sticky) { completion_sticky_ = sticky; }
    void SetTriggerCounts(uint8_t area, const std::array<int32_t, 10>& counts);
    uint64_t JobStarts() const { return job_starts_; }
    const MoveRecord& LastMove() const { return last_move_; }
    void SetServo(const ServoOptions& servo);

  private:
    // Commands.
    void SetProfile(const uint8_t* c);
    void StartJog(const uint8_t* c);
    void StartPositioning(const uint8_t* c, int64_t now_ms);
    void EndJog(const uint8_t* c);
    void StopAll();
    void StartHoming(const uint8_t* c, int64_t now_ms);
    void StartProbing(const uint8_t* c);
    void ClearCompletionAndProbe();
    void StartGlueRun(int64_t now_ms);
    // Steps: the axes, then the runs they end.
    double Distance(int32_t speed, double dt_ms) const;
    bool StepAxis(AxisModel& a, double dt_ms);
    bool StepJog(AxisModel& a, double dt_ms);
    // Profiles: the trapezoid of a move, a jog-style ramp, a homing run.
    void PlanTrapezoid(AxisModel& a);
    void StepTrapezoid(AxisModel& a, double dt_ms);
    double StepRamp(AxisModel& a, const RampProfile& r, int32_t drive, double dt_ms);
    void StepHoming(AxisModel& a, double dt_ms);
    // Servo: the encoder's step, the readings, the controller's watch of the moved axes.
    bool StepServo(AxisModel& a, int n, double dt_ms, double t_ms);
    bool InPosition(int64_t now_ms);
    void WatchStall();
    void WatchSettle(int64_t now_ms);
    double Noise();
    void LatchProbeTouch(int64_t now_ms);
    void EndProbeHold(int64_t now_ms);
    void EndPositioning(int64_t now_ms);
    void EndHoming(int64_t now_ms);
    void EndGlueRun(int64_t now_ms);
    template <class Fn>
    void ForEachAxis(uint8_t mask, Fn&& fn);

    ControllerOptions options_;
    AxisModel axes_[kAxes + 1];  // index 1..kAxes
    StatusBytes status_;
    bool enabled_ = true;
    bool fail_next_move_ = false;
    bool completion_sticky_ = false;  // the clear leaves the completion byte
    bool move_active_ = false;
    uint8_t move_mask_ = 0;
    bool move_fails_ = false;
    bool home_pending_ = false;
    uint8_t home_mask_ = 0;
    int64_t home_done_ms_ = 0;
    bool probe_touched_ = false;
    int64_t probe_complete_ms_ = 0;
    bool glue_pending_ = false;
    int64_t glue_done_ms_ = 0;
    uint8_t trigger_area_ = 0;
    std::array<int32_t, 10> trigger_counts_{};
    uint64_t job_starts_ = 0;
    MoveRecord last_move_;
    int64_t in_position_since_ms_ = -1;
    double clock_ms_ = 0;  // model time of the servo's hunting
    uint32_t noise_state_ = 0x9E3779B9u;
};

}  // namespace pvxsim
