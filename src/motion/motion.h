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
#include <vector>

#include "frames/frame.h"
#include "frames/status_reply.h"
#include "host/device.h"
#include "io/serial_channel.h"
#include "lamps/light_board_link.h"
#include "motion/config.h"
#include "motion/operation_lock.h"
#include "motion/settings.h"
#include "motion/units.h"
#include "motion/worker_threads.h"
#include "platform/clock.h"
#include "util/event.h"

namespace pvx {

enum : int32_t { E_GTS_HOME_NONE = 0, E_GTS_HOME_RUNNING = 1, E_GTS_HOME_FINISHED = 2 };
enum : int32_t { E_KV8_MOTION_MOVETO = 2 };

class Motion : public Device, public LightBoardLink {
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
    ConfigSnapshot Config() const;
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
    // event 500 when the file is missing.
    int32_t Load_LX9_Config_Inifile(const std::string& path, MotionConfig& config);
    int32_t Load_LX9_Motion_Inifile(const std::string& path, MotionConfig& config);
    // Reads both files into a copy of the snapshot in use and installs it.
    void ReloadConfig();
    std::string ConfigPath(const char* fileName) const;

    // ---- events: fills the event record under the event lock and delivers it; returns the reply.
    // Raised while the thread holds an operation lock, the event is queued (reply 0) and
    // delivered when the thread releases its last one.
    int32_t RaiseEvent(int32_t code, int32_t type, int32_t subType, const char* text = nullptr,
                       int textLen = -1);
    // Queues the event when the calling thread holds an operation lock; false otherwise.
    bool DeferEvent(int32_t code, int32_t type, int32_t subType, const char* text, int textLen);

    // ---- controller command link
    int32_t Send_Command(int channel, const uint8_t* frame, int length);
    int32_t Send_Command(int channel, const Frame& frame) {
        return Send_Command(channel, frame.data(), m_CommandLength);
    }
    // Fills the shared frame buffer with fill(Frame&) and sends it, both under one lock, so
    // two threads never interleave their bytes; the bytes a builder leaves alone persist.
    template <typename Fill>
    int32_t SendSharedFrame(Fill&& fill) {
        bool lost = false;
        int32_t r;
        {
            std::lock_guard<std::mutex> lk(m_CommandFrameLock);
            fill(m_CommandFrame);
            r = WriteCommand(0, m_CommandFrame.data(), &lost);
        }
        if (lost) RaiseControllerLost();
        return r;
    }
    // The write of Send_Command under g_CommandMutex; *lost tells that the disconnection
    // event is due. The event is raised by the caller once it holds no frame lock, so a host
    // callback that sends a frame cannot deadlock against the sender.
    int32_t WriteCommand(int channel, const uint8_t* frame, bool* lost);
    void RaiseControllerLost();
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
    // Waits at most ms for a reply stored after `seen` (a ReplyCount() taken before the receive
    // area was last read); with the port closed it sleeps 1 ms instead.
    void WaitForReply(uint64_t seen, uint32_t ms);
    // The completion watch; true when the move reached its goal (not failed, timed out or
    // aborted).
    bool UpdateMotionState();
    void UpdateMotionStateEx();
    // Clears the busy state of a watched move and raises event 56, once per move.
    bool EndWatchedMove();
    // Ends a positioning move whose watch was paused before it finished.
    void EndInterruptedMove();
    void UpdateMotionStateIO();
    // Count of axis n (1..4) that stands for its position: the scale count when bit n-1 of
    // axisPattern is set, else the commanded count; deviceType 1 reads X from the scale and
    // Y, Z from the commanded counts (the fourth axis by the pattern).
    static int32_t SelectPositionCount(const StatusReply& r, int n, int32_t axisPattern,
                                       int32_t deviceType);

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
    // Fields of the positioning start frame 1/4 (and its circle variant 1/14); index 1..4.
    struct MoveStartFields {
        uint8_t axisMask = 0;
        int32_t servoMotor = 0;
        bool fourthAxis = false;
        int32_t target[5] = {};
        int32_t speedByDistance[5] = {};
        int32_t speedAdjustment[5] = {};
        int32_t stepDriveSpeed[5] = {};  // mm/s
    };
    // Profile frame 1/1 sub-function 1 of axis n.
    static Frame PositionProfileFrame(int n, int32_t startSpeed, int32_t driveSpeed, int32_t line,
                                      int32_t buffer, int32_t target, int32_t travel);
    static Frame PositionStartFrame(const MoveStartFields& f);
    // 1/14: the start frame with the circle values relative to the current X and Y counts.
    static Frame CircleStartFrame(const MoveStartFields& f, int32_t relX, int32_t relY);

