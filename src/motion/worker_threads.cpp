// The five motion worker threads: one loop around a state word and a wake event, with a body
// from another concern, and the operation locks with their queued events. Create and close run
// on the host's thread.
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "motion/motion.h"
#include "platform/clock.h"
#include "platform/trace.h"
#include "util/boundary.h"
#include "util/library_thread.h"

namespace pvx {

namespace {
// The records live in static storage and are never destroyed: a host that exits without
// PVX_SHUTDOWM leaves their threads running (and joinable) while static objects go away.
alignas(WorkerThread) unsigned char g_RecordStorage[5][sizeof(WorkerThread)];
WorkerThread& NewRecord(int i) {
    return *new (g_RecordStorage[i]) WorkerThread();
}
}  // namespace

WorkerThread& Motion::m_Thread = NewRecord(0);
WorkerThread& Motion::m_ThreadData = NewRecord(1);
WorkerThread& Motion::m_ThreadIO = NewRecord(2);
WorkerThread& Motion::m_ThreadProbe = NewRecord(3);
WorkerThread& Motion::m_ThreadJOGStop = NewRecord(4);

std::atomic<uint32_t> g_AbortCount{0};

namespace {

// A close waits this long for the body to see its flag before it says so in the trace; it
// then keeps waiting, as the thread still uses the motion object.
constexpr uint64_t kCloseReportMs = 2000;
// The wake wait re-checks the exit word at this period, so a missed signal cannot keep a
// thread alive.
constexpr unsigned kWakeRecheckMs = 50;

void MotionWatchBody(Motion& m) {
    if (g_MotionWatchKind.load() != 0) {
        m.UpdateMotionState();
        m.UpdateMotionStateEx();
    } else {
        m.GluedispenserDone();
    }
}
void StatusRequestBody(Motion& m) {
    m.RequestStatusLoop();
}
void InputWatchBody(Motion& m) {
    m.UpdateMotionStateIO();
}
void ProbeWatchBody(Motion& m) {
    m.UpdateMotionStateProbe();
}
void JogStopBody(Motion& m) {
    m.JogLimitWatch();
}

// An event raised while its thread held an operation lock.
struct QueuedEvent {
    Motion* motion;
    int32_t code, type, subType;
    bool hasText;
    std::string text;
};

// Operation locks the thread holds, and the events it raised meanwhile (allocated while there
// are any: plain thread-local values need no destructor at thread end, and the library may be
// unloaded before the host's threads end).
thread_local int t_OperationLocks = 0;
thread_local std::vector<QueuedEvent>* t_QueuedEvents = nullptr;

// Delivers the queued events in the order they were raised; events their callbacks raise
// behind further locks are delivered by those locks' release.
void DeliverQueuedEvents() {
    while (t_OperationLocks == 0 && t_QueuedEvents != nullptr) {
        std::unique_ptr<std::vector<QueuedEvent>> batch(t_QueuedEvents);
        t_QueuedEvents = nullptr;
        for (const QueuedEvent& e : *batch) {
            e.motion->RaiseEvent(e.code, e.type, e.subType, e.hasText ? e.text.c_str() : nullptr,
                                 e.hasText ? static_cast<int>(e.text.size()) : -1);
        }
    }
}

}  // namespace

OperationLock::OperationLock(std::recursive_mutex& m, bool tryOnly) : lock_(m, std::defer_lock) {
    ++t_OperationLocks;
    if (tryOnly) {
        lock_.try_lock();
    } else {
        lock_.lock();
    }
}

OperationLock::~OperationLock() {
    if (lock_.owns_lock()) lock_.unlock();
    --t_OperationLocks;
    DeliverQueuedEvents();
}

bool Motion::DeferEvent(int32_t code, int32_t type, int32_t subType, const char* text,
                        int textLen) {
    // The homing question needs its answer at once; it is never asked behind a lock.
    if (t_OperationLocks == 0 || code == 501) return false;
    QueuedEvent e{this, code, type, subType, text != nullptr, {}};
    if (text != nullptr) e.text = textLen >= 0 ? std::string(text, textLen) : std::string(text);
    if (t_QueuedEvents == nullptr) t_QueuedEvents = new std::vector<QueuedEvent>();
    t_QueuedEvents->push_back(std::move(e));
    return true;
}

void Motion::WorkerLoop(WorkerThread* record, const char* traceText, WorkerBody body) {
    for (;;) {
        PVX_DEBUG_TRACE(traceText);
        if (record->state.load() == PVX_THREAD_EXIT) break;
        while (!record->wake.WaitFor(kWakeRecheckMs)) {
            if (record->state.load() == PVX_THREAD_EXIT) break;
        }
        const int32_t state = record->state.load();
        if (state == PVX_THREAD_EXIT) {
            PVX_DEBUG_TRACE("PVX_THREAD_EXIT.\r\n");
            break;
        }
        if (state == PVX_THREAD_RUNNING) {
            PVX_DEBUG_TRACE("PVX_THREAD_RUNNING.\r\n");
            body(*this);
        } else if (state == PVX_THREAD_PAUSED) {
            PVX_DEBUG_TRACE("PVX_THREAD_PAUSED.\r\n");
            // Woken for a move that a jog paused before its watch began.
            if (record == &m_Thread) EndInterruptedMove();
        }
    }
}

void Motion::CreateWorker(WorkerThread& record, const char* traceText, WorkerBody body,
                          const char* createTrace) {
    if (record.exists.load()) return;
    record.state.store(PVX_THREAD_RUNNING);
    record.wake.Reset();
    record.wakeOpen.store(true);
    record.running.store(true);
    try {
        record.thread = std::thread(GuardedEntry("motion worker", [this, &record, traceText, body] {
            MarkLibraryThread();
            RunGuarded("motion worker", [&] { WorkerLoop(&record, traceText, body); });
            record.running.store(false);
            RunThreadEndWork();
        }));
        record.exists.store(true);
    } catch (...) {
        // No thread: the record stays empty and the next start-up tries again.
        record.running.store(false);
    }
    PVX_DEBUG_TRACE(createTrace);
}

void Motion::CloseWorker(WorkerThread& record, const char* closeTrace) {
    record.state.store(PVX_THREAD_EXIT);
    platform::SleepMs(20);
    record.Signal();
    if (record.thread.joinable() && record.thread.get_id() == std::this_thread::get_id()) {
        // Closed from its own body (a host callback re-entering): it ends at its next test.
        record.thread.detach();
    } else if (record.thread.joinable()) {
        const uint64_t start = platform::MonotonicMs();
        bool reported = false;
        while (record.running.load()) {
            if (!reported && platform::MonotonicMs() - start > kCloseReportMs) {
                PVX_DEBUG_TRACE("CloseThread: worker has not ended yet\n");
                reported = true;
            }
            // A late writer (a jog, a failed send) may have replaced the exit request while the
            // thread was between two tests: ask again, so the close always ends.
            if (record.state.load() != PVX_THREAD_EXIT) {
                record.state.store(PVX_THREAD_EXIT);
                record.Signal();
            }
            platform::SleepMs(1);
        }
        record.thread.join();
    }
    record.Signal();
    record.wakeOpen.store(false);
    record.state.store(PVX_THREAD_EXIT);
    record.exists.store(false);
    PVX_DEBUG_TRACE(closeTrace);
}

void Motion::CreateThread() {
    CreateWorker(m_Thread, "m_Thread!\n", &MotionWatchBody, "CreateThread!\n");
}

void Motion::CloseThread() {
    CloseWorker(m_Thread, "CloseThread!\n");
}

void Motion::CreateThreadData() {
    CreateWorker(m_ThreadData, "m_ThreadData!\n", &StatusRequestBody, "CreateThreadData!\n");
}

void Motion::CloseThreadData() {
    CloseWorker(m_ThreadData, "CloseThreadData!\n");
}

void Motion::CreateThreadIO() {
    CreateWorker(m_ThreadIO, "m_ThreadIO!\n", &InputWatchBody, "CreateThreadIO!\n");
}

void Motion::CloseThreadIO() {
    CloseWorker(m_ThreadIO, "CloseThreadIO!\n");
}

void Motion::CreateThreadProbe() {
    CreateWorker(m_ThreadProbe, "m_Thread!\n", &ProbeWatchBody, "CreateThread!\n");
}

void Motion::CloseThreadProbe() {
    CloseWorker(m_ThreadProbe, "CloseThread!\n");
}

void Motion::CreateThreadJOGStop() {
    CreateWorker(m_ThreadJOGStop, "m_ThreadJOGStop!\n", &JogStopBody, "CreateThreadJOGStop!\n");
}

void Motion::CloseThreadJOGStop() {
    CloseWorker(m_ThreadJOGStop, "CloseThreadJOGStop!\n");
}

}  // namespace pvx
