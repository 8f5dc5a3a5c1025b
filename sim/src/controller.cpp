/*
 * Emulates a motion controller behind a pseudo-terminal. The port's reader thread hands each
 * complete frame to OnFrame, which applies it to the model, records it and writes a reply to the
 * two request kinds that have one. A second thread, ModelLoop, steps the same model by measured
 * time, so motion goes on between frames. Both threads and the public setters and getters reach
 * the model through WithModel under one mutex, while the reply faults are atomics outside it.
 * Start opens the port before it launches the model thread; Stop wakes and ends both.
 */
#include "pvxsim/controller.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "controller_model.h"
#include "pty_port.h"

namespace pvxsim {
namespace {

constexpr int kBaud = 115200;
constexpr size_t kFrameSize = 64;
// A library that stopped reading must not stall the emulator: a write gives up after 20 ms.
constexpr int kWriteTimeoutMs = 20;
constexpr int kSplitPauseMs = 1;
// How long a read of the frame record waits for bytes the library already wrote.
constexpr int kSyncTimeoutMs = 200;

}  // namespace

// The controller's pty, its reply faults, and the model stepped by its own thread.
class Controller::Impl {
  public:
    // Members are initialised in declaration order, and model_, which takes options by move, is
    // declared after every member that reads options. Moving it further up would make those
    // members read a moved-from object. The step period is kept at 1 ms or more, because a period
    // of 0 would make ModelLoop spin.
    Impl(ControllerOptions options, FrameLog* frames, PtyPort* port)
        : frames_(frames),
          answer_hook_(options.answer_hook),
          port_(*port),
          step_ms_(std::max(1, options.model_step_ms)),
          usb_frames_(options.usb_frames),
          reply_delay_us_(std::max(0, options.reply_delay_us)),
          model_(std::move(options)) {}

    bool Start(std::string* error);
    void Stop();

    // fn(model) under the state lock.
    template <class Fn>
    auto WithModel(Fn&& fn) {
        // The mutex is not recursive, so fn must not call WithModel or WithAxis again. The plain
        // auto return type hands back a copy, so no reference to the model outlives the lock.
        std::lock_guard<std::mutex> lk(state_mu_);
        return fn(model_);
    }
    // fn(axis) under the state lock; for an axis other than 1..4 a default value instead.
    template <class Fn>
    auto WithAxis(int axis, Fn&& fn) {
        using Result = std::invoke_result_t<Fn, AxisModel&>;
        // This also works when fn returns void: a setter for axis 0 or 5 does nothing, and a
        // getter returns 0 or a default snapshot without taking the lock.
        if (!ControllerModel::ValidAxis(axis)) return Result();
        return WithModel([&](ControllerModel& m) { return fn(m.Axis(axis)); });
    }
    template <class T>
    void SetStatus(T StatusBytes::*field, T value) {
        // The member pointer selects the byte or word to store, so one template serves all the
        // status setters.
        WithModel([&](ControllerModel& m) { m.Status().*field = value; });
    }
    template <class T>
    T Status(T StatusBytes::*field) {
        return WithModel([&](ControllerModel& m) { return m.Status().*field; });
    }
    bool WaitIdle(int timeout_ms);

    void SetSilent(bool silent) { silent_.store(silent); }
    void SetGarbage(bool garbage) { garbage_.store(garbage); }
    void SetSplitReplies(int cut) {
        // Only cuts that leave two non-empty pieces are kept: 63 gives pieces of 63 and 1 bytes,
        // while 64 or -1 turns splitting off.
        split_at_.store(cut < 0 || cut >= static_cast<int>(kFrameSize) ? 0 : cut);
    }
    uint64_t RepliesSent() const { return replies_.load(); }
    // Bytes pushed this way bypass the reply faults and the reply counter, and they go out on the
    // caller's thread.
    bool Push(const uint8_t* data, size_t n) { return port_.Write(data, n, kWriteTimeoutMs); }

