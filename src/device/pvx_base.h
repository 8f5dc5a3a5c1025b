// Abstract device class of every device object.
#pragma once
#include <cstdint>

#include "PVX.h"

namespace pvx {

class PVX {
  public:
    PVX();
    virtual ~PVX();
    // Writes 0 to the flag; devices that exist on this machine write 1.
    virtual int32_t IsSupported(int32_t* supported);
    // Stores the host context and the offline flag.
    virtual int32_t Startup(void* hostContext, bool offline);
    virtual int32_t Shutdown();

    PVX(const PVX&) = delete;
    PVX& operator=(const PVX&) = delete;

    void* m_HostContext = nullptr;
    bool m_Offline = false;
    PVX_EVENT m_Event{};
};

}  // namespace pvx
