/*
 * Carries one session from finding the library to removing its temporary folder. Open settles the
 * base folder and the environment variables first, then loads the library, starts it and registers
 * OnEvent; StartMachine brings up the axes, the illumination and the touch probe, and Close takes
 * everything down in reverse. Library threads enter OnEvent, which appends records to events_
 * under eventsMu_ and wakes waiters. Commands remember an index into that growing list and later
 * read what came after it, and AmendResult uses the same list to turn a command's JSON result into
 * a failure.
 */
#include "session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "PVX_errors.h"
#include "cmd_common.h"
#include "ini.h"
#include "os.h"
#include "progress.h"
#include "runfile.h"
#include "vm.h"

namespace pvxctl {
namespace {

// The session the callback reports to; set while the library is loaded.
std::atomic<Session*> g_session{nullptr};

const char* HomeName(HomeChoice h) {
    return h == HomeChoice::Yes ? "yes" : h == HomeChoice::Cancel ? "cancel" : "no";
}

namespace fs = std::filesystem;

// Leaves out the arrival time, the logged condition and the shutdown mark, so the same error
// arriving later still counts as a repeat.
bool SameEvent(const EventRecord& a, const EventRecord& b) {
    return a.code == b.code && a.type == b.type && a.subType == b.subType && a.text == b.text;
}

// JSON output gets UTF-8, the terminal its own encoding. When the conversion fails the raw bytes
// are shown in hex, such as <GBK 0A 1B>, so the text is not lost.
std::string DecodedText(const std::string& gbk, bool json) {
    std::string t;
    if (!(json ? os::GbkToUtf8(gbk, &t) : os::GbkToTerminal(gbk, &t)))
        t = "<GBK " + HexBytes(gbk) + ">";
    return t;
}

// A new folder of this session under the temporary folder.
std::string MakePrivateDir() {
    std::random_device rd;
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    // create_directory returns false for a name that already exists, so a folder returned here was
    // made by this call. A collision or an error moves on to another random name; after 100 tries
    // the caller gets "".
    for (int i = 0; i < 100; ++i) {
        const fs::path p = tmp / Format("pvxctl-%08x", static_cast<unsigned>(rd()));
        if (fs::create_directory(p, ec)) return p.string();
    }
    return "";
}

// The file's text, bounded as every file pvxctl reads; "" when it cannot be read.
std::string ReadAll(const std::string& path) {
    // With tail off, a file above the limit is refused as a whole and gives "", not a cut-off
    // part. The error text is dropped, so callers cannot tell an unreadable file from an empty
    // one.
    std::string text, error;
    return ReadFileBounded(path, kMaxTextFileBytes, false, &text, &error) ? text : "";
}

bool WriteAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// "COM5" / "com5" -> 5; 0 when the text is no COM name.
int ComNumber(const std::string& port) {
    // Four characters are the least that can hold "COM" and a digit. The remainder must be digits
    // only, so "COM5x" gives 0, and so do "COM0" and "COM256", which fall outside 1..255.
    if (port.size() < 4 || !ini::SameName(port.substr(0, 3), "COM")) return 0;
    int32_t n = 0;
    if (port.find_first_not_of("0123456789", 3) != std::string::npos) return 0;
    n = ini::ToInt(port.substr(3));
    return n >= 1 && n <= 255 ? n : 0;
}

}  // namespace

pvxhost::LibrarySearch FindDefaultLibrary() {
    return pvxhost::FindLibrary(os::ExecutableDir(), {PVX_LIBDIR_FROM_BINDIR, "."},
                                {PVX_LIBRARY_SONAME, PVX_LIBRARY_NAME}, PVX_INSTALL_LIBDIR);
}

std::string DefaultLibraryPath() {
    const pvxhost::LibrarySearch s = FindDefaultLibrary();
    // With nothing found, the first path tried is returned, so the result still names a file; Open
    // then stops at its own file check. This needs at least one entry in s.tried.
    return s.found.empty() ? s.tried.front() : s.found;
}

Session::Session(const Options& options, Out& out) : options_(options), out_(out) {
    // Taken before StartVirtualMachine changes the working folder; ResolvePath and Close both
    // depend on this earlier value.
    startDir_ = os::CurrentDir();
    out_.SetLineHook([this](const std::string& line) { return AmendResult(line); });
}

Session::~Session() {
    // The hook holds a pointer to this session, and out_ is only a reference to an object that
    // lives elsewhere. Close still prints through the hook, so the hook is removed after it and
    // before the members go away.
    Close();
    out_.SetLineHook(nullptr);
}

// An absolute path comes back untouched. A relative one is joined and tidied as text only, so the
// file need not exist: started in /work/a, "../b.txt" becomes /work/b.txt.
std::string Session::ResolvePath(const std::string& path) const {
    std::filesystem::path p(path);
    if (p.is_absolute()) return path;
    return (std::filesystem::path(startDir_) / p).lexically_normal().string();
}

int Session::StartVirtualMachine() {
    std::string err;
    int boards = 0;
    // Here --boards is a single count, unlike with --config, where it lists addresses. Without the
    // option the count stays 0.
    if (!options_.boards.empty() &&
        (options_.boards.size() != 1 || !ToInt(options_.boards[0], &boards) || boards < 0 ||
         boards > 4)) {
        out_.Error("--boards on the virtual machine: the number of light boards, 0..4");
        return kExitUsage;
    }
    vm_ = StartOwnMachine(boards, &err);
    if (!vm_) {
        out_.Error("cannot start the virtual machine: " + err);
        return kExitEnvironment;
    }
    baseDir_ = MachineBaseDir(*vm_);
    // The lamp log goes to ./Log: keep it in the machine's folder, not where pvxctl was started.
    os::ChangeDir(baseDir_);
    return kExitOk;
}

// --port and --boards: the library reads a private copy of the machine's Config folder with
// the overrides written in, so the machine's own files stay untouched.
int Session::PrepareOverrides(const std::string& dir) {
    // Without overrides the library works directly in the given folder, and machineDir_ stays
    // empty, which tells Close that there are no logs to bring back.
    baseDir_ = dir;
    if (options_.port.empty() && options_.boards.empty()) return kExitOk;
    const fs::path base = fs::path(privateDir_) / "base";
    std::error_code ec;
    fs::create_directories(base / "Config", ec);
    const fs::path cfgPath = base / "Config" / "LX9_Config.ini";
    // Only these two files go into the copy. One that does not exist is skipped without an error.
    for (const char* name : {"LX9_Config.ini", "LX9_Motion.ini"}) {
        const fs::path from = fs::path(dir) / "Config" / name;
        if (fs::exists(from, ec)) fs::copy_file(from, base / "Config" / name, ec);
    }
    std::string cfg = ReadAll(cfgPath.string());
    if (!options_.port.empty()) {
        int n = ComNumber(options_.port);
        if (n == 0) {
            if (!os::DevicePortsLinkable()) {
                out_.Error("--port " + options_.port + ": give the port as COMn");
                return kExitUsage;
            }
            // A device path: linked as the configured COM port in a private PVX_COM_DIR; the
            // other COM ports keep reaching what they reached before.
            n = ini::File::Parse(cfg).Int("LX9COM", "COMPORT", 0);
            // A configured port that is missing or outside 1..255 falls back to COM1; the number
            // chosen here is also written to COMPORT below, so the configuration and the link name
            // agree.
            if (n < 1 || n > 255) n = 1;
            const fs::path com = fs::path(privateDir_) / "com";
            fs::create_directories(com, ec);
            // Read before PVX_COM_DIR is replaced below, because the links for the other ports
            // have to lead to the previous folder.
            const std::string oldDir = os::GetEnv("PVX_COM_DIR");
            for (int k = 1; k <= 32; ++k) {
                const fs::path link = com / Format("COM%d", k);
                // For k = 3 and another port chosen, the link COM3 leads to COM3 in the previous
                // folder, or to /dev/ttyS2 when no folder was set.
                const std::string target = k == n ? options_.port
                                           : !oldDir.empty()
                                               ? (fs::path(oldDir) / Format("COM%d", k)).string()
                                               : Format("/dev/ttyS%d", k - 1);
                // Other ports are linked only if their target exists, while the chosen one is
                // linked regardless. create_symlink sets ec anew on each call, so the test that
                // follows sees the result for the chosen port; failures on the others are ignored.
                if (k == n || fs::exists(target, ec)) fs::create_symlink(target, link, ec);
                if (k == n && ec) {
                    out_.Error("--port: cannot link " + link.string() + ": " + ec.message());
                    return kExitEnvironment;
                }
            }
            os::SetEnv("PVX_COM_DIR", com.string());
        }
        cfg = ini::SetValue(cfg, "LX9COM", "COMPORT", std::to_string(n));
    }
    if (!options_.boards.empty()) {
        if (options_.boards.size() > 4) {
            out_.Error("--boards: at most four light boards");
            return kExitUsage;
        }
        cfg = ini::SetValue(cfg, "IPADDRESS", "IS_USENUM", std::to_string(options_.boards.size()));
        // Two addresses give IS_USENUM=2 with IP_ADDRESS_0 and IP_ADDRESS_1; entries with higher
        // numbers are not touched.
        for (size_t i = 0; i < options_.boards.size(); ++i)
            cfg = ini::SetValue(cfg, "IPADDRESS", Format("IP_ADDRESS_%zu", i), options_.boards[i]);
    }
    if (!WriteAll(cfgPath.string(), cfg)) {
        out_.Error("cannot write the session's configuration copy " + cfgPath.string());
        return kExitEnvironment;
    }
    // Set only once the copy is complete. Close takes a filled machineDir_ to mean that baseDir_
    // is a private copy whose logs must be appended to the real folder, so setting it earlier
    // would make Close append files to themselves.
    machineDir_ = dir;
    baseDir_ = base.string();
    return kExitOk;
}

int Session::Open() {
    if (opened_) return kExitOk;
    const std::string libPath =
        options_.libPath.empty() ? DefaultLibraryPath() : ResolvePath(options_.libPath);
    std::error_code ec;
    // Checked before any folder or machine is created, so this failure leaves nothing to undo. The
    // returns further down may leave a private folder or a machine behind, which Close removes.
    if (!std::filesystem::is_regular_file(libPath, ec)) {
        const std::string where =
            options_.libPath.empty() ? pvxhost::LookedIn(FindDefaultLibrary()) : libPath;
        out_.Error("cannot load the PVX library: no file " + where + " (give it with --lib PATH)");
        return kExitNoLibrary;
    }
    privateDir_ = MakePrivateDir();
    if (privateDir_.empty()) {
        out_.Error("cannot create a folder under " + fs::temp_directory_path(ec).string());
        return kExitEnvironment;
    }
    if (options_.configDir.empty()) {
        int rc = StartVirtualMachine();
        if (rc != kExitOk) return rc;
    } else {
        const std::string dir = ResolvePath(options_.configDir);
        if (!std::filesystem::is_directory(dir, ec)) {
            out_.Error("--config " + dir + ": no such folder (the folder that holds Config/)");
            return kExitEnvironment;
        }
        if (!std::filesystem::is_directory(std::filesystem::path(dir) / "Config", ec)) {
            // Only a warning: the start goes on with the folder as given.
            out_.Error("warning: " + dir + " holds no Config folder");
        }
        if (int rc = PrepareOverrides(dir)) return rc;
        os::SetEnv("PVX_BASE_DIR", baseDir_);
    }
    // The trace carries the link counters and last frames (LinkDump lines) for `counters`.
    tracePath_ = os::GetEnv("PVX_TRACE");
    // A trace path set by the user is kept, and so is its file. Otherwise the trace lies in the
    // private folder and disappears with it in Close. The variable has to be in place before the
    // library is loaded.
    if (tracePath_.empty()) {
        tracePath_ = (fs::path(privateDir_) / "trace.txt").string();
        os::SetEnv("PVX_TRACE", tracePath_);
    }
    if (!lib_.Open(libPath)) {
        out_.Error("cannot load the PVX library " + libPath + ": " + lib_.error());
        // opened_ is still false here, so Close would skip the library; it is closed by hand
        // first, and Close then removes the machine and the private folder.
        lib_.Close();
        Close();
        return kExitNoLibrary;
    }
    // Set before PVX_STARTUP so that Close, in the failure branch, also shuts down and unloads the
    // library. g_session is filled before the callback is registered because OnEvent drops events
    // that find no session.
    opened_ = true;
    g_session.store(this);
    if (lib_.PVX_STARTUP(nullptr, false) != 0) {
        out_.Error("PVX_STARTUP failed");
        Close();
        return kExitStartup;
    }
    lib_.PVX_SET_EVENT_CALLBACK(&Session::OnEvent);
    return kExitOk;
}

void Session::Close() {
    if (opened_) {
        // OnEvent copies this flag into each record, which marks events raised by the shutdown
        // itself.
        closing_.store(true);
        lib_.PVX_SHUTDOWM();
        closing_.store(false);
        // Comes after the shutdown, so repeats counted during it are still printed, and g_session
        // is cleared before the library is unloaded.
        FlushRepeats();
        g_session.store(nullptr);
        lib_.Close();
        opened_ = false;
        started_ = false;
    }
    // The machine outlives the library that talks to it. The working folder was moved into the
    // machine's folder, so it is set back before the machine is released.
    if (vm_) {
        os::ChangeDir(startDir_);
        vm_.reset();
    }
    std::error_code ec;
    if (!machineDir_.empty()) {
        // The logs written into the private copy belong to the machine's Log folder.
        const fs::path logs = fs::path(baseDir_) / "Log";
        const fs::path dest = fs::path(machineDir_) / "Log";
        // A Log folder that does not exist yields no entries, and the destination is created only
        // when there is something to look at. Files are opened for appending, so a log of the same
        // name keeps its earlier content.
        for (const auto& f : fs::directory_iterator(logs, ec)) {
            fs::create_directories(dest, ec);
            if (!f.is_regular_file(ec)) continue;
            std::ofstream out((dest / f.path().filename()).string(),
                              std::ios::binary | std::ios::app);
            std::ifstream in(f.path(), std::ios::binary);
            out << in.rdbuf();  // copied through a buffer, whatever the log's size
        }
        machineDir_.clear();
    }
    // Must follow the log copy, since baseDir_ may lie inside this folder. Clearing the name makes
    // a second Close do nothing here.
    if (!privateDir_.empty()) {
        fs::remove_all(privateDir_, ec);
        privateDir_.clear();
    }
}

int Session::StartMachine(HomeChoice home) {
    {
        // The reply is stored before the motion start-up because OnEvent reads it, possibly on a
        // library thread, while that call is still running. Only Cancel gives a reply other than
        // 0.
        std::lock_guard<std::mutex> lk(eventsMu_);
        homeReply_ = home == HomeChoice::Cancel ? PVX_HOME_QUERY_CANCEL : 0;
    }
    const size_t from = EventCount();
    int32_t motion = 0;
    {
        // Homing takes seconds: the position and the home state while it runs.
        std::optional<Progress> progress;
        // The reporter lives only in this block, so it is gone before the illumination and the
        // probe are started.
        if (home == HomeChoice::Yes) {
            progress.emplace(out_, options_.progress, "start", "homing",
                             [this](std::string* text, Json* fields) {
                                 const Position p = ReadPosition(*this);
                                 bool homed = false;
                                 lib_.PVX_MOTION_IS_HOMED(&homed);
                                 *text = Format("X %.3f  Y %.3f  Z %.3f mm%s", p.x, p.y, p.z,
                                                homed ? "  homed" : "");
                                 fields->Add("position", PositionJson(p)).Add("homed", homed);
                             });
        }
        // Cancel also asks for homing: the library then raises its question and OnEvent answers it
        // with the cancel reply. Only No skips homing altogether.
        motion = lib_.PVX_MOTION_STARTUP(home != HomeChoice::No);
    }
    const int32_t illumination = lib_.PVX_ILLUMINATION_STARTUP();
    const int32_t probe = lib_.PVX_TP_STARTUP();
    // Set whatever the status values are: it records that start-up was attempted, not that it
    // succeeded.
    started_ = true;
    bool homed = false;
    const int32_t homedRc = lib_.PVX_MOTION_IS_HOMED(&homed);

    // Repeats held back so far are printed now, so their count line comes before the result.
    FlushRepeats();
    // Homing asks first (event 501) unless the machine is homed already.
    bool asked = false;
    for (const auto& e : EventsSince(from)) asked |= e.code == PVX_EVENT_HOME_QUERY;
    // Homing was wanted, the axes report homed and no question came, so nothing had to move. A
    // failed home query leaves homed false and therefore never counts as already homed.
    const bool alreadyHomed = home == HomeChoice::Yes && motion == 0 && homed && !asked;
    const std::string homing =
        alreadyHomed ? "already homed" : "homing " + std::string(HomeName(home));
    const std::vector<ErrorText> errors = ErrorsSince(from);
    // The probe status is reported but does not decide the result. One error event since the
    // bookmark is enough to fail the start even when both status values are 0.
    const bool ok = motion == 0 && illumination == 0 && errors.empty();
    if (out_.json()) {
        std::string list = "[";
        for (size_t i = 0; i < errors.size(); ++i) {
            list += (i ? "," : "") +
                    Json().Add("text", errors[i].text).Add("count", errors[i].count).Str();
        }
        Json j;
        j.Add("command", "start").Add("ok", ok).Add("motion", motion);
        j.Add("illumination", illumination).Add("probe", probe).Add("home", HomeName(home));
        if (homedRc == 0) j.Add("homed", homed);
        if (alreadyHomed) j.Add("already_homed", true);
        // The key is written even for an empty list; AmendResult leaves lines that contain it
        // alone, so the errors are not added twice.
        j.AddRaw("errors", list + "]");
        out_.Line(j.Str());
    } else {
        out_.Line(Format("start: motion %d, illumination %d, touch probe %d; %s; homed %s", motion,
                         illumination, probe, homing.c_str(),
                         homedRc != 0 ? "unknown"
                         : homed      ? "yes"
                                      : "no"));
    }
    if (!ok) {
        std::string why = errors.empty() ? Format(" (status %d)", motion) : ":";
        for (size_t i = 0; i < errors.size(); ++i) why += (i ? "; " : " ") + errors[i].text;
        if (!options_.configDir.empty()) {
            why +=
                "\n  check COMPORT in Config/LX9_Config.ini and the port (on Linux "
                "$PVX_COM_DIR/COM<n>, else /dev/ttyS<n-1>)";
        }
        out_.Error("machine start-up failed" + why);
        return kExitStartup;
    }
    return kExitOk;
}

int32_t Session::OnEvent(int32_t type, int32_t subType, int32_t code, char* text, int32_t* reply) {
    Session* s = g_session.load();
    if (s == nullptr) return 0;
    EventRecord e;
    e.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    e.code = code;
    e.type = type;
    e.subType = subType;
    if (text != nullptr) {
        // The safety event carries one state byte, which may be zero, so exactly one byte is taken
        // and not a string. Other texts are cut at 256 bytes in case no terminator comes.
        e.text = code == PVX_EVENT_SAFETY_INPUT ? std::string(1, text[0])
                                                : std::string(text, strnlen(text, 256));
    }
    e.shutdown = s->closing_.load();
    // The condition comes from the trace file, so it is looked up before the lock is taken and
    // other threads are not held up by the reading.
    if (code == PVX_EVENT_ERROR) {
        const PVX_ERROR_ID id = PVX_ErrorFromEvent(type, subType, code, e.text.c_str());
        e.condition = LoggedCondition(s->tracePath_, PVX_ErrorName(id));
    }
    {
        std::lock_guard<std::mutex> lk(s->eventsMu_);
        const int32_t answer = s->homeReply_;
        if (code == PVX_EVENT_HOME_QUERY && reply != nullptr) *reply = answer;
        // Printed before a waiter can see the record, so the event line comes first. An
        // error identical to the one shown last (a failing link repeats its error every
        // status pass) is counted and shown as a count later.
        if (code == PVX_EVENT_ERROR && s->haveShown_ && SameEvent(e, s->shown_)) {
            // An error arriving three times in a row is printed once and leaves repeats_ at 2,
            // shown later as "the same 2 more times".
            ++s->repeats_;
        } else {
            // The count line describes shown_, so it must be printed before shown_ is replaced.
            // Events other than errors replace it too, so an error that returns after one is
            // printed in full again.
            s->FlushRepeatsLocked();
            s->out_.Line(DescribeEvent(e, s->out_.json(), answer));
            s->shown_ = e;
            s->haveShown_ = true;
        }
        // Repeats are stored as well, so ErrorsSince counts every arrival although only the first
        // was printed.
        s->events_.push_back(e);
    }
    s->eventsCv_.notify_all();
    return 0;
}

// The caller holds eventsMu_. shown_ stays as it is, so further copies of the same error after a
// flush are again counted and not printed.
void Session::FlushRepeatsLocked() {
    if (repeats_ == 0) return;
    if (out_.json()) {
        out_.Line(Json()
                      .Add("event", shown_.code)
                      .Add("name", EventName(shown_.code))
                      .Add("repeated", repeats_)
                      .Str());
    } else {
        out_.Line(Format("event %d (%d/%d) %s: the same %d more time%s", shown_.code, shown_.type,
                         shown_.subType, EventName(shown_.code), repeats_,
                         repeats_ == 1 ? "" : "s"));
    }
    repeats_ = 0;
}

void Session::FlushRepeats() {
    std::lock_guard<std::mutex> lk(eventsMu_);
    FlushRepeatsLocked();
}

// Works on a copy of the records, so decoding runs without the lock. Texts keep the order of their
// first arrival, and events with equal text are merged even if their type or subtype differs.
std::vector<ErrorText> Session::ErrorsSince(size_t from) {
    std::vector<ErrorText> list;
    for (const auto& e : EventsSince(from)) {
        if (e.code != PVX_EVENT_ERROR) continue;
        const std::string t = DecodedText(e.text, out_.json());
        auto it =
            std::find_if(list.begin(), list.end(), [&](const ErrorText& x) { return x.text == t; });
        if (it == list.end()) {
            list.push_back({t, 1});
        } else {
            ++it->count;
        }
    }
    return list;
}

std::string Session::AmendResult(const std::string& line) {
    // This test must stay ahead of ErrorsSince: OnEvent prints while it holds eventsMu_, and
    // ErrorsSince locks the same mutex, so an event line getting past here would block its own
    // thread.
    if (line.compare(0, 11, "{\"command\":") != 0 || line.find("\"errors\":") != std::string::npos)
        return line;
    if (!errorsFailCommand) return line;
    const auto errors = ErrorsSince(commandMark);
    if (errors.empty()) return line;
    std::string s = line;
    const size_t ok = s.find("\"ok\":true");
    if (ok != std::string::npos) s.replace(ok, 9, "\"ok\":false");
    std::string list;
    for (const auto& e : errors)
        list += (list.empty() ? "" : ",") + Json().Add("text", e.text).Add("count", e.count).Str();
    // Inserts before the last character, which has to be the closing brace.
    // {"command":"x","ok":true} becomes
    // {"command":"x","ok":false,"errors":[{"text":"T","count":1}]}.
    s.insert(s.size() - 1, ",\"errors\":[" + list + "]");
    return s;
}

size_t Session::EventCount() {
    std::lock_guard<std::mutex> lk(eventsMu_);
    return events_.size();
}

std::vector<EventRecord> Session::EventsSince(size_t from) {
    std::lock_guard<std::mutex> lk(eventsMu_);
    // Records are only ever appended, so an index from EventCount stays valid; one at or past the
    // end gives an empty list.
    if (from >= events_.size()) return {};
    return std::vector<EventRecord>(events_.begin() + static_cast<std::ptrdiff_t>(from),
                                    events_.end());
}

bool Session::WaitEvent(int32_t code, size_t from, int timeoutMs, EventRecord* found) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lk(eventsMu_);
    size_t next = from;
    for (;;) {
        // The records are searched before the clock is checked, so an event already present is
        // found even with a timeout of 0. next keeps its place between rounds, so no record is
        // examined twice.
        for (; next < events_.size(); ++next) {
            if (events_[next].code != code) continue;
            if (found) *found = events_[next];
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end || os::InterruptRequested()) return false;
        // Short slices so Ctrl-C ends the wait.
        eventsCv_.wait_until(lk, std::min(end, now + std::chrono::milliseconds(50)));
    }
}

}  // namespace pvxctl