  private:
    void OnFrame(const uint8_t* c, int64_t now_us);
    void Answer(Bytes64 reply);
    void Scramble(Bytes64& reply);
    void ModelLoop();
    // Link timing: waits out the processing delay and the next USB frame boundary.
    void WaitReplySlot(int64_t received_us);

    FrameLog* frames_;
    // Called on the reader thread without the state lock; a true result means the frame needs no
    // built-in reply.
    const std::function<bool(const uint8_t*, int64_t)> answer_hook_;  // the replay's answers
    PtyPort& port_;

    // Reply faults (set from any thread, read by the reader).
    std::atomic<bool> silent_{false}, garbage_{false};
    std::atomic<int> split_at_{0};  // > 0: replies written in two pieces cut at this byte
    std::atomic<uint64_t> replies_{0};
    // The seed must not be 0, since a xorshift generator that starts at 0 stays there.
    uint32_t noise_ = 0x2545F491u;  // reader thread only

    const int step_ms_;  // the model thread's period
    const bool usb_frames_;
    const int reply_delay_us_;
    // idle_cv_ waits on this mutex too, so Busy is evaluated on a consistent model.
    std::mutex state_mu_;  // guards the model
    std::condition_variable idle_cv_;
    ControllerModel model_;
    int64_t last_step_us_ = 0;  // model thread only once started

