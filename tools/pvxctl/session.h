// One pvxctl session: the library loaded as a host loads it, the virtual machine (unless real
// hardware was named with --config), the event callback and the machine start-up.
// Thread rules: every member is called on the main thread, except that the library's threads
// enter OnEvent; the event record is guarded by its own mutex.
#pragma once
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/pvx_host.h"
#include "output.h"
#include "pvxsim/virtual_machine.h"

namespace pvxctl {

// Exit codes of pvxctl.
enum Exit : int {
    kExitOk = 0,
    kExitFailed = 1,       // a command failed (status value not 0, no answer in time)
    kExitUsage = 2,        // unknown command or bad arguments
    kExitNoLibrary = 3,    // the library cannot be loaded
    kExitStartup = 4,      // machine start-up failed (event 500 or status 1)
    kExitEnvironment = 5,  // the virtual machine cannot start, or the --config folder is missing
};

enum class HomeChoice { No, Yes, Cancel };

struct Options {
    std::string libPath;    // PVX_LIBRARY_PATH unless --lib
    std::string configDir;  // empty: run against the virtual machine
    bool json = false;
    HomeChoice home = HomeChoice::No;
};

struct EventRecord {
    int32_t code = 0, type = 0, subType = 0;
    std::string text;  // raw GBK bytes; for code 9 the single state byte
};

// Name of an event code ("move finished", ...).
const char* EventName(int32_t code);
// Text of one event for the terminal or as a JSON line.
std::string DescribeEvent(const EventRecord& e, bool json, int32_t homeReply);

class Session {
  public:
    Session(const Options& options, Out& out);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the virtual machine (or points the library at --config), loads the library,
    // PVX_STARTUP and registers the callback. Returns an Exit code.
    int Open();
    // PVX_SHUTDOWM, unloads the library, stops the virtual machine. Idempotent.
    void Close();

    // PVX_MOTION_STARTUP (homing as chosen; the homing question is answered from `home`),
    // then the illumination and the touch probe. Prints the result; returns an Exit code.
    int StartMachine(HomeChoice home);
    bool Started() const { return started_; }

    pvxhost::Library& lib() { return lib_; }
    Out& out() { return out_; }
    const Options& options() const { return options_; }
    // Null when running against real hardware.
    pvxsim::VirtualMachine* vm() { return vm_.get(); }

    // Number of events received so far: a bookmark for WaitEvent / EventsSince.
    size_t EventCount();
    std::vector<EventRecord> EventsSince(size_t from);
    // Waits until an event of `code` with index >= from arrives; false on timeout or Ctrl-C.
    bool WaitEvent(int32_t code, size_t from, int timeoutMs, EventRecord* found = nullptr);

    // A file name given by the user, made absolute against the folder pvxctl started in.
    std::string ResolvePath(const std::string& path) const;

    // Event counts when the current and the previous command began (for wait-event).
    size_t commandMark = 0;
    size_t previousCommandMark = 0;

    // The host's lamp arrays (four LampEntry records, state and intensity rows of 192).
    std::array<LampEntry, 4> lampEntries{};
    std::vector<int32_t> lampStates;
    std::vector<double> lampLevels;

  private:
    static int32_t OnEvent(int32_t type, int32_t subType, int32_t code, char* text, int32_t* reply);
    int StartVirtualMachine();

    Options options_;
    Out& out_;
    pvxhost::Library lib_;
    std::unique_ptr<pvxsim::VirtualMachine> vm_;
    std::string startDir_;
    bool opened_ = false;
    bool started_ = false;

    std::mutex eventsMu_;  // guards events_ and homeReply_
    std::condition_variable eventsCv_;
    std::vector<EventRecord> events_;
    int32_t homeReply_ = 0;
};

}  // namespace pvxctl
