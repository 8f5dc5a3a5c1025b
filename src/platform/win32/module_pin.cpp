/*
 * Keeps the module containing this code loaded by holding at most one reference to it, however
 * often pinning is requested; one unpin drops it.
 */
#include "platform/module_pin.h"

#include <windows.h>

#include <mutex>

namespace pvx::platform {

namespace {
std::mutex g_PinLock;
HMODULE g_Pin = nullptr;
}  // namespace

bool PinModule() {
    std::lock_guard<std::mutex> lk(g_PinLock);
    if (g_Pin != nullptr) return true;
    HMODULE self = nullptr;
    // Without the unchanged-refcount flag, this lookup adds the reference that UnpinModule later
    // frees.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&PinModule), &self)) {
        return false;
    }
    g_Pin = self;
    return true;
}

void UnpinModule() {
    HMODULE pin = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_PinLock);
        pin = g_Pin;
        g_Pin = nullptr;
    }
    if (pin != nullptr) FreeLibrary(pin);
}

}  // namespace pvx::platform
