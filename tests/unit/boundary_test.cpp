// The library boundary: exceptions stay inside, and repeated start-ups share one motion-log
// writer.
#include "util/boundary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "PVX.h"
#include "log/log_file.h"
#include "pvxsim/pvxsim.h"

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

TEST(Boundary, OneMotionLogWriterPerFile) {
    const std::string path = pvx::MotionLogRelativePath();
    pvx::CLogFile* first = pvx::NewMotionLog(path);
    EXPECT_EQ(pvx::NewMotionLog(path), first);
    EXPECT_NE(pvx::NewMotionLog(path + ".other"), first);
}

}  // namespace
