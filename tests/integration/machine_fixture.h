// Test host against the virtual machine: starts a pvxsim::VirtualMachine, points the library at
// it (PVX_BASE_DIR, PVX_COM_DIR, PVX_NO_UI=1, PVX_TRACE), loads a fresh copy of the library,
// creates the machine object and registers the event callback.
//
//   options().light_boards = 2;                    // options first (they build the machine)
//   config().SetConfig("ROCKER", "IS_USEROCKER", "1");  // then ini overrides
//   ASSERT_EQ(StartMotion(false), 0);              // starts the machine when not yet started
//   auto f = frames().WaitFor(1, 13, 2000);
//
// The library is loaded only by StartMachine, after the environment is in place. On failure
// the frames the controller received, the trace and the motion log are printed.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/host_fixture.h"
#include "pvxsim/pvxsim.h"
#include "support/bytes.h"
#include "support/wait_until.h"
#include "trace_text.h"

namespace pvxtest {

// Little-endian fields of a recorded frame (bytes past its end read as 0).
inline int32_t Le32(const pvxsim::RecordedFrame& f, size_t at) {
    return pvx::test::Le32s(f.bytes, at);
}
inline int Le16(const pvxsim::RecordedFrame& f, size_t at) {
    return pvx::test::Le16(f.bytes, at);
}

class MachineTest : public HostTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(PrepareHost()); }

    void TearDown() override {
        if (HasFailure() && vm_) std::cerr << Diagnostics();
        HostTest::TearDown();  // PVX_SHUTDOWM while the devices still answer
        vm_.reset();
        unsetenv("PVX_BASE_DIR");
        unsetenv("PVX_COM_DIR");
        unsetenv("PVX_TRACE");
    }

  public:
    using Lines = std::vector<std::string>;

    // Options of the machine; change them before the first call of vm(), config() or Start*.
    pvxsim::VirtualMachineOptions& options() {
        EXPECT_EQ(vm_, nullptr) << "options() after the virtual machine was built";
        return options_;
    }
    pvxsim::VirtualMachine& vm() {
        if (!vm_) vm_ = std::make_unique<pvxsim::VirtualMachine>(options_);
        return *vm_;
    }
    pvxsim::ConfigWriter& config() { return vm().config(); }
    pvxsim::Controller& controller() { return vm().controller(); }
    pvxsim::FrameLog& frames() { return vm().controller().Frames(); }

    // Starts the devices, sets the environment, loads the library, PVX_STARTUP(nullptr, false)
    // and registers the callback. Use as ASSERT_NO_FATAL_FAILURE(StartMachine()).
    void StartMachine() {
        ASSERT_FALSE(started_) << "machine already started";
        std::string err;
        ASSERT_TRUE(vm().Start(&err)) << err;
        vm().ApplyEnvironment();
        setenv("PVX_TRACE", TracePath().c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(LoadLibrary());
        started_ = true;
        ASSERT_EQ(lib.PVX_STARTUP(nullptr, false), 0);
        ASSERT_EQ(lib.PVX_SET_EVENT_CALLBACK(&EventRecorder::Callback), 0);
    }
    bool Started() const { return started_; }

    // PVX_MOTION_STARTUP(home), starting the machine first when needed; -1000 when that failed.
    int32_t StartMotion(bool home) {
        if (!started_) StartMachine();
        if (HasFatalFailure() || !started_) return -1000;
        return lib.PVX_MOTION_STARTUP(home);
    }

    // Waits until n more status requests have reached the controller. A check that nothing
    // else happens looks across this many turns of the library's polling, not across a fixed
    // time that a loaded host may spend elsewhere; frames the library wrote before these
    // requests are recorded by then.
    bool WaitStatusPolls(size_t n, int timeoutMs = 5000) {
        return frames().WaitForCount(pvxsim::IsCommand(4, 1), n, timeoutMs, frames().NextSeq());
    }

    std::string TracePath() { return vm().BaseDir() + "/pvx-trace.txt"; }
    // Trace texts, one per line, line ends removed, once the library's trace writer has
    // written what was traced before the call (see WaitTraceWritten).
    std::vector<std::string> TraceLines() {
        if (!Built()) return Lines();
        WaitTraceWritten();
        return ReadTrace();
    }
    // The trace as soon as ready(lines) holds; the last read once timeoutMs has passed.
    template <typename Ready>
    Lines TraceLinesWhen(Ready&& ready, int timeoutMs = 5000) {
        Lines lines;
        if (!Built()) return lines;
        pvx::test::WaitUntil(
            [&] {
                lines = ReadTrace();
                return ready(lines);
            },
            std::chrono::milliseconds(timeoutMs));
        return lines;
    }
    int CountTrace(const std::string& text) {
        int n = 0;
        for (const auto& l : TraceLines()) n += l == text;
        return n;
    }

    // The writer takes its whole buffer at every write, one write after the other, every
    // 50 ms while it holds lines: once the file has grown twice since the call, the second
    // write took the buffer after the call. A file that stays unchanged for three periods
    // had nothing buffered. Both bounded: a writer that stopped cannot hold a test.
    void WaitTraceWritten() {
        constexpr auto kQuiet = std::chrono::milliseconds(150);
        constexpr auto kLimit = std::chrono::milliseconds(5000);
        const auto start = std::chrono::steady_clock::now();
        auto changed = start;
        uintmax_t size = TraceSize();
        int writes = 0;
        pvx::test::WaitUntil(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                const uintmax_t s = TraceSize();
                if (s != size) {
                    size = s;
                    changed = now;
                    ++writes;
                }
                return writes >= 2 || now - changed >= kQuiet;
            },
            kLimit);
    }

    // Today's motion log, one entry per line without CR LF, time stamps kept.
    std::vector<std::string> MotionLogLines() {
        return Built() ? ReadLines(vm().MotionLogPath()) : Lines();
    }
    // The same lines without their "[MM/DD HH:MM:SS:mmm] " stamp.
    std::vector<std::string> MotionLogTexts() {
        std::vector<std::string> out;
        for (const auto& l : MotionLogLines()) {
            size_t cut = l.find("] ");
            out.push_back(cut == std::string::npos ? l : l.substr(cut + 2));
        }
        return out;
    }
    int CountLog(const std::string& text) {
        int n = 0;
        for (const auto& l : MotionLogTexts()) n += l == text;
        return n;
    }

    // The controller's record as text (status requests left out unless asked for).
    std::string DumpFrames(bool withStatusRequests = false, uint64_t fromSeq = 0) {
        pvxsim::DumpOptions o;
        o.skip_status_requests = !withStatusRequests;
        return pvxsim::DumpFrames(frames().Since(fromSeq), o);
    }

    std::string Diagnostics() {
        std::string s = "---- controller frames\n" + DumpFrames();
        s += "\n---- trace\n";
        for (const auto& l : TraceLines()) s += l + "\n";
        s += "---- motion log (last 60 lines)\n";
        auto log = MotionLogLines();
        for (size_t i = log.size() > 60 ? log.size() - 60 : 0; i < log.size(); ++i) {
            s += log[i] + "\n";
        }
        return s;
    }

    // True once the machine's folders exist (Start has run).
    bool Built() const { return vm_ != nullptr && !vm_->BaseDir().empty(); }

    // The trace file as it is now, stamps and line ends removed.
    Lines ReadTrace() {
        Lines out;
        std::istringstream in(pvxtest::TraceTextWithoutStamps(TracePath()));
        for (std::string l; std::getline(in, l);) {
            while (!l.empty() && l.back() == '\r') l.pop_back();
            out.push_back(l);
        }
        return out;
    }
    uintmax_t TraceSize() {
        std::error_code ec;
        const uintmax_t n = std::filesystem::file_size(TracePath(), ec);
        return ec ? 0 : n;
    }

    static std::vector<std::string> ReadLines(const std::string& path) {
        std::vector<std::string> out;
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            out.push_back(line);
        }
        return out;
    }

  protected:
    pvxsim::VirtualMachineOptions options_;
    std::unique_ptr<pvxsim::VirtualMachine> vm_;
    bool started_ = false;
};

}  // namespace pvxtest
