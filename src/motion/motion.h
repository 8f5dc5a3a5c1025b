// The motion object: composes the controller link, the motion services (readout and completion
// watch, positioning, homing, jogging, probe watch, scan / glue / I/O jobs, speed settings), the
// worker threads and the light-board link, and raises the motion events. Each service owns its
// state; the object's methods with the exports' names forward to them.
// Thread rules: the exports run on the host's thread; the worker threads, the light-board
// sender and the rocker thread use the same object. The controller link serialises controller
// writes and guards its shared frame buffer, g_SetPositionMutex positioning and scan moves, the
// jogging service its stops, the event lock event delivery; each service's header names its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "frames/frame.h"
#include "frames/job_frames.h"
#include "frames/status_reply.h"
#include "io/serial_channel.h"
#include "lamps/board_zero_sender.h"
#include "lamps/lamp_host.h"
#include "lamps/light_board_link.h"
#include "link/controller_link.h"
#include "machine/device.h"
#include "machine/event_kinds.h"
#include "motion/glue_job.h"
#include "motion/homing.h"
#include "motion/io_job.h"
#include "motion/jogging.h"
#include "motion/motion_flags.h"
#include "motion/positioning.h"
#include "motion/probe_watch.h"
#include "motion/scan_job.h"
#include "motion/settings.h"
#include "motion/status_watch.h"
#include "motion/worker_threads.h"
#include "platform/clock.h"
#include "util/event.h"
#include "util/units.h"

namespace pvx {

enum : int32_t { E_KV8_MOTION_MOVETO = 2 };

class Motion : public Device, public LampHost {
  public:
    Motion();
    ~Motion() override;
    int32_t IsSupported(int32_t* supported) override;
    int32_t Startup(void* hostContext, bool offline) override;
    int32_t Shutdown() override;
    int32_t StartupEx(int32_t unused, bool unused2);
    int32_t DriverAlarmStatus();

    // ---- configuration: an immutable snapshot, replaced whole at each start-up
    using ConfigSnapshot = std::shared_ptr<const MotionConfig>;
    // The snapshot in use; an operation takes it once and reads only it.
    ConfigSnapshot Config() const override;
    // Installs a configuration and seeds the host-changeable settings from it.
    void UseConfig(const MotionConfig& config);
    // Installs a configuration and leaves the settings as they are.
    void ReplaceConfig(const MotionConfig& config);
    // Installs a copy of the snapshot in use changed by edit(MotionConfig&).
    template <typename Edit>
    void EditConfig(Edit&& edit) {
        MotionConfig next = *Config();
        edit(next);
        ReplaceConfig(next);
    }
    // The host-changeable speeds and resolutions.
    MotionSettings& Settings() { return settings_; }
    const MotionSettings& Settings() const { return settings_; }
    // Loaders: read the file into `config` (keys absent from it keep their values); 1 after
    // event 500 when the file cannot be read (missing, unreadable, no section), or after a log
    // line per value outside its key range (config/key_ranges.h).
    int32_t Load_LX9_Config_Inifile(const std::string& path, MotionConfig& config);
    int32_t Load_LX9_Motion_Inifile(const std::string& path, MotionConfig& config);
    // Reads both files into a copy of the snapshot in use and installs it; 1, with the
    // snapshot kept, when a loader failed.
    int32_t ReloadConfig();
    std::string ConfigPath(const char* fileName) const;

    // ---- events: fills the event record under the event lock and delivers it; returns the reply.
    // Raised while the thread holds an operation lock, the event is queued (reply 0) and
    // delivered when the thread releases its last one.
    int32_t RaiseEvent(const EventKind& kind, const char* text = nullptr, int textLen = -1) {
        return RaiseEvent(kind.code, kind.type, kind.subType, text, textLen);
    }
    int32_t RaiseEvent(int32_t code, int32_t type, int32_t subType, const char* text = nullptr,
                       int textLen = -1);
    // Queues the event when the calling thread holds an operation lock; false otherwise.
    bool DeferEvent(int32_t code, int32_t type, int32_t subType, const char* text, int textLen);

    // ---- controller command link
    ControllerLink& Link() { return link_; }
    const ControllerLink& Link() const { return link_; }
    SendResult Send_Command(int channel, const uint8_t* frame, int length);
    SendResult Send_Command(int channel, const Frame& frame) {
        return Send_Command(channel, frame.data(), static_cast<int>(kFrameSize));
    }
    // Fills the shared frame buffer with fill(Frame&) and sends it (ControllerLink::SendShared).
    // The disconnection event is raised once the frame lock is released, so a host callback
    // that sends a frame cannot deadlock against the sender.
    template <typename Fill>
    SendResult SendSharedFrame(Fill&& fill) {
        return Reported(link_.SendShared(std::forward<Fill>(fill)));
    }
    void RaiseControllerLost();
    FrameBytes CommandFrameSnapshot() const { return link_.CommandFrameSnapshot(); }
    void SendManualTouchData(int32_t count);
    int32_t SendIoProgram(const uint8_t* frame);

