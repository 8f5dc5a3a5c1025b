/*
 * Supplies the defaults a device inherits: not supported, a startup that just stores its
 * arguments, and a shutdown that returns 0.
 */
#include "device/pvx_base.h"

namespace pvx {

PVX::PVX() = default;
PVX::~PVX() = default;

// A null pointer is accepted and still returns 0.
int32_t PVX::IsSupported(int32_t* supported) {
    if (supported != nullptr) *supported = 0;
    return 0;
}

int32_t PVX::Startup(void* hostContext, bool offline) {
    m_HostContext = hostContext;
    m_Offline = offline;
    return 0;
}

int32_t PVX::Shutdown() {
    return 0;
}

}  // namespace pvx
