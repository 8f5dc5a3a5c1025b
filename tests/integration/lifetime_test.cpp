// Object lifetime across threads: exports racing PVX_SHUTDOWM, racing first calls, the motion
// exports without a machine object, a start-up after the controller was unplugged and
// plugged in again, and hosts that leave without shutting the library down.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "integration/machine_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

class Lifetime : public pvxtest::MachineTest {};

// Host threads keep calling motion exports, one of them in a waited move, while another
// shuts down: every call in flight finishes on a live object (ASan sees a freed one), the
// shutdown completes, and calls after it get 1.
TEST_F(Lifetime, ExportsRacingShutdownFinishOnALiveObject) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_TRUE(frames().WaitFor(4, 1, 3000).has_value());
    std::atomic<bool> stop{false}, shutDown{false};
    std::atomic<int> lateSuccesses{0};
    std::vector<std::thread> callers;
    // Quick calls, and the firmware query that waits some 100 ms for its reply.
    for (int i = 0; i < 6; ++i) {
        callers.emplace_back([&, i] {
            double v = 0;
            char version[32];
            while (!stop.load()) {
                const bool after = shutDown.load();
                int32_t r = 0;
                switch (i % 3) {
                    case 0:
                        r = lib.PVX_MOTION_GET_SPEED_EX(1, &v);
                        break;
                    case 1:
                        r = lib.PVX_MOTION_GET_POSITION_EX(1, &v, nullptr);
                        break;
                    default:
                        r = lib.PVX_MOTION_GET_FIREWAREVERION(version);
                        break;
                }
                if (after && r == 0) lateSuccesses.fetch_add(1);
            }
        });
    }
    std::thread mover([&] { lib.PVX_MOTION_SET_POSITION_XYZ(0, 120.0, 120.0, 50.0, 1, 0.0); });
    // The shut-down meets the waited move under way.
    EXPECT_TRUE(frames().WaitFor(1, 4, 3000).has_value());
    const auto t0 = Clock::now();
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);
    const int64_t ms = MsSince(t0);
    shutDown.store(true);
    // The callers go on for a while after the shut-down: a window, no event ends it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.store(true);
    for (auto& t : callers) t.join();
    mover.join();
    EXPECT_LT(ms, 5000) << "shutdown waited for the calls in flight too long";
    EXPECT_EQ(lateSuccesses.load(), 0) << "calls after PVX_SHUTDOWM found a motion object";
    EXPECT_EQ(CountTrace("PVX_Motion Constructor!"), CountTrace("PVX_Motion Destructor!"));
}

// Eight threads make their first calls at once, ten times over: each object is made once per
// round and destroyed by that round's shutdown.
TEST_F(Lifetime, RacingFirstCallsCreateEachObjectOnce) {
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    ASSERT_EQ(lib.PVX_SHUTDOWM(), 0);
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < 8) std::this_thread::yield();
                int32_t supported = 0;
                lib.PVX_STARTUP(nullptr, false);
                lib.PVX_MOTION_IS_SUPPORTED(&supported);
                lib.PVX_ILLUMINATION_IS_SUPPORTED(&supported);
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_EQ(lib.PVX_SHUTDOWM(), 0);
    }
    for (const char* cls : {"PVX_Corvanelle_LX9", "PVX_Motion", "PVX_Illumination"}) {
        const std::string name(cls);
        const int made = CountTrace(name + " Constructor!");
        EXPECT_EQ(made, CountTrace(name + " Destructor!")) << name;
        EXPECT_LE(made, kRounds + 1) << name;
    }
}

// Without a machine object (before PVX_STARTUP, after PVX_SHUTDOWM) an object made by
// PVX_MOTION_IS_SUPPORTED answers queries but refuses to move; a later start-up then moves
// with waiting as usual.
TEST_F(Lifetime, NoMachineObjectNoMotion) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_SHUTDOWM(), 0);
    int32_t supported = 0;
    ASSERT_EQ(lib.PVX_MOTION_IS_SUPPORTED(&supported), 0);
    ASSERT_EQ(supported, 1);
    double speed = -1;
    EXPECT_EQ(lib.PVX_MOTION_GET_SPEED_EX(1, &speed), 0);
    EXPECT_EQ(lib.PVX_MOTION_JOG(1, 0.5), 1);
    EXPECT_EQ(lib.PVX_MOTION_STOP_JOG(), 1);
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 1.0, 1.0, 0.0, 2, 0.0), 1);
    EXPECT_EQ(lib.PVX_MOTION_SET_SPEED_EX(1, 10.0), 1);

    ASSERT_EQ(lib.PVX_STARTUP(nullptr, false), 0);
    ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
    const auto t0 = Clock::now();
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 2.0, 1.0, 0.0, 1, 0.0), 0);
    EXPECT_LT(MsSince(t0), 5000);
    double x = 0, y = 0, z = 0, t = 0;
    ASSERT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
    EXPECT_NEAR(x, 2.0, 0.01);
}