    // ---- homing
    int32_t HomeMachine(bool goHome);
    int32_t HomeFindIndex();
    int32_t IsHomed(bool* homed);
    int32_t ZeroPos(int32_t zeroPositions);
    void HomeJogChoice(int n, int32_t choice, int32_t* drive, int32_t* start, int32_t* accLine,
                       int32_t* decLine, int32_t* accCurve, int32_t* decCurve);
    void DoEvents();
    // GBK failure text of a finished homing run ("1、3、轴回家失败!"); empty when every
    // participating axis reports its home bit in homeByte.
    std::string HomeFailureText(uint8_t homeByte) const;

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
    // Drive speed of a jog that starts dist counts before the working limit: reduced so the
    // axis can decelerate, never below the start speed.
    static int32_t BrakeJogSpeed(int n, bool positive, int64_t dist, int32_t drive, int32_t start);
    // Speed profile of one axis in controller units, as a gear of the jog tables holds it.
    struct AxisProfile {
        int32_t drive = 1, start = 1, accLine = 1, decLine = 1, accCurve = 1, decCurve = 1;
    };
    // 1/1 sub-function sub of one axis: 0 jog profile, 2 fast homing approach, 3 approach and
    // index search (with the search time homeTime).
    static Frame AxisProfileFrame(uint8_t sub, int axisBit, const AxisProfile& p,
                                  int32_t homeTime = 0);
    // 1/1 sub-function 4: working limits of one axis in counts; both 0 switch them off.
    static Frame LimitFrame(int axisBit, int32_t positive, int32_t negative);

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
    // Stop-all frame 4/5: byte 3 = 5 when axis 4's JOG_STOP_MODE is non-zero, else 0x4A.
    static Frame StopAllFrame(const int32_t jogStopMode[5]);
    // Writes bytes 0..3 of the stop-all frame into f; the other bytes keep what f holds.
    static void FillStopAll(Frame& f, const int32_t jogStopMode[5]);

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
    // Starts Winsock when m_WinsockPending; true when it runs.
    bool StartWinsock();
    // 0 connected; 1 Winsock or mode switch failed; 2 no socket; else the connect error.
    int32_t ConnectLightBoard(int32_t board, const char* address, uint16_t port);
    // One sender cycle: one request (or a poll) sent and its reply read; 0, or 10036 after a
    // link failure (event 500, the sender ends).
    int32_t TCPSend();
    // Body of the sender thread: a TCPSend every 2 ms while g_TcpThreadState is 0.
    void TcpThreadProc();
    // Queue frames to a board through the sender (base LightBoardLink): QueueLightFrame,
    // QueueDioFrame, QueueSetupFrame; the last reply: CopyTcpReceive; m_selectedIndex,
    // BoardIsKind8(i), m_DioSendData (host-side build buffer of the output frame).
    // The sender touches base-class state only; this member's destructor joins it before
    // the bases go.
    TcpSenderThread m_ThreadTCPIP;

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
    SerialChannel m_KV8_Serial;
    std::atomic<bool> m_SerialOpened{false};
    std::mutex m_CommandFrameLock;  // guards m_CommandFrame
    Frame m_CommandFrame;
    int32_t m_CommandLength = 64;
    std::atomic<int32_t> m_HomeState{E_GTS_HOME_NONE};
    std::atomic<int32_t> m_CurrentMotionState{0};
    std::atomic<int32_t> m_NowaitPhase{2};
    // Set once the watch of the move under way has been started; cleared when it ends.
    std::atomic<bool> m_MoveWatchArmed{false};
    // Abort count when the move under way, and the glue run, were started.
    std::atomic<uint32_t> m_MoveAbortMark{0};
    std::atomic<uint32_t> m_GlueAbortMark{0};
    // Reply count when the move under way was started: only a later reply reports its end.
    std::atomic<uint64_t> m_MoveReplyMark{0};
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
    double m_ProbeLatchPos[4] = {};  // latched positions of axes 1..4 at index 0..3, mm
    double m_ProbeHitPos[3] = {};    // X, Y, Z read when the touch was complete, mm
    std::mutex m_ProbeLock;          // guards m_ProbeLatchPos and m_ProbeHitPos

