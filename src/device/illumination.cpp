/*
 * Gives the illumination calls fixed answers: support is reported as 1 and the lamp count as 3,
 * and a null output pointer is refused with 1. Startup keeps the host context and the offline flag
 * in the object, while the lamp-state, selection and test calls return 0 without using their
 * arguments.
 */
#include "device/illumination.h"

#include "device/machine.h"
#include "platform/trace.h"

namespace pvx {

PVX_Illumination::PVX_Illumination() {
    m_LampFrame[0] = 2;
    m_LampFrame[1] = 2;
    PVX_DEBUG_TRACE("PVX_Illumination Constructor!\n");
}

PVX_Illumination::~PVX_Illumination() {
    PVX_DEBUG_TRACE("PVX_Illumination Destructor!\n");
}

int32_t PVX_Illumination::IsSupported(int32_t* supported) {
    if (supported == nullptr) return 1;
    *supported = 1;
    return 0;
}

int32_t PVX_Illumination::Startup(void* hostContext, bool offline) {
    m_HostContext = hostContext;
    m_Offline = offline;
    return 0;
}

int32_t PVX_Illumination::Shutdown() {
    return 0;
}

int32_t PVX_Illumination::GetLampCount(int32_t* count) {
    if (count == nullptr) return 1;
    *count = 3;
    return 0;
}

int32_t PVX_Illumination::GetLampInfo(int32_t*, int32_t*, LampEntry*, int32_t*, int32_t*) {
    return 0;
}

int32_t PVX_Illumination::SetLampStateAll(int32_t, const LampEntry*, const int32_t*,
                                          const double*) {
    return 0;
}

int32_t PVX_Illumination::SetSelectedIndex(int32_t) {
    return 0;
}

int32_t PVX_Illumination::TestLight(bool) {
    return 0;
}

void PVX_Illumination::RaiseEvent(int32_t code, int32_t type, int32_t subType, const char* text) {
    // The one m_Event member is refilled for each event, so its previous contents are lost.
    FillEvent(m_Event, code, type, subType, text);
    DeliverEvent(m_Event);
}

}  // namespace pvx