  private:
    ControllerLink::Hooks LinkHooks();
    // Raises the disconnection event when the send reports it due; returns the result.
    SendResult Reported(const SendResult& sent);
    ControllerLink link_{LinkHooks()};

  public:
    // ---- status polling and readout (motion/status_watch.h)
    AxisReadout& Readout() { return readout_; }
    const AxisReadout& Readout() const { return readout_; }
    CompletionWatch& MoveWatch() { return moveWatch_; }
    const CompletionWatch& MoveWatch() const { return moveWatch_; }
    // Forwarders for the exports, the worker threads and the other concerns.
    bool ReadStatus(StatusReply* out) { return readout_.ReadStatus(out); }
    int32_t GetPositionXyz(int32_t, double* x, double* y, double* z, double* moveTime) {
        return readout_.GetPositionXyz(x, y, z, moveTime);
    }
    int32_t GetPositionEncPrfMulti(int32_t, double* enc, double* prf) {
        return readout_.GetPositionEncPrfMulti(enc, prf);
    }
    int32_t GetEncoderXyz(int32_t* out) { return readout_.GetEncoderXyz(out); }
    int32_t GetPositionEx(int32_t axisType, double* out) {
        return readout_.GetPositionEx(axisType, out);
    }
    int32_t GetPositionProbe(int32_t, double* x, double* y, double* z, double* a) {
        return readout_.GetPositionProbe(x, y, z, a);
    }
    int32_t GetDIO(int32_t kind, int32_t* out) { return readout_.GetDIO(kind, out); }
    int32_t GetAxisStatus(int32_t* out) { return readout_.GetAxisStatus(out); }
    int32_t GetFirmwareVersion(char* out) { return readout_.GetFirmwareVersion(out); }
    int32_t GetPntsDistance(double* distance, int32_t* timeMs) {
        return moveWatch_.GetPntsDistance(distance, timeMs);
    }
    int16_t AxisConvertIndex(int32_t axisType) { return AxisReadout::AxisConvertIndex(axisType); }
    int32_t IndexConvertAxis(int32_t index) { return AxisReadout::IndexConvertAxis(index); }
    // Current position of axis n, mm, as the last readout stored it.
    double NowPosition(int n) const { return readout_.NowPosition(n); }
    bool SafetyTripped() const { return readout_.SafetyTripped(); }
    void RequestStatusLoop() { readout_.RequestStatusLoop(); }
    void WaitForReply(uint64_t seen, uint32_t ms) { readout_.WaitForReply(seen, ms); }
    bool UpdateMotionState() { return moveWatch_.UpdateMotionState(); }
    void UpdateMotionStateEx() { moveWatch_.UpdateMotionStateEx(); }
    void EndInterruptedMove() { moveWatch_.EndInterruptedMove(); }
    void UpdateMotionStateIO() { readout_.UpdateMotionStateIO(); }
    // Start-up and shut-down: no move under way, no watch.
    void ResetMoveState() { moveWatch_.Reset(); }

    // ---- positioning (motion/positioning.h)
    Positioning& Positions() { return positioning_; }
    const Positioning& Positions() const { return positioning_; }
    int32_t SetPositionXyz(int32_t, double x, double y, double z, int32_t mode, double) {
        return positioning_.SetPositionXyz(x, y, z, mode);
    }
    int32_t SetPositionXyza(int32_t, double x, double y, double z, double a, int32_t mode, double) {
        return positioning_.SetPositionXyza(x, y, z, a, mode);
    }
    int32_t SetPositionEx(int32_t axisType, double target, int32_t mode, double) {
        return positioning_.SetPositionEx(axisType, target, mode);
    }
    int32_t SetPositionXyzCache(int32_t, int32_t, int32_t) {
        return positioning_.SetPositionXyzCache();
    }
    int32_t SetCircleInterpolate(double a, double b, double c) {
        return positioning_.SetCircleInterpolate(a, b, c);
    }
    // Absolute target of axis n in counts (the scan job starts from it and moves it on).
    int32_t LastTargetCount(int n) const { return positioning_.LastTargetCount(n); }
    void SetLastTargetCount(int n, int32_t counts) { positioning_.SetLastTargetCount(n, counts); }

