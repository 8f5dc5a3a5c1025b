// The motion object: link to the motion controller and owner of almost all machine state.
// Thread rules: the exports run on the host's thread; the worker threads, the light-board
// sender and the rocker thread use the same object. g_CommandMutex serialises controller
// writes, m_CommandFrameLock the shared frame buffer, g_SetPositionMutex positioning and
// scan moves, g_JogStopMutex jog stops, the event lock event delivery. Everything else is
// single aligned values (atomics where threads share them).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device/lightboard_link.h"
#include "device/motion_config.h"
#include "device/pvx_base.h"
#include "device/status_reply.h"
#include "frames/frame.h"
#include "io/cpserial.h"
#include "platform/clock.h"
#include "util/event.h"

namespace pvx {

enum : int32_t { PVX_THREAD_RUNNING = 0, PVX_THREAD_PAUSED = 1, PVX_THREAD_EXIT = -1 };
enum : int32_t { E_GTS_HOME_NONE = 0, E_GTS_HOME_RUNNING = 1, E_GTS_HOME_FINISHED = 2 };
enum : int32_t { E_KV8_MOTION_MOVETO = 2 };

// One motion worker thread: state word, wake event and the thread itself.
struct WorkerThread {
    std::atomic<int32_t> state{PVX_THREAD_PAUSED};
    std::unique_ptr<Event> wake;  // auto-reset; exists while the thread does
    std::thread thread;
    std::atomic<bool> ended{true};
    bool Exists() const { return thread.joinable(); }
    // Signals the wake event when it exists.
    void Signal() {
        if (wake) wake->Set();
    }
};

// Library-wide locks and flags shared by the motion operations.
extern std::atomic<bool> g_AbortRequested;
extern std::atomic<int32_t> g_MotionWatchKind;  // 1 positioning watch, 0 glue-run watch
// Locks of the motion operations. Recursive, as a host callback may re-enter the library
// on the thread that raised the event while a lock is held.
extern std::recursive_mutex g_CommandMutex;
extern std::recursive_mutex g_SetPositionMutex;
extern std::recursive_mutex g_JogStopMutex;

class PVX_Motion : public PVX, public MotionConfig, public LightBoardLink {
  public:
    PVX_Motion();
    ~PVX_Motion() override;
    int32_t IsSupported(int32_t* supported) override;
    int32_t Startup(void* hostContext, bool offline) override;
    int32_t Shutdown() override;
    int32_t StartupEx(int32_t unused, bool unused2);
    int32_t DriverAlarmStatus();

    // ---- configuration files
    int32_t Load_LX9_Config_Inifile(const std::string& path);
    int32_t Load_LX9_Motion_Inifile(const std::string& path);
    std::string ConfigPath(const char* fileName) const;

    // ---- events: fills m_Event under the event lock and delivers it; returns the reply.
    int32_t RaiseEvent(int32_t code, int32_t type, int32_t subType, const char* text = nullptr,
                       int textLen = -1);

    // ---- controller command link
    int32_t Send_Command(int channel, const uint8_t* frame, int length);
    int32_t Send_Command(int channel, const Frame& frame) {
        return Send_Command(channel, frame.data(), m_CommandLength);
    }
    // Fills the shared frame buffer with fill(Frame&) and sends it, both under one lock, so
    // two threads never interleave their bytes; the bytes a builder leaves alone persist.
    template <typename Fill>
    int32_t SendSharedFrame(Fill&& fill) {
        std::lock_guard<std::mutex> lk(m_CommandFrameLock);
        fill(m_CommandFrame);
        return Send_Command(0, m_CommandFrame);
    }
    FrameBytes CommandFrameSnapshot();
    void SendManualTouchData(int32_t count);
    int32_t SendIoProgram(const uint8_t* frame);

