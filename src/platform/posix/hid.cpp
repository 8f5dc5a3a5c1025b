// HID output reports through hidraw; devices are found through sysfs.
#include "platform/hid.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace pvx::platform {

namespace {

// hidraw entries of the class folder, in numeric order.
std::vector<std::string> HidrawNames(const std::string& classDir) {
    std::vector<std::pair<long, std::string>> found;
    DIR* dir = ::opendir(classDir.c_str());
    if (dir == nullptr) return {};
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // A bare "hidraw" must be dropped here: strtol would read its empty suffix as 0 and accept
        // it.
        if (name.rfind("hidraw", 0) != 0 || name.size() == 6) continue;
        char* end = nullptr;
        long n = std::strtol(name.c_str() + 6, &end, 10);
        if (*end != '\0' || n < 0) continue;
        found.emplace_back(n, name);
    }
    ::closedir(dir);
    // Sorting by the number puts hidraw2 before hidraw10, which sorting by name would not. Open
    // takes the first match, so this order decides between identical devices.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found) names.push_back(f.second);
    return names;
}

bool ReadIds(const std::string& ueventPath, uint16_t* vendor, uint16_t* product) {
    std::ifstream in(ueventPath);
    std::string line;
    while (std::getline(in, line)) {
        // The first HID_ID line settles the result, even when it does not parse; later lines are
        // not read.
        if (line.rfind("HID_ID=", 0) == 0) return ParseHidId(line.substr(7), vendor, product);
    }
    return false;
}

size_t ReadReportLength(const std::string& descriptorPath) {
    std::ifstream in(descriptorPath, std::ios::binary);
    if (!in) return kHidDefaultReportLength;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // A descriptor that cannot be read, or that yields a length of 0, falls back to the default,
    // so Open never stores a length of 0.
    size_t n = HidOutputReportLength(bytes.data(), bytes.size());
    return n == 0 ? kHidDefaultReportLength : n;
}

}  // namespace

// Both descriptors are owned here and are -1 while closed. Close resets only them; found, path and
// reportLength keep describing the last match.
struct HidDevice::Impl {
    bool found = false;
    std::string path;
    size_t reportLength = 0;
    int readFd = -1;
    int writeFd = -1;
};

HidDevice::HidDevice() : impl_(std::make_unique<Impl>()) {}

HidDevice::~HidDevice() {
    Close();
}

// Drops any earlier handles, then takes the first hidraw entry whose vendor and product both
// match. True means that such a device is listed, not that its node could be opened: without
// access rights a descriptor stays -1, and SendOutputReport then returns false.
bool HidDevice::Open(uint16_t vendorId, uint16_t productId, void*) {
    Close();
    // The same prefix goes before /sys and /dev, so a complete substitute tree can be searched
    // instead of the system's.
    std::string root = GetEnv(kHidRootVariable);
    std::string classDir = root + "/sys/class/hidraw";
    for (const std::string& name : HidrawNames(classDir)) {
        uint16_t vendor = 0, product = 0;
        std::string deviceDir = classDir + "/" + name + "/device";
        if (!ReadIds(deviceDir + "/uevent", &vendor, &product)) continue;
        if (vendor != vendorId || product != productId) continue;
        impl_->found = true;
        impl_->path = root + "/dev/" + name;
        impl_->reportLength = ReadReportLength(deviceDir + "/report_descriptor");
        // The read handle first, so that a FIFO standing in for the node has a reader when
        // the non-blocking write handle is opened.
        impl_->readFd = ::open(impl_->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        impl_->writeFd = ::open(impl_->path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return true;
    }
    return false;
}

bool HidDevice::Found() const {
    return impl_->found;
}

const std::string& HidDevice::Path() const {
    return impl_->path;
}

size_t HidDevice::OutputReportLength() const {
    return impl_->reportLength;
}

bool HidDevice::SendOutputReport(const uint8_t* data, size_t n) {
    if (impl_->writeFd < 0 || impl_->reportLength == 0 || data == nullptr) return false;
    // The report always goes out at full length: with a length of 65, 3 bytes of data are followed
    // by 62 zeros, and data beyond 65 bytes is cut off.
    std::vector<uint8_t> report(impl_->reportLength, 0);
    std::memcpy(report.data(), data, std::min(n, report.size()));
    ssize_t r;
    do {
        // One write carries one report, so a short write counts as failure and the rest is not
        // sent separately. Only an interrupted call is repeated; a full queue on this non-blocking
        // handle returns false at once.
        r = ::write(impl_->writeFd, report.data(), report.size());
    } while (r < 0 && errno == EINTR);
    return r == static_cast<ssize_t>(report.size());
}

void HidDevice::Close() {
    if (impl_->readFd >= 0) ::close(impl_->readFd);
    if (impl_->writeFd >= 0) ::close(impl_->writeFd);
    // Resetting to -1 makes a second Close harmless, which matters because Open and the destructor
    // both call it.
    impl_->readFd = impl_->writeFd = -1;
}

}  // namespace pvx::platform
