// Debug trace sink: the platform's debugger output and the file named by $PVX_TRACE.
#pragma once

namespace pvx::platform {

// Hands one trace text with its source location to the debugger output channel.
void DebugTrace(const char* text, const char* file, int line);

// Names the calling thread for debuggers (ASCII, at most 15 characters); best effort.
void NameThisThread(const char* name);

}  // namespace pvx::platform

#define PVX_DEBUG_TRACE(text) ::pvx::platform::DebugTrace((text), __FILE__, __LINE__)
