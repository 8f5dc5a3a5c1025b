#include "platform/ui.h"

#include <stdio.h>

#include "platform/trace.h"

namespace pvx::platform {

// No window system here: the text goes to standard error and the trace, never blocking.
void ShowMessageBox(const char* gbkText) {
    fprintf(stderr, "PVX message: %s\n", gbkText ? gbkText : "");
    PVX_DEBUG_TRACE(gbkText ? gbkText : "");
}

bool PumpMessages(const std::atomic<bool>&) {
    return true;
}

}  // namespace pvx::platform
