// HID output-report device: finds the first present HID interface with a given vendor and
// product id and writes output reports to it.
// Windows: SetupAPI enumeration of the HID interface class, HidD_GetAttributes, HidP_GetCaps,
// HidD_SetOutputReport. POSIX: hidraw, enumerated through $PVX_HID_ROOT/sys/class/hidraw
// (vendor and product from the HID_ID line of device/uevent, the report length from
// device/report_descriptor), written through $PVX_HID_ROOT/dev/hidrawN. PVX_HID_ROOT is empty
// on a real system; tests point it at a fake tree.
// Thread rules: one owner thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pvx::platform {

// Environment variable that replaces the root of the /sys and /dev tree (POSIX).
inline constexpr const char kHidRootVariable[] = "PVX_HID_ROOT";
// Report length used when a device's report descriptor cannot be read (POSIX).
inline constexpr size_t kHidDefaultReportLength = 64;

class HidDevice {
  public:
    HidDevice();
    ~HidDevice();
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // Walks the HID interfaces present in enumeration order and opens the first whose vendor
    // and product ids match, for writing (and an overlapped read handle on Windows).
    // notifyWindow (Windows: a window handle, may be null) is registered for HID arrival and
    // removal notifications. True when a matching device was found.
    bool Open(uint16_t vendorId, uint16_t productId, void* notifyWindow);
    bool Found() const;
    // Interface path of the matched device (UTF-8).
    const std::string& Path() const;
    // Output report length in bytes, the report id byte included.
    size_t OutputReportLength() const;
    // Sends OutputReportLength() bytes taken from data (n bytes, zero-extended); byte 0 is the
    // report id. False when nothing was sent.
    bool SendOutputReport(const uint8_t* data, size_t n);
    // Closes every handle; Found() stays as it was.
    void Close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Output report length of a HID report descriptor as Windows reports it
// (HIDP_CAPS::OutputReportByteLength): the longest output report's data bytes plus one byte
// for the report id; 0 when the descriptor declares no output report or one longer than the
// 65535 bytes that record can hold.
size_t HidOutputReportLength(const uint8_t* descriptor, size_t n);

// Parses "bbbb:vvvvvvvv:pppppppp" (the HID_ID value of a uevent file).
bool ParseHidId(const std::string& value, uint16_t* vendorId, uint16_t* productId);

}  // namespace pvx::platform
