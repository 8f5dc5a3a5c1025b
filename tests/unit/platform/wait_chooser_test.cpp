// The choice of the wait primitive, with stand-in primitives of known periods on a stand-in
// clock: each stand-in advances the clock by what its real counterpart would take.
#include "platform/wait_chooser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/param_name.h"

namespace {

using pvx::platform::WaitChooser;

// A primitive that lasts the asked time plus a fixed overshoot, or refuses.
struct StandIn {
    int64_t overshootUs = 0;
    // A refusal returns false and leaves the clock alone, as if no time had passed.
    bool refuses = false;
    // Counts refused calls too.
    int calls = 0;
};

class Bench {
  public:
    Bench(StandIn timer, StandIn sleep, WaitChooser::Mode mode)
        : timer_(timer),
          sleep_(sleep),
          chooser_([this](uint32_t ms) { return Run(timer_, ms); },
                   [this](uint32_t ms) { return Run(sleep_, ms); }, [this] { return now_.load(); },
                   mode, [this](const std::string& t) { traces_.push_back(t); }) {}

    WaitChooser& chooser() { return chooser_; }
    const StandIn& timer() const { return timer_; }
    const StandIn& sleep() const { return sleep_; }
    const std::vector<std::string>& traces() const { return traces_; }
    // Clock time one Wait(ms) took.
    int64_t TimedWaitUs(uint32_t ms) {
        const int64_t t0 = now_.load();
        chooser_.Wait(ms);
        return now_.load() - t0;
    }

  private:
    bool Run(StandIn& p, uint32_t ms) {
        ++p.calls;
        if (p.refuses) return false;
        // A 3 ms wait with an overshoot of 230 moves the clock by 3 * 1000 + 230 = 3230 us.
        now_ += static_cast<int64_t>(ms) * 1000 + p.overshootUs;
        return true;
    }

