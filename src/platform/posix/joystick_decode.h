// Decoding of Linux joystick event records into the joystick record. No OS call, so unit
// tests check it with tables.
#pragma once
#include <cstdint>

#include "platform/joystick.h"

namespace pvx::platform::js {

// Event types of the Linux joystick API; kInit marks the synthetic events sent at open.
constexpr uint8_t kButton = 0x01;
constexpr uint8_t kAxis = 0x02;
constexpr uint8_t kInit = 0x80;

// Full deflection of a Linux joystick axis.
constexpr int32_t kRawFull = 32767;

// Scales a raw axis value (-32768..32767) to -1000..+1000, rounding half away from zero.
inline int32_t ScaleAxis(int16_t raw) {
    int32_t v = raw;
    int32_t scaled = (v * kJoystickAxisMax + (v >= 0 ? kRawFull / 2 : -(kRawFull / 2))) / kRawFull;
    if (scaled > kJoystickAxisMax) return kJoystickAxisMax;
    if (scaled < kJoystickAxisMin) return kJoystickAxisMin;
    return scaled;
}

// Applies one event record to the state: axes 0..5 are X, Y, Z, Rx, Ry, Rz, 6 and 7 the
// sliders; button n is button byte n, 0x80 while pressed. Other records change nothing.
inline void ApplyEvent(uint8_t type, uint8_t number, int16_t value, JoystickState* state) {
    uint8_t kind = static_cast<uint8_t>(type & ~kInit);
    if (kind == kAxis) {
        int32_t* axes[8] = {&state->lX,  &state->lY,  &state->lZ,           &state->lRx,
                            &state->lRy, &state->lRz, &state->rglSlider[0], &state->rglSlider[1]};
        if (number < 8) *axes[number] = ScaleAxis(value);
    } else if (kind == kButton) {
        if (number < sizeof(state->rgbButtons)) {
            state->rgbButtons[number] = value != 0 ? 0x80 : 0;
        }
    }
}

}  // namespace pvx::platform::js
