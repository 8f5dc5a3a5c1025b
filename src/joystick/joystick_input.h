// Access to the game controller: open it, bring it up to date and read its record.
// Thread rules: opened and closed on the host's thread, polled and read by the rocker
// thread; the device itself lives process-wide (one joystick per process).
#pragma once
#include <cstdint>

#include "platform/joystick.h"

namespace pvx {

using JoystickState = platform::JoystickState;

class JoystickInput {
  public:
    // Opens the first attached game controller with its axes at -1000..+1000. Shows the
    // message "PVX_Joystick not found." when none is attached (still a success: >= 0);
    // negative when the joystick service failed.
    int32_t OpenJoystick();
    // Non-negative when the device may be read; positive without a device.
    int32_t PollJoystick();
    // Zeroes *state and reads it; false without a device.
    bool ReadJoystick(JoystickState* state);
    // Releases the device and the joystick service.
    void CloseJoystick();
};

}  // namespace pvx
