// The library boundary: exceptions stay inside, and repeated start-ups share one motion-log
// writer.
#include "util/boundary.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "PVX.h"
#include "log/log_file.h"
#include "pvxsim/pvxsim.h"
#include "support/temp_dir.h"

namespace {

// The light-board sender cannot be started (the system has no thread left): the start-up
// export answers 1 instead of unwinding into the host, and the next start-up works.
TEST(Boundary, AFailedThreadStartInsideAnExportIsAnsweredWithOne) {
    pvxsim::VirtualMachineOptions o;
    o.light_boards = 1;
    // An address of its own: other test processes may hold a board on the usual one.
    o.board_first_host = 50 + static_cast<int>(getpid() % 150);
    pvxsim::VirtualMachine vm(o);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    vm.ApplyEnvironment();
    ASSERT_EQ(PVX_STARTUP(nullptr, false), 0);
    pvx::FailNextThreadStart("m_ThreadTCPIP");
    EXPECT_EQ(PVX_MOTION_STARTUP(false), 1);
    EXPECT_EQ(PVX_MOTION_STARTUP(false), 0);
    EXPECT_EQ(PVX_SHUTDOWM(), 0);
}

// A thread whose body throws ends with a trace line instead of terminating the process.
TEST(Boundary, AThrowingThreadBodyEndsOnlyItsThread) {
    bool ran = false;
    std::thread t(pvx::GuardedEntry("test body", [&ran] {
        ran = true;
        throw std::runtime_error("body failed");
    }));
    t.join();
    EXPECT_TRUE(ran);
}

int32_t ThrowingCallback(int32_t, int32_t, int32_t, char*, int32_t*) {
    throw std::runtime_error("host callback failed");
}

// The start-up's events (500: both configuration files missing) reach a callback that
// throws; the start-up itself goes on to its end, which is a failure without a configuration.
TEST(Boundary, AThrowingHostCallbackIsContained) {
    const pvx::test::TempDir dir("pvx-unit");
    setenv("PVX_BASE_DIR", dir.str().c_str(), 1);
    ASSERT_EQ(PVX_STARTUP(nullptr, false), 0);
    ASSERT_EQ(PVX_SET_EVENT_CALLBACK(&ThrowingCallback), 0);
    EXPECT_EQ(PVX_MOTION_STARTUP(false), 1);
    EXPECT_EQ(PVX_SHUTDOWM(), 0);
    unsetenv("PVX_BASE_DIR");
}

TEST(Boundary, OneMotionLogWriterPerFile) {
    const std::string path = pvx::MotionLogRelativePath();
    pvx::CLogFile* first = pvx::NewMotionLog(path);
    EXPECT_EQ(pvx::NewMotionLog(path), first);
    EXPECT_NE(pvx::NewMotionLog(path + ".other"), first);
}

}  // namespace
