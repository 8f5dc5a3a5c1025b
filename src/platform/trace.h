// Debug trace sink: the platform's debugger output and the file named by $PVX_TRACE.
// The file gets one line per text, each behind a monotonic time stamp "[seconds.mmm] ",
// through one buffered writer that a timer flushes every few tens of milliseconds.
// Thread rules: every function may be called from any thread.
#pragma once

namespace pvx::platform {

// Hands one trace text with its source location to the debugger output channel (while a
// listener is present) and to the trace file.
void DebugTrace(const char* text, const char* file, int line);

// Writes the trace-file lines still buffered; bounded, never waits for the timer.
void FlushTrace();

// Flushes and ends the timer thread (it starts again with the next text); for the library's
// last shutdown, so that no thread of the library outlives it.
void StopTraceTimer();

// Names the calling thread for debuggers (ASCII, at most 15 characters); best effort.
void NameThisThread(const char* name);

}  // namespace pvx::platform

#define PVX_DEBUG_TRACE(text) ::pvx::platform::DebugTrace((text), __FILE__, __LINE__)
