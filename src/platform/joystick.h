// The process's game controller (one per process): open, poll, read the state, close.
// Thread rules: every call is serialised by one internal lock; the device lives process-wide.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pvx::platform {

// The extended joystick record (272 bytes): X, Y, Z and three rotation axes, two sliders,
// four point-of-view hats, 128 button bytes from byte 48 on (pressed when not 0), then
// velocity, acceleration and force values that nothing here reads.
struct JoystickState {
    int32_t lX, lY, lZ;
    int32_t lRx, lRy, lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[4];
    uint8_t rgbButtons[128];
    int32_t extended[24];
};
static_assert(sizeof(JoystickState) == 272, "extended joystick record");
static_assert(offsetof(JoystickState, rgbButtons) == 48, "buttons from byte 48");

// Every axis reads in this range: 0 at rest, +-1000 at full deflection.
constexpr int32_t kJoystickAxisMin = -1000;
constexpr int32_t kJoystickAxisMax = 1000;

// Opens the joystick: 0 or a positive status on success, also when no joystick is attached
// (JoystickPresent() then tells false); a negative status when the joystick service failed.
int32_t JoystickOpen();
// True while an opened device exists.
bool JoystickPresent();
// Brings the device up to date: 0 when it may be read; positive without a device; negative
// while its input is lost (the next poll tries to get it back).
int32_t JoystickPoll();
// Zeroes *state and fills it from the device; false without a device or when reading failed.
bool JoystickRead(JoystickState* state);
// Releases the device and the joystick service; a later JoystickOpen starts afresh.
void JoystickClose();

}  // namespace pvx::platform
