// Host callbacks that call the library while a thread waits in a move, a homing run, a probe
// measurement or a glue run: every export called from the callback returns within a bounded
// time, whichever thread raised the event.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "integration/machine_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using pvxhost::Library;
using pvxsim::IsCommand;
using pvxtest::EventRecorder;

// One call takes at most this long: longer than the move it may wait for.
constexpr int64_t kCallBoundMs = 4000;
// Past this the library is taken to be deadlocked: the process ends, as its threads never will.
constexpr int kWatchdogMs = 20000;

// A plain function pointer is enough because none of the lambdas in the table captures anything;
// the name is there to report the slowest call.
struct ExportCall {
    const char* name;
    int32_t (*call)(Library&);
};

// Read anew by each entry that moves, since the machine may have travelled on since the previous
// call.
double CurrentX(Library& l) {
    double x = 0, y = 0, z = 0, t = 0;
    l.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t);
    return x;
}

// The exports a callback may call, with harmless arguments: moves go to where the machine
// stands, settings are written back as read. The abort comes last and ends the wait.
const ExportCall kCalls[] = {
    {"GET_POSITION_XYZ", [](Library& l) { return CurrentX(l) > 1e9 ? 1 : 0; }},
    {"GET_POSITION_EX",
     [](Library& l) {
         double v = 0;
         return l.PVX_MOTION_GET_POSITION_EX(1, &v, nullptr);
     }},
    {"GET_ENCODER_XYZ",
     [](Library& l) {
         int32_t c[3] = {};
         return l.PVX_MOTION_GET_ENCODER_XYZ(c);
     }},
    {"GET_ENCPRF_MULTI",
     [](Library& l) {
         double e[5] = {}, p[5] = {};
         return l.PVX_MOTION_GET_ENCPRF_MULTI(0, e, p, 0);
     }},
    {"GET_DIO",
     [](Library& l) {
         int32_t v = 0;
         return l.PVX_MOTION_GET_DIO(3, &v);
     }},
    {"SET_DIO", [](Library& l) { return l.PVX_MOTION_SET_DIO(258, 0xFFFF); }},
    {"GET_AXISSTATUS",
     [](Library& l) {
         int32_t s[2] = {};
         return l.PVX_MOTION_GET_AXISSTATUS(s);
     }},
    {"GET_PTPDISTANCE",
     [](Library& l) {
         double d = 0;
         int32_t t = 0;
         return l.PVX_MOTION_GET_PTPDISTANCE(&d, &t);
     }},
    {"GET_POSITIONPROBE",
     [](Library& l) {
         double a = 0, b = 0, c = 0, d = 0;
         return l.PVX_MOTION_GET_POSITIONPROBE(0, &a, &b, &c, &d);
     }},
    {"SET_SPEED_EX",
     [](Library& l) {
         double v = 0;
         l.PVX_MOTION_GET_SPEED_EX(1, &v);
         return l.PVX_MOTION_SET_SPEED_EX(1, v);
     }},
    {"SET_SPEED_XYZ",
     [](Library& l) {
         double v = 0;
         l.PVX_LX9MOTION_GET_SPEED_XYZ(1, &v);
         return l.PVX_MOTION_SET_SPEED_XYZ(v);
     }},
    {"SET_ACCELERATION_EX",
     [](Library& l) {
         double v = 0;
         l.PVX_MOTION_GET_ACCELERATION_EX(1, &v);
         return l.PVX_MOTION_SET_ACCELERATION_EX(1, v);
     }},
    {"GET_SCALE_RESOLUTION",
     [](Library& l) {
         double x = 0, y = 0, z = 0;
         return l.PVX_MOTION_GET_SCALE_RESOLUTION(&x, &y, &z);
     }},
    {"IS_HOMED",
     [](Library& l) {
         bool h = false;
         return l.PVX_MOTION_IS_HOMED(&h);
     }},
    {"GET_FIREWAREVERION",
     [](Library& l) {
         char text[32] = {};
         return l.PVX_MOTION_GET_FIREWAREVERION(text);
     }},
    {"TRIGGLECOUNT",
     [](Library& l) {
         int32_t c[16] = {}, a = 0;
         return l.PVX_MOTION_TRIGGLECOUNT(c, &a);
     }},
    {"DCC_SCAN_SET_DATA",
     [](Library& l) {
         const double v[1] = {0.5};
         return l.PVX_MOTION_DCC_SCAN_SET_DATA(1, 101, 1, v);
     }},
    {"DCC_PPStartPoint",
     [](Library& l) {
         const double p[4] = {0.0, CurrentX(l), 0.0, 0.0};
         return l.PVX_MOTION_DCC_PPStartPoint(p);
     }},
    {"DCC_SCAN_START", [](Library& l) { return l.PVX_MOTION_DCC_SCAN_START(); }},
    {"DCC_SCAN_STOP", [](Library& l) { return l.PVX_MOTION_DCC_SCAN_STOP(); }},
    {"DCC_FORLIGHT_PLATE", [](Library& l) { return l.PVX_MOTION_DCC_FORLIGHT_PLATE(); }},
    {"FINDORIGINTEST", [](Library& l) { return l.PVX_MOTION_FINDORIGINTEST(false); }},
    {"COLLECTPOS", [](Library& l) { return l.PVX_MOTION_COLLECTPOS(false, 0, 0); }},
    {"IO_STEP", [](Library& l) { return l.PVX_MOTION_IO_STEP(false); }},
    {"SET_CIRCLEINTERPOLATE",
     [](Library& l) { return l.PVX_MOTION_SET_CIRCLEINTERPOLATE(CurrentX(l), 0.0, 0.0); }},
    {"SET_POSITION_XYZ no wait",
     [](Library& l) { return l.PVX_MOTION_SET_POSITION_XYZ(0, CurrentX(l), 0.0, 0.0, 2, 0.0); }},
    {"SET_POSITION_XYZA waited",
     [](Library& l) {
         return l.PVX_MOTION_SET_POSITION_XYZA(0, CurrentX(l), 0.0, 0.0, 0.0, 1, 0.0);
     }},
    {"SET_POSITION_EX waited",
     [](Library& l) { return l.PVX_MOTION_SET_POSITION_EX(1, CurrentX(l), 1, 0.0); }},
    {"JOG and STOP_JOG",
     [](Library& l) {
         // The jog is stopped within the same entry, so that the calls after it do not meet an
         // axis left jogging.
         l.PVX_MOTION_JOG(1, 0.1);
         return l.PVX_MOTION_STOP_JOG();
     }},
    {"ZERO_POS", [](Library& l) { return l.PVX_MOTION_ZERO_POS(false); }},
    {"GLUE_DISPENSER",
     [](Library& l) { return l.PVX_MOTION_GLUE_DISPENSER(nullptr, nullptr, nullptr, 0); }},
    {"GLUE_DISPENSERSTART",
     [](Library& l) { return l.PVX_MOTION_GLUE_DISPENSERSTART(0.0, 0.0, 0.0); }},
    {"ILLUMINATION_SET_SELECTEDINDEX",
     [](Library& l) { return l.PVX_ILLUMINATION_SET_SELECTEDINDEX(0); }},
    {"TP_GETMEASUREDATA",
     [](Library& l) {
         double v[6] = {};
         return l.PVX_TP_GETMEASUREDATA(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
     }},
    {"TP_SETMANUALTOUCHDATA", [](Library& l) { return l.PVX_TP_SETMANUALTOUCHDATA(0.0); }},
    {"ABORT_MOTION", [](Library& l) { return l.PVX_MOTION_ABORT_MOTION(); }},
};

// The library calls back through a plain function without a context argument, so the callback
// finds the library and its results in globals.
Library* g_lib = nullptr;
// The starting value matches none of the cases; SetUp stores the code that the case is about.
std::atomic<int32_t> g_code{-1000};  // the event whose callback runs the calls
std::atomic<bool> g_claimed{false};
std::atomic<bool> g_done{false};
// Written by the one callback that runs the calls, read after g_done.
std::string g_slowest;
int64_t g_slowestMs = 0;

int32_t CallingCallback(int32_t type, int32_t subType, int32_t code, char* text, int32_t* reply) {
    // Recorded before the filter below, so events that do not run the calls reach the recorder as
    // well.
    EventRecorder::Callback(type, subType, code, text, reply);
    // Only the first event with the right code gets through. The calls below can raise the same
    // code again, as a move does with 56, and would otherwise start the whole table anew from
    // inside itself. The code is compared first, so another event does not use up the claim.
    if (code != g_code.load() || g_claimed.exchange(true)) return 0;
    for (const ExportCall& c : kCalls) {
        const auto t0 = Clock::now();
        // The result is dropped on purpose: a call may well be refused while the machine is busy,
        // and only the time it takes matters here.
        c.call(*g_lib);
        const int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        if (ms > g_slowestMs) {
            g_slowestMs = ms;
            g_slowest = c.name;
        }
    }
    // Stored last, so that a thread that sees the flag also sees the finished g_slowest and
    // g_slowestMs.
    g_done.store(true);
    return 0;
}

// The order must match kWait in CaseName, which uses the value as an index.
enum class Wait { Move, Homing, Probe, Glue };

// One combination: what a thread is waiting for, and the event whose callback calls the library
// meanwhile.
struct Case {
    Wait wait;
    int32_t code;
};

// {Wait::Move, 9} becomes "Move_Event9". GoogleTest accepts only letters, digits and underscores
// here, so a negative code would not give a valid name.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* const kWait[] = {"Move", "Homing", "Probe", "Glue"};
    const int32_t code = info.param.code;
    return std::string(kWait[static_cast<int>(info.param.wait)]) + "_Event" + std::to_string(code);
}

