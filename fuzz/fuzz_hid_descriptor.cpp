// USB HID report descriptors and uevent HID_ID values as a device or sysfs hands them over.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t length = pvx::platform::HidOutputReportLength(data, size);
    // The length must fit the 16-bit field of HIDP_CAPS, or the writer would allocate it.
    if (length > 0xFFFF) __builtin_trap();
    uint16_t vendor = 0, product = 0;
    pvx::platform::ParseHidId(std::string(reinterpret_cast<const char*>(data), size), &vendor,
                              &product);
    return 0;
}
