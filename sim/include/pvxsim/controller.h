// The virtual motion controller: a pseudo-terminal whose slave side the library opens as its
// COM port. It cuts the byte stream into 64-byte frames, records each one, answers 4/1 with a
// status reply (type 2) and 4/3 with a version reply (type 3), and runs a small motion model.
//
// Thread rules: every public call is thread-safe (one state mutex, one I/O mutex). A reader
// thread handles the pty, a model thread steps the motion model every `model_step_ms`.
// Every wait is bounded; Stop() always completes and is called by the destructor.
//
// Units of the model (the library's own units):
//   positions  counts (1 count = SCALE_RESOLUTION_n mm, 0.0004 mm by default)
//   speeds     controller units = counts per 20 ms (100 mm/s at 0.0004 mm = 5000)
//   times      milliseconds of CLOCK_MONOTONIC
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pvxsim/pty_device.h"

namespace pvxsim {

using Bytes64 = std::array<uint8_t, 64>;

// Motion profiles: each axis ramps by the profile its frames carry instead of covering
// distance at a constant speed from the first millisecond (docs/virtual-machine.md).
//   positioning (1/1 sub 1, 1/4): trapezoid, acceleration = deceleration = bytes 4-7 in
//     acceleration units (mm/s^2 / (resolution * 500), i.e. 500 counts/s^2 per unit), top speed
//     bytes 8-11; it starts and ends at rest.
//   jog, probe approach (1/1 sub 0), homing (sub 2, 3): from the start speed (bytes 4-7) to the
//     drive speed (8-11) with the acceleration line (16-19) in speed units per ms; a stop
//     ramps down with the deceleration line (24-27) to the start speed. A curve (12-15,
//     20-23) > 0 lets the acceleration grow from 0 to the line over that many ms.
struct ProfileOptions {
    bool enabled = false;
    int32_t home_search_counts = 2500;  // index search travel of a homing run (1 mm)
};

// The servo: the encoder follows the commanded position as a second-order system
//   e'' = w^2 (commanded - encoder) - 2 z w e'   (velocity feedback, no feed-forward)
// so a cruising axis lags by 2 z v / w counts and overshoots and rings when it stops.
struct ServoOptions {
    bool enabled = false;
    double natural_hz = 30.0;   // stiffness: natural frequency w / 2 pi
    double damping = 0.5;       // damping ratio z
    double noise_counts = 0.0;  // uniform noise +-noise on every encoder reading
    // Completion (byte 39) waits until every moved axis has been within this many counts of
    // its target for in_position_ms; 0: reported when the profile ends.
    int32_t in_position_counts = 0;
    int in_position_ms = 4;
    // Axes (bit n-1) that hunt around their position with hunt_counts amplitude, forever.
    uint8_t never_settle_mask = 0;
    double hunt_counts = 400.0;
    // Axes whose encoder sticks: once the following error passes stall_limit_counts the
    // controller stops the move and reports it failed (byte 39 = 0x20).
    uint8_t stall_mask = 0;
    int32_t stall_limit_counts = 25000;
    // Tolerance the model's own settle time (LastMove) is taken with, counts.
    int32_t settle_tolerance_counts = 5;
};

struct ControllerOptions {
    int model_step_ms = 2;          // motion model period
    double speed_factor = 1.0;      // multiplies every speed (tests may speed moves up)
    int32_t default_speed = 5000;   // counts per 20 ms when a profile gave 0 or none
    int home_delay_ms = 150;        // 1/6 start to the home bits and 0x10 in byte 38
    int probe_hold_ms = 50;         // probe state 1 (touched, latched) to 3 (touch complete)
    int glue_run_ms = 150;          // 1/17 start to byte 60 reporting the end of the run
    uint8_t glue_end_state = 0x01;  // byte 60 value at the end of a glue run (bits 0..3)
    std::string version_text = "PVXSIM-LX9 V1.00";  // sent after the type byte of 4/3 replies
    bool model_enabled = true;  // false: state changes only through the setters below
    ProfileOptions profile;
    ServoOptions servo;
    // Link timing: replies leave after reply_delay_us of processing; with usb_frames they go
    // out on the next 1 ms USB full-speed frame boundary (one 64-byte packet).
    bool usb_frames = false;
    int reply_delay_us = 0;
    // Replay (CaptureReplay): called on the reader thread with each frame after the model took
    // it; true when it answered the frame, so the model's answer is not sent.
    std::function<bool(const uint8_t* frame, int64_t time_us)> answer_hook;
};

// The last positioning move as the model ran it (times in ms of CLOCK_MONOTONIC; -1: not yet).
struct MoveRecord {
    int64_t start_ms = -1;     // start frame applied
    int64_t profile_ms = -1;   // every commanded axis reached its target
    int64_t complete_ms = -1;  // byte 39 reported the move finished or failed
    int64_t settled_ms = -1;   // first time after completion within settle_tolerance_counts
    int64_t left_ms = -1;      // last time after completion outside it (ringing through it)
    bool failed = false;
    double planned_ms = 0;  // the profile's computed duration
    // Encoder counts of axes 1..4 at settled_ms (index 0 unused).
    std::array<int32_t, 5> settled_scale{};
};

// What the model knows of one axis (a copy; for tests and pvx-sim).
struct AxisSnapshot {
    enum class Mode { Idle, Positioning, Jogging, Probing, Retracting, Homing };
    Mode mode = Mode::Idle;
    int32_t scale_count = 0;
    int32_t commanded_count = 0;
    int32_t target = 0;          // positioning target (1/4) in counts
    int32_t jog_speed = 0;       // 1/1.0 drive speed, counts per 20 ms
    int32_t position_speed = 0;  // 1/1.1 drive speed, counts per 20 ms
    int32_t home_speed = 0;      // 1/1.3 drive speed
    int32_t pos_limit = 0;       // 1/1.4 working limits in counts; both 0 = off
    int32_t neg_limit = 0;
    bool limits_on = false;
    int direction = 0;           // +1 / -1 while jogging or probing
    double speed = 0;            // commanded speed now, counts per ms (signed)
    double following_error = 0;  // commanded - encoder, counts (0 without the servo)
};

// Frames() holds every frame received from the library. A frame is recorded once the model
// has applied it (and before its reply is written), so after WaitFor its effect is visible.
class Controller : public PtyDevice {
  public:
    explicit Controller(ControllerOptions options = {});
    ~Controller();

