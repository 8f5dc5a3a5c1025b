// The worker-thread protocol: state word, wake event, create and close, seen through the
// debug trace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "motion/motion.h"
#include "platform/trace.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "trace_text.h"

namespace {

using pvx::kWorkerExit;
using pvx::kWorkerPaused;
using pvx::kWorkerRunning;
using pvx::Motion;
using Clock = std::chrono::steady_clock;

class WorkerThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        trace_ = dir_ / "trace.txt";
        setenv("PVX_BASE_DIR", dir_.str().c_str(), 1);
        setenv("PVX_TRACE", trace_.c_str(), 1);
        m_ = std::make_unique<Motion>();
    }
    void TearDown() override {
        m_.reset();  // closes any thread a test left behind
        unsetenv("PVX_TRACE");
        unsetenv("PVX_BASE_DIR");
    }
    std::vector<std::string> Trace() {
        pvx::platform::FlushTrace();
        std::vector<std::string> out;
        std::istringstream in(pvxtest::TraceTextWithoutStamps(trace_));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    int Count(const std::string& text) {
        auto t = Trace();
        return static_cast<int>(std::count(t.begin(), t.end(), text));
    }
    // Waits until the trace holds the text n times; false after timeoutMs.
    bool WaitTrace(const std::string& text, int n, int timeoutMs = 2000) {
        return pvx::test::WaitUntil([&] { return Count(text) >= n; },
                                    std::chrono::milliseconds(timeoutMs));
    }
    // Bounds on a close are generous (1 s) for a loaded machine: a thread that missed its exit
    // holds the close for seconds (reported after 2 s).
    static long long MsSince(Clock::time_point t0) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    }

    pvx::test::TempDir dir_{"pvx-threads"};
    std::string trace_;
    std::unique_ptr<Motion> m_;
};

TEST_F(WorkerThreads, ClosingANeverCreatedThreadTakesAboutTwentyMs) {
    ASSERT_FALSE(m_->Workers().StatusRequest().Exists());
    auto t0 = Clock::now();
    m_->CloseThreadData();
    const long long ms = MsSince(t0);
    EXPECT_GE(ms, 18);
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(Count("CloseThreadData!"), 1);
    EXPECT_EQ(m_->Workers().StatusRequest().State(), kWorkerExit);
}

// Each thread's loop trace names its own record, so a trace tells the threads apart.
TEST_F(WorkerThreads, TheProbeWatchTracesItsOwnName) {
    m_->CreateThreadProbe();
    ASSERT_TRUE(WaitTrace("m_ThreadProbe!", 1));
    m_->CloseThreadProbe();
    EXPECT_EQ(Count("m_Thread!"), 0);
}

TEST_F(WorkerThreads, SignalWhilePausedTracesOnceAndRunsNoBody) {
    m_->CreateThread();
    ASSERT_TRUE(m_->Workers().Completion().Exists());
    EXPECT_EQ(Count("CreateThread!"), 1);
    ASSERT_TRUE(WaitTrace("m_Thread!", 1));
    m_->Workers().Completion().SetState(kWorkerPaused);
    m_->Workers().Completion().Signal();
    ASSERT_TRUE(WaitTrace("m_Thread!", 2));  // back at the loop top
    EXPECT_EQ(Count("PVX_THREAD_PAUSED."), 1);
    EXPECT_EQ(Count("PVX_THREAD_RUNNING."), 0);

    auto t0 = Clock::now();
    m_->CloseThread();
    EXPECT_LT(MsSince(t0), 1000);
    EXPECT_FALSE(m_->Workers().Completion().Exists());
    EXPECT_EQ(Count("PVX_THREAD_EXIT."), 1);
    auto t = Trace();
    EXPECT_EQ(t.back(), "CloseThread!");
}

TEST_F(WorkerThreads, CreateOnAnExistingThreadChangesNothing) {
    m_->CreateThreadJOGStop();
    m_->Workers().JogStop().SetState(kWorkerPaused);
    m_->CreateThreadJOGStop();
    EXPECT_EQ(m_->Workers().JogStop().State(), kWorkerPaused);
    EXPECT_EQ(Count("CreateThreadJOGStop!"), 1);
    m_->CloseThreadJOGStop();
    EXPECT_FALSE(m_->Workers().JogStop().Exists());
    // A closed thread is created anew, its state word set to running.
    m_->CreateThreadJOGStop();
    EXPECT_TRUE(m_->Workers().JogStop().Exists());
    EXPECT_EQ(m_->Workers().JogStop().State(), kWorkerRunning);
    EXPECT_EQ(Count("CreateThreadJOGStop!"), 2);
    m_->CloseThreadJOGStop();
}

