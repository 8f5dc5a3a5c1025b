/*
 * Reports caught exceptions to the trace and the log, and lets a named thread start be made to
 * fail once through one shared atomic pointer.
 */
#include "util/boundary.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "log/log_file.h"
#include "platform/trace.h"

namespace pvx {

namespace {
// Holds the caller's pointer, not a copy, so the name must outlive the arming.
std::atomic<const char*> g_FailThreadStart{nullptr};
}  // namespace

void ReportException(const char* where, const char* what) noexcept {
    char text[256];
    // Longer texts are cut to fit the buffer; the log line is formatted separately.
    std::snprintf(text, sizeof text, "%s exception: %s\n", where, what != nullptr ? what : "");
    PVX_DEBUG_TRACE(text);
    try {
        PVX_MLOG("[%s] exception: %s\n", where, what != nullptr ? what : "");
    } catch (...) {
        // The log line is lost; the trace has it.
    }
}

void FailNextThreadStart(const char* name) {
    g_FailThreadStart.store(name);
}

void ThrowIfThreadStartFails(const char* name) {
    const char* armed = g_FailThreadStart.load();
    if (armed == nullptr || std::strcmp(armed, name) != 0) return;
    // If two starts match at once, only the one that clears the pointer throws.
    if (!g_FailThreadStart.compare_exchange_strong(armed, nullptr)) return;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "thread start");
}

}  // namespace pvx
