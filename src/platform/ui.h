// Operator dialogs and the calling thread's message pump.
#pragma once
#include <atomic>

namespace pvx::platform {

// Shows a modal message box with a GBK text; with PVX_NO_UI=1 (and on Linux) the text goes to
// standard error and the trace instead, so automated runs never block.
void ShowMessageBox(const char* gbkText);

// Dispatches the calling thread's pending window messages until none is left or abort is set.
// Returns false when dispatching a message threw.
bool PumpMessages(const std::atomic<bool>& abort);

}  // namespace pvx::platform
