// Debug trace sink: the platform's debugger output and the file named by $PVX_TRACE.
#pragma once

namespace pvx::platform {

// Hands one trace text with its source location to the debugger output channel.
void DebugTrace(const char* text, const char* file, int line);

}  // namespace pvx::platform

#define PVX_DEBUG_TRACE(text) ::pvx::platform::DebugTrace((text), __FILE__, __LINE__)
