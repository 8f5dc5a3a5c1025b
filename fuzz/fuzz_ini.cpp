// INI text as the configuration loader reads it: lookups of fixed and data-chosen names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ini_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pvx::platform::ini;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string value;
    Lookup(text, "LX9", "COM_PORT", &value);
    ParseInt(text, "Axis1", "SCALE_RESOLUTION_1", -7);
    ParseString(text, "LOG", "LOG_IS_OPEN_0", "def", 16);
    ParseString(text, "IP", "IP_ADDRESS_1", "", 1);
    // Names taken from the text itself reach the matching rules on both sides.
    const size_t cut = text.find('\n');
    if (cut != std::string::npos && cut > 0) {
        const std::string head = text.substr(0, cut);
        const size_t eq = head.find('=');
        const std::string section = head.substr(0, eq == std::string::npos ? head.size() : eq);
        const std::string key = eq == std::string::npos ? head : head.substr(eq + 1);
        Lookup(text, section.c_str(), key.c_str(), &value);
        ParseInt(text, section.c_str(), key.c_str(), 0);
    }
    Truncate(text, static_cast<int>(size % 300));
    return 0;
}
