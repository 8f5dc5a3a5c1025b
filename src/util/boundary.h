// Keeps exceptions inside the library: no exception may reach the host through an export or
// end the process from a library thread. Exports run their body through CallGuarded; thread
// entries are wrapped with GuardedEntry (and bodies whose end steps must run with RunGuarded).
#pragma once
#include <cstdint>
#include <exception>
#include <utility>

#include "log/capture.h"

namespace pvx {

// Writes "<where> exception: <what>" to the debug trace and the motion log.
void ReportException(const char* where, const char* what) noexcept;

// Test seam: the next start of a thread entry named `name` fails as a start fails when the
// system has no thread left (std::system_error). Null disarms it.
void FailNextThreadStart(const char* name);
// Throws that failure when armed for `name` (called where an entry is wrapped).
void ThrowIfThreadStartFails(const char* name);

template <typename Body>
int32_t CallGuarded(const char* where, Body&& body) noexcept {
    try {
        capture::Call(where);
        const int32_t result = body();
        PVX_CAPTURE(Return(where, result));
        return result;
    } catch (const std::exception& e) {
        ReportException(where, e.what());
    } catch (...) {
        ReportException(where, "unknown");
    }
    return 1;
}

// Runs body; an exception is reported and swallowed.
template <typename Body>
void RunGuarded(const char* where, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        ReportException(where, e.what());
    } catch (...) {
        ReportException(where, "unknown");
    }
}

// A thread entry that reports an exception of its body and ends the thread quietly.
template <typename Body>
auto GuardedEntry(const char* name, Body body) {
    ThrowIfThreadStartFails(name);
    return [name, b = std::move(body)](auto&&... args) mutable noexcept {
        RunGuarded(name, [&] { b(std::forward<decltype(args)>(args)...); });
    };
}

}  // namespace pvx
