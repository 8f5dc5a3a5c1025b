// Test host: loads a fresh copy of the built library per test, as a host loads PVX, and
// records the events that reach its callback.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/host/pvx_host.h"
#include "support/temp_dir.h"

namespace pvxtest {

struct RecordedEvent {
    int32_t type, subType, code;
    std::string text;  // raw GBK bytes (for code 9: one 0/1 byte)
    std::thread::id thread;
};

// Collects events from the library's callback; any test thread may wait on it.
class EventRecorder {
  public:
    static EventRecorder& Instance() {
        static EventRecorder r;
        return r;
    }
    static int32_t Callback(int32_t type, int32_t subType, int32_t code, char* text,
                            int32_t* reply) {
        EventRecorder& r = Instance();
        std::lock_guard<std::mutex> lk(r.m_);
        std::string t = code == 9 ? std::string(1, text[0]) : std::string(text);
        r.events_.push_back({type, subType, code, t, std::this_thread::get_id()});
        if (code == 501 && reply != nullptr) *reply = r.homeReply_;
        r.cv_.notify_all();
        return 0;
    }
    void Clear() {
        std::lock_guard<std::mutex> lk(m_);
        events_.clear();
    }
    void SetHomeReply(int32_t v) {
        std::lock_guard<std::mutex> lk(m_);
        homeReply_ = v;
    }
    std::vector<RecordedEvent> Events() {
        std::lock_guard<std::mutex> lk(m_);
        return events_;
    }
    int Count(int32_t code) {
        std::lock_guard<std::mutex> lk(m_);
        int n = 0;
        for (auto& e : events_) n += e.code == code;
        return n;
    }
    // Waits until at least n events of the code arrived; false on time-out.
    bool WaitFor(int32_t code, int n = 1, int timeoutMs = 3000) {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
            int c = 0;
            for (auto& e : events_) c += e.code == code;
            return c >= n;
        });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
    int32_t homeReply_ = 0;
};

// Each test gets its own instance of the library: a copy under a unique name.
class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrepareHost());
        if (std::getenv("PVX_BASE_DIR") == nullptr) setenv("PVX_BASE_DIR", dir_.c_str(), 1);
        setenv("PVX_NO_UI", "1", 1);
        ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    }
    // The test's folder with its copy of the library, and a clean event record.
    void PrepareHost() {
        tmp_ = std::make_unique<pvx::test::TempDir>("pvx-host");
        dir_ = tmp_->str();
        libCopy_ = dir_ + "/libPVX.so";
        std::filesystem::copy_file(PVX_LIBRARY_PATH, libCopy_);
        EventRecorder::Instance().Clear();
        EventRecorder::Instance().SetHomeReply(0);
    }
    // Loads the copy; fixtures that set up the environment first call it themselves.
    void LoadLibrary() { ASSERT_TRUE(lib.Open(libCopy_)) << lib.error(); }
    void TearDown() override {
        if (lib.IsOpen() && lib.PVX_SHUTDOWM) lib.PVX_SHUTDOWM();
        lib.Close();
        tmp_.reset();
    }
    EventRecorder& events() { return EventRecorder::Instance(); }

    pvxhost::Library lib;
    std::unique_ptr<pvx::test::TempDir> tmp_;
    std::string dir_;
    std::string libCopy_;
};

}  // namespace pvxtest
