// Waiting for a condition in tests: polls a predicate until it holds or the time-out passes.
// Tests wait for what they check (an event, a frame, a trace line) instead of sleeping a fixed
// time, so they pass on a loaded machine and end as soon as the condition holds.
#pragma once
#include <chrono>
#include <thread>

namespace pvx::test {

// True as soon as predicate() holds; false once `timeout` has passed without it.
template <typename Predicate>
bool WaitUntil(Predicate&& predicate, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace pvx::test