    std::atomic<bool> running_{false};
    std::mutex stop_mu_;  // with stop_cv_: the model thread's wait
    std::condition_variable stop_cv_;
    std::thread model_thread_;
};

bool Controller::Impl::Start(std::string* error) {
    // A second call while running is a no-op, as assigning to a joinable std::thread would
    // terminate the process.
    if (running_.load()) return true;
    frames_->SetSyncHook([this] { port_.WaitUntilRead(kSyncTimeoutMs); });
    // A port that fails to open returns here with running_ still false and no model thread, so
    // Start can be called again.
    if (!port_.Start([this](const uint8_t* c, int64_t now_us) { OnFrame(c, now_us); }, error))
        return false;
    // Both values must be set before the thread exists: the first step measures its time from
    // last_step_us_, and ModelLoop returns at once if running_ is false.
    last_step_us_ = MonotonicUs();
    running_.store(true);
    model_thread_ = std::thread([this] { ModelLoop(); });
    return true;
}

void Controller::Impl::Stop() {
    {
        // The flag changes under stop_mu_ so that a thread which has just checked it, but is not
        // yet waiting, cannot miss the notify. The lock is released before the port stops and the
        // thread is joined, because the waiting threads need it to wake up.
        std::lock_guard<std::mutex> lk(stop_mu_);
        running_.store(false);
    }
    stop_cv_.notify_all();
    port_.Stop();
    // The joinable test lets Stop run twice, or without a Start, as happens when the destructor
    // follows an explicit Stop.
    if (model_thread_.joinable()) model_thread_.join();
}

bool Controller::Impl::WaitIdle(int timeout_ms) {
    std::unique_lock<std::mutex> lk(state_mu_);
    // A negative timeout counts as 0, which only tests the present state. The predicate is
    // evaluated once more at the timeout, so the result is the model's state at that moment.
    return idle_cv_.wait_for(lk, std::chrono::milliseconds(std::max(0, timeout_ms)),
                             [&] { return !model_.Busy(); });
}

// One complete frame from the library (reader thread): applied, recorded, answered.
void Controller::Impl::OnFrame(const uint8_t* c, int64_t now_us) {
    // Deadlines set from this time are later compared in Step with milliseconds of MonotonicUs, so
    // both must come from the same clock.
    WithModel([&](ControllerModel& m) { m.Apply(c, now_us / 1000); });
    idle_cv_.notify_all();
    // Recorded after the model took it: a test that saw the frame sees its effect too.
    frames_->Add(c, kFrameSize, now_us);
    // The hook is asked after the model and the record have taken the frame, so both stay complete
    // even when it supplies the answer.
    if (answer_hook_ && answer_hook_(c, now_us)) return;
    const bool answered = (c[0] == 4 && (c[1] == 1 || c[1] == 3));
    if (answered) WaitReplySlot(now_us);
    // The reply is built after the wait, so it shows the model as it is at the time of sending,
    // not at the time of the request.
    if (c[0] == 4 && c[1] == 1)
        Answer(WithModel([](ControllerModel& m) { return m.StatusReply(); }));
    else if (c[0] == 4 && c[1] == 3)
        Answer(WithModel([](ControllerModel& m) { return m.VersionReply(); }));
}

// The controller answers after its processing delay, in the next 1 ms USB frame. The wait is
// on the reader thread, as a controller handles one request at a time; Stop ends it.
void Controller::Impl::WaitReplySlot(int64_t received_us) {
    if (!usb_frames_ && reply_delay_us_ == 0) return;
    int64_t due_us = received_us + reply_delay_us_;
    // Rounds up to the start of the following frame: received at 12300 us with a delay of 500 us,
    // the reply is due at 13000 us. A time already on a boundary moves to the next one, so 13000
    // becomes 14000.
    if (usb_frames_) due_us = (due_us / 1000 + 1) * 1000;
    std::unique_lock<std::mutex> lk(stop_mu_);
    // The loop recomputes the time left after every wakeup, so a spurious one cannot send the
    // reply early, and it ends as soon as Stop clears running_.
    while (running_.load()) {
        const int64_t left = due_us - MonotonicUs();
        if (left <= 0) break;
        stop_cv_.wait_for(lk, std::chrono::microseconds(left));
    }
}

void Controller::Impl::Answer(Bytes64 reply) {
    // A silenced reply is not counted either; the frame itself has already been applied and
    // recorded.
    if (silent_.load()) return;
    if (garbage_.load()) Scramble(reply);
    // Counted before the write: a reader that has the reply must find it counted.
    replies_.fetch_add(1);
    const size_t cut = static_cast<size_t>(split_at_.load());
    // Split: two writes with a pause between, so the library sees a partial frame first.
    const bool written =
        cut > 0 && cut < reply.size()
            ? port_.WriteInTwo(reply.data(), reply.size(), cut, kSplitPauseMs, kWriteTimeoutMs)
            : port_.Write(reply.data(), reply.size(), kWriteTimeoutMs);
    // A write that failed takes its count back, so RepliesSent can briefly be one too high while a
    // write is under way.
    if (!written) replies_.fetch_sub(1);
}

// Noise in place of the reply, its byte 0 never a status (2) or query (3) reply.
void Controller::Impl::Scramble(Bytes64& reply) {
    for (auto& b : reply) {
        // A xorshift step for each byte, of which the low 8 bits are used. The state carries over
        // between replies, so they differ from one another but repeat from run to run.
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        b = static_cast<uint8_t>(noise_);
    }
    reply[0] = 0xEE;
}

void Controller::Impl::ModelLoop() {
    while (running_.load()) {
        {
            std::unique_lock<std::mutex> lk(stop_mu_);
            // A timed wait instead of a sleep, so that Stop does not have to sit out the period.
            stop_cv_.wait_for(lk, std::chrono::milliseconds(step_ms_),
                              [&] { return !running_.load(); });
        }
        const int64_t now_us = MonotonicUs();
        // Real elapsed time, not the nominal period, so late wakeups do not slow the axes down.
        const double dt_ms = (now_us - last_step_us_) / 1000.0;
        last_step_us_ = now_us;
        // After a long pause the axes move by at most 50 ms worth of travel, while now_us / 1000
        // advances in full. After a pause of 300 ms the deadlines are therefore 300 ms nearer.
        WithModel([&](ControllerModel& m) { m.Step(std::clamp(dt_ms, 0.0, 50.0), now_us / 1000); });
        idle_cv_.notify_all();
    }
}

// --- Controller ---

Controller::Controller(ControllerOptions options)
    : PtyDevice(kBaud, kFrameSize),
      impl_(std::make_unique<Impl>(std::move(options), &Frames(), &Port())) {}

Controller::~Controller() {
    // Stopping here ends the threads while impl_ still exists, along with the base class's port
    // and frame log that it points to.
    Stop();
}

bool Controller::Start(std::string* error) {
    return impl_->Start(error);
}
void Controller::Stop() {
    impl_->Stop();
}

void Controller::SetSilent(bool silent) {
    impl_->SetSilent(silent);
}
void Controller::SetGarbage(bool garbage) {
    impl_->SetGarbage(garbage);
}
void Controller::SetSplitReplies(int cut) {
    impl_->SetSplitReplies(cut);
}
void Controller::Unplug() {
    // Only the port is affected: the model thread keeps stepping, so motion under way continues
    // while unplugged.
    Port().Unplug();
}
bool Controller::Replug(std::string* error) {
    return Port().Replug(error);
}
bool Controller::Plugged() const {
    return Port().Plugged();
}

Bytes64 Controller::StatusReply() const {
    return impl_->WithModel([](ControllerModel& m) { return m.StatusReply(); });
}
uint64_t Controller::RepliesSent() const {
    return impl_->RepliesSent();
}
bool Controller::PushBytes(const uint8_t* data, size_t n) {
    return impl_->Push(data, n);
}
bool Controller::PushTriggerCountReply() {
    // The frame is copied out under the lock and written after its release, so a slow write does
    // not hold up the model.
    const Bytes64 r = impl_->WithModel([](ControllerModel& m) { return m.TriggerCountReply(); });
    return PushBytes(r.data(), r.size());
}
void Controller::SetTriggerCounts(uint8_t area, const std::array<int32_t, 10>& counts) {
    impl_->WithModel([&](ControllerModel& m) { m.SetTriggerCounts(area, counts); });
}
void Controller::SetVersionText(const std::string& text) {
    impl_->WithModel([&](ControllerModel& m) { m.Options().version_text = text; });
}

// --- Status state ---

void Controller::SetScaleCount(int axis, int32_t counts) {
    impl_->WithAxis(axis, [=](AxisModel& a) { a.SetScale(counts); });
}
void Controller::SetCommandedCount(int axis, int32_t counts) {
    impl_->WithAxis(axis, [=](AxisModel& a) { a.SetCommanded(counts); });
}
void Controller::SetPosition(int axis, int32_t counts) {
    // Moves the axis itself and drops the offset, whereas SetScaleCount changes only the offset
    // and SetCommandedCount keeps the scale reading.
    impl_->WithAxis(axis, [=](AxisModel& a) {
        a.pos = counts;
        a.offset = 0;
        a.RestEncoder();
    });
}
int32_t Controller::ScaleCount(int axis) const {
    return impl_->WithAxis(axis, [](AxisModel& a) { return a.Scale(); });
}
int32_t Controller::CommandedCount(int axis) const {
    return impl_->WithAxis(axis, [](AxisModel& a) { return a.Commanded(); });
}
void Controller::SetScaleOffset(int axis, int32_t counts) {
    impl_->WithAxis(axis, [=](AxisModel& a) { a.offset = counts; });
}
void Controller::SetLatchedCount(int axis, int32_t counts) {
    impl_->WithAxis(axis, [=](AxisModel& a) { a.latched = counts; });
}
int32_t Controller::LatchedCount(int axis) const {
    return impl_->WithAxis(axis, [](AxisModel& a) { return a.latched; });
}

void Controller::SetInputByte(uint8_t v) {
    impl_->SetStatus(&StatusBytes::input_byte, v);
}
void Controller::SetInputWord(uint16_t v) {
    impl_->SetStatus(&StatusBytes::input_word, v);
}
void Controller::SetInputWord2(uint16_t v) {
    impl_->SetStatus(&StatusBytes::input_word2, v);
}
void Controller::SetHomeByte(uint8_t v) {
    // The model changes this byte as well: a homing command clears bit 0x10, and the end of homing
    // sets it again together with the axis bits.
    impl_->SetStatus(&StatusBytes::home_flags, v);
}
void Controller::SetCompletionByte(uint8_t v) {
    impl_->SetStatus(&StatusBytes::completion, v);
}
void Controller::SetByte40(uint8_t v) {
    impl_->SetStatus(&StatusBytes::byte40, v);
}
void Controller::SetProbeState(uint8_t v) {
    impl_->SetStatus(&StatusBytes::probe_state, v);
}
void Controller::SetSafetyByte(uint8_t v) {
    impl_->SetStatus(&StatusBytes::safety, v);
}
void Controller::SetByte59(uint8_t v) {
    impl_->SetStatus(&StatusBytes::byte59, v);
}
void Controller::SetGlueState(uint8_t v) {
    impl_->SetStatus(&StatusBytes::glue_state, v);
}
uint8_t Controller::HomeByte() const {
    return impl_->Status(&StatusBytes::home_flags);
}
uint8_t Controller::CompletionByte() const {
    return impl_->Status(&StatusBytes::completion);
}
uint8_t Controller::ProbeState() const {
    return impl_->Status(&StatusBytes::probe_state);
}
uint8_t Controller::GlueState() const {
    return impl_->Status(&StatusBytes::glue_state);
}

// --- Motion model ---

void Controller::SetModelEnabled(bool enabled) {
    impl_->WithModel([=](ControllerModel& m) { m.SetEnabled(enabled); });
}
void Controller::SetFailNextMove(bool fail) {
    impl_->WithModel([=](ControllerModel& m) { m.SetFailNextMove(fail); });
}

void Controller::SetCompletionSticky(bool sticky) {
    impl_->WithModel([=](ControllerModel& m) { m.SetCompletionSticky(sticky); });
}
void Controller::SetHomeFail(int axis, bool fail) {
    impl_->WithAxis(axis, [=](AxisModel& a) { a.home_fail = fail; });
}
void Controller::SetHomeDelayMs(int ms) {
    // Read when a homing command arrives, so a homing already pending keeps its deadline.
    impl_->WithModel([=](ControllerModel& m) { m.Options().home_delay_ms = ms; });
}
void Controller::SetIndexPosition(int axis, int32_t counts) {
    impl_->WithAxis(axis, [=](AxisModel& a) { a.index_position = counts; });
}
void Controller::SetProbeSurface(int axis, int32_t counts) {
    // The surface is compared with the axis position itself, without the scale offset.
    impl_->WithAxis(axis, [=](AxisModel& a) {
        a.has_surface = true;
        a.surface = counts;
    });
}
void Controller::ClearProbeSurface(int axis) {
    impl_->WithAxis(axis, [](AxisModel& a) { a.has_surface = false; });
}
void Controller::SetProbeHoldMs(int ms) {
    // Read at the moment of a touch, so it can still be changed while the axis is approaching.
    impl_->WithModel([=](ControllerModel& m) { m.Options().probe_hold_ms = ms; });
}
void Controller::SetGlueRunMs(int ms) {
    impl_->WithModel([=](ControllerModel& m) { m.Options().glue_run_ms = ms; });
}
AxisSnapshot Controller::Axis(int axis) const {
    return impl_->WithAxis(axis, [](AxisModel& a) { return a.Snapshot(); });
}
bool Controller::Busy() const {
    return impl_->WithModel([](ControllerModel& m) { return m.Busy(); });
}
bool Controller::WaitIdle(int timeout_ms) const {
    return impl_->WaitIdle(timeout_ms);
}
uint64_t Controller::JobStarts() const {
    return impl_->WithModel([](ControllerModel& m) { return m.JobStarts(); });
}
MoveRecord Controller::LastMove() const {
    return impl_->WithModel([](ControllerModel& m) { return m.LastMove(); });
}
void Controller::SetServoOptions(const ServoOptions& servo) {
    impl_->WithModel([&](ControllerModel& m) { m.SetServo(servo); });
}

}  // namespace pvxsim