    // ---- status polling and readout
    // Copies the latest receive area; true when it holds a status reply (type 2).
    bool ReadStatus(StatusReply* out);
    int32_t GetPositionXyz(int32_t unused, double* x, double* y, double* z, double* moveTime);
    int32_t GetPositionEncPrfMulti(int32_t unused, double* enc, double* prf);
    int32_t GetEncoderXyz(int32_t* out);
    int32_t GetPositionEx(int32_t axisType, double* out);
    int32_t GetPositionProbe(int32_t unused, double* x, double* y, double* z, double* a);
    int32_t GetDIO(int32_t kind, int32_t* out);
    int32_t GetAxisStatus(int32_t* out);
    int32_t GetFirmwareVersion(char* out);
    int32_t GetPntsDistance(double* distance, int32_t* timeMs);
    int16_t AxisConvertIndex(int32_t axisType);
    int32_t IndexConvertAxis(int32_t index);
    void RequestStatusLoop();
    void UpdateMotionState();
    void UpdateMotionStateEx();
    void UpdateMotionStateIO();

    // ---- positioning
    int32_t SetPositionXyz(int32_t unused, double x, double y, double z, int32_t mode,
                           double unused2);
    int32_t SetPositionXyza(int32_t unused, double x, double y, double z, double a, int32_t mode,
                            double unused2);
    int32_t SetPositionEx(int32_t axisType, double target, int32_t mode, double unused);
    int32_t SetPositionXyzCache(int32_t a, int32_t b, int32_t c);
    int32_t SetCircleInterpolate(double a, double b, double c);
    double ClampToWorkingLimits(int32_t axisType, double* position);
    static int32_t SpeedByDistance(int32_t travel, int32_t upper, int32_t lower);

    // ---- homing
    int32_t HomeMachine(bool goHome);
    int32_t HomeFindIndex();
    int32_t IsHomed(bool* homed);
    int32_t ZeroPos(int32_t zeroPositions);
    void HomeJogChoice(int n, int32_t choice, int32_t* drive, int32_t* start, int32_t* accLine,
                       int32_t* decLine, int32_t* accCurve, int32_t* decCurve);
    void DoEvents();

    // ---- jogging
    int32_t Jog(int32_t axisType, double speed);
    int32_t JogRocker(int32_t axisType, int32_t deflection);
    int32_t StopJog();
    int32_t StopJogAxis(int32_t index);
    int32_t ProbeJog(int32_t axisIndex, double speed);
    void GetJogSpeed(int n, double& speed, int32_t* drive, int32_t* start, int32_t* accLine,
                     int32_t* decLine, int32_t* accCurve, int32_t* decCurve);
    bool GetRockerJogSpeed(int n, int32_t& deflection, int32_t* drive, int32_t* start,
                           int32_t* accLine, int32_t* decLine, int32_t* accCurve,
                           int32_t* decCurve);
    void JogLimitWatch();

    // ---- speeds, accelerations, resolutions, abort
    int32_t SetSpeedEx(int32_t axisType, double speed);
    int32_t GetSpeedEx(int32_t axisType, double* speed);
    int32_t SetSpeedXyz(double speed);
    int32_t GetSpeedXyz(int32_t axisType, double* speed);
    int32_t SetFocusSpeed(double speed);
    int32_t GetFocusSpeed(double* speed);
    int32_t SetAccelerationEx(int32_t axisType, double acceleration);
    int32_t GetAccelerationEx(int32_t axisType, double* acceleration);
    int32_t SetScaleResolution(double x, double y, double z);
    int32_t SetScaleResolutionEx(int32_t axisType, double value);
    int32_t GetScaleResolution(double* x, double* y, double* z);
    int32_t GetScaleResolutionEx(int32_t axisType, double* value);
    int32_t AbortMotion();

    // ---- scanning and light plate
    int32_t DCCScanSetData(int32_t axisMask, int32_t mode, uint32_t count, const double* values);
    int32_t SetScanStartPoint(const double* point);
    int32_t DCCScanStart();
    int32_t DCCScanStop();
    int32_t DCCForLightPlate();
    int32_t FindOriginTest(bool on);

    // ---- glue dispensing
    int32_t LoadGluePath(const int32_t* segmentTypes, const int32_t* arcDirections,
                         const double* points, int32_t count);
    int32_t LoadPpsPoints(const int32_t* pointTypes, const double* points, const int32_t* delays,
                          const double* lightLevels, int32_t count);
    int32_t GlueDispenser(double a, double b, double c);
    void GluedispenserDone();

