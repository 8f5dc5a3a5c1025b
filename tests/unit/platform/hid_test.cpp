// USB HID lamp controller on a fake sysfs/dev tree ($PVX_HID_ROOT): enumeration by vendor and
// product id, the output report length from the report descriptor, and the reports the
// illumination object writes.
#include "platform/hid.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lamps/illumination.h"
#include "machine/texts.h"
#include "support/temp_dir.h"
#include "unit/motion/motion_io_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace pvx;

// Vendor collection: report 2 output of 64 bytes, report 1 input of 63 bytes.
const std::vector<uint8_t> kLampDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0x85, 0x01, 0x09, 0x03, 0x95, 0x3F, 0x81, 0x02, 0xC0};

// A fake root with /sys/class/hidraw/<name>/device/{uevent,report_descriptor} and /dev/<name>.
class FakeHidTree {
  public:
    FakeHidTree() {
        fs::create_directories(root_ + "/dev");
        fs::create_directories(root_ + "/sys/class/hidraw");
        // The variable holds for the whole process, so the tree must exist before a device is
        // opened, and only one tree can be in effect at a time.
        setenv(platform::kHidRootVariable, root_.c_str(), 1);
    }
    ~FakeHidTree() { unsetenv(platform::kHidRootVariable); }
    void Add(const std::string& name, const std::string& hidId,
             const std::vector<uint8_t>& descriptor = kLampDescriptor) {
        std::string dev = root_ + "/sys/class/hidraw/" + name + "/device";
        fs::create_directories(dev);
        std::ofstream(dev + "/uevent")
            << "DRIVER=hid-generic\nHID_ID=" << hidId << "\nHID_NAME=Lamp\n";
        // An empty descriptor writes no file at all, which is how a test gets a device without a
        // report_descriptor.
        if (!descriptor.empty()) {
            std::ofstream(dev + "/report_descriptor", std::ios::binary)
                .write(reinterpret_cast<const char*>(descriptor.data()),
                       static_cast<std::streamsize>(descriptor.size()));
        }
        std::ofstream(root_ + "/dev/" + name);  // a regular file stands in for the node
    }
    // Returns everything written to the node so far. Reports follow one another without a
    // separator, so tests find the second one at offset 65.
    std::vector<uint8_t> Written(const std::string& name) const {
        std::ifstream in(root_ + "/dev/" + name, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    }
    const std::string& root() const { return root_; }

  private:
    pvx::test::TempDir tmp_{"pvx-hid"};
    // Initialised from tmp_, so it must stay declared after it.
    std::string root_ = tmp_.str();
};

// The value has the form bus:vendor:product in hex, here vendor 0x0483 and product 0x5710.
const char kWanted[] = "0003:00000483:00005710";

TEST(HidDescriptor, OutputReportLengthAsWindowsReportsIt) {
    // The length is the data plus one id byte: 8 bits * 0x40 = 64 bytes, plus 1. The 63-byte input
    // report does not count.
    EXPECT_EQ(platform::HidOutputReportLength(kLampDescriptor.data(), kLampDescriptor.size()), 65u);
    // No report id: 63 data bytes plus the id byte 0.
    const std::vector<uint8_t> noId = {0x75, 0x08, 0x95, 0x3F, 0x91, 0x02};
    EXPECT_EQ(platform::HidOutputReportLength(noId.data(), noId.size()), 64u);
    // The longest of two output reports.
    const std::vector<uint8_t> two = {0x75, 0x08, 0x85, 0x01, 0x95, 0x08, 0x91,
                                      0x02, 0x85, 0x02, 0x95, 0x20, 0x91, 0x02};
    // The size of 8 bits is given once and carries over to the second report: 0x20 = 32 bytes plus
    // the id byte make 33, against 9 for the first.
    EXPECT_EQ(platform::HidOutputReportLength(two.data(), two.size()), 33u);
    // Push and pop restore size and count: 2 x 16 bits, then 4 x 8 bits.
    const std::vector<uint8_t> pushed = {0x75, 0x08, 0x95, 0x04, 0xA4, 0x75, 0x10,
                                         0x95, 0x02, 0x91, 0x02, 0xB4, 0x91, 0x02};
    // 2 * 16 bits are 4 bytes and, after the pop, 4 * 8 bits are 4 more; with the id byte that
    // makes 9. Without the pop the second field would count 2 * 16 bits again.
    EXPECT_EQ(platform::HidOutputReportLength(pushed.data(), pushed.size()), 9u);
    // Input only, and a descriptor cut in the middle of an item.
    const std::vector<uint8_t> inputOnly = {0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0x26, 0xFF};
    // The last item, 0x26, announces two data bytes but only one follows, so the parser must stop
    // there and not read past the end.
    EXPECT_EQ(platform::HidOutputReportLength(inputOnly.data(), inputOnly.size()), 0u);
    // Fields whose product wraps or exceeds the 16-bit length: no usable report, not gigabytes.
    const std::vector<uint8_t> huge = {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0x91, 0x02, 0x91, 0x02};
    // Size and count are both 0xFFFFFFFF. In 32-bit arithmetic their product wraps to 1, which
    // would pass for a tiny field.
    EXPECT_EQ(platform::HidOutputReportLength(huge.data(), huge.size()), 0u);
    const std::vector<uint8_t> tooLong = {0x75, 0x08, 0x96, 0xFF, 0xFF, 0x91, 0x02};
    // 65535 bytes of data would fit in 16 bits, but the id byte makes 65536, one too many.
    EXPECT_EQ(platform::HidOutputReportLength(tooLong.data(), tooLong.size()), 0u);
}

TEST(HidId, ParsesTheUeventValue) {
    uint16_t v = 0, p = 0;
    EXPECT_TRUE(platform::ParseHidId("0003:00000483:00005710", &v, &p));
    EXPECT_EQ(v, 0x0483);
    EXPECT_EQ(p, 0x5710);
    // Cutting this vendor down to 16 bits would give 0x0483 and match the wrong device, so the
    // value is refused instead.
    EXPECT_FALSE(platform::ParseHidId("0003:00010483:00005710", &v, &p));  // beyond 16 bits
    EXPECT_FALSE(platform::ParseHidId("0003:0483", &v, &p));
    EXPECT_FALSE(platform::ParseHidId("0003:zz:00005710", &v, &p));
}

TEST(HidDevice, FindsTheWantedDeviceSecondOfTwoAndWritesFullReports) {
    FakeHidTree tree;
    // The unrelated device comes first, so the search has to go on past a node that does not
    // match.
    tree.Add("hidraw0", "0003:0000046D:0000C52B");
    tree.Add("hidraw3", kWanted);
    platform::HidDevice d;
    ASSERT_TRUE(d.Open(0x0483, 0x5710, nullptr));
    EXPECT_EQ(d.Path(), tree.root() + "/dev/hidraw3");
    EXPECT_EQ(d.OutputReportLength(), 65u);
    // The frame is one byte shorter than the 65-byte report. Its first byte goes out as the first
    // byte of the report, and the gap at the end is filled with 0.
    uint8_t frame[64];
    for (int i = 0; i < 64; ++i) frame[i] = static_cast<uint8_t>(i + 1);
    EXPECT_TRUE(d.SendOutputReport(frame, sizeof frame));
    std::vector<uint8_t> w = tree.Written("hidraw3");
    ASSERT_EQ(w.size(), 65u);
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(w[63], 64);
    EXPECT_EQ(w[64], 0) << "zero-extended past the frame";
    EXPECT_TRUE(tree.Written("hidraw0").empty());
}

TEST(HidDevice, SkipsAnotherProductOfTheSameVendorAndFindsNothingInAnEmptyTree) {
    {
        FakeHidTree tree;
        // One device differs only in the product and the other only in the vendor, so a match on
        // either id alone would open the wrong one.
        tree.Add("hidraw0", "0003:00000483:00005711");
        tree.Add("hidraw1", "0003:00000484:00005710");
        platform::HidDevice d;
        EXPECT_FALSE(d.Open(0x0483, 0x5710, nullptr));
        EXPECT_FALSE(d.Found());
        uint8_t frame[64] = {2};
        // Sending without an open device fails and writes nothing, so a caller may try it after a
        // failed Open.
        EXPECT_FALSE(d.SendOutputReport(frame, sizeof frame));
        EXPECT_TRUE(tree.Written("hidraw0").empty());
    }
    // The first tree is gone by now, and its destructor has removed the variable, before this one
    // sets its own.
    FakeHidTree empty;
    platform::HidDevice d;
    EXPECT_FALSE(d.Open(0x0483, 0x5710, nullptr));
}

TEST(HidDevice, WithoutADescriptorTheReportIsSixtyFourBytes) {
    FakeHidTree tree;
    // The missing descriptor does not stop the device from opening; only the report length falls
    // back to the default.
    tree.Add("hidraw0", kWanted, {});
    platform::HidDevice d;
    ASSERT_TRUE(d.Open(0x0483, 0x5710, nullptr));
    EXPECT_EQ(d.OutputReportLength(), platform::kHidDefaultReportLength);
}

class HidLamp : public pvxtest::MotionObjectTest {
  protected:
    void SetUp() override {
        // The base creates the motion object, so it must run before the configuration is edited.
        MotionObjectTest::SetUp();
        motion->EditConfig([&](pvx::MotionConfig& edited) { edited.twentySixLightMode = 2; });
        // The arrays have no initialisers and would hold garbage without these loops.
        for (auto& s : states) s = 0;
        for (auto& i : intensities) i = 1.0;
    }
    void TearDown() override { MotionObjectTest::TearDown(); }
    int32_t states[4 * PVX_LAMP_ROW];
    double intensities[4 * PVX_LAMP_ROW];
    // The second entry has mode 4, the one that sends a report. The first test changes it, which
    // is harmless because each test gets a fresh fixture.
    LampEntry entries[2] = {{0, 0}, {1, 4}};
};

TEST_F(HidLamp, LampFramesAndTheOffFrameBecomeReports) {
    FakeHidTree tree;
    tree.Add("hidraw0", "0003:00000483:00005711");
    tree.Add("hidraw1", kWanted);
    Illumination il;
    il.UseHost(motion.get());
    EXPECT_EQ(il.Startup(nullptr, false), 0);
    EXPECT_TRUE(il.HidFound());
    EXPECT_EQ(il.HidDevicePath(), tree.root() + "/dev/hidraw1");
    // A controller that was found raises no event.
    EXPECT_TRUE(Recorded().empty());

    EXPECT_EQ(il.SetLampStateAll(2, entries, states, intensities), 0);
    std::vector<uint8_t> w = tree.Written("hidraw1");
    ASSERT_EQ(w.size(), 65u);
    EXPECT_EQ(w[0], 2);
    EXPECT_EQ(w[1], 2);
    EXPECT_EQ(w[2], 2);
    EXPECT_EQ(w[3], 0x36);
    EXPECT_EQ(w[4], 4);
    // Covers 26 big-endian words, at offsets 7 to 57.
    for (size_t at = 7; at < 59; at += 2) {
        EXPECT_EQ(ReadBe16(w.data() + at), 0x0460) << at;
    }

    // A mode other than 4 sends no report.
    entries[1].mode = 1;
    EXPECT_EQ(il.SetLampStateAll(2, entries, states, intensities), 0);
    // Still 65 bytes: a second report would have made it 130.
    EXPECT_EQ(tree.Written("hidraw1").size(), 65u);

    EXPECT_EQ(il.Shutdown(), 0);
    w = tree.Written("hidraw1");
    ASSERT_EQ(w.size(), 130u);
    // Shutdown appends one more full report, so the off frame is the second half of the 130 bytes.
    // It keeps the header of a lamp frame, with every byte from 5 on at 0.
    const std::vector<uint8_t> off(w.begin() + 65, w.end());
    EXPECT_EQ(off[0], 2);
    EXPECT_EQ(off[3], 0x36);
    EXPECT_EQ(off[4], 4);
    for (size_t i = 5; i < off.size(); ++i) EXPECT_EQ(off[i], 0) << i;
}

TEST_F(HidLamp, NoControllerRaisesTheEventAndLampCallsSendNothing) {
    FakeHidTree tree;
    // The vendor is right but the product is not, so the tree holds a device and yet no
    // controller.
    tree.Add("hidraw0", "0003:00000483:00005711");
    Illumination il;
    il.UseHost(motion.get());
    EXPECT_EQ(il.Startup(nullptr, false), 1);
    EXPECT_FALSE(il.HidFound());
    auto events = Recorded();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, 500);
    EXPECT_EQ(events[0].text, texts::kTextHidOpenFailed);
    // Mode 4 would send a report if there were a device. The call still returns 0, so the failure
    // shows only in the result of Startup and in its single event.
    EXPECT_EQ(il.SetLampStateAll(2, entries, states, intensities), 0);
    EXPECT_EQ(il.Shutdown(), 0);
    EXPECT_TRUE(tree.Written("hidraw0").empty());
}

}  // namespace
