/*
 * Forwards each call to the platform's joystick functions, adding only a message box when the
 * service opens without a device, which still returns the non-negative status.
 */
#include "joystick/joystick_input.h"

#include "platform/ui.h"

namespace pvx {

int32_t JoystickInput::OpenJoystick() {
    int32_t status = platform::JoystickOpen();
    if (status >= 0 && !platform::JoystickPresent()) {
        platform::ShowMessageBox("PVX_Joystick not found.");
    }
    return status;
}

int32_t JoystickInput::PollJoystick() {
    return platform::JoystickPoll();
}

bool JoystickInput::ReadJoystick(JoystickState* state) {
    return platform::JoystickRead(state);
}

void JoystickInput::CloseJoystick() {
    platform::JoystickClose();
}

}  // namespace pvx
