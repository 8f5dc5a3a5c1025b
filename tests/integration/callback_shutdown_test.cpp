// A host callback that calls PVX_SHUTDOWM, for every event source and every kind of work in
// flight: the shutdown returns within a second, every host call still waiting returns, and a
// new start-up works afterwards.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "integration/machine_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using pvxhost::Library;
using pvxsim::IsCommand;
using pvxtest::EventRecorder;

// The shutdown run by the callback returns within this.
constexpr int64_t kShutdownBoundMs = 1000;
// Past this the library is taken to be deadlocked: the process ends, as its threads never will.
constexpr int kWatchdogMs = 20000;

enum class Source { Board500, Completion56, Probe1001, Glue1002, Safety9, Joystick500, Home501 };
enum class Work { Nothing, MoveNoWait, MoveWait, Glue, Jog, Scan, Probe };

struct Row {
    Source source;
    Work work;
};

// A glue run started while the motion watch follows a no-wait move is not watched until that
// move ends: the run is started first and its end comes while the move is under way.
bool GlueFirst(const Row& r) {
    return r.source == Source::Glue1002 && r.work == Work::MoveNoWait;
}

int32_t CodeOf(Source s) {
    switch (s) {
        case Source::Completion56:
            return 56;
        case Source::Probe1001:
            return 1001;
        case Source::Glue1002:
            return 1002;
        case Source::Safety9:
            return 9;
        case Source::Home501:
            return 501;
        default:
            return 500;
    }
}

std::atomic<Library*> g_lib{nullptr};
std::atomic<int32_t> g_code{-1};
std::atomic<bool> g_claimed{false};
std::atomic<bool> g_done{false};
std::atomic<int32_t> g_result{-1};
std::atomic<int64_t> g_shutdownMs{-1};

