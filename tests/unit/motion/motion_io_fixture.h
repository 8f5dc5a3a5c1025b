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

#include "log/log_file.h"
#include "machine/devices.h"
#include "machine/machine.h"
#include "motion/motion.h"

namespace pvxtest {

struct UnitEvent {
    int32_t type, subType, code;
    std::string text;
};

class MotionObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pvx-io-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("PVX_BASE_DIR", dir_.c_str(), 1);
        std::filesystem::create_directories(dir_ + "/Log");
        std::filesystem::create_directories(dir_ + "/Config");
        std::ofstream(dir_ + "/Config/LX9_Motion.ini") << "[LOG]\r\nLOG_IS_OPEN_0=1\r\n";
        {
            std::lock_guard<std::mutex> lk(Lock());
            Events().clear();
        }
        machine_ = std::make_unique<pvx::Machine>();
        pvx::g_Machine.store(machine_.get());
        pvx::g_EventCallback.store(&Record);
        motion = std::make_unique<pvx::Motion>();
    }
    void TearDown() override {
        motion.reset();
        pvx::g_Machine.store(nullptr);
        machine_.reset();
        pvx::g_EventCallback.store(nullptr);
        pvx::g_AbortRequested.store(false);
        pvx::g_MotionWatchKind.store(1);
        for (pvx::WorkerThread* t :
             {&pvx::Motion::Workers().Completion(), &pvx::Motion::Workers().StatusRequest(),
              &pvx::Motion::Workers().JogStop()}) {
            t->SetState(pvx::PVX_THREAD_PAUSED);
        }
        unsetenv("PVX_BASE_DIR");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    static int32_t Record(int32_t type, int32_t subType, int32_t code, char* text, int32_t*) {
        std::lock_guard<std::mutex> lk(Lock());
        Events().push_back({type, subType, code, text});
        return 0;
    }
    static std::vector<UnitEvent> Recorded() {
        std::lock_guard<std::mutex> lk(Lock());
        return Events();
    }
    std::string MotionLog() const {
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
    std::string dir_;
    std::unique_ptr<pvx::Machine> machine_;
};

}  // namespace pvxtest