// The objects the IS_SUPPORTED exports make after PVX_SHUTDOWM were never started: they go when the
// library is unloaded.
TEST_F(Lifetime, ObjectsMadeOutsideAStartupGoAtUnload) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_SHUTDOWM(), 0);
    int32_t supported = 0;
    ASSERT_EQ(lib.PVX_MOTION_IS_SUPPORTED(&supported), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_IS_SUPPORTED(&supported), 0);
    ASSERT_EQ(lib.PVX_MOTION_IS_SUPPORTED_EX(1, &supported), 0);
    lib.Close();
    for (const char* cls : {"PVX_Motion", "PVX_Illumination"}) {
        const std::string name(cls);
        const int made = CountTrace(name + " Constructor!");
        EXPECT_GE(made, 1) << name;
        EXPECT_EQ(made, CountTrace(name + " Destructor!")) << name;
    }
}

// After the controller was unplugged and plugged in again, the next start-up reopens the port:
// status polling runs again and a waited move reaches its target.
TEST_F(Lifetime, StartupAfterReplugReopensThePort) {
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_TRUE(frames().WaitFor(4, 1, 3000).has_value());
    controller().Unplug();
    ASSERT_TRUE(events().WaitFor(500, 1, 3000)) << "no disconnection event";
    std::string err;
    ASSERT_TRUE(controller().Replug(&err)) << err;
    const uint64_t bookmark = frames().NextSeq();
    ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
    EXPECT_EQ(CountLog("[Startup] Serial is opened"), 0);
    EXPECT_TRUE(frames().WaitForCount(pvxsim::IsCommand(4, 1), 5, 3000, bookmark))
        << "status polling did not restart";
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 3.0, 0.0, 0.0, 1, 0.0), 0);
    double x = 0, y = 0, z = 0, t = 0;
    ASSERT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t), 0);
    EXPECT_NEAR(x, 3.0, 0.01);
}

// A host process that starts the library and leaves without PVX_SHUTDOWM: by returning from
// main (exit) or after unloading the library first. No controller is configured, so the
// worker threads run without a port; the host is forked before any thread exists.
class HostLeaves : public pvxtest::HostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HostLeaves, WithoutShutdownQuietly) {
    const bool unloadFirst = GetParam();
    lib.Close();
    // A configuration without a controller (a start-up without one answers 1).
    std::filesystem::create_directories(dir_ + "/Config");
    std::ofstream(dir_ + "/Config/LX9_Config.ini") << "[LX9]\r\nIS_USELX9=0\r\n";
    std::ofstream(dir_ + "/Config/LX9_Motion.ini") << "[LOG]\r\nLOG_IS_OPEN_0=0\r\n";
    const std::string errPath = dir_ + "/child-stderr.txt";
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (std::freopen(errPath.c_str(), "w", stderr) == nullptr) _exit(90);
        pvxhost::Library host;
        if (!host.Open(libCopy_)) _exit(91);
        if (host.PVX_STARTUP(nullptr, false) != 0) _exit(92);
        if (host.PVX_MOTION_STARTUP(false) != 0) _exit(93);
        // The library's threads run when the host leaves: a window, no event in the child.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (unloadFirst) {
            host.Close();
            // The library's threads would now run in unmapped code if it went away.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        std::exit(0);
    }
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && MsSince(t0) < 20000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the host did not end";
    }
    std::ifstream in(errPath);
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status))
        << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
        << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Exit, HostLeaves, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Unloaded" : "Loaded"; });

// Resident memory over many start-up/shutdown cycles; a measurement, run on request only:
// PVX_RSS_CYCLES=1000 pvx_integration_tests --gtest_filter=Lifetime.ResidentMemoryPerCycle
long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(Lifetime, ResidentMemoryPerCycle) {
    const char* env = std::getenv("PVX_RSS_CYCLES");
    if (env == nullptr) GTEST_SKIP() << "set PVX_RSS_CYCLES to measure";
    const int cycles = std::atoi(env);
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_EQ(lib.PVX_SHUTDOWM(), 0);
    std::vector<long> kb;
    for (int i = 0; i <= cycles; ++i) {
        if (i % 100 == 0) {
            kb.push_back(ResidentKb());
            std::printf("cycle %d: %ld kB\n", i, kb.back());
            std::fflush(stdout);
        }
        if (i == cycles) break;
        ASSERT_EQ(lib.PVX_STARTUP(nullptr, false), 0);
        ASSERT_EQ(lib.PVX_MOTION_STARTUP(false), 0);
        ASSERT_EQ(lib.PVX_SHUTDOWM(), 0);
        // The virtual controller's record of frames lives in this process too: kept empty,
        // so that the figures are the library's.
        frames().Clear();
    }
    const size_t half = kb.size() / 2;
    const double perCycle = static_cast<double>(kb.back() - kb[half]) /
                            (100.0 * static_cast<double>(kb.size() - 1 - half));
    std::printf("second half: %.3f kB per cycle\n", perCycle);
    RecordProperty("kb_per_cycle_second_half", std::to_string(perCycle));
}

}  // namespace
