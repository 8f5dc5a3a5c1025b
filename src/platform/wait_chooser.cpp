/*
 * Runs each wait on one of two injected primitives and settles on one from measured overshoots, a
 * forced mode or a refused timer. While the choice is open, Wait takes a turn, times WaitWith and
 * hands the overshoot to Record, which decides once both sample sets are full. Once chosen_ is
 * set, Wait skips the clock and the samples. Turns and samples are shared under mu_, which is not
 * held during a wait, so a wait can end after another thread has decided.
 */
#include "platform/wait_chooser.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace pvx::platform {

namespace {
// Sorts a copy and takes the middle value, so one stray wait hardly counts: 100, 900, 200, 150,
// 120 gives 150.
int64_t Median(int64_t (&v)[WaitChooser::kSamples]) {
    int64_t sorted[WaitChooser::kSamples];
    std::copy(std::begin(v), std::end(v), std::begin(sorted));
    std::sort(std::begin(sorted), std::end(sorted));
    return sorted[WaitChooser::kSamples / 2];
}

std::string Ms(int64_t us) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f ms", static_cast<double>(us) / 1000.0);
    return buf;
}
}  // namespace

WaitChooser::WaitChooser(WaitFn timer, WaitFn sleep, ClockUs nowUs, Mode mode, TraceFn trace)
    : timer_(std::move(timer)),
      sleep_(std::move(sleep)),
      now_(std::move(nowUs)),
      trace_(std::move(trace)) {
    if (mode == Mode::kForceSleep) Report(Decide(kSleep, "PVX_HIGHRES_TIMER=0"));
    // A forced timer is reported at its first wait, which may find the system refusing it.
    if (mode == Mode::kForceTimer) {
        chosen_.store(kTimer, std::memory_order_release);
        forcedUnreported_.store(true, std::memory_order_relaxed);
    }
}

WaitChooser::Mode WaitChooser::ModeFromSetting(const std::string& value) {
    if (value.empty()) return Mode::kMeasure;
    return value == "0" ? Mode::kForceSleep : Mode::kForceTimer;
}

const char* WaitChooser::Name(Kind kind) {
    switch (kind) {
        case kTimer:
            return "high-resolution timer";
        case kSleep:
            return "Sleep";
        default:
            return "undecided";
    }
}

bool WaitChooser::WaitWith(Kind kind, uint32_t ms) {
    if (kind == kTimer && !timerRefused_.load(std::memory_order_relaxed)) {
        if (timer_(ms)) {
            // The exchange lets just one of several concurrent first waits report.
            if (forcedUnreported_.exchange(false, std::memory_order_relaxed))
                Report(std::string("Wait primitive: ") + Name(kTimer) +
                       " (PVX_HIGHRES_TIMER set)\n");
            return true;
        }
        timerRefused_.store(true, std::memory_order_relaxed);
        forcedUnreported_.store(false, std::memory_order_relaxed);
        std::string text;
        {
            std::lock_guard<std::mutex> lk(mu_);
            // Threads refused together can all get here; the first decides, and the others keep an
            // empty text, which Report drops.
            if (Chosen() != kSleep)
                text = Decide(kSleep, "the system refuses high-resolution timers");
        }
        Report(text);
    }
    sleep_(ms);
    // False when Sleep stood in for the timer, so Wait records no timer sample from it.
    return kind == kSleep;
}

void WaitChooser::Wait(uint32_t ms) {
    const Kind chosen = Chosen();
    if (chosen != kUndecided) {
        WaitWith(chosen, ms);
        return;
    }
    const Kind turn = TakeTurn();
    const int64_t start = now_();
    const bool measured = WaitWith(turn, ms);
    // A 3 ms wait that took 3400 us gives 400.
    const int64_t overshoot = now_() - start - static_cast<int64_t>(ms) * 1000;
    if (measured) Record(turn, overshoot);
}

WaitChooser::Kind WaitChooser::TakeTurn() {
    std::lock_guard<std::mutex> lk(mu_);
    // Alternate, so that a burst of load falls on both; a primitive with all its samples
    // gives its turns to the other.
    Kind k = (turns_++ % 2 == 0) ? kTimer : kSleep;
    // counts_ holds recorded samples, not turns given out, so overlapping waits can exceed
    // kSamples; Record drops the surplus.
    if (counts_[k] >= kSamples) k = k == kTimer ? kSleep : kTimer;
    return k;
}

void WaitChooser::Record(Kind kind, int64_t overshootUs) {
    std::unique_lock<std::mutex> lk(mu_);
    if (Chosen() != kUndecided || counts_[kind] >= kSamples) return;
    samples_[kind][counts_[kind]++] = overshootUs;
    if (counts_[kTimer] < kSamples || counts_[kSleep] < kSamples) return;
    medians_[kTimer] = Median(samples_[kTimer]);
    medians_[kSleep] = Median(samples_[kSleep]);
    // With a timer median of 460, Sleep wins at 400 (450 < 460) but not at 410.
    const bool sleepBetter = medians_[kSleep] + kTieUs < medians_[kTimer];
    const std::string text = Decide(sleepBetter ? kSleep : kTimer,
                                    "median overshoot " + Ms(medians_[kTimer]) +
                                        " with the timer, " + Ms(medians_[kSleep]) + " with Sleep");
    lk.unlock();
    Report(text);
}

std::string WaitChooser::Decide(Kind kind, const std::string& why) {
    chosen_.store(kind, std::memory_order_release);
    return std::string("Wait primitive: ") + Name(kind) + " (" + why + ")\n";
}

void WaitChooser::Report(const std::string& text) const {
    if (trace_ && !text.empty()) trace_(text);
}

int64_t WaitChooser::MedianOvershootUs(Kind kind) const {
    // kUndecided is -1 and would index before the array.
    if (kind != kTimer && kind != kSleep) return -1;
    std::lock_guard<std::mutex> lk(mu_);
    return medians_[kind];
}

}  // namespace pvx::platform
