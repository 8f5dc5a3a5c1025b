// Every export that writes through an out-pointer, with buffers of exactly the size the header
// gives: each on a heap block of its own (the address sanitizer sees a write past it), and
// again followed by guard bytes that must stay as they were.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "integration/machine_fixture.h"

namespace {

using pvxhost::Library;

// Calls exports that fill caller-supplied memory and checks that each stays within the sizes the
// header gives. A row holds the buffer sizes in argument order and a call that casts the raw
// blocks to the export's types; block i must have the size listed at i. The parameterised test
// runs a row twice, first on separate heap blocks of the exact size, then on buffers followed by
// guard bytes. Motion, illumination and touch probe are all started first, so that the exports
// have something to answer with.
struct OutRow {
    const char* name;
    std::vector<size_t> sizes;  // bytes of each out-buffer, in argument order
    std::function<int32_t(Library&, const std::vector<unsigned char*>&)> call;
};

// The blocks come from operator new, whose alignment suits double and int32_t. A buffer starting
// at an odd offset inside a block would break this cast.
template <typename T>
T* As(unsigned char* p) {
    return reinterpret_cast<T*>(p);
}

constexpr size_t kD = sizeof(double);
constexpr size_t kI = sizeof(int32_t);

// An export is only covered if it has a row here. A size larger than the header's would hide an
// overrun, so sizes are written as element counts times element size.
std::vector<OutRow> Rows() {
    using B = const std::vector<unsigned char*>&;
    return {
        {"InterfaceVersion",
         {kI, kI},
         [](Library& l, B b) {
             return l.PVX_GET_INTERFACE_VERSION(As<int32_t>(b[0]), As<int32_t>(b[1]));
         }},
        {"MachineInfo",
         {kI},
         [](Library& l, B b) { return l.PVX_GET_MACHINE_INFO(As<int32_t>(b[0])); }},
        {"MotionIsSupported",
         {kI},
         [](Library& l, B b) { return l.PVX_MOTION_IS_SUPPORTED(As<int32_t>(b[0])); }},
        {"MotionIsSupportedEx",
         {kI},
         [](Library& l, B b) { return l.PVX_MOTION_IS_SUPPORTED_EX(1, As<int32_t>(b[0])); }},
        {"AccelerationEx",
         {kD},
         [](Library& l, B b) { return l.PVX_MOTION_GET_ACCELERATION_EX(1, As<double>(b[0])); }},
        {"AxisStatus",
         {2 * kI},
         [](Library& l, B b) { return l.PVX_MOTION_GET_AXISSTATUS(As<int32_t>(b[0])); }},
        {"Dio2", {kI}, [](Library& l, B b) { return l.PVX_MOTION_GET_DIO(2, As<int32_t>(b[0])); }},
        {"Dio3", {kI}, [](Library& l, B b) { return l.PVX_MOTION_GET_DIO(3, As<int32_t>(b[0])); }},
        {"Dio7", {kI}, [](Library& l, B b) { return l.PVX_MOTION_GET_DIO(7, As<int32_t>(b[0])); }},
        {"Dio258",
         {kI},
         [](Library& l, B b) { return l.PVX_MOTION_GET_DIO(258, As<int32_t>(b[0])); }},
        {"EncoderXyz",
         {3 * kI},
         [](Library& l, B b) { return l.PVX_MOTION_GET_ENCODER_XYZ(As<int32_t>(b[0])); }},
        {"EncPrfMulti",
         {PVX_POSITION_SET_SIZE * kD, 5 * kD},
         [](Library& l, B b) {
             // The second buffer holds five doubles, 40 bytes. Giving each argument its own block
             // keeps an overrun of one from landing unnoticed in the other.
             return l.PVX_MOTION_GET_ENCPRF_MULTI(0, As<double>(b[0]), As<double>(b[1]), 0);
         }},
        {"FirmwareVersion",
         {PVX_FIRMWARE_TEXT_SIZE},
         [](Library& l, B b) { return l.PVX_MOTION_GET_FIREWAREVERION(As<char>(b[0])); }},
        {"FocusSpeedXyz",
         {kD},
         [](Library& l, B b) { return l.PVX_MOTION_GET_FOCUSSPEED_XYZ(As<double>(b[0])); }},
        {"PositionProbe",
         {kD, kD, kD, kD},
         [](Library& l, B b) {
             return l.PVX_MOTION_GET_POSITIONPROBE(0, As<double>(b[0]), As<double>(b[1]),
                                                   As<double>(b[2]), As<double>(b[3]));
         }},
        {"PositionEx",
         {kD},
         [](Library& l, B b) {
             // The optional last pointer stays null, so this row covers the position output alone.
             return l.PVX_MOTION_GET_POSITION_EX(1, As<double>(b[0]), nullptr);
         }},
        {"PositionXyz",
         {kD, kD, kD, kD},
         [](Library& l, B b) {
             return l.PVX_MOTION_GET_POSITION_XYZ(0, As<double>(b[0]), As<double>(b[1]),
                                                  As<double>(b[2]), As<double>(b[3]));
         }},
        {"PtpDistance",
         {kD, kI},
         [](Library& l, B b) {
             // The two outputs differ in width. If the library wrote a double through the second
             // pointer, it would run 4 bytes past the int32_t, and guard bytes 1 to 4 could show
             // it.
             return l.PVX_MOTION_GET_PTPDISTANCE(As<double>(b[0]), As<int32_t>(b[1]));
         }},
        {"ScaleResolution",
         {kD, kD, kD},
         [](Library& l, B b) {
             return l.PVX_MOTION_GET_SCALE_RESOLUTION(As<double>(b[0]), As<double>(b[1]),
                                                      As<double>(b[2]));
         }},
        {"ScaleResolutionEx",
         {kD},
         [](Library& l, B b) { return l.PVX_MOTION_GET_SCALE_RESOLUTION_EX(1, As<double>(b[0])); }},
        {"SpeedEx",
         {kD},
         [](Library& l, B b) { return l.PVX_MOTION_GET_SPEED_EX(1, As<double>(b[0])); }},
        {"SpeedXyz",
         {kD},
         [](Library& l, B b) { return l.PVX_LX9MOTION_GET_SPEED_XYZ(1, As<double>(b[0])); }},
        {"IsHomed",
         {sizeof(PVX_BOOL)},
         [](Library& l, B b) { return l.PVX_MOTION_IS_HOMED(As<PVX_BOOL>(b[0])); }},
        {"TriggerCount",
         {PVX_TRIGGER_COUNT_SIZE * kI, kI},
         [](Library& l, B b) {
             // The result is dropped and 0 returned in its place, because the test expects 0 from
             // every row.
             l.PVX_MOTION_TRIGGLECOUNT(As<int32_t>(b[0]), As<int32_t>(b[1]));
             return 0;  // 1 without a trigger-count reply: only the writes matter here
         }},
        {"IlluminationIsSupported",
         {kI},
         [](Library& l, B b) { return l.PVX_ILLUMINATION_IS_SUPPORTED(As<int32_t>(b[0])); }},
        {"LampCount",
         {kI},
         [](Library& l, B b) { return l.PVX_ILLUMINATION_GET_LAMP_COUNT(As<int32_t>(b[0])); }},
        {"LampInfo",
         {kI, kI, PVX_LAMP_COUNT * sizeof(LampEntry), 4 * kI, 4 * kI},
         [](Library& l, B b) {
             // The lamp table is sized by entry count times the size of LampEntry, so a change to
             // that structure's layout changes the block as well. The last three pointers are
             // optional and passed as null.
             return l.PVX_ILLUMINATION_GET_LAMP_INFO(As<int32_t>(b[0]), As<int32_t>(b[1]),
                                                     As<LampEntry>(b[2]), As<int32_t>(b[3]),
                                                     As<int32_t>(b[4]), nullptr, nullptr, nullptr);
         }},
        {"MeasureData",
         {kD, kD, kD, kD, kD, kD},
         [](Library& l, B b) {
             return l.PVX_TP_GETMEASUREDATA(As<double>(b[0]), As<double>(b[1]), As<double>(b[2]),
                                            As<double>(b[3]), As<double>(b[4]), As<double>(b[5]));
         }},
    };
}

class OutBuffers : public pvxtest::MachineTest, public ::testing::WithParamInterface<OutRow> {
  protected:
    void SetUp() override {
        // The base set-up runs first because the line after it uses the fixture's configuration.
        // The probe setting must be written before Started() brings the library up.
        MachineTest::SetUp();
        config().SetConfig("PROBE", "IS_PROBE", "1");
    }
    void Started() {
        ASSERT_EQ(StartMotion(false), 0);
        ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
        ASSERT_EQ(lib.PVX_TP_STARTUP(), 0);
        // Several rows read values that come from status replies, so polling has to be running
        // before the exports are called.
        ASSERT_TRUE(frames().WaitForCount(pvxsim::IsCommand(4, 1), 3, 2000));
    }
};

// Sixteen bytes take in an overrun of two doubles or four int32_t. A write that lands further out
// is not seen by this check.
constexpr size_t kGuard = 16;
// A value other than zero, so that stray zeros are noticed too.
constexpr unsigned char kGuardByte = 0xA5;

// The exact-size pass needs the address sanitizer to reveal an overrun, while the guard pass works
// in any build.
TEST_P(OutBuffers, WriteWithinTheHeaderSizes) {
    const OutRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Started());
    // Exact sizes, one heap block each.
    {
        std::vector<std::unique_ptr<unsigned char[]>> blocks;
        std::vector<unsigned char*> ptrs;
        for (size_t n : row.sizes) {
            // The empty parentheses zero the block, so an export that reads its buffer before
            // writing finds defined bytes.
            blocks.emplace_back(new unsigned char[n]());
            ptrs.push_back(blocks.back().get());
        }
        // A result of 0 matters here: an export that refused the call might write nothing, and the
        // size check would then prove nothing.
        EXPECT_EQ(row.call(lib, ptrs), 0);
    }
    // Guard bytes after each buffer stay untouched.
    std::vector<std::vector<unsigned char>> guarded;
    std::vector<unsigned char*> ptrs;
    for (size_t n : row.sizes) {
        guarded.emplace_back(n + kGuard, kGuardByte);
        // Later growth of the outer vector moves the inner ones, but a moved vector keeps its heap
        // block, so the pointers collected here stay valid.
        ptrs.push_back(guarded.back().data());
    }
    EXPECT_EQ(row.call(lib, ptrs), 0);
    for (size_t i = 0; i < row.sizes.size(); ++i) {
        for (size_t k = 0; k < kGuard; ++k) {
            // The first guard byte sits at index sizes[i]. For a 4-byte buffer, k = 3 is index 7
            // and is reported as 4 bytes past the end.
            EXPECT_EQ(guarded[i][row.sizes[i] + k], kGuardByte)
                << "argument " << i << " written " << k + 1 << " byte(s) past its " << row.sizes[i]
                << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, OutBuffers, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<OutRow>& info) {
                             // GoogleTest uses this as part of the test name, so row names must be
                             // unique and consist of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
