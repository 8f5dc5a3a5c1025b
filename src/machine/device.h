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

    void* HostContext() const { return hostContext_; }
    bool Offline() const { return offline_; }

  protected:
    // Keeps the start-up arguments for later calls.
    void KeepStartupArguments(void* hostContext, bool offline) {
        hostContext_ = hostContext;
        offline_ = offline;
    }
    // The record an event is filled into before it is delivered.
    PVX_EVENT& EventRecord() { return event_; }

  private:
    void* hostContext_ = nullptr;
    bool offline_ = false;
    PVX_EVENT event_{};
};

}  // namespace pvx
