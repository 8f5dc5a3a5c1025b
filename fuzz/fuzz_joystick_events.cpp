// Linux joystick event records (time, value, type, number) as the device delivers them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/posix/joystick_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pvx::platform::JoystickState state{};
    // Records are 8 bytes; a shorter tail is dropped: size 20 gives records at 0 and 8, leaving 4
    // bytes unread.
    for (size_t at = 0; at + 8 <= size; at += 8) {
        int16_t value = 0;
        // Copied because this offset in the input need not be aligned for int16_t.
        std::memcpy(&value, data + at + 4, sizeof value);
        pvx::platform::js::ApplyEvent(data[at + 6], data[at + 7], value, &state);
    }
    const int32_t axes[] = {state.lX, state.lY, state.lZ, state.lRx, state.lRy, state.lRz};
    for (int32_t a : axes) {
        // The trap turns an out-of-range axis into a crash the fuzzer reports.
        if (a < pvx::platform::kJoystickAxisMin || a > pvx::platform::kJoystickAxisMax)
            __builtin_trap();
    }
    return 0;
}