class CallbackDuringWait : public pvxtest::MachineTest, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        const Case c = GetParam();
        if (c.code == 500) options().light_boards = 1;  // closing it raises the event
        options().controller.speed_factor = 0.02;       // a 3 mm move takes about 1.5 s
        options().controller.home_delay_ms = 1500;
        // As the wait itself, the glue run must outlast the trigger; in the other cases it only
        // has to supply event 1002 and can be short.
        options().controller.glue_run_ms = c.wait == Wait::Glue ? 1500 : 200;
        // Switches on the probe and the start input, whose events 1001 and 0 some cases raise. All
        // of this is set before the test calls StartMachine.
        config().SetConfig("PROBE", "IS_PROBE", "1");
        config().SetConfig("IO", "IS_IO_FUNTION", "1");
        config().SetConfig("IO", "IS_START_INPUT", "1");
        config().SetConfig("IO", "START_INPUT_PORT", "5");
        g_lib = &lib;
        // These globals outlive a case, so each one starts by resetting what the previous one left
        // behind.
        g_code.store(c.code);
        g_claimed.store(false);
        g_done.store(false);
        g_slowest.clear();
        g_slowestMs = 0;
    }
    void TearDown() override {
        // The host thread uses lib and members of this fixture, so it has to end before the base
        // class takes them down. Destroying a std::thread that is still joinable would end the
        // process.
        if (host_.joinable()) host_.join();
        MachineTest::TearDown();
    }
    // Waits for the flag; a library that never sets it is deadlocked and the process ends.
    void AwaitOrDie(const std::atomic<bool>& flag, const char* what) {
        const auto end = Clock::now() + std::chrono::milliseconds(kWatchdogMs);
        while (!flag.load() && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Read once more after the loop, as the flag may have been set just when the time ran out.
        if (flag.load()) return;
        std::fprintf(stderr, "%s did not return: deadlock\n%s", what, Diagnostics().c_str());
        std::fflush(stderr);
        // _Exit runs no destructors or exit handlers, which could hang on the stuck threads. It
        // need not flush streams either, hence the flush before it.
        std::_Exit(1);
    }
    // Starts the wait of the case on a host thread (the glue run waits on the library's own).
    void StartWait(Wait wait) {
        // Taken before the operation starts, so that a frame sent at once still counts for WaitFor
        // below.
        const uint64_t from = frames().NextSeq();
        hostDone_.store(false);
        auto run = [this](int32_t (*op)(Library&)) {
            // op is captured by value, because run returns while the new thread may not have
            // begun.
            host_ = std::thread([this, op] {
                op(lib);
                hostDone_.store(true);
            });
        };
        switch (wait) {
            case Wait::Move:
                run([](Library& l) { return l.PVX_MOTION_SET_POSITION_XYZ(0, 3.0, 0, 0, 1, 0); });
                // Returning only after the controller has received the frame makes sure the move
                // is under way when the event is raised. The other cases wait for their own frame
                // for the same reason.
                ASSERT_TRUE(frames().WaitFor(1, 4, 3000, from).has_value());
                break;
            case Wait::Homing:
                run([](Library& l) { return l.PVX_MOTION_STARTUP(true); });
                ASSERT_TRUE(frames().WaitFor(1, 6, 3000, from).has_value());
                break;
            case Wait::Probe:
                // The measurement needs its point set up first; only DOMEASURE is the waiting call
                // and goes to the host thread.
                ASSERT_EQ(lib.PVX_TP_SETUPMEASUREPOINT(3, 0, 0, 3, 0, -5, 100, 1, 0.5), 0);
                run([](Library& l) { return l.PVX_TP_DOMEASURE(true); });
                ASSERT_TRUE(frames().WaitFor(1, 4, 3000, from).has_value());
                break;
            case Wait::Glue:
                ASSERT_EQ(lib.PVX_MOTION_GLUE_DISPENSERSTART(0.0, 0.0, 0.0), 0);
                ASSERT_TRUE(frames().WaitFor(1, 17, 3000, from).has_value());
                // No host thread was started here, so the flag is set at once and the final
                // AwaitOrDie passes. The test exempts this case from its check that the wait is
                // still running.
                hostDone_.store(true);
                break;
        }
    }
    // Raises the case's event from outside while the wait runs; some come by themselves.
    void Trigger(Wait wait, int32_t code) {
        // Most events are produced by changing the simulated machine, so they reach the host
        // through the library's own threads and not through the waiting call.
        switch (code) {
            case 9:
                controller().SetSafetyByte(0xAA);
                break;
            case 0:
                controller().SetInputWord(0x0005);
                break;
            case 1001:
                controller().SetProbeState(3);
                break;
            case 1002:
                // During a glue run this event comes from the run itself; in the other waits a
                // second, short run is started to raise it.
                if (wait != Wait::Glue) lib.PVX_MOTION_GLUE_DISPENSERSTART(0.0, 0.0, 0.0);
                break;
            case 500:
                // Needs the light board that SetUp adds for this code alone.
                vm().board(0).CloseConnection();
                break;
            case 56:
                // The waited moves raise it as they end; during a glue run a move is started.
                if (wait == Wait::Glue) lib.PVX_MOTION_SET_POSITION_XYZ(0, 0.1, 0, 0, 2, 0);
                break;
            default:
                break;  // 501: asked by the homing start-up itself
        }
    }

    std::thread host_;
    // Written by the host thread and read by the test thread while it polls, hence atomic.
    std::atomic<bool> hostDone_{false};
};