TEST_F(WorkerThreads, RunningBodyEndsOnItsOwnExitWord) {
    // The status thread stays "running" meanwhile: only the thread's own word counts.
    m_->Workers().StatusRequest().SetState(kWorkerRunning);
    m_->CreateThreadJOGStop();
    m_->Workers().JogStop().Signal();
    ASSERT_TRUE(WaitTrace("PVX_THREAD_RUNNING.", 1));
    auto t0 = Clock::now();
    m_->CloseThreadJOGStop();
    EXPECT_LT(MsSince(t0), 1000);
    EXPECT_FALSE(m_->Workers().JogStop().Exists());
    m_->Workers().StatusRequest().SetState(kWorkerPaused);
}

TEST_F(WorkerThreads, DestroyingTheObjectEndsThreadsLeftRunning) {
    m_->CreateThreadData();
    m_->CreateThreadIO();
    ASSERT_TRUE(m_->Workers().StatusRequest().Exists());
    auto t0 = Clock::now();
    m_.reset();
    EXPECT_LT(MsSince(t0), 1000);
    // The threads are the object's own: each was closed (and ended) before its record went.
    EXPECT_EQ(Count("CloseThreadData!"), 1);
    EXPECT_EQ(Count("CloseThreadIO!"), 1);
    EXPECT_EQ(Count("CloseThread!"), 0);  // the threads never created are left alone
}

// Two motion objects (a retired one and its successor) share no thread, abort state or lock:
// the first one's abort and destruction leave the second's running thread and waits alone.
TEST_F(WorkerThreads, EachObjectOwnsItsThreadsAbortStateAndLock) {
    auto second = std::make_unique<Motion>();
    m_->CreateThreadData();
    second->CreateThreadData();
    ASSERT_TRUE(second->Workers().StatusRequest().Exists());
    const uint32_t mark = second->Flags().AbortMark();
    m_->AbortMotion();
    EXPECT_TRUE(m_->Flags().AbortedSince(0));
    EXPECT_FALSE(second->Flags().AbortedSince(mark));
    EXPECT_FALSE(second->Flags().AbortRequested());
    {
        std::lock_guard<std::recursive_mutex> held(m_->Flags().PositionLock());
        bool secondFree = false;
        std::thread other([&] {
            std::recursive_mutex& lock = second->Flags().PositionLock();
            secondFree = lock.try_lock();
            if (secondFree) lock.unlock();
        });
        other.join();
        EXPECT_TRUE(secondFree);
    }
    m_.reset();
    EXPECT_EQ(Count("CloseThreadData!"), 1);
    EXPECT_TRUE(second->Workers().StatusRequest().Exists());
    EXPECT_EQ(second->Workers().StatusRequest().State(), kWorkerRunning);
    second->CloseThreadData();
    EXPECT_FALSE(second->Workers().StatusRequest().Exists());
}

// One record on its own: the body of the state at each wake, the paused body included, and
// an exit request no later writer cancels.
TEST(WorkerThreadRecord, RunsTheBodyOfItsStateAtEachWakeAndKeepsAnExit) {
    pvx::WorkerThread t;
    std::atomic<int> runs{0}, pauses{0};
    auto waitFor = [](const std::atomic<int>& count, int n) {
        return pvx::test::WaitUntil([&] { return count.load() >= n; }, std::chrono::seconds(2),
                                    std::chrono::milliseconds(1));
    };
    t.Create(
        "loop\n", [&] { ++runs; }, [&] { ++pauses; }, "created\n");
    ASSERT_TRUE(t.Exists());
    EXPECT_EQ(t.State(), kWorkerRunning);
    t.Signal();
    ASSERT_TRUE(waitFor(runs, 1));
    t.SetState(kWorkerPaused);
    t.Signal();
    ASSERT_TRUE(waitFor(pauses, 1));
    EXPECT_EQ(runs.load(), 1);
    t.ResumeIfPaused();
    EXPECT_EQ(t.State(), kWorkerRunning);

    t.Close("closed\n");
    EXPECT_FALSE(t.Exists());
    t.SetStateUnlessExit(kWorkerRunning);
    t.ResumeIfPaused();
    EXPECT_EQ(t.State(), kWorkerExit);
}

}  // namespace