  private:
    AxisReadout readout_{*this};
    CompletionWatch moveWatch_{*this};
    Positioning positioning_{*this};

  public:
    // ---- homing (motion/homing.h)
    Homing& Homes() { return homing_; }
    const Homing& Homes() const { return homing_; }
    int32_t HomeMachine(bool goHome) { return homing_.HomeMachine(goHome); }
    int32_t IsHomed(bool* homed) { return homing_.IsHomed(homed); }
    int32_t ZeroPos(int32_t zeroPositions) { return homing_.ZeroPos(zeroPositions); }

    // ---- jogging (motion/jogging.h)
    Jogging& Jogs() { return jogging_; }
    const Jogging& Jogs() const { return jogging_; }
    int32_t Jog(int32_t axisType, double speed) { return jogging_.Jog(axisType, speed); }
    int32_t StopJog() { return jogging_.StopJog(); }
    int32_t ProbeJog(int32_t axisIndex, double speed) {
        return jogging_.ProbeJog(axisIndex, speed);
    }
    void JogLimitWatch() { jogging_.JogLimitWatch(); }

    // ---- speeds, accelerations, resolutions, abort
    SpeedSettings& Speeds() { return speeds_; }
    int32_t SetSpeedEx(int32_t axisType, double speed) {
        return speeds_.SetSpeedEx(axisType, speed);
    }
    int32_t GetSpeedEx(int32_t axisType, double* speed) {
        return speeds_.GetSpeedEx(axisType, speed);
    }
    int32_t SetSpeedXyz(double speed) { return speeds_.SetSpeedXyz(speed); }
    int32_t GetSpeedXyz(int32_t axisType, double* speed) {
        return speeds_.GetSpeedXyz(axisType, speed);
    }
    int32_t SetFocusSpeed(double speed) { return speeds_.SetFocusSpeed(speed); }
    int32_t GetFocusSpeed(double* speed) { return speeds_.GetFocusSpeed(speed); }
    int32_t SetAccelerationEx(int32_t axisType, double acceleration) {
        return speeds_.SetAccelerationEx(axisType, acceleration);
    }
    int32_t GetAccelerationEx(int32_t axisType, double* acceleration) {
        return speeds_.GetAccelerationEx(axisType, acceleration);
    }
    int32_t SetScaleResolution(double x, double y, double z) {
        return speeds_.SetScaleResolution(x, y, z);
    }
    int32_t SetScaleResolutionEx(int32_t axisType, double value) {
        return speeds_.SetScaleResolutionEx(axisType, value);
    }
    int32_t GetScaleResolution(double* x, double* y, double* z) {
        return speeds_.GetScaleResolution(x, y, z);
    }
    int32_t GetScaleResolutionEx(int32_t axisType, double* value) {
        return speeds_.GetScaleResolutionEx(axisType, value);
    }
    int32_t AbortMotion();
    // Stop-all frame 4/5 (frames/axis_frames.h).
    static Frame StopAllFrame(const int32_t jogStopMode[5]) {
        return pvx::StopAllFrame(jogStopMode);
    }
    static void FillStopAll(Frame& f, const int32_t jogStopMode[5]) {
        pvx::FillStopAll(f, jogStopMode);
    }

    // ---- scanning and light plate
    ScanJob& Scan() { return scan_; }
    int32_t DCCScanSetData(int32_t axisMask, int32_t mode, uint32_t count, const double* values) {
        return scan_.DCCScanSetData(axisMask, mode, count, values);
    }
    int32_t SetScanStartPoint(const double* point) { return scan_.SetScanStartPoint(point); }
    int32_t DCCScanStart() { return scan_.DCCScanStart(); }
    int32_t DCCScanStop() { return scan_.DCCScanStop(); }
    int32_t DCCForLightPlate() { return scan_.DCCForLightPlate(); }
    int32_t FindOriginTest(bool on) { return scan_.FindOriginTest(on); }

    // ---- glue dispensing
    GlueJob& Glue() { return glue_; }
    int32_t LoadGluePath(const int32_t* segmentTypes, const int32_t* arcDirections,
                         const double* points, int32_t count) {
        return glue_.LoadGluePath(segmentTypes, arcDirections, points, count);
    }
    int32_t LoadPpsPoints(const int32_t* pointTypes, const double* points, const int32_t* delays,
                          const double* lightLevels, int32_t count) {
        return glue_.LoadPpsPoints(pointTypes, points, delays, lightLevels, count);
    }
    int32_t GlueDispenser(double a, double b, double c) { return glue_.GlueDispenser(a, b, c); }
    void GluedispenserDone() { glue_.GluedispenserDone(); }
    // Reads and clears the dispensing-started flag (abort, shutdown): true when 1/18 is due.
    bool TakeDispensingStarted() { return glue_.TakeDispensingStarted(); }

