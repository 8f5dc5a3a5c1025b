// Abstract device class of every device object.
#pragma once
#include <cstdint>

#include "PVX.h"

namespace pvx {

class Device {
  public:
    Device();
    virtual ~Device();
    // Writes 0 to the flag; devices that exist on this machine write 1.
    virtual int32_t IsSupported(int32_t* supported);
    // Stores the host context and the offline flag.
    virtual int32_t Startup(void* hostContext, bool offline);
    virtual int32_t Shutdown();

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void* m_HostContext = nullptr;
    bool m_Offline = false;
    PVX_EVENT m_Event{};
};

}  // namespace pvx
