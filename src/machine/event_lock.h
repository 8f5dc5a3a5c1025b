// The motion object's event lock, and the shutdowns it yields to.
// Thread rules: any thread; the lock and the record of shutdowns live as long as the process.
#pragma once

namespace pvx {

// Serialises the motion object's events: one thread at a time runs the host callback for them,
// the holder again when its callback raises another. A thread waiting for it gives up while a
// shutdown runs on another thread: that shutdown may be waiting for this thread to end, and
// the lock's holder may be the very callback that runs the shutdown. Such an event is dropped,
// as every event is once the shutdown has returned.
class EventLockHold {
  public:
    EventLockHold();
    ~EventLockHold();
    EventLockHold(const EventLockHold&) = delete;
    EventLockHold& operator=(const EventLockHold&) = delete;
    // False when the wait gave up for a shutdown.
    bool Owned() const { return owned_; }

  private:
    bool owned_ = false;
};

// Marks the calling thread as running a shutdown for the scope's life; threads waiting for the
// event lock stop waiting.
class ShutdownMark {
  public:
    ShutdownMark();
    ~ShutdownMark();
    ShutdownMark(const ShutdownMark&) = delete;
    ShutdownMark& operator=(const ShutdownMark&) = delete;
    // True when the thread was inside a marked shutdown already (the mark adds nothing).
    bool Reentered() const { return reentered_; }

  private:
    bool reentered_ = false;
};

}  // namespace pvx