    // ---- digital I/O, trigger light, jobs
    IoJob& Io() { return io_; }
    int32_t SetDIO(int32_t selector, int32_t value) { return io_.SetDIO(selector, value); }
    int32_t SetTriggerLight(int32_t count, int32_t s1, int32_t s2, int32_t s3,
                            const double* levels) {
        return io_.SetTriggerLight(count, s1, s2, s3, levels);
    }
    int32_t GetTriggleCount(int32_t* counts, int32_t* area) {
        return io_.GetTriggleCount(counts, area);
    }
    int32_t StartPlcJob(const int32_t* a, const int32_t* b, int32_t c, int32_t d, int32_t e,
                        int32_t f) {
        return io_.StartPlcJob(a, b, c, d, e, f);
    }
    int32_t SendBinResult(const int32_t* bin) { return io_.SendBinResult(bin); }
    int32_t CollectPos(bool on, int32_t value, uint16_t value2) {
        return io_.CollectPos(on, value, value2);
    }
    // Reads and clears the trigger-light flag (the scan start).
    bool TakeTriggerLightSet() { return io_.TakeTriggerLightSet(); }
    void SetIoStep(bool on) { io_.SetIoStep(on); }
    // Sends each frame on link 0 followed by its wait (the job services' pacing).
    void SendPaced(const std::vector<PacedFrame>& frames);

    // ---- network light-board link and the controller's lamp board
    // The boards, their queues and the sender (connected and started by Startup when
    // IS_USENUM > 0, disconnected by Shutdown); lives and dies with this object.
    LightBoardLink& Boards() override { return boards_; }
    // Board 0 for the lamp code: the lamp board behind the controller link.
    BoardZeroSender& BoardZero() override { return boardZero_; }

    // ---- touch probe watch (motion/probe_watch.h)
    ProbeWatch& ProbeWatcher() { return probeWatch_; }
    const ProbeWatch& ProbeWatcher() const { return probeWatch_; }
    void UpdateMotionStateProbe() { probeWatch_.Watch(); }

    // ---- worker threads
    void CreateThread();
    void CloseThread();
    void CreateThreadData();
    void CloseThreadData();
    void CreateThreadIO();
    void CloseThreadIO();
    void CreateThreadProbe();
    void CloseThreadProbe();
    void CreateThreadJOGStop();
    void CloseThreadJOGStop();

  private:
    // The library's folder (Config/ and Log/ below it), found at construction.
    std::string basePath_;
    // Fine timer resolution while the motion object lives.
    platform::TimerResolutionScope timerResolution_;

    // homing, jogging and the probe watch: services of their own
    Homing homing_{*this};
    Jogging jogging_{*this};
    ProbeWatch probeWatch_{*this};

  public:
    // The five worker threads and their state words (library-wide).
    static WorkerThreads& Workers();

  private:
    BoardZeroSender boardZero_{[this] { return link_.Opened(); },
                               [this](int channel, const Frame& frame) {
                                   Send_Command(channel, frame.data(),
                                                static_cast<int>(kFrameSize));
                               }};
    // Its sender touches only the link and RaiseEvent (base-class state), and ends when the
    // link is destroyed.
    LightBoardLink boards_{[this](const char* text) { RaiseEvent(kErrorEvent, text); }};
    mutable std::mutex configLock_;  // guards config_ (the pointer, not the snapshot)
    ConfigSnapshot config_ = std::make_shared<const MotionConfig>();
    MotionSettings settings_;
    SpeedSettings speeds_{*this};
    ScanJob scan_{*this};
    GlueJob glue_{*this};
    IoJob io_{*this};

    // Start-up steps, in their order.
    // Opens the controller port unless it is open and alive; false after event 500.
    bool OpenControllerPort(const MotionConfig& cfg);
    // Stops every axis and ends what an earlier session left running.
    void ResetController(const MotionConfig& cfg);
    // Working limits off, positioning parameters and the configuration block.
    void SendMotionSetup(const MotionConfig& cfg);
    // The rocker speed table or the gear tables, as IS_USEROCKER says.
    void SendRockerSetup(const MotionConfig& cfg);
    void StartWorkerThreads(const MotionConfig& cfg);
};

}  // namespace pvx