    // digital I/O
    std::atomic<bool> m_IoStep{false};

    // ---- digital I/O, scan, glue
    // State is touched on the host's thread (scan state under g_SetPositionMutex); the glue
    // watch on the completion thread reads only the atomics.
    // A frame and the wait that follows it.
    struct PacedFrame {
        Frame frame;
        uint32_t waitMs;
    };
    // Sends each frame on link 0 followed by its wait.
    void SendPaced(const std::vector<PacedFrame>& frames);
    static void FillControllerOutputs(Frame& f, int32_t value);         // 3/2
    static void FillBoardOutputs(Frame& f, bool kind8, int32_t value);  // 2/2
    // Network board input report (byte 0 = 5): bytes 1..4 big-endian, byte 2 on a kind-8 board.
    static bool ParseBoardInputs(const uint8_t* reply, bool kind8, int32_t* value);
    // 2/3 blocks of three entries (eight levels each); false on invalid input.
    static bool BuildTriggerLightFrames(int32_t count, int32_t s1, int32_t s2, int32_t s3,
                                        const double* levels, std::vector<PacedFrame>* out);
    static void FillPlcJob(Frame& f, const int32_t* a, const int32_t* b, int32_t c, int32_t d,
                           int32_t e, int32_t g);                              // 7/19
    static void FillBinResult(Frame& f, int32_t bin, int32_t count);           // 7/20
    static Frame BuildCollectPos(bool on, int32_t value, uint16_t word);       // 1/30
    static bool BuildFindOriginTest(bool on, double resolutionX, Frame* out);  // 4/24, 4/25
    // 1/7 sub 1 frames of one data set; false when a value cannot be sent.
    static bool BuildScanDataFrames(int32_t mode, uint32_t count, const double* values,
                                    double resolution, int32_t runOutCounts,
                                    std::vector<PacedFrame>* out);
    static Frame BuildScanStartFrame(int32_t axis, int32_t mode, uint32_t count, int32_t backward,
                                     int32_t startCounts, int32_t driveSpeed);
    static Frame BuildScanStopFrame(int32_t axis);
    static Frame BuildLightPlateFrame(uint8_t value);
    // 4/16 and the 1/15 path frames; *records = path records sent.
    static bool BuildGluePathFrames(const int32_t* types, const int32_t* directions,
                                    const double* points, int32_t count, const double* resolution,
                                    std::vector<PacedFrame>* out, int32_t* records);
    // 6/1, the 6/2 trigger-point frames and the 6/3 light/delay groups; *groups = 6/3 groups.
    static bool BuildPpsFrames(const int32_t* types, const double* points, const int32_t* delays,
                               const double* levels, int32_t count, double resolutionX,
                               std::vector<PacedFrame>* out, int32_t* groups);
    static bool BuildGlueStartFrame(int32_t groups, int32_t records, int32_t startSpeed,
                                    int32_t driveSpeed, int32_t line, double a, double b, double c,
                                    const double* resolution, Frame* out);  // 1/17

    std::atomic<int32_t> m_OutputWord{0};
    int32_t m_IbinCount = 0;
    std::atomic<bool> m_TriggerLightSet{false};
    int32_t m_ScanAxis = 0;
    int32_t m_ScanMode = 0;
    uint32_t m_ScanCount = 0;
    int32_t m_ScanBackward = 1;
    bool m_ScanStartGiven = false;
    int32_t m_GlueSegmentCount = 0;
    int32_t m_PpsGroupCount = 0;
    // Longest glue run watched before it counts as ended abnormally.
    std::atomic<uint32_t> m_GlueRunTimeoutMs{10000};

    // The five worker threads and their state words (library-wide).
    static WorkerThreads& Workers();

  private:
    mutable std::mutex configLock_;  // guards config_ (the pointer, not the snapshot)
    ConfigSnapshot config_ = std::make_shared<const MotionConfig>();
    MotionSettings settings_;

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
