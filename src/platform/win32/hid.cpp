// HID output reports through the HID library; devices are found with SetupAPI.
#include "platform/hid.h"

#include <windows.h>
// The HID and SetupAPI headers need windows.h first.
#include <dbt.h>
#include <setupapi.h>
// mingw-w64's HID headers declare C functions without a C++ guard.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <vector>

#include "platform/win32/wide.h"

namespace pvx::platform {

namespace {
// Upper bound in milliseconds for one report on the interrupt pipe; a write still pending after it
// is cancelled, so a stalled device cannot hold the caller forever.
constexpr DWORD kInterruptWriteWaitMs = 1000;
}  // namespace

// State behind HidDevice. Open fills it, SendOutputReport uses writeHandle first and
// interruptHandle as the second route, and Close ends the notification and the four file handles.
// The two events and the device information set outlive Close and are released by the destructor.
struct HidDevice::Impl {
    bool found = false;
    std::string path;
    GUID hidGuid{};
    HDEVINFO deviceInfoSet = INVALID_HANDLE_VALUE;
    HANDLE device = INVALID_HANDLE_VALUE;       // no access rights: attributes, capabilities
    HANDLE readHandle = INVALID_HANDLE_VALUE;   // overlapped; never read
    HANDLE writeHandle = INVALID_HANDLE_VALUE;  // output reports
    HANDLE readEvent = nullptr;
    OVERLAPPED readOverlapped{};
    HIDP_CAPS caps{};
    HDEVNOTIFY notification = nullptr;  // arrival and removal messages to the host's window
    HANDLE interruptHandle =
        INVALID_HANDLE_VALUE;  // overlapped; reports when the control pipe fails
    HANDLE interruptEvent = nullptr;

    // Writes one report on the interrupt pipe, waiting a bounded time for it to go.
    bool WriteInterrupt(const uint8_t* report, DWORD length) {
        if (interruptHandle == INVALID_HANDLE_VALUE) return false;
        // Created on first use and kept for later reports. It is manual-reset, as overlapped I/O
        // expects, hence the explicit reset before each write.
        if (interruptEvent == nullptr) interruptEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (interruptEvent == nullptr) return false;
        OVERLAPPED ov{};
        ov.hEvent = interruptEvent;
        ResetEvent(interruptEvent);
        DWORD written = 0;
        if (!WriteFile(interruptHandle, report, length, &written, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) return false;
            // On a timeout the write is cancelled but not abandoned: ov is on this stack and the
            // report belongs to the caller, so both must stay valid until the driver has finished
            // with them. The waiting GetOverlappedResult below ensures that, and still reports
            // success if the write completed just before the cancellation.
            if (WaitForSingleObject(interruptEvent, kInterruptWriteWaitMs) != WAIT_OBJECT_0) {
                CancelIoEx(interruptHandle, &ov);
            }
            if (!GetOverlappedResult(interruptHandle, &ov, &written, TRUE)) return false;
        }
        // A short write counts as failure, because a report is only meaningful whole.
        return written == length;
    }

    // Accepts both empty values, null and INVALID_HANDLE_VALUE, and resets the caller's variable,
    // so closing twice is harmless.
    static void CloseIfValid(HANDLE& h) {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }

    // Works on the handle opened without access rights. If the preparsed data cannot be had, caps
    // keeps its earlier content, which is all zero on a new object; SendOutputReport then refuses
    // because the report length is 0.
    void ReadCaps() {
        PHIDP_PREPARSED_DATA data = nullptr;
        if (HidD_GetPreparsedData(device, &data)) {
            HidP_GetCaps(data, &caps);
            HidD_FreePreparsedData(data);
        }
    }

    // The filter names the whole HID interface class, so the window also hears of devices other
    // than the opened one. A null window leaves the registration as it is.
    void RegisterNotification(void* window) {
        if (window == nullptr) return;
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = hidGuid;
        // Kept so the registration ends with the device: a window that outlives the library
        // would otherwise stay registered on the library's behalf.
        if (notification != nullptr) UnregisterDeviceNotification(notification);
        notification = RegisterDeviceNotificationW(static_cast<HWND>(window), &filter,
                                                   DEVICE_NOTIFY_WINDOW_HANDLE);
    }

    void Unregister() {
        if (notification != nullptr) UnregisterDeviceNotification(notification);
        notification = nullptr;
    }

