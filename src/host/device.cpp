/*
 * Gives devices their default behaviour: unsupported until overridden, start-up arguments kept,
 * and shut-down with nothing to release.
 */
#include "host/device.h"

namespace pvx {

Device::Device() = default;
Device::~Device() = default;

int32_t Device::IsSupported(int32_t* supported) {
    if (supported != nullptr) *supported = 0;
    return 0;
}

int32_t Device::Startup(void* hostContext, bool offline) {
    KeepStartupArguments(hostContext, offline);
    return 0;
}

int32_t Device::Shutdown() {
    return 0;
}

}  // namespace pvx
