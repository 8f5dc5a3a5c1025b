// Exports that refuse what they cannot do: each answers 1, sends nothing to the controller and
// changes no setting.
#include <cfloat>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "integration/machine_fixture.h"

namespace {

using pvxsim::RecordedFrame;
using pvxtest::MachineTest;

class Refusals : public MachineTest {
  protected:
    // The arrays have no initialisers, so they are filled here before each test. The same contents
    // are accepted by the valid call at the end of the test, so the lamp rows are refused for
    // their own bad argument and not for these values.
    void SetUp() override {
        MachineTest::SetUp();
        for (auto& s : states) s = 0;
        for (auto& i : intensities) i = 0.5;
    }
    // Fixes the first and last arguments, so that a row differs from the valid call only in its
    // count, its entries or a null pointer.
    int32_t SetAll(int32_t count, LampEntry* entries, int32_t* st, double* in) {
        return lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, count, entries, st, in, false);
    }
    // Four rows of PVX_LAMP_ROW values each, which is why the lamp numbers tried below go wrong at
    // 4 and at -1.
    int32_t states[4 * PVX_LAMP_ROW];
    double intensities[4 * PVX_LAMP_ROW];
};

TEST_F(Refusals, EachAnswersOneAndSendsNothing) {
    ASSERT_EQ(StartMotion(false), 0);
    int32_t lamps = 0;
    EXPECT_EQ(lib.PVX_ILLUMINATION_IS_SUPPORTED(nullptr), 1);
    EXPECT_EQ(lib.PVX_ILLUMINATION_GET_LAMP_COUNT(&lamps), 1) << "no illumination object made";
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double d = -3;
    int32_t v = -3, counts[10] = {}, area = -3;
    double levels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t own[64] = {7, 99};
    LampEntry good[2] = {{0, 0}, {1, 4}};

    struct Row {
        const char* call;
        std::function<int32_t()> run;
    };
    const Row rows[] = {
        {"JOG(0, 0.5)", [&] { return lib.PVX_MOTION_JOG(0, 0.5); }},
        {"JOG(3, 0.5)", [&] { return lib.PVX_MOTION_JOG(3, 0.5); }},
        {"JOG(16, 0.5)", [&] { return lib.PVX_MOTION_JOG(16, 0.5); }},
        {"JOG(-1, 0.5)", [&] { return lib.PVX_MOTION_JOG(-1, 0.5); }},
        {"JOG(1, 0)", [&] { return lib.PVX_MOTION_JOG(1, 0.0); }},
        {"JOG(2, 1.5)", [&] { return lib.PVX_MOTION_JOG(2, 1.5); }},
        {"JOG(4, -2)", [&] { return lib.PVX_MOTION_JOG(4, -2.0); }},
        {"JOG(1, NaN)", [&] { return lib.PVX_MOTION_JOG(1, nan); }},
        {"GET_ACCELERATION_EX(3)", [&] { return lib.PVX_MOTION_GET_ACCELERATION_EX(3, &d); }},
        {"GET_SPEED_EX(16)", [&] { return lib.PVX_MOTION_GET_SPEED_EX(16, &d); }},
        {"GET_DIO(99)", [&] { return lib.PVX_MOTION_GET_DIO(99, &v); }},
        {"TRIGGLECOUNT without reply", [&] { return lib.PVX_MOTION_TRIGGLECOUNT(counts, &area); }},
        {"SET_SPEED_EX(3, 20)", [&] { return lib.PVX_MOTION_SET_SPEED_EX(3, 20.0); }},
        {"SET_SPEED_EX(1, 1e300)", [&] { return lib.PVX_MOTION_SET_SPEED_EX(1, 1e300); }},
        {"SET_SPEED_EX(1, -1e300)", [&] { return lib.PVX_MOTION_SET_SPEED_EX(1, -1e300); }},
        {"SET_SPEED_EX(1, DBL_MIN)", [&] { return lib.PVX_MOTION_SET_SPEED_EX(1, DBL_MIN); }},
        {"SET_SPEED_XYZ(1e300)", [&] { return lib.PVX_MOTION_SET_SPEED_XYZ(1e300); }},
        {"SET_FOCUSSPEED_XYZ(-1e300)", [&] { return lib.PVX_MOTION_SET_FOCUSSPEED_XYZ(-1e300); }},
        {"SET_ACCELERATION_EX(1, 1e300)",
         [&] { return lib.PVX_MOTION_SET_ACCELERATION_EX(1, 1e300); }},
        {"SET_ACCELERATION_EX(2, DBL_MIN)",
         [&] { return lib.PVX_MOTION_SET_ACCELERATION_EX(2, DBL_MIN); }},
        {"SET_ACCELERATION_EX(0, 100)", [&] { return lib.PVX_MOTION_SET_ACCELERATION_EX(0, 100); }},
        {"SET_SCALE_RESOLUTION(1e300)",
         [&] { return lib.PVX_MOTION_SET_SCALE_RESOLUTION(0.0005, 1e300, 0.0005); }},
        {"SET_SCALE_RESOLUTION(DBL_MIN)",
         [&] { return lib.PVX_MOTION_SET_SCALE_RESOLUTION(DBL_MIN, 0.0005, 0.0005); }},
        {"SET_SCALE_RESOLUTION_EX(3)",
         [&] { return lib.PVX_MOTION_SET_SCALE_RESOLUTION_EX(3, 0.0005); }},
        {"SET_SCALE_RESOLUTION_EX(1, -1e300)",
         [&] { return lib.PVX_MOTION_SET_SCALE_RESOLUTION_EX(1, -1e300); }},
        {"SET_TRIGGERLIGHT(s1 256)",
         [&] { return lib.PVX_MOTION_SET_TRIGGERLIGHT(1, 256, 0, 0, levels); }},
        {"SET_TRIGGERLIGHT(s2 -1)",
         [&] { return lib.PVX_MOTION_SET_TRIGGERLIGHT(1, 0, -1, 0, levels); }},
        {"SET_TRIGGERLIGHT(s3 300)",
         [&] { return lib.PVX_MOTION_SET_TRIGGERLIGHT(1, 0, 0, 300, levels); }},
        {"IOPROGRAM_DATA(length 0)", [&] { return lib.PVX_MOTION_IOPROGRAM_DATA(own, 0); }},
        {"IOPROGRAM_DATA(length -64)", [&] { return lib.PVX_MOTION_IOPROGRAM_DATA(own, -64); }},
        {"SET_LAMP_STATE_ALL(count 0)", [&] { return SetAll(0, good, states, intensities); }},
        {"SET_LAMP_STATE_ALL(count -2)", [&] { return SetAll(-2, good, states, intensities); }},
        {"SET_LAMP_STATE_ALL(null entries)",
         [&] { return SetAll(2, nullptr, states, intensities); }},
        {"SET_LAMP_STATE_ALL(null states)", [&] { return SetAll(2, good, nullptr, intensities); }},
        {"SET_LAMP_STATE_ALL(null intensities)", [&] { return SetAll(2, good, states, nullptr); }},
        {"ILLUMINATION_IS_SUPPORTED(NULL)",
         [&] { return lib.PVX_ILLUMINATION_IS_SUPPORTED(nullptr); }},
    };

    double speedBefore = 0, accelerationBefore = 0, resolutionBefore = 0, focusBefore = 0;
    ASSERT_EQ(lib.PVX_MOTION_GET_SPEED_EX(1, &speedBefore), 0);
    ASSERT_EQ(lib.PVX_MOTION_GET_ACCELERATION_EX(2, &accelerationBefore), 0);
    ASSERT_EQ(lib.PVX_MOTION_GET_SCALE_RESOLUTION_EX(1, &resolutionBefore), 0);
    ASSERT_EQ(lib.PVX_MOTION_GET_FOCUSSPEED_XYZ(&focusBefore), 0);
    auto sentByCall = [](const RecordedFrame& f) { return !f.Is(4, 1); };  // not a status poll
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        const uint64_t mark = frames().NextSeq();
        EXPECT_EQ(r.run(), 1);
        ASSERT_TRUE(WaitStatusPolls(3));
        EXPECT_EQ(frames().Count(sentByCall, mark), 0u) << DumpFrames();
    }
    EXPECT_EQ(d, -3);
    EXPECT_EQ(v, -3);
    EXPECT_EQ(area, -3);
    double after = 0;
    ASSERT_EQ(lib.PVX_MOTION_GET_SPEED_EX(1, &after), 0);
    EXPECT_EQ(after, speedBefore);
    ASSERT_EQ(lib.PVX_MOTION_GET_ACCELERATION_EX(2, &after), 0);
    EXPECT_EQ(after, accelerationBefore);
    ASSERT_EQ(lib.PVX_MOTION_GET_SCALE_RESOLUTION_EX(1, &after), 0);
    EXPECT_EQ(after, resolutionBefore);
    ASSERT_EQ(lib.PVX_MOTION_GET_SCALE_RESOLUTION_EX(3, &after), 0);  // slot 0
    EXPECT_EQ(after, 0.0004);
    ASSERT_EQ(lib.PVX_MOTION_GET_FOCUSSPEED_XYZ(&after), 0);
    EXPECT_EQ(after, focusBefore);
    // The valid forms of the same calls still act.
    const uint64_t mark = frames().NextSeq();
    EXPECT_EQ(lib.PVX_MOTION_JOG(1, 0.5), 0);
    EXPECT_TRUE(frames().WaitFor(1, 2, 1000, mark).has_value());
    EXPECT_EQ(lib.PVX_MOTION_STOP_JOG(), 0);
    EXPECT_EQ(SetAll(2, good, states, intensities), 0);
    EXPECT_TRUE(frames().WaitFor(2, 2, 1000, mark).has_value());
}

}  // namespace
