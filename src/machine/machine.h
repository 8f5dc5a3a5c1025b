// The machine object: answers the machine information and delivers events to the host.
// Thread rules: created and destroyed on the host's thread; FireEvent runs on any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "machine/device.h"

namespace pvx {

class Machine : public Device {
  public:
    Machine();
    ~Machine() override;
    int32_t Startup(void* hostContext, bool offline) override;
    int32_t Shutdown() override;

    int32_t GetMachineInfo(int32_t* info);
    int32_t SetEventCallback(PVX_EVENT_CALLBACK callback);
    // Calls the host with the record's fields; nothing when no callback is registered.
    void FireEvent(PVX_EVENT& event);
};

// The registered host callback; survives shutdown and the machine object (a later machine
// object delivers to it too), so it is the host's registration, not the machine object's.
extern std::atomic<PVX_EVENT_CALLBACK> g_EventCallback;

// Delivers a filled record through the machine object, or drops it while none exists.
// Serialised against the machine object's destruction. Defined by the host layer
// (host/devices.cpp), which holds the machine object.
void DeliverEvent(PVX_EVENT& event);

// Fills a record: zeroed, then type, code, subType and a bounded copy of the text
// (textLen bytes when given, for the byte-valued text of code 9).
void FillEvent(PVX_EVENT& event, int32_t code, int32_t type, int32_t subType, const char* text,
               int textLen = -1);

}  // namespace pvx