    // Opens the pty (raw mode, one slave fd held open) and starts the threads.
    bool Start(std::string* error = nullptr);
    // Stops the threads, closes the pty, removes the COM links made by LinkCom. Idempotent.
    void Stop();

    // --- Fault injection ---
    // Silent: frames are still read and recorded, nothing is answered.
    void SetSilent(bool silent);
    // Garbage: every answer is replaced by 64 bytes of noise whose byte 0 is neither 2 nor 3.
    void SetGarbage(bool garbage);
    // Split: every answer is written in two pieces, bytes 0..cut-1, a 1 ms pause, the rest;
    // 0 writes whole answers again.
    void SetSplitReplies(int cut);
    // Closes the master and the held slave: the library's next write fails with EIO.
    void Unplug();
    // New pty, COM links re-pointed; the library must reopen the port. False on failure.
    bool Replug(std::string* error = nullptr);
    bool Plugged() const;

    // --- Replies ---
    // The status reply the next 4/1 gets.
    Bytes64 StatusReply() const;
    // Number of answers written to the library.
    uint64_t RepliesSent() const;
    // Writes raw bytes to the library now (unsolicited). False when unplugged.
    bool PushBytes(const uint8_t* data, size_t n);
    // Writes a trigger-count reply now: byte 0 = 3, byte 1 = area, bytes 2..41 ten BE counters.
    bool PushTriggerCountReply();
    void SetTriggerCounts(uint8_t area, const std::array<int32_t, 10>& counts);
    void SetVersionText(const std::string& text);

    // --- Status state (axis 1..4; other axes are ignored / read 0) ---
    void SetScaleCount(int axis, int32_t counts);
    void SetCommandedCount(int axis, int32_t counts);
    void SetPosition(int axis, int32_t counts);  // scale and commanded alike
    int32_t ScaleCount(int axis) const;
    int32_t CommandedCount(int axis) const;
    // Constant offset scale - commanded the model keeps while moving (settling tests).
    void SetScaleOffset(int axis, int32_t counts);
    void SetInputByte(uint8_t v);                    // byte 33
    void SetInputWord(uint16_t v);                   // bytes 34-35 (34 high)
    void SetInputWord2(uint16_t v);                  // bytes 36-37 (36 high)
    void SetHomeByte(uint8_t v);                     // byte 38
    void SetCompletionByte(uint8_t v);               // byte 39
    void SetByte40(uint8_t v);                       // byte 40
    void SetLatchedCount(int axis, int32_t counts);  // bytes 41-56
    void SetProbeState(uint8_t v);                   // byte 57
    void SetSafetyByte(uint8_t v);                   // byte 58
    void SetByte59(uint8_t v);                       // byte 59
    void SetGlueState(uint8_t v);                    // byte 60
    uint8_t HomeByte() const;
    uint8_t CompletionByte() const;
    uint8_t ProbeState() const;
    uint8_t GlueState() const;
    int32_t LatchedCount(int axis) const;

    // --- Motion model ---
    void SetModelEnabled(bool enabled);
    // The next positioning move ends with byte 39 = 0x20 (failed) instead of its axis bits.
    void SetFailNextMove(bool fail);
    // The completion clear (4/11) leaves byte 39 as it is: a report that cannot be cleared.
    void SetCompletionSticky(bool sticky);
    // Homing leaves the home bit of `axis` clear (the run still reports 0x10).
    void SetHomeFail(int axis, bool fail);
    void SetHomeDelayMs(int ms);
    // Latched count reported for `axis` after homing: the index mark in pre-homing counts.
    void SetIndexPosition(int axis, int32_t counts);
    // A probing axis touches when it reaches `counts` (either direction).
    void SetProbeSurface(int axis, int32_t counts);
    void ClearProbeSurface(int axis);
    void SetProbeHoldMs(int ms);
    void SetGlueRunMs(int ms);
    AxisSnapshot Axis(int axis) const;
    // True while any axis moves or a homing / glue run is pending.
    bool Busy() const;
    // Waits until !Busy(); false on timeout.
    bool WaitIdle(int timeout_ms) const;
    // Number of 7/19 job starts received.
    uint64_t JobStarts() const;
    // The last positioning move's times and settled encoder counts.
    MoveRecord LastMove() const;
    // Servo options of the model now (never-settle, stall and noise may change at any time).
    void SetServoOptions(const ServoOptions& servo);

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pvxsim
