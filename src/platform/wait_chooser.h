// Chooses the primitive for short waits by timing the waits themselves. The platform passes
// its two primitives and a clock in; nothing here calls the OS, so tests use stand-ins.
//
// While undecided, successive waits take turns between the high-resolution timer and Sleep
// and keep how far each overshot the asked time. After kSamples waits of each, the primitive
// with the smaller median overshoot is used from then on; the timer also wins a near tie
// (within kTieUs), as it stays precise where the system timer turns coarse. A forced choice
// (PVX_HIGHRES_TIMER) skips the measuring. The choice is reported once through the trace hook.
// Thread rules: Wait may be called from any number of threads at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace pvx::platform {

class WaitChooser {
  public:
    enum Kind : int { kUndecided = -1, kTimer = 0, kSleep = 1 };
    enum class Mode { kMeasure, kForceTimer, kForceSleep };

    static constexpr int kSamples = 5;
    static constexpr int64_t kTieUs = 50;

    // Waits about ms milliseconds; the timer answers false when none could be used (no wait
    // happened then). Sleep always waits.
    using WaitFn = std::function<bool(uint32_t ms)>;
    using ClockUs = std::function<int64_t()>;  // monotonic microseconds
    using TraceFn = std::function<void(const std::string&)>;

    WaitChooser(WaitFn timer, WaitFn sleep, ClockUs nowUs, Mode mode, TraceFn trace);
    WaitChooser(const WaitChooser&) = delete;
    WaitChooser& operator=(const WaitChooser&) = delete;

    // Waits at least ms milliseconds with the chosen primitive (while undecided, with the one
    // whose turn it is).
    void Wait(uint32_t ms);
    Kind Chosen() const { return static_cast<Kind>(chosen_.load(std::memory_order_acquire)); }
    // Median overshoot measured for kind in microseconds; -1 when not measured.
    int64_t MedianOvershootUs(Kind kind) const;
    // "PVX_HIGHRES_TIMER" value to mode: unset or empty measures, "0" forces Sleep, any other
    // value forces the timer.
    static Mode ModeFromSetting(const std::string& value);
    static const char* Name(Kind kind);

  private:
    Kind TakeTurn();
    void Record(Kind kind, int64_t overshootUs);
    // Sets the choice and returns its trace text; mu_ held (or not yet shared).
    std::string Decide(Kind kind, const std::string& why);
    // Traces outside the lock, so a trace sink may wait itself.
    void Report(const std::string& text) const;
    bool WaitWith(Kind kind, uint32_t ms);

    const WaitFn timer_, sleep_;
    const ClockUs now_;
    const TraceFn trace_;
    std::atomic<int> chosen_{kUndecided};
    std::atomic<bool> timerRefused_{false};
    std::atomic<bool> forcedUnreported_{false};
    mutable std::mutex mu_;  // guards the members below
    int64_t samples_[2][kSamples] = {};
    int counts_[2] = {0, 0};
    int turns_ = 0;
    int64_t medians_[2] = {-1, -1};
};

}  // namespace pvx::platform