TEST_P(CallbackDuringWait, EveryCallReturnsInBoundedTime) {
    const Case c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    ASSERT_EQ(lib.PVX_SET_EVENT_CALLBACK(&CallingCallback), 0);
    if (c.wait != Wait::Homing) {
        ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
        ASSERT_EQ(lib.PVX_TP_STARTUP(), 0);
        ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 5, 2000));
        // The probe watch and the foot switch see their idle states first.
        ASSERT_TRUE(WaitStatusPolls(10));
    }
    ASSERT_NO_FATAL_FAILURE(StartWait(c.wait));
    // The wait runs across these turns of the polling (homing polls too).
    ASSERT_TRUE(WaitStatusPolls(25));
    EXPECT_FALSE(hostDone_.load() && c.wait != Wait::Glue) << "the wait ended too soon";
    Trigger(c.wait, c.code);
    AwaitOrDie(g_done, "the callback");
    EXPECT_LT(g_slowestMs, kCallBoundMs) << g_slowest;
    AwaitOrDie(hostDone_, "the waiting host call");
}

// Event 501 is paired with homing alone, because the homing start-up asks for it. The six other
// codes go with each of the four waits, which makes 4 x 6 + 1 = 25 cases.
const Case kCases[] = {
    {Wait::Move, 9},     {Wait::Move, 0},      {Wait::Move, 1001},   {Wait::Move, 1002},
    {Wait::Move, 500},   {Wait::Move, 56},     {Wait::Homing, 501},  {Wait::Homing, 9},
    {Wait::Homing, 0},   {Wait::Homing, 1001}, {Wait::Homing, 1002}, {Wait::Homing, 500},
    {Wait::Homing, 56},  {Wait::Probe, 9},     {Wait::Probe, 0},     {Wait::Probe, 1001},
    {Wait::Probe, 1002}, {Wait::Probe, 500},   {Wait::Probe, 56},    {Wait::Glue, 9},
    {Wait::Glue, 0},     {Wait::Glue, 1001},   {Wait::Glue, 1002},   {Wait::Glue, 500},
    {Wait::Glue, 56},
};

// A single case can be picked with a filter such as
// Events/CallbackDuringWait.EveryCallReturnsInBoundedTime/Move_Event9.
INSTANTIATE_TEST_SUITE_P(Events, CallbackDuringWait, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
