// Report-descriptor and uevent parsing shared by the HID back ends (no OS calls).
#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/hid.h"

namespace pvx::platform {

namespace {
// The longest output report, report-id byte included, that HIDP_CAPS can state.
constexpr uint64_t kMaxReportBits = uint64_t{0xFFFF} * 8;
}  // namespace

size_t HidOutputReportLength(const uint8_t* d, size_t n) {
    if (d == nullptr) return 0;
    struct Globals {
        uint32_t reportSize = 0;
        uint32_t reportCount = 0;
        uint32_t reportId = 0;
    };
    Globals g;
    std::vector<Globals> stack;
    std::map<uint32_t, uint64_t> outputBits;  // per report id
    size_t i = 0;
    while (i < n) {
        uint8_t prefix = d[i];
        if (prefix == 0xFE) {  // long item: data size in the next byte
            if (i + 2 >= n) break;
            i += 3 + d[i + 1];
            continue;
        }
        size_t size = prefix & 0x03;
        if (size == 3) size = 4;
        if (i + 1 + size > n) break;
        uint32_t value = 0;
        for (size_t k = 0; k < size; ++k) value |= uint32_t{d[i + 1 + k]} << (8 * k);
        uint8_t tag = prefix & 0xFC;
        switch (tag) {
            case 0x74:  // Report Size
                g.reportSize = value;
                break;
            case 0x94:  // Report Count
                g.reportCount = value;
                break;
            case 0x84:  // Report ID
                g.reportId = value;
                break;
            case 0xA4:  // Push
                stack.push_back(g);
                break;
            case 0xB4:  // Pop
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            case 0x90: {  // Output; saturating, so a hostile descriptor cannot wrap the sum
                uint64_t& bits = outputBits[g.reportId];
                bits = std::min(kMaxReportBits, bits + uint64_t{g.reportSize} * g.reportCount);
                break;
            }
            default:
                break;
        }
        i += 1 + size;
    }
    uint64_t longest = 0;
    for (const auto& [id, bits] : outputBits) {
        (void)id;
        if (bits > longest) longest = bits;
    }
    // HIDP_CAPS holds the length in 16 bits: a longer report is no report a device can take.
    if (outputBits.empty() || longest + 8 > kMaxReportBits) return 0;
    return static_cast<size_t>((longest + 7) / 8 + 1);
}

bool ParseHidId(const std::string& value, uint16_t* vendorId, uint16_t* productId) {
    size_t a = value.find(':');
    if (a == std::string::npos) return false;
    size_t b = value.find(':', a + 1);
    if (b == std::string::npos) return false;
    std::string vendor = value.substr(a + 1, b - a - 1);
    std::string product = value.substr(b + 1);
    while (!product.empty() &&
           (product.back() == '\n' || product.back() == '\r' || product.back() == ' ')) {
        product.pop_back();
    }
    if (vendor.empty() || product.empty()) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(vendor.c_str(), &end, 16);
    if (*end != '\0') return false;
    unsigned long p = std::strtoul(product.c_str(), &end, 16);
    if (*end != '\0') return false;
    if (v > 0xFFFFul || p > 0xFFFFul) return false;
    *vendorId = static_cast<uint16_t>(v);
    *productId = static_cast<uint16_t>(p);
    return true;
}

}  // namespace pvx::platform
