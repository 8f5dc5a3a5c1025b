// The motion object: the composition root of the motion side. It owns the controller link,
// the motion services (readout and completion watch, positioning, homing, jogging, probe watch,
// scan / glue / I/O jobs, speed settings), their abort state and positioning lock, the worker
// threads and the light-board link, and hands each service what it uses at construction. The
// exports reach the services through the accessors; the object itself keeps the start-up,
// shutdown, configuration, events and the abort.
// Thread rules: the exports run on the host's thread; the worker threads, the light-board
// sender and the rocker thread use the same object. The controller link serialises controller
// writes and guards its shared frame buffer, the positioning lock (MotionFlags) positioning and
// scan moves, the jogging service its stops, the event lock event delivery; each service's
// header names its own.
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
#include "motion/motion_core.h"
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

class Motion : public Device, public LampHost, public MotionCore, public MotionAbort {
  public:
    Motion();
    ~Motion() override;
    Motion(const Motion&) = delete;
    Motion& operator=(const Motion&) = delete;
    int32_t IsSupported(int32_t* supported) override;
    int32_t Startup(void* hostContext, bool offline) override;
    int32_t Shutdown() override;
    int32_t StartupEx(int32_t unused, bool unused2);
    int32_t DriverAlarmStatus();

    // ---- configuration: an immutable snapshot, replaced whole at each start-up
    using ConfigSnapshot = MotionCore::ConfigSnapshot;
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
    MotionSettings& Settings() override { return settings_; }
    const MotionSettings& Settings() const { return settings_; }
    // Loaders: read the file into `config` (keys absent from it keep their values); 1 after
    // event 500 when the file cannot be read (missing, unreadable, no section), or after a log
    // line per value outside its key range (config/ini_keys.h).
    int32_t Load_LX9_Config_Inifile(const std::string& path, MotionConfig& config);
    int32_t Load_LX9_Motion_Inifile(const std::string& path, MotionConfig& config);
    // Reads both files into a copy of the snapshot in use and installs it; 1, with the
    // snapshot kept, when a loader failed.
    int32_t ReloadConfig();
    std::string ConfigPath(const char* fileName) const;

    // ---- events (MotionCore::RaiseEvent)
    using MotionCore::RaiseEvent;
    int32_t RaiseEvent(int32_t code, int32_t type, int32_t subType, const char* text = nullptr,
                       int textLen = -1) override;
    // Queues the event when the calling thread holds an operation lock; false otherwise.
    bool DeferEvent(int32_t code, int32_t type, int32_t subType, const char* text, int textLen);

    // ---- controller command link; sending is MotionCore's
    ControllerLink& Link() override { return link_; }
    const ControllerLink& Link() const { return link_; }
    void SendManualTouchData(int32_t count);
    int32_t SendIoProgram(const uint8_t* frame);

    // ---- abort: stops every axis, ends a glue run and wakes every wait under way
    int32_t AbortMotion() override;
    // The abort flag and count, the watch kind and the positioning lock of this object.
    MotionFlags& Flags() { return flags_; }

    // ---- the services
    AxisReadout& Readout() { return readout_; }
    const AxisReadout& Readout() const { return readout_; }
    CompletionWatch& MoveWatch() { return moveWatch_; }
    const CompletionWatch& MoveWatch() const { return moveWatch_; }
    Positioning& Positions() { return positioning_; }
    const Positioning& Positions() const { return positioning_; }
    Homing& Homes() { return homing_; }
    const Homing& Homes() const { return homing_; }
    Jogging& Jogs() { return jogging_; }
    const Jogging& Jogs() const { return jogging_; }
    ProbeWatch& ProbeWatcher() { return probeWatch_; }
    const ProbeWatch& ProbeWatcher() const { return probeWatch_; }
    SpeedSettings& Speeds() { return speeds_; }
    ScanJob& Scan() { return scan_; }
    GlueJob& Glue() { return glue_; }
    IoJob& Io() { return io_; }

    // ---- network light-board link and the controller's lamp board
    // The boards, their queues and the sender (connected and started by Startup when
    // IS_USENUM > 0, disconnected by Shutdown); lives and dies with this object.
    LightBoardLink& Boards() override { return boards_; }
    // Board 0 for the lamp code: the lamp board behind the controller link.
    BoardZeroSender& BoardZero() override { return boardZero_; }

    // ---- worker threads: this object's five, closed by Shutdown or the destructor
    WorkerThreads& Workers() { return workers_; }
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
    ControllerLink::Hooks LinkHooks();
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

    // Declared before the link, whose hooks read them, and so destroyed after it.
    mutable std::mutex configLock_;  // guards config_ (the pointer, not the snapshot)
    ConfigSnapshot config_ = std::make_shared<const MotionConfig>();
    MotionSettings settings_;
    MotionFlags flags_;
    WorkerThreads workers_;
    ControllerLink link_{LinkHooks()};
    // The library's folder (Config/ and Log/ below it), found at construction.
    std::string basePath_;
    // Fine timer resolution while the motion object lives.
    platform::TimerResolutionScope timerResolution_;

    BoardZeroSender boardZero_{
        [this] { return link_.Opened(); },
        [this](int channel, const Frame& frame) { Send_Command(channel, frame); }};
    // Its sender touches only the link and RaiseEvent (base-class state), and ends when the
    // link is destroyed.
    LightBoardLink boards_{[this](const char* text) { RaiseEvent(kErrorEvent, text); }};

    // The services, each given what it uses (a reference may name one declared later: no
    // constructor calls another service).
    AxisReadout readout_{*this, workers_, moveWatch_, probeWatch_, boards_};
    CompletionWatch moveWatch_{*this, flags_, workers_, readout_};
    Positioning positioning_{*this, flags_, workers_, readout_, moveWatch_};
    Homing homing_{*this, flags_, workers_, readout_, positioning_, *this};
    Jogging jogging_{*this, flags_, workers_, readout_, homing_};
    ProbeWatch probeWatch_{*this, flags_, workers_, readout_};
    SpeedSettings speeds_{*this};
    IoJob io_{*this, workers_, readout_, jogging_, boards_};
    ScanJob scan_{*this, flags_, positioning_, io_};
    GlueJob glue_{*this, flags_, workers_, readout_};
};

}  // namespace pvx