    StandIn timer_, sleep_;
    std::atomic<int64_t> now_{1'000'000};
    std::vector<std::string> traces_;
    WaitChooser chooser_;
};

struct MeasureCase {
    const char* what;
    // Overshoot of each primitive beyond the asked time, in microseconds.
    int64_t timerUs, sleepUs;
    WaitChooser::Kind expected;
};
// The two rows with Sleep at 100 bracket the margin: a timer 40 us worse is still kept, one 60 us
// worse loses to Sleep.
const MeasureCase kMeasureCases[] = {
    {"Wine: the timer costs server round trips", 750, 230, WaitChooser::kSleep},
    {"Windows: Sleep rounds up to the next 1 ms tick", 20, 900, WaitChooser::kTimer},
    {"near tie goes to the timer", 140, 100, WaitChooser::kTimer},
    {"Sleep better by just over the margin", 160, 100, WaitChooser::kSleep},
    {"Wine on a quiet moment: still Sleep", 233, 71, WaitChooser::kSleep},
    {"minimized Windows 11 host: Sleep lasts a 15.6 ms tick", 30, 13000, WaitChooser::kTimer},
};

void PrintTo(const MeasureCase& c, std::ostream* os) {
    *os << c.what;
}

class WaitChooserMeasure : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(WaitChooserMeasure, MeasuresBothAndKeepsTheCloserOne) {
    const MeasureCase& c = GetParam();
    Bench b({c.timerUs}, {c.sleepUs}, WaitChooser::Mode::kMeasure);
    // The choice is checked before each wait, so it must stay open until the last sample is in and
    // be settled once the loop ends.
    for (int i = 0; i < 2 * WaitChooser::kSamples; ++i) {
        EXPECT_EQ(b.chooser().Chosen(), WaitChooser::kUndecided) << "after " << i;
        b.chooser().Wait(3);
    }
    // Turns alternate, so each primitive was timed kSamples times.
    EXPECT_EQ(b.timer().calls, WaitChooser::kSamples);
    EXPECT_EQ(b.sleep().calls, WaitChooser::kSamples);
    ASSERT_EQ(b.chooser().Chosen(), c.expected);
    EXPECT_EQ(b.chooser().MedianOvershootUs(WaitChooser::kTimer), c.timerUs);
    EXPECT_EQ(b.chooser().MedianOvershootUs(WaitChooser::kSleep), c.sleepUs);
    const int64_t kept = c.expected == WaitChooser::kTimer ? c.timerUs : c.sleepUs;
    // After the decision every length goes to the kept primitive: with Sleep at 230, the waits
    // take 1230, 3230 and 10230 us.
    for (uint32_t ms : {1u, 3u, 10u}) EXPECT_EQ(b.TimedWaitUs(ms), ms * 1000 + kept);
    // Checked after the three extra waits, so a report repeated on later waits would be caught.
    ASSERT_EQ(b.traces().size(), 1u) << "reported once";
    EXPECT_NE(b.traces()[0].find(WaitChooser::Name(c.expected)), std::string::npos)
        << b.traces()[0];
    EXPECT_NE(b.traces()[0].find("median overshoot"), std::string::npos) << b.traces()[0];
}

// The descriptions hold spaces and punctuation, which gtest does not accept in test names, so they
// pass through ParamName.
INSTANTIATE_TEST_SUITE_P(Overshoots, WaitChooserMeasure, ::testing::ValuesIn(kMeasureCases),
                         [](const auto& info) { return pvx::test::ParamName(info.param.what); });

TEST(WaitChooser, MedianIgnoresALoadBurst) {
    // Two of five Sleep samples hit a descheduling; the median still sees Sleep as closer.
    std::atomic<int64_t> now{0};
    int sleeps = 0;
    WaitChooser chooser(
        [&](uint32_t ms) {
            now += ms * 1000 + 700;
            return true;
        },
        [&](uint32_t ms) {
            // Every third Sleep runs 20000 us over, the others 200. A mean over three in a row
            // would be 6800, far above the timer's 700, and would pick the wrong primitive.
            now += ms * 1000 + (++sleeps % 3 == 0 ? 20000 : 200);
            return true;
        },
        [&] { return now.load(); }, WaitChooser::Mode::kMeasure, nullptr);
    for (int i = 0; i < 2 * WaitChooser::kSamples; ++i) chooser.Wait(2);
    EXPECT_EQ(chooser.Chosen(), WaitChooser::kSleep);
    EXPECT_EQ(chooser.MedianOvershootUs(WaitChooser::kSleep), 200);
}

struct ForcedCase {
    const char* what;
    WaitChooser::Mode mode;
    bool timerRefuses;
    WaitChooser::Kind expected;
    // Text that the single trace line must contain.
    const char* why;
    int timerCalls;  // over 20 waits
};
// A refused timer is tried once and then left alone for the remaining waits, hence 1 call out of
// 20 in both refusing rows.
const ForcedCase kForcedCases[] = {
    {"forced Sleep never tries the timer", WaitChooser::Mode::kForceSleep, false,
     WaitChooser::kSleep, "PVX_HIGHRES_TIMER=0", 0},
    {"forced timer, though Sleep would be closer", WaitChooser::Mode::kForceTimer, false,
     WaitChooser::kTimer, "PVX_HIGHRES_TIMER set", 20},
    {"forced timer the system refuses", WaitChooser::Mode::kForceTimer, true, WaitChooser::kSleep,
     "refuses", 1},
    {"measuring, the system refuses the timer", WaitChooser::Mode::kMeasure, true,
     WaitChooser::kSleep, "refuses", 1},
};

void PrintTo(const ForcedCase& c, std::ostream* os) {
    *os << c.what;
}

class WaitChooserForced : public ::testing::TestWithParam<ForcedCase> {};

TEST_P(WaitChooserForced, ForcedChoicesAndARefusedTimer) {
    const ForcedCase& c = GetParam();
    // Sleep is 800 us closer here, so a measurement would choose it. The row that forces the timer
    // therefore shows that the mode overrides the comparison.
    Bench b({900, c.timerRefuses}, {100}, c.mode);
    for (int i = 0; i < 20; ++i) {
        // Every wait lasts at least the asked time, whatever happened to the timer.
        EXPECT_GE(b.TimedWaitUs(3), 3000);
    }
    EXPECT_EQ(b.chooser().Chosen(), c.expected);
    EXPECT_EQ(b.timer().calls, c.timerCalls);
    ASSERT_EQ(b.traces().size(), 1u);
    EXPECT_NE(b.traces()[0].find(c.why), std::string::npos) << b.traces()[0];
    // -1 stands for no samples. Forced modes take none, and a refused call is not counted as one.
    EXPECT_EQ(b.chooser().MedianOvershootUs(WaitChooser::kTimer), -1) << "nothing measured";
}

INSTANTIATE_TEST_SUITE_P(Modes, WaitChooserForced, ::testing::ValuesIn(kForcedCases),
                         [](const auto& info) { return pvx::test::ParamName(info.param.what); });

TEST(WaitChooser, SettingSelectsTheMode) {
    EXPECT_EQ(WaitChooser::ModeFromSetting(""), WaitChooser::Mode::kMeasure);
    EXPECT_EQ(WaitChooser::ModeFromSetting("0"), WaitChooser::Mode::kForceSleep);
    EXPECT_EQ(WaitChooser::ModeFromSetting("1"), WaitChooser::Mode::kForceTimer);
}

TEST(WaitChooser, ConcurrentWaitersDecideOnce) {
    // Both counters are atomic because the callbacks run on several threads at once.
    std::atomic<int64_t> now{0};
    std::atomic<int> traces{0};
    WaitChooser chooser(
        [&](uint32_t ms) {
            now += ms * 1000 + 50;
            return true;
        },
        [&](uint32_t ms) {
            now += ms * 1000 + 800;
            return true;
        },
        [&] { return now.load(); }, WaitChooser::Mode::kMeasure,
        [&](const std::string&) { ++traces; });
    std::vector<std::thread> threads;
    // 300 waits in all, from six threads that compete to supply the samples and make the decision.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) chooser.Wait(1);
        });
    }
    // All threads must end before the checks, which read the final choice and trace count.
    for (auto& t : threads) t.join();
    // The shared stand-in clock mixes the threads' waits, so only the outcome is asserted.
    EXPECT_NE(chooser.Chosen(), WaitChooser::kUndecided);
    // A second trace would mean that two threads had each made the decision.
    EXPECT_EQ(traces.load(), 1);
}

}  // namespace
