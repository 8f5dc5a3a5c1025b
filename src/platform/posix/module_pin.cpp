/*
 * Holds at most one extra loader reference on the module containing this code; a mutex guards its
 * handle, and repeated pins share it.
 */
#include "platform/module_pin.h"

#include <dlfcn.h>

#include <mutex>

namespace pvx::platform {

namespace {
std::mutex g_PinLock;
void* g_Pin = nullptr;
}  // namespace

bool PinModule() {
    std::lock_guard<std::mutex> lk(g_PinLock);
    if (g_Pin != nullptr) return true;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PinModule), &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    // RTLD_NOLOAD only references an already loaded module and never loads a second copy.
    g_Pin = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    return g_Pin != nullptr;
}

void UnpinModule() {
    void* pin = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_PinLock);
        pin = g_Pin;
        g_Pin = nullptr;
    }
    // Called after the lock is released, since dropping the last reference could unload the mutex
    // too.
    if (pin != nullptr) dlclose(pin);
}

}  // namespace pvx::platform