    // ---- digital I/O, trigger light, jobs
    int32_t SetDIO(int32_t selector, int32_t value);
    int32_t SetTriggerLight(int32_t count, int32_t s1, int32_t s2, int32_t s3,
                            const double* levels);
    int32_t GetTriggleCount(int32_t* counts, int32_t* area);
    int32_t StartPlcJob(const int32_t* a, const int32_t* b, int32_t c, int32_t d, int32_t e,
                        int32_t f);
    int32_t SendBinResult(const int32_t* bin);
    int32_t CollectPos(bool on, int32_t value, uint16_t value2);

    // ---- network light-board link
    // Start-up: connects every configured board not yet connected; 1 (after its log line and
    // event 500) when one does not connect.
    int32_t ConnectLightBoards();
    // Start-up: queues the two set-up frames of every kind-8 board.
    void QueueBoardSetupFrames();
    // Shut-down: stops the sender thread and closes every board connection.
    void DisconnectLightBoards();

    // ---- touch probe watch
    void UpdateMotionStateProbe();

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
    void CreateThreadTCPIP();
    void CloseThreadTCPIP();

    // ---- members shared by several concerns
    std::string m_BasePath;
    CPSerial m_KV8_Serial;
    std::atomic<bool> m_SerialOpened{false};
    std::mutex m_CommandFrameLock;  // guards m_CommandFrame
    Frame m_CommandFrame;
    int32_t m_CommandLength = 64;
    std::atomic<int32_t> m_HomeState{E_GTS_HOME_NONE};
    std::atomic<int32_t> m_CurrentMotionState{0};
    std::atomic<int32_t> m_NowaitPhase{2};
    std::atomic<bool> m_SafetyTripped{false};
    std::atomic<bool> m_DispensingStarted{false};
    double m_PosThread[5] = {};
    double m_NowPos[5] = {};
    double m_PrfPos[5] = {};
    double m_LastReadPos[5] = {};
    std::mutex m_PosLock;  // guards the four position arrays above
    std::atomic<int32_t> m_AxisStatus[2] = {};
    std::atomic<int32_t> m_InputWord{0};
    platform::TimerResolutionScope m_TimerResolution;

    // positioning and completion watch
    std::atomic<uint8_t> m_MoveAxisMask{0};
    int32_t m_LastTargetCounts[5] = {};
    double m_FourthAxisTarget = 0.0;
    bool m_MoveFourthAxis = false;
    bool m_CircleNext = false;
    int32_t m_CircleCounts[4] = {};
    std::atomic<uint32_t> m_MoveStartTick{0};
    std::atomic<uint32_t> m_MoveEndTick{0};
    std::atomic<uint32_t> m_DoneTick{0};
    std::atomic<uint32_t> m_SettledTick{0};
    std::atomic<uint32_t> m_SettleTime{0};
    double m_PTPDistance = 0.0;
    std::atomic<uint8_t> m_PTPValid{0};

    // homing
    int32_t m_HomeBitMask[5] = {0, 1, 2, 4, 8};

    // jogging
    std::atomic<int32_t> m_JogAxis{0};
    std::atomic<uint8_t> m_JogDirPositive{0};
    std::atomic<int32_t> m_JogSpeed{0};
    std::atomic<uint8_t> m_JogActive{0};
    std::atomic<uint32_t> m_JogStartTick{0};
    std::atomic<uint32_t> m_JogStopTick{0};
    Frame m_SendJogData;
    std::atomic<int32_t> m_ProbeDirection[3] = {};
    std::atomic<int32_t> m_ProbeSpeed{0};

    // touch probe results (written by the probe watch)
    double m_ProbeLatchPos[4] = {};
    std::mutex m_ProbeLock;  // guards m_ProbeLatchPos

    // digital I/O
    std::atomic<bool> m_IoStep{false};

    // The five worker threads and their state words (library-wide).
    static WorkerThread m_Thread;
    static WorkerThread m_ThreadData;
    static WorkerThread m_ThreadIO;
    static WorkerThread m_ThreadProbe;
    static WorkerThread m_ThreadJOGStop;

  private:
    void WorkerLoop(WorkerThread* record, const char* traceText, void (PVX_Motion::*body)());
    void CreateWorker(WorkerThread& record, const char* traceText, void (PVX_Motion::*body)(),
                      const char* createTrace);
    void CloseWorker(WorkerThread& record, const char* closeTrace);
};

}  // namespace pvx
