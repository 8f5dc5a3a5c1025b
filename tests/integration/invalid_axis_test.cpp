// Axis codes other than 1, 2, 4 and 8 for the exports that refuse them: each answers as its
// header says, writes no out-parameter, sends nothing and changes no axis setting.
// (GET_POSITION_EX, GET_SCALE_RESOLUTION_EX, LX9MOTION_GET_SPEED_XYZ and SET_POSITION_EX
// answer such codes with element 0 or the last read positions, as they always have.)
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "integration/machine_fixture.h"

namespace {

using pvxhost::Library;

// One row per tested export. The test calls it with every code in kInvalid and expects the same
// answer each time. Rows whose export takes no double result ignore out, so for them only the
// answer, the frames and the settings tell something.
struct AxisRow {
    const char* name;
    std::function<int32_t(Library&, int32_t axis, double* out)> call;
    int32_t answer;
};

// 3 and 5 combine valid codes (1 + 2, 1 + 4), 16 is the next bit after 8, and -1 has every bit
// set, so a bare bit test would let some of these through.
const int32_t kInvalid[] = {0, 3, 5, 16, -1, INT_MAX, INT_MIN};
// Exactly representable in binary, so an unwritten value compares equal without a tolerance.
constexpr double kUntouched = -12345.5;

class InvalidAxis : public pvxtest::MachineTest, public ::testing::WithParamInterface<AxisRow> {
  protected:
    // Speed, acceleration and resolution of axes 1, 2, 4 and 8.
    std::vector<double> Settings() {
        // Twelve values, three per axis in a fixed order, so that a single vector comparison
        // covers all four axes.
        std::vector<double> v;
        for (int32_t axis : {1, 2, 4, 8}) {
            double speed = 0, acc = 0, res = 0;
            EXPECT_EQ(lib.PVX_MOTION_GET_SPEED_EX(axis, &speed), 0);
            EXPECT_EQ(lib.PVX_MOTION_GET_ACCELERATION_EX(axis, &acc), 0);
            EXPECT_EQ(lib.PVX_MOTION_GET_SCALE_RESOLUTION_EX(axis, &res), 0);
            v.insert(v.end(), {speed, acc, res});
        }
        return v;
    }
};

TEST_P(InvalidAxis, IsRefusedAndChangesNothing) {
    const AxisRow& row = GetParam();
    ASSERT_EQ(StartMotion(false), 0);
    ASSERT_TRUE(frames().WaitForCount(pvxsim::IsCommand(4, 1), 3, 2000));
    const std::vector<double> before = Settings();
    // Marked just before the calls, so frames sent while the motion started are not held against
    // them.
    const uint64_t from = frames().NextSeq();
    for (int32_t axis : kInvalid) {
        SCOPED_TRACE(axis);
        double out = kUntouched;
        EXPECT_EQ(row.call(lib, axis, &out), row.answer);
        EXPECT_EQ(out, kUntouched) << "out-parameter written";
    }
    // Leaves time for a wrongly queued frame to go out before the record is read. The status
    // requests, 4/1, run on their own and are the one command allowed.
    ASSERT_TRUE(WaitStatusPolls(5));
    for (const auto& f : frames().Since(from)) {
        EXPECT_TRUE(f.Is(4, 1)) << "sent " << int(f.At(0)) << "/" << int(f.At(1));
    }
    EXPECT_EQ(Settings(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, InvalidAxis,
    ::testing::Values(
        AxisRow{"IsSupportedEx",
                [](Library& l, int32_t a, double*) {
                    // The support flag stays local and is not compared; this row's refusal is -1
                    // where the others answer 1.
                    int32_t supported = 0;
                    return l.PVX_MOTION_IS_SUPPORTED_EX(a, &supported);
                },
                -1},
        AxisRow{"GetAccelerationEx",
                [](Library& l, int32_t a, double* out) {
                    return l.PVX_MOTION_GET_ACCELERATION_EX(a, out);
                },
                1},
        AxisRow{
            "GetSpeedEx",
            [](Library& l, int32_t a, double* out) { return l.PVX_MOTION_GET_SPEED_EX(a, out); },
            1},
        AxisRow{"SetAccelerationEx",
                [](Library& l, int32_t a, double*) {
                    // If 500.0 were stored for one of the four axes, the second Settings() would
                    // differ, unless the axis already had that value.
                    return l.PVX_MOTION_SET_ACCELERATION_EX(a, 500.0);
                },
                1},
        AxisRow{"SetSpeedEx",
                [](Library& l, int32_t a, double*) { return l.PVX_MOTION_SET_SPEED_EX(a, 20.0); },
                1},
        AxisRow{"SetScaleResolutionEx",
                [](Library& l, int32_t a, double*) {
                    return l.PVX_MOTION_SET_SCALE_RESOLUTION_EX(a, 0.001);
                },
                1},
        AxisRow{"Jog", [](Library& l, int32_t a, double*) { return l.PVX_MOTION_JOG(a, 0.5); }, 1}),
    [](const ::testing::TestParamInfo<AxisRow>& info) { return std::string(info.param.name); });

}  // namespace
