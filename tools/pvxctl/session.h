// One pvxctl session: the library loaded as a host loads it, the virtual machine (unless real
// hardware was named with --config), the event callback and the machine start-up.
// Thread rules: every member is called on the main thread, except that the library's threads
// enter OnEvent (and print through Out, whose line hook AmendResult leaves event lines alone)
// and a progress thread may call the library's read-only exports through lib(); the event
// record and the repeat count are guarded by their own mutex.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/library_search.h"
#include "host/pvx_host.h"
#include "lamp_model.h"
#include "output.h"

namespace pvxsim {
class VirtualMachine;
}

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
    std::string libPath;    // empty: the library beside the executable, then the install prefix
    std::string configDir;  // empty: run against the virtual machine
    std::string port;       // --port: COMn, or (Linux) a device path; empty: as configured
    std::vector<std::string> boards;  // --boards: light-board addresses for this session
    std::string connect;              // --connect ADDR:PORT of a running console
    bool json = false;
    bool jsonLines = false;  // --json-lines: the stream of objects, not one document a command
    bool progress = false;   // --progress: progress objects in --json output
    HomeChoice home = HomeChoice::No;
};

// The library pvxctl loads without --lib: relative to the executable (../lib, then beside
// it), else in the configured install folder; FindDefaultLibrary also tells where it looked.
pvxhost::LibrarySearch FindDefaultLibrary();
std::string DefaultLibraryPath();

// An event 500 text (decoded for the terminal) and how often it came.
struct ErrorText {
    std::string text;
    int count = 0;
};

struct EventRecord {
    int32_t code = 0, type = 0, subType = 0;
    std::string text;       // raw GBK bytes; for code 9 the single state byte
    std::string condition;  // event 500: the condition the library logged with it, if any
    bool shutdown = false;  // raised while the session shut the library down
    int64_t wallMs = 0;     // when it arrived, ms since 1970 (the console's time stamps)
};

// "0A 1B ..." of the bytes.
std::string HexBytes(const std::string& bytes);
// Name of an event code ("move finished", ...).
const char* EventName(int32_t code);
// Text of one event for the terminal or as a JSON line: the original text with the
// catalogue's identifier, English text and remedy (PVX_errors.h).
std::string DescribeEvent(const EventRecord& e, bool json, int32_t homeReply);
// The condition of the newest "ErrorEvent <id>: <condition>" line in the last part of the
// trace file; empty when there is none.
std::string LoggedCondition(const std::string& tracePath, const std::string& id);

// What the session's commands set that the library cannot be asked for. Each command's
// handler updates the part it changed; RunCommand puts it back when the command failed.
struct SessionState {
    struct Jog {
        bool active = false;  // a jog that runs until `stop` (the shell's jogs)
        std::string axis;     // as the command named it
        double speed = 0;
        uint64_t starts = 0;  // counts the jogs started, so a watcher sees a new one
    } jog;
    bool hasTarget = false;
    double target[4] = {0, 0, 0, 0};  // mm, X Y Z and the fourth axis
    bool testLight = false;
    int32_t homeReply = 0;  // the answer to the homing question of the last `start`
};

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
    // The folder that holds Config/ and Log/ for the library (a private copy with overrides).
    const std::string& BaseDir() const { return baseDir_; }
    // The debug-trace file the library writes (PVX_TRACE, set by pvxctl when unset).
    const std::string& TracePath() const { return tracePath_; }

    // Number of events received so far: a bookmark for WaitEvent / EventsSince.
    size_t EventCount();
    std::vector<EventRecord> EventsSince(size_t from);
    // Waits until an event of `code` with index >= from arrives; false on timeout or Ctrl-C.
    bool WaitEvent(int32_t code, size_t from, int timeoutMs, EventRecord* found = nullptr);
    // The event 500 texts since `from`, identical texts once with their count.
    std::vector<ErrorText> ErrorsSince(size_t from);
    // Prints how often the last event was repeated since it was shown (repeats are held back).
    void FlushRepeats();
    // A command result line with "ok":false and the event texts when events 500 arrived since
    // the command began; other lines unchanged.
    std::string AmendResult(const std::string& jsonLine);

    // A file name given by the user, made absolute against the folder pvxctl started in.
    std::string ResolvePath(const std::string& path) const;

    // Event counts when the current and the previous command began (for wait-event).
    size_t commandMark = 0;
    size_t previousCommandMark = 0;
    // False while a command runs whose result an error event does not change (it watches).
    bool errorsFailCommand = true;

    // The lamps as the session set them, with the host arrays the library is sent.
    LampModel lamps;
    SessionState state;

  private:
    static int32_t OnEvent(int32_t type, int32_t subType, int32_t code, char* text, int32_t* reply);
    int StartVirtualMachine();
    int PrepareOverrides(const std::string& dir);
    void FlushRepeatsLocked();

    Options options_;
    Out& out_;
    pvxhost::Library lib_;
    std::shared_ptr<pvxsim::VirtualMachine> vm_;
    std::string startDir_;
    std::string baseDir_, machineDir_;  // machineDir_: --config DIR when baseDir_ is a copy
    std::string privateDir_;            // the session's own folder (copy, COM links, trace)
    std::string tracePath_;
    bool opened_ = false;
    bool started_ = false;
    std::atomic<bool> closing_{false};  // PVX_SHUTDOWM is running

    std::mutex eventsMu_;  // guards events_ and homeReply_
    std::condition_variable eventsCv_;
    std::vector<EventRecord> events_;
    int32_t homeReply_ = 0;
    bool haveShown_ = false;  // shown_ holds the last event printed
    EventRecord shown_;
    int repeats_ = 0;  // identical events since shown_ was printed
};

}  // namespace pvxctl