    void OpenReadHandle(const std::wstring& widePath) {
        readHandle = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (readEvent == nullptr) {
            readEvent = CreateEventW(nullptr, TRUE, TRUE, L"");
            readOverlapped.Offset = 0;
            readOverlapped.OffsetHigh = 0;
            readOverlapped.hEvent = readEvent;
        }
    }
};

HidDevice::HidDevice() : impl_(std::make_unique<Impl>()) {}

HidDevice::~HidDevice() {
    Close();
    if (impl_->readEvent != nullptr) CloseHandle(impl_->readEvent);
    if (impl_->interruptEvent != nullptr) CloseHandle(impl_->interruptEvent);
    if (impl_->deviceInfoSet != INVALID_HANDLE_VALUE) {
        SetupDiDestroyDeviceInfoList(impl_->deviceInfoSet);
    }
}

// Walks the HID interfaces that are present and takes the first whose vendor and product ids both
// match. The result says that a device was found, not that it can be written: found is set before
// the write handles are opened, and if those fail, SendOutputReport returns false.
bool HidDevice::Open(uint16_t vendorId, uint16_t productId, void* notifyWindow) {
    Impl& d = *impl_;
    HidD_GetHidGuid(&d.hidGuid);
    if (d.deviceInfoSet != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(d.deviceInfoSet);
    d.deviceInfoSet =
        SetupDiGetClassDevsW(&d.hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (d.deviceInfoSet == INVALID_HANDLE_VALUE) return d.found;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA iface{};
        iface.cbSize = sizeof iface;
        if (!SetupDiEnumDeviceInterfaces(d.deviceInfoSet, nullptr, &d.hidGuid, index, &iface)) {
            break;
        }
        DWORD needed = 0;
        // Called without a buffer only to learn the size; its failure is expected and only needed
        // is looked at.
        SetupDiGetDeviceInterfaceDetailW(d.deviceInfoSet, &iface, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        std::vector<uint8_t> buffer(needed, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // cbSize must be the size of the fixed structure, not of the buffer with the path behind
        // it, or the next call is refused.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(d.deviceInfoSet, &iface, detail, needed, nullptr,
                                              nullptr)) {
            continue;
        }
        std::wstring widePath = detail->DevicePath;
        Impl::CloseIfValid(d.device);
        // Asking for no access rights allows the ids to be read even from devices that refuse read
        // or write access, such as system keyboards and mice.
        d.device = CreateFileW(widePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (d.device == INVALID_HANDLE_VALUE) continue;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (!HidD_GetAttributes(d.device, &attributes) || attributes.VendorID != vendorId ||
            attributes.ProductID != productId) {
            Impl::CloseIfValid(d.device);
            continue;
        }
        d.path = win32::Narrow(widePath);
        d.RegisterNotification(notifyWindow);
        d.ReadCaps();
        d.found = true;
        d.writeHandle =
            CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        d.OpenReadHandle(widePath);
        Impl::CloseIfValid(d.interruptHandle);
        // A second write handle, because the overlapped mode needed for a bounded wait is chosen
        // when the file is opened; writeHandle stays synchronous for HidD_SetOutputReport.
        d.interruptHandle =
            CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        break;
    }
    return d.found;
}

bool HidDevice::Found() const {
    return impl_->found;
}

const std::string& HidDevice::Path() const {
    return impl_->path;
}

// Length in bytes including the leading report id; 0 until Open has read the capabilities.
size_t HidDevice::OutputReportLength() const {
    return impl_->caps.OutputReportByteLength;
}

// The first byte of data is the report id. The report is fitted to the device's fixed length: with
// a length of 65, 9 bytes given are followed by 56 zeros, and of 70 given the last 5 are dropped.
bool HidDevice::SendOutputReport(const uint8_t* data, size_t n) {
    Impl& d = *impl_;
    size_t length = d.caps.OutputReportByteLength;
    if (d.writeHandle == INVALID_HANDLE_VALUE || length == 0 || data == nullptr) return false;
    std::vector<uint8_t> report(length, 0);
    std::copy(data, data + std::min(n, length), report.begin());
    if (HidD_SetOutputReport(d.writeHandle, report.data(), static_cast<ULONG>(length))) return true;
    // Some devices stop answering output reports on the control pipe; the interrupt pipe
    // takes the same report through WriteFile.
    return d.WriteInterrupt(report.data(), static_cast<DWORD>(length));
}

void HidDevice::Close() {
    impl_->Unregister();
    Impl::CloseIfValid(impl_->device);
    Impl::CloseIfValid(impl_->readHandle);
    Impl::CloseIfValid(impl_->writeHandle);
    Impl::CloseIfValid(impl_->interruptHandle);
}

}  // namespace pvx::platform