int32_t ShuttingDownCallback(int32_t type, int32_t subType, int32_t code, char* text,
                             int32_t* reply) {
    EventRecorder::Callback(type, subType, code, text, reply);
    if (code == g_code.load() && !g_claimed.exchange(true)) {
        const auto t0 = Clock::now();
        g_result.store(g_lib.load()->PVX_SHUTDOWM());
        g_shutdownMs.store(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
        g_done.store(true);
    }
    return 0;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    static const char* const kSource[] = {"Board500", "Completion56", "Probe1001", "Glue1002",
                                          "Safety9",  "Joystick500",  "Home501"};
    static const char* const kWork[] = {"Nothing", "MoveNoWait", "MoveWait", "Glue",
                                        "Jog",     "Scan",       "Probe"};
    return std::string(kSource[static_cast<int>(info.param.source)]) + "_During" +
           kWork[static_cast<int>(info.param.work)];
}

class CallbackShutdownTable : public pvxtest::MachineTest,
                              public ::testing::WithParamInterface<Row> {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        const Row r = GetParam();
        if (r.source == Source::Board500) options().light_boards = 1;
        options().controller.speed_factor = 0.02;  // a 3 mm move takes about 1.5 s
        options().controller.glue_run_ms = r.work == Work::Glue ? 1500 : GlueFirst(r) ? 500 : 200;
        options().controller.home_delay_ms = 1500;
        config().SetConfig("PROBE", "IS_PROBE", "1");
        config().SetConfig("IO", "IS_IO_FUNTION", "1");
        if (r.source == Source::Joystick500) {
            ASSERT_NO_FATAL_FAILURE(OpenStick());
        }
        g_lib.store(&lib);
        g_code.store(CodeOf(r.source));
        g_claimed.store(false);
        g_done.store(false);
        g_result.store(-1);
        g_shutdownMs.store(-1);
    }
    void TearDown() override {
        for (auto& t : hosts_) {
            if (t.joinable()) t.join();
        }
        if (stick_ >= 0) close(stick_);
        MachineTest::TearDown();
        unsetenv("PVX_JOYSTICK");
    }
    // A pseudo-terminal stands in for the joystick: closing its master end is an unplug.
    void OpenStick() {
        stick_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(stick_, 0);
        ASSERT_EQ(grantpt(stick_), 0);
        ASSERT_EQ(unlockpt(stick_), 0);
        const std::string slavePath = ptsname(stick_);
        int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios raw{};
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
        close(slave);
        // Through a link the unplug removes: the freed pseudo-terminal number may be taken by
        // another test's pseudo-terminal, which the library must not open.
        stickLink_ = dir_ + "/js";
        std::filesystem::create_symlink(slavePath, stickLink_);
        setenv("PVX_JOYSTICK", stickLink_.c_str(), 1);
        config().SetConfig("JOYSTICK", "JOY_STICK_TYPE", "1");
    }
    // Waits for the flag; a library that never sets it is deadlocked and the process ends.
    void AwaitOrDie(const std::atomic<bool>& flag, const char* what) {
        const auto end = Clock::now() + std::chrono::milliseconds(kWatchdogMs);
        while (!flag.load() && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (flag.load()) return;
        std::fprintf(stderr, "%s did not return: deadlock\n%s", what, Diagnostics().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    // Runs op on a host thread of its own; hostsDone_ counts the ones that returned.
    void OnHostThread(int32_t (*op)(Library&)) {
        ++hostsStarted_;
        hosts_.emplace_back([this, op] {
            op(lib);
            ++hostsDone_;
        });
    }
    void StartWork(Work work) {
        const uint64_t from = frames().NextSeq();
        switch (work) {
            case Work::Nothing:
                break;
            case Work::MoveNoWait:
                ASSERT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 3.0, 0, 0, 2, 0), 0);
                ASSERT_TRUE(frames().WaitFor(1, 4, 3000, from).has_value());
                break;
            case Work::MoveWait:
                OnHostThread(
                    [](Library& l) { return l.PVX_MOTION_SET_POSITION_XYZ(0, 3, 0, 0, 1, 0); });
                ASSERT_TRUE(frames().WaitFor(1, 4, 3000, from).has_value());
                break;
            case Work::Glue:
                ASSERT_EQ(lib.PVX_MOTION_GLUE_DISPENSERSTART(0.0, 0.0, 0.0), 0);
                ASSERT_TRUE(frames().WaitFor(1, 17, 3000, from).has_value());
                break;
            case Work::Jog:
                ASSERT_EQ(lib.PVX_MOTION_JOG(1, 0.3), 0);
                ASSERT_TRUE(frames().WaitFor(1, 2, 3000, from).has_value());
                break;
            case Work::Scan: {
                std::vector<double> values;
                for (int i = 0; i < 20; ++i) values.push_back(2.0 + 0.5 * i);
                ASSERT_EQ(lib.PVX_MOTION_DCC_SCAN_SET_DATA(1, 100, 20, values.data()), 0);
                ASSERT_EQ(lib.PVX_MOTION_DCC_SCAN_START(), 0);
                break;
            }
            case Work::Probe:
                ASSERT_EQ(lib.PVX_TP_SETUPMEASUREPOINT(3, 0, 0, 3, 0, -5, 100, 1, 0.5), 0);
                OnHostThread([](Library& l) { return l.PVX_TP_DOMEASURE(true); });
                ASSERT_TRUE(frames().WaitFor(1, 4, 3000, from).has_value());
                break;
        }
    }
    void Trigger(Source source) {
        switch (source) {
            case Source::Board500:
                vm().board(0).CloseConnection();
                break;
            case Source::Completion56:
                // Refused with 158 while a move runs: that move's end raises it then.
                lib.PVX_MOTION_SET_POSITION_XYZ(0, 0.1, 0, 0, 2, 0);
                break;
            case Source::Probe1001:
                controller().SetProbeState(3);
                break;
            case Source::Glue1002:
                lib.PVX_MOTION_GLUE_DISPENSERSTART(0.0, 0.0, 0.0);
                break;
            case Source::Safety9:
                controller().SetSafetyByte(0xAA);
                break;
            case Source::Joystick500:
                std::filesystem::remove(stickLink_);
                close(stick_);
                stick_ = -1;
                break;
            case Source::Home501:
                // Asked on the host thread by a start-up that homes.
                OnHostThread([](Library& l) { return l.PVX_MOTION_STARTUP(true); });
                break;
        }
    }
    bool HostsReturned() { return hostsDone_.load() == hostsStarted_; }

    std::vector<std::thread> hosts_;
    int hostsStarted_ = 0;
    std::atomic<int> hostsDone_{0};
    int stick_ = -1;
    std::string stickLink_;
};

TEST_P(CallbackShutdownTable, ReturnsWithinASecondAndANewStartupWorks) {
    const Row r = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    ASSERT_EQ(lib.PVX_SET_EVENT_CALLBACK(&ShuttingDownCallback), 0);
    ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
    ASSERT_EQ(lib.PVX_TP_STARTUP(), 0);
    ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 5, 2000));
    if (r.source == Source::Board500) {
        ASSERT_TRUE(vm().board(0).Frames().WaitForCount(pvxsim::IsCommand(1, 1), 3, 2000));
    }
    // The probe watch and the safety inputs see their idle states first.
    ASSERT_TRUE(WaitStatusPolls(10));
    if (GlueFirst(r)) {
        Trigger(r.source);
        ASSERT_NO_FATAL_FAILURE(StartWork(r.work));
    } else {
        ASSERT_NO_FATAL_FAILURE(StartWork(r.work));
        ASSERT_TRUE(WaitStatusPolls(25));  // the work is under way
        Trigger(r.source);
    }

    AwaitOrDie(g_done, "the callback's shutdown");
    EXPECT_EQ(g_result.load(), 0);
    EXPECT_LT(g_shutdownMs.load(), kShutdownBoundMs);
    const auto hostsEnd = Clock::now() + std::chrono::milliseconds(kWatchdogMs);
    while (!HostsReturned() && Clock::now() < hostsEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!HostsReturned()) {
        std::fprintf(stderr, "a waiting host call did not return\n%s", Diagnostics().c_str());
        std::_Exit(1);
    }
    double x = 0, y = 0, z = 0, t = 0;
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 1) << "no object after it";

    // A new start-up works: objects, worker threads and the controller link are back.
    ASSERT_EQ(lib.PVX_STARTUP(nullptr, false), 0);
    ASSERT_EQ(lib.PVX_SET_EVENT_CALLBACK(&EventRecorder::Callback), 0);
    ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
    ASSERT_TRUE(frames().WaitForCount(IsCommand(4, 1), 5, 2000, frames().NextSeq()));
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
    const auto t0 = Clock::now();
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kShutdownBoundMs));
}

std::vector<Row> AllRows() {
    std::vector<Row> rows;
    for (int s = 0; s <= static_cast<int>(Source::Home501); ++s) {
        for (int w = 0; w <= static_cast<int>(Work::Probe); ++w) {
            rows.push_back(Row{static_cast<Source>(s), static_cast<Work>(w)});
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Sources, CallbackShutdownTable, ::testing::ValuesIn(AllRows()), RowName);

}  // namespace
