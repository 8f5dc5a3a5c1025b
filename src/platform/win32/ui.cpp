/*
 * Shows a GBK text in a modal box, or on stderr and the debug trace when PVX_NO_UI is "1", and
 * drains the calling thread's message queue. The two functions share no state.
 */
#include "platform/ui.h"

#include <windows.h>

#include <cstdio>

#include "platform/paths.h"
#include "platform/trace.h"
#include "platform/win32/wide.h"

namespace pvx::platform {

void ShowMessageBox(const char* gbkText) {
    const char* t = gbkText ? gbkText : "";
    if (GetEnv("PVX_NO_UI") == "1") {
        fprintf(stderr, "PVX message: %s\n", t);
        PVX_DEBUG_TRACE(t);
        return;
    }
    std::wstring w = win32::Widen(t, 936);
    MessageBoxW(nullptr, w.c_str(), L"PVX", MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

bool PumpMessages(const std::atomic<bool>& abort) {
    MSG msg;
    try {
        // The flag is read before each message, so an abort raised by a dispatched handler leaves
        // the rest queued and still returns true.
        while (!abort.load() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The host's own loop must see the quit: post it again and leave it to them.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace pvx::platform
