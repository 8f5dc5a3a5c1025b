// A motion object without a controller, a machine object that records the events, and a
// temporary base folder with the motion log switched on.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "host/devices.h"
#include "log/log_file.h"
#include "machine/machine.h"
#include "motion/motion.h"
#include "support/temp_dir.h"

namespace pvxtest {

// Surrounds a Motion object with a temporary base folder and a recorder in place of the host.
// SetUp sets the folder, writes the log setting, installs the machine with Record as its callback
// and creates Motion last; TearDown goes the opposite way. Events reach Record from whichever
// thread raises them and are stored in one static list, which Recorded copies under the same
// mutex.
struct UnitEvent {
    int32_t type, subType, code;
    std::string text;
};

class MotionObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("PVX_BASE_DIR", dir_.c_str(), 1);
        std::filesystem::create_directories(dir_ + "/Log");
        std::filesystem::create_directories(dir_ + "/Config");
        std::ofstream(dir_ + "/Config/LX9_Motion.ini") << "[LOG]\r\nLOG_IS_OPEN_0=1\r\n";
        {
            std::lock_guard<std::mutex> lk(Lock());
            // The list is static and outlives each fixture object, so events of an earlier test
            // would otherwise be counted here.
            Events().clear();
        }
        machine_ = std::make_unique<pvx::Machine>();
        installed_ = std::make_unique<pvx::InstalledMachine>(machine_.get(), &Record);
        motion = std::make_unique<pvx::Motion>();
    }
    void TearDown() override {
        motion.reset();
        installed_.reset();
        machine_.reset();
        unsetenv("PVX_BASE_DIR");
    }

    // Static because it is installed as a plain function pointer, which is also why the list and
    // its lock are static. The text is copied into a string, so the caller's buffer is not needed
    // afterwards.
    static int32_t Record(int32_t type, int32_t subType, int32_t code, char* text, int32_t*) {
        std::lock_guard<std::mutex> lk(Lock());
        Events().push_back({type, subType, code, text});
        return 0;
    }
    static std::vector<UnitEvent> Recorded() {
        std::lock_guard<std::mutex> lk(Lock());
        return Events();
    }
    // A new motion object in place of the one in use (same folder, machine and recorder).
    void RenewMotion() {
        // The old object goes first; assigning alone would build the new one while the old still
        // exists.
        motion.reset();
        motion = std::make_unique<pvx::Motion>();
    }
    std::string MotionLog() const {
        // Binary mode keeps the \r\n that tests search for; a log that cannot be opened reads as
        // an empty string.
        std::ifstream f(dir_ + pvx::MotionLogRelativePath(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    std::unique_ptr<pvx::Motion> motion;

  private:
    static std::mutex& Lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<UnitEvent>& Events() {
        static std::vector<UnitEvent> e;
        return e;
    }
    // Must stay declared before dir_, which is initialised from it.
    pvx::test::TempDir tmp_{"pvx-io"};
    std::string dir_ = tmp_.str();
    std::unique_ptr<pvx::Machine> machine_;
    std::unique_ptr<pvx::InstalledMachine> installed_;
};

}  // namespace pvxtest
