// The five motion worker threads: one loop around a state word and a wake event, with a body
// from another concern. Create and close run on the host's thread.
#include <utility>

#include "motion/motion.h"
#include "platform/clock.h"
#include "platform/trace.h"
#include "util/boundary.h"
#include "util/library_thread.h"

namespace pvx {

namespace {

// A close waits this long for the body to see its flag before it says so in the trace; it
// then keeps waiting, as the thread still uses the motion object.
constexpr uint64_t kCloseReportMs = 2000;
// The wake wait re-checks the exit word at this period, so a missed signal cannot keep a
// thread alive.
constexpr unsigned kWakeRecheckMs = 50;

}  // namespace

void WorkerThread::Loop(const char* loopTrace, const Body& running, const Body& paused) {
    for (;;) {
        PVX_DEBUG_TRACE(loopTrace);
        if (state_.load() == kWorkerExit) break;
        while (!wake_.WaitFor(kWakeRecheckMs)) {
            if (state_.load() == kWorkerExit) break;
        }
        const int32_t state = state_.load();
        if (state == kWorkerExit) {
            PVX_DEBUG_TRACE("PVX_THREAD_EXIT.\r\n");
            break;
        }
        if (state == kWorkerRunning) {
            PVX_DEBUG_TRACE("PVX_THREAD_RUNNING.\r\n");
            running();
        } else if (state == kWorkerPaused) {
            PVX_DEBUG_TRACE("PVX_THREAD_PAUSED.\r\n");
            if (paused) paused();
        }
    }
}

void WorkerThread::Create(const char* loopTrace, Body running, Body paused,
                          const char* createTrace) {
    if (exists_.load()) return;
    state_.store(kWorkerRunning);
    wake_.Reset();
    wakeOpen_.store(true);
    running_.store(true);
    try {
        thread_ = std::thread(GuardedEntry(
            "motion worker",
            [this, loopTrace, running = std::move(running), paused = std::move(paused)] {
                MarkLibraryThread();
                RunGuarded("motion worker", [&] { Loop(loopTrace, running, paused); });
                running_.store(false);
                RunThreadEndWork();
            }));
        exists_.store(true);
    } catch (...) {
        // No thread: the record stays empty and the next start-up tries again.
        running_.store(false);
    }
    PVX_DEBUG_TRACE(createTrace);
}

void WorkerThread::WaitForEnd() {
    const uint64_t start = platform::MonotonicMs();
    bool reported = false;
    while (running_.load()) {
        if (!reported && platform::MonotonicMs() - start > kCloseReportMs) {
            PVX_DEBUG_TRACE("CloseThread: worker has not ended yet\n");
            reported = true;
        }
        // A late writer (a jog, a failed send) may have replaced the exit request while the
        // thread was between two tests: ask again, so the close always ends.
        if (state_.load() != kWorkerExit) {
            state_.store(kWorkerExit);
            Signal();
        }
        platform::SleepMs(1);
    }
    thread_.join();
}

void WorkerThread::Close(const char* closeTrace) {
    state_.store(kWorkerExit);
    platform::SleepMs(20);
    Signal();
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        // Closed from its own body (a host callback re-entering): it ends at its next test.
        thread_.detach();
    } else if (thread_.joinable()) {
        WaitForEnd();
    }
    Signal();
    wakeOpen_.store(false);
    state_.store(kWorkerExit);
    exists_.store(false);
    PVX_DEBUG_TRACE(closeTrace);
}

void Motion::CreateThread() {
    workers_.Completion().Create(
        "m_Thread!\n",
        [this] {
            if (flags_.WatchKind() != kWatchGlueRun) {
                moveWatch_.UpdateMotionState();
                moveWatch_.UpdateMotionStateEx();
            } else {
                glue_.GluedispenserDone();
            }
        },
        // Woken for a move that a jog paused before its watch began.
        [this] { moveWatch_.EndInterruptedMove(); }, "CreateThread!\n");
}

void Motion::CloseThread() {
    workers_.Completion().Close("CloseThread!\n");
}

void Motion::CreateThreadData() {
    workers_.StatusRequest().Create(
        "m_ThreadData!\n", [this] { readout_.RequestStatusLoop(); }, nullptr,
        "CreateThreadData!\n");
}

void Motion::CloseThreadData() {
    workers_.StatusRequest().Close("CloseThreadData!\n");
}

void Motion::CreateThreadIO() {
    workers_.InputWatch().Create(
        "m_ThreadIO!\n", [this] { readout_.UpdateMotionStateIO(); }, nullptr, "CreateThreadIO!\n");
}

void Motion::CloseThreadIO() {
    workers_.InputWatch().Close("CloseThreadIO!\n");
}

void Motion::CreateThreadProbe() {
    workers_.ProbeWatch().Create(
        "m_ThreadProbe!\n", [this] { probeWatch_.Watch(); }, nullptr, "CreateThread!\n");
}

void Motion::CloseThreadProbe() {
    workers_.ProbeWatch().Close("CloseThread!\n");
}

void Motion::CreateThreadJOGStop() {
    workers_.JogStop().Create(
        "m_ThreadJOGStop!\n", [this] { jogging_.JogLimitWatch(); }, nullptr,
        "CreateThreadJOGStop!\n");
}

void Motion::CloseThreadJOGStop() {
    workers_.JogStop().Close("CloseThreadJOGStop!\n");
}

}  // namespace pvx
