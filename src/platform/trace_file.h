// The buffered trace-file writer shared by both platforms, and the file calls each OS
// implements for it (append-only, shared with readers).
// Thread rules: TraceFileAppend, FlushTrace and StopTraceTimer from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pvx::platform {

// Opens path for appending; -1 when it cannot be opened.
intptr_t TraceFileOpen(const std::string& path);
void TraceFileWrite(intptr_t file, const char* data, size_t n);
void TraceFileClose(intptr_t file);
// True where a static destructor may wait for the timer thread to end (not inside the
// Windows loader lock).
bool TraceJoinAtUnload();

// Buffers text (line ends trimmed) as one time-stamped line of the file at path; the
// file is switched when path changes, and nothing is written while path is empty.
void TraceFileAppend(const std::string& path, const char* text);

}  // namespace pvx::platform
