// The export layer as a host sees it: singletons, status values and event delivery.
#include "integration/host_fixture.h"

namespace {

using pvxtest::EventRecorder;
using pvxtest::HostTest;

// Each test counts on a library that holds no objects yet. The touch-probe test ends with its
// object still alive, so state carried over from it would break the results of 1 expected for the
// PVX_TP calls below.
class Exports : public HostTest {};

TEST_F(Exports, VersionBeforeAnythingElse) {
    int32_t major = 0, minor = 0;
    EXPECT_EQ(lib.PVX_GET_INTERFACE_VERSION(&major, &minor), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 9);
    // A null output pointer gives 1 even though the other pointer is valid.
    EXPECT_EQ(lib.PVX_GET_INTERFACE_VERSION(nullptr, &minor), 1);
}

// No start-up export runs first, so 1 here is the status for a missing object.
TEST_F(Exports, DeviceExportsFailWithoutTheirObject) {
    double d = 0;
    int32_t i = 0;
    bool b = false;
    EXPECT_EQ(lib.PVX_GET_MACHINE_INFO(&i), 1);
    EXPECT_EQ(lib.PVX_SET_EVENT_CALLBACK(&EventRecorder::Callback), 1);
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &d, &d, &d, &d), 1);
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_XYZ(0, 1, 2, 3, 2, 0), 1);
    EXPECT_EQ(lib.PVX_MOTION_IS_HOMED(&b), 1);
    EXPECT_EQ(lib.PVX_MOTION_SHUTDOWN(), 1);
    EXPECT_EQ(lib.PVX_MOTION_IS_SUPPORTED_EX(1, &i), 1);
    EXPECT_EQ(lib.PVX_MOTION_SET_PLAN_SCAN(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(lib.PVX_ILLUMINATION_GET_LAMP_COUNT(&i), 1);
    EXPECT_EQ(lib.PVX_ILLUMINATION_SHUTDOWN(), 1);
    EXPECT_EQ(lib.PVX_TP_GETMEASUREDATA(&d, &d, &d, &d, &d, &d), 1);
    // The same null arguments give -1 once PVX_TP_STARTUP has run, so this 1 comes from the
    // missing object: that check is made before the constant is returned.
    EXPECT_EQ(lib.PVX_TP_GETTIPOFFSET(nullptr, nullptr, nullptr), 1);
    // The exception in this list: it reports 0 with no object.
    EXPECT_EQ(lib.PVX_MOTION_IO_STEP(true), 0);
}

// Null pointers are harmless here because the expected status is fixed: 0 for the two acceleration
// calls, -1 for the rest.
TEST_F(Exports, NotImplementedConstantsNeedNoObject) {
    EXPECT_EQ(lib.PVX_MOTION_GET_ACCELERATION_R(nullptr), 0);
    EXPECT_EQ(lib.PVX_MOTION_SET_ACCELERATION_R(1.0), 0);
    EXPECT_EQ(lib.PVX_MOTION_GET_DEADBAND(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_R(0, nullptr, nullptr), -1);
    EXPECT_EQ(lib.PVX_MOTION_GET_REFRESH_DEADBAND(nullptr), -1);
    EXPECT_EQ(lib.PVX_MOTION_GET_SPEED_R(nullptr), -1);
    EXPECT_EQ(lib.PVX_MOTION_SET_POSITION_R(0, 0, 0, false), -1);
    EXPECT_EQ(lib.PVX_MOTION_SET_SPEED_R(0), -1);
    // The touch-probe constants, unlike the motion ones above, are reached only once the object
    // exists; without this call they would return 1.
    ASSERT_EQ(lib.PVX_TP_STARTUP(), 0);
    EXPECT_EQ(lib.PVX_TP_GETTIPOFFSET(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(lib.PVX_TP_ISMEASURING(nullptr), -1);
    EXPECT_EQ(lib.PVX_TP_SETTIPOFFSET(0, 0, 0), -1);
}

TEST_F(Exports, MachineObjectAndCallbackRegistration) {
    ASSERT_EQ(lib.PVX_STARTUP(nullptr, false), 0);
    int32_t info = 0;
    EXPECT_EQ(lib.PVX_GET_MACHINE_INFO(&info), 0);
    EXPECT_EQ(info, 3);
    EXPECT_EQ(lib.PVX_SET_EVENT_CALLBACK(&EventRecorder::Callback), 0);
    EXPECT_EQ(lib.PVX_SET_EVENT_CALLBACK(nullptr), 0);  // keeps the first one
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);
    EXPECT_EQ(lib.PVX_SHUTDOWM(), 0);  // nothing left to stop
    // After shutdown the call fails as it did before start-up, so the machine object is gone.
    EXPECT_EQ(lib.PVX_GET_MACHINE_INFO(&info), 1);
}

TEST_F(Exports, EventsReachTheFirstCallbackAfterANullRegistration) {
    ASSERT_EQ(lib.PVX_STARTUP(nullptr, false), 0);
    ASSERT_EQ(lib.PVX_SET_EVENT_CALLBACK(&EventRecorder::Callback), 0);
    ASSERT_EQ(lib.PVX_SET_EVENT_CALLBACK(nullptr), 0);
    // No Config folder in the base folder: both loaders report their missing file.
    lib.PVX_MOTION_STARTUP(false);
    // Stops the test unless both errors arrived, since ev[0] below needs at least one recorded
    // event.
    ASSERT_TRUE(events().WaitFor(PVX_EVENT_ERROR, 2, 2000));
    auto ev = events().Events();
    EXPECT_EQ(ev[0].type, 1);
    EXPECT_EQ(ev[0].subType, 1);
    EXPECT_EQ(ev[0].text, "LX9_Config.ini\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xA1");
    // The callback ran on the thread that makes the export calls, not on a worker thread.
    EXPECT_EQ(ev[0].thread, std::this_thread::get_id());
}

TEST_F(Exports, OfflineStartCreatesNoMotionObject) {
    ASSERT_EQ(lib.PVX_STARTUP(nullptr, true), 0);
    // 42 is a marker: the call returns 0 yet leaves the output untouched, so a host can't rely on
    // the status alone.
    int32_t supported = 42;
    EXPECT_EQ(lib.PVX_MOTION_IS_SUPPORTED(&supported), 0);
    EXPECT_EQ(supported, 42);
    EXPECT_EQ(lib.PVX_MOTION_STARTUP(true), 0);
    double d = 0;
    // The offline motion start-up returned 0, but position reads still fail for want of an object.
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_XYZ(0, &d, &d, &d, &d), 1);
}

// Start-up returns 1, yet later calls get 0 or -1 instead of the missing-object 1, until
// PVX_MOTION_SHUTDOWN removes the object.
TEST_F(Exports, MotionStartupWithoutMachineLeavesACreatedObject) {
    EXPECT_EQ(lib.PVX_MOTION_STARTUP(false), 1);
    double d = -1;
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_EX(1, &d, nullptr), 0);
    int32_t supported = 0;
    EXPECT_EQ(lib.PVX_MOTION_IS_SUPPORTED_EX(4, &supported), 0);
    EXPECT_EQ(supported, 1);
    // Cleared so the next check proves that index 3 writes 1 even while returning -1.
    supported = 0;
    EXPECT_EQ(lib.PVX_MOTION_IS_SUPPORTED_EX(3, &supported), -1);
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(lib.PVX_MOTION_SHUTDOWN(), 0);
    EXPECT_EQ(lib.PVX_MOTION_GET_POSITION_EX(1, &d, nullptr), 1);
}

TEST_F(Exports, TouchProbeObjectOutlivesShutdown) {
    ASSERT_EQ(lib.PVX_STARTUP(nullptr, false), 0);
    ASSERT_EQ(lib.PVX_TP_STARTUP(), 0);
    EXPECT_EQ(lib.PVX_TP_SHUTDOWN(), 0);
    // Motion and illumination calls return 1 after their shutdown; this one still succeeds, and
    // does so again after the machine's shutdown.
    EXPECT_EQ(lib.PVX_TP_ENABLE(true), 0);
    lib.PVX_SHUTDOWM();
    EXPECT_EQ(lib.PVX_TP_ENABLE(true), 0);
    EXPECT_EQ(lib.PVX_TP_SETACTIVEPROBE(1), 0);
}

TEST_F(Exports, IlluminationObjectLifecycle) {
    int32_t supported = 0, count = 0;
    // This query comes first for a reason: without it the lamp count fails with 1, as in the test
    // without objects, and after it the count succeeds with no start-up call.
    EXPECT_EQ(lib.PVX_ILLUMINATION_IS_SUPPORTED(&supported), 0);
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(lib.PVX_ILLUMINATION_GET_LAMP_COUNT(&count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(lib.PVX_ILLUMINATION_SET_LAMP_STATE(0, nullptr, nullptr, 0, 0.5, true), 0);
    EXPECT_EQ(lib.PVX_ILLUMINATION_SHUTDOWN(), 0);
    EXPECT_EQ(lib.PVX_ILLUMINATION_GET_LAMP_COUNT(&count), 1);
}

}  // namespace
