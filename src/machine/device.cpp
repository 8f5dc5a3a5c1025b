/*
 * Gives devices their fallback behaviour: reported as unsupported, while start-up merely keeps its
 * arguments and shut-down does nothing, both returning PVX_STATUS_OK.
 */
#include "machine/device.h"

namespace pvx {

Device::Device() = default;
Device::~Device() = default;

int32_t Device::IsSupported(int32_t* supported) {
    if (supported != nullptr) *supported = 0;
    return PVX_STATUS_OK;
}

int32_t Device::Startup(void* hostContext, bool offline) {
    KeepStartupArguments(hostContext, offline);
    return PVX_STATUS_OK;
}

int32_t Device::Shutdown() {
    return PVX_STATUS_OK;
}

}  // namespace pvx
