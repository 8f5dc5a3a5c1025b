#include <cstring>
#include <string>

#include "frames/config_frames.h"
#include "frames/dio.h"
#include "frames/motion_frames.h"
#include "log/log_file.h"
#include "machine/event_lock.h"
#include "machine/machine.h"
#include "machine/texts.h"
#include "motion/motion.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/serial.h"
#include "platform/trace.h"

namespace pvx {

namespace {

constexpr const char* kVersion = "1.1.1";
constexpr const char* kVersionDate = "2022.09.29 / 10:44 ";

// Closes the worker threads an object leaves behind when it is destroyed without Shutdown.
void CloseLeftoverThreads(Motion& m) {
    if (m.Workers().Completion().Exists()) m.CloseThread();
    if (m.Workers().InputWatch().Exists()) m.CloseThreadIO();
    if (m.Workers().StatusRequest().Exists()) m.CloseThreadData();
    if (m.Workers().ProbeWatch().Exists()) m.CloseThreadProbe();
    if (m.Workers().JogStop().Exists()) m.CloseThreadJOGStop();
}

}  // namespace

Motion::Motion() {
    PVX_DEBUG_TRACE("PVX_Motion Constructor!\n");
    NewMotionLog(MotionLogRelativePath());
    basePath_ = platform::BaseDir();
    MotionConfig initial;
    initial.logEnabled[0] =
        platform::IniGetInt("LOG", "LOG_IS_OPEN_0", 0, ConfigPath("LX9_Motion.ini"));
    g_MotionLog.load()->SetEnabled(initial.logEnabled[0] == 1);
    UseConfig(initial);
}

Motion::~Motion() {
    PVX_DEBUG_TRACE("PVX_Motion Destructor!\n");
    // Shutdown has closed the worker threads; an object destroyed without it must not leave
    // a thread running on freed memory.
    CloseLeftoverThreads(*this);
}

int32_t Motion::IsSupported(int32_t* supported) {
    if (supported == nullptr) return PVX_STATUS_FAILED;
    *supported = 1;
    return PVX_STATUS_OK;
}

std::string Motion::ConfigPath(const char* fileName) const {
    std::string sep(1, platform::kPathSeparator);
    // With the file name LX9_Motion.ini this gives the base folder, then Config, then
    // LX9_Motion.ini, joined by the platform's separator.
    return basePath_ + sep + "Config" + sep + fileName;
}

int32_t Motion::Startup(void* hostContext, bool offline) {
    KeepStartupArguments(hostContext, offline);
    if (offline) {
        PVX_MLOG("[Startup] No enable controller\n");
        return PVX_STATUS_FAILED;
    }
    if (Homes().State() == E_GTS_HOME_RUNNING) {
        PVX_MLOG("[Startup] Going Home\n");
        return PVX_STATUS_OK;
    }
    PVX_MLOG("[Startup] In\n");
    PVX_MLOG("[Startup] LX9 PVX.dll version = %s, date = %s\n", kVersion, kVersionDate);
    if (ReloadConfig() != PVX_STATUS_OK) return PVX_STATUS_FAILED;  // no configuration to run on
    const ConfigSnapshot cfg = Config();
    if (cfg->controllerInUse == 1 && !OpenControllerPort(*cfg)) return PVX_STATUS_FAILED;
    ResetController(*cfg);
    SendMotionSetup(*cfg);
    if (cfg->boardCount > 0) {
        if (boards_.ConnectBoards(BoardsInUse(*cfg)) == 1) return PVX_STATUS_FAILED;
        boards_.StartSender();
        boards_.QueueSetupFrames(BoardsInUse(*cfg), cfg->boardLightType);
    }
    SendRockerSetup(*cfg);
    StartWorkerThreads(*cfg);
    PVX_MLOG("[Startup] Out\n");
    return PVX_STATUS_OK;
}

bool Motion::OpenControllerPort(const MotionConfig& cfg) {
    // A port whose device went away (unplugged) stays dead: writes to it fail for good, so
    // it is closed here and opened again below.
    if (Link().DeviceGone()) {
        PVX_MLOG("[Startup] Serial was disconnected, reopened\n");
        Link().Close();
    }
    if (Link().Opened()) {
        PVX_MLOG("[Startup] Serial is opened\n");
        return true;
    }
    if (!Link().Open(cfg.controllerPort)) {
        PVX_MLOG("[Startup] m_KV8_Serial.Open is false,connected failed\n");
        RaiseEvent(kErrorEvent, texts::kTextControllerOpenFailed);
        return false;
    }
    return true;
}

void Motion::ResetController(const MotionConfig& cfg) {
    // Stop all axes; the stop mode of axis 4 decides byte 3.
    SendSharedFrame([&](Frame& f) { pvx::FillStopAll(f, cfg.jogStopMode); });
    platform::SleepMs(5);
    if (cfg.deviceType == 3) {
        SendSharedFrame(FillAbortDeviceType3);
        platform::SleepMs(5);
        workers_.StatusRequest().SetState(kWorkerRunning);
        workers_.StatusRequest().Signal();
    }
    if (glue_.TakeDispensingStarted()) {
        SendSharedFrame(FillGlueStop);
        platform::SleepMs(5);
    }
    PVX_MLOG("[Startup] Connected scuuess\n");
    if (DriverAlarmStatus() == PVX_STATUS_FAILED) {
        PVX_MLOG("[Startup] DriverAlarmStatus PVX_STATUS_FAILED\n");
    }
}

void Motion::SendMotionSetup(const MotionConfig& cfg) {
    // Working limits off for all axes, twice.
    SendSharedFrame(FillAllLimitsOff);
    platform::SleepMs(5);
    SendSharedFrame(FillAllLimitsOff);
    PVX_MLOG("[Startup] Limit no Enable\n");

    SendSharedFrame([&](Frame& f) {
        FillPositioningParameters(f, cfg.positionReserve, cfg.positionDelay, cfg.positionPrecision);
    });
    platform::SleepMs(10);

    SendSharedFrame([&](Frame& f) { FillConfigurationBlock(cfg, f); });
    platform::SleepMs(10);
}

void Motion::SendRockerSetup(const MotionConfig& cfg) {
    if (cfg.rockerTableMode == 1) {
        SendSharedFrame([&](Frame& f) { FillRockerTable(cfg, f); });
        platform::SleepMs(5);
        PVX_MLOG("[Startup] Set Rocker Success\n");
    }
    if (cfg.rockerTableMode == 2) {
        for (int i = 1; i <= 4; ++i) {
            Send_Command(0, GearTableFrame(cfg, i));
            platform::SleepMs(10);
        }
        platform::SleepMs(5);
        PVX_MLOG("[Startup] Set Gears Success\n");
    }
}

void Motion::StartWorkerThreads(const MotionConfig& cfg) {
    CreateThread();
    workers_.Completion().Signal();
    workers_.Completion().SetState(kWorkerPaused);
    PVX_MLOG("[Startup] SetpositionXyz Enable\n");

    CreateThreadData();
    // The state before the wake: a status thread paused by a lost link (a later start-up)
    // that woke to a state still paused would wait for good.
    workers_.StatusRequest().SetState(kWorkerRunning);
    workers_.StatusRequest().Signal();
    PVX_MLOG("[Startup] Read LX9 Status Run\n");

    if (cfg.deviceType != 3) {
        CreateThreadJOGStop();
        workers_.JogStop().Signal();
        workers_.JogStop().SetState(kWorkerPaused);
    }
    if (cfg.inputThreadOn == 1) {
        workers_.InputWatch().SetState(kWorkerRunning);
        CreateThreadIO();
        workers_.InputWatch().Signal();
        PVX_MLOG("[Startup] m_IsIOFuntion Enable\n");
        // The start-up writes 0xFFFFF (five Fs), the shutdown 0xFFFF (four): both are the
        // system's own values, kept as they are.
        io_.SetDIO(kDioControllerOutputs, 0xFFFFF);
    }
    if (cfg.probeWatchOn == 1) {
        CreateThreadProbe();
        workers_.ProbeWatch().SetState(kWorkerRunning);
        workers_.ProbeWatch().Signal();
        PVX_MLOG("[Startup] m_IsProbe Enable\n");
    }
}

int32_t Motion::StartupEx(int32_t, bool) {
    PVX_MLOG("[StartupEx] In\n");
    PVX_MLOG("[StartupEx] Out\n");
    return PVX_STATUS_OK;
}

int32_t Motion::Shutdown() {
    const ConfigSnapshot cfg = Config();
    PVX_MLOG("[Shutdown] In\n");
    flags_.SetAbortRequested(true);
    io_.SetDIO(kDioControllerOutputs, 0xFFFF);  // four Fs, unlike the start-up (see there)
    if (cfg->rockerClosed == 0) {
        SendSharedFrame(FillShutdownNotice);
        platform::SleepMs(5);
    }
    if (cfg->boardCount > 0) boards_.Disconnect(BoardsInUse(*cfg));
    AbortMotion();
    Link().MarkOpened(false);
    moveWatch_.Reset();
    Homes().Reset();
    workers_.StatusRequest().SetState(kWorkerExit);
    workers_.InputWatch().SetState(kWorkerExit);
    workers_.Completion().SetState(kWorkerExit);
    workers_.JogStop().SetState(kWorkerExit);
    RaiseEvent(kMoveDoneEvent);
    CloseThread();
    CloseThreadIO();
    CloseThreadData();
    CloseThreadProbe();
    CloseThreadJOGStop();
    PVX_MLOG("[Shutdown] Out\n");
    return PVX_STATUS_OK;
}

// Sends no query to the controller: it logs the call and returns PVX_STATUS_OK.
int32_t Motion::DriverAlarmStatus() {
    PVX_MLOG("[DriverAlarmStatus] In\n");
    PVX_MLOG("[DriverAlarmStatus] Out\n");
    return PVX_STATUS_OK;
}

// True means the event was queued and the caller must not deliver it too. The queued call keeps a
// plain pointer to this object, which must therefore outlive the queue.
bool Motion::DeferEvent(int32_t code, int32_t type, int32_t subType, const char* text,
                        int textLen) {
    // The homing question needs its answer at once; it is never asked behind a lock.
    if (code == PVX_EVENT_HOME_QUERY) return false;
    // Kept apart from the copy, because an empty string and a null text would otherwise look alike
    // on delivery.
    const bool hasText = text != nullptr;
    std::string copy;
    // The caller's buffer may be gone by delivery time. A length of 2 with "abc" keeps "ab"; a
    // negative length reads up to the terminator.
    if (hasText) copy = textLen >= 0 ? std::string(text, textLen) : std::string(text);
    // Runs RaiseEvent again once the thread has released its last operation lock, so this time the
    // event is delivered instead of queued.
    return DeferWhileLocked([this, code, type, subType, hasText, copy = std::move(copy)] {
        RaiseEvent(code, type, subType, hasText ? copy.c_str() : nullptr,
                   hasText ? static_cast<int>(copy.size()) : -1);
    });
}

int32_t Motion::RaiseEvent(int32_t code, int32_t type, int32_t subType, const char* text,
                           int textLen) {
    if (DeferEvent(code, type, subType, text, textLen)) return 0;  // the reply of a queued event
    EventLockHold lk;
    if (!lk.Owned()) {
        // Dropped for a shutdown on another thread; a homing question left unasked cancels.
        return code == PVX_EVENT_HOME_QUERY ? PVX_HOME_QUERY_CANCEL : 0;
    }
    FillEvent(EventRecord(), code, type, subType, text, textLen);
    DeliverEvent(EventRecord());
    return EventRecord().reply;
}

}  // namespace pvx
