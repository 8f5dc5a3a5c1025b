#include "session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "os.h"

namespace pvxctl {
namespace {

// The session the callback reports to; set while the library is loaded.
std::atomic<Session*> g_session{nullptr};

std::string Hex(const std::string& bytes) {
    std::string s;
    for (unsigned char c : bytes) s += Format(s.empty() ? "%02X" : " %02X", c);
    return s;
}

const char* HomeName(HomeChoice h) {
    return h == HomeChoice::Yes ? "yes" : h == HomeChoice::Cancel ? "cancel" : "no";
}

}  // namespace

const char* EventName(int32_t code) {
    switch (code) {
        case 0:
            return "foot switch";
        case 9:
            return "safety input";
        case 56:
            return "move finished";
        case 500:
            return "error";
        case 501:
            return "home question";
        case 1001:
            return "probe hit";
        case 1002:
            return "glue run ended";
        default:
            return "unknown event";
    }
}

std::string DescribeEvent(const EventRecord& e, bool json, int32_t homeReply) {
    std::string decoded;
    const bool hasText = e.code != 9 && !e.text.empty();
    const bool decodes =
        hasText && (json ? os::GbkToUtf8(e.text, &decoded) : os::GbkToTerminal(e.text, &decoded));
    if (json) {
        Json j;
        j.Add("event", e.code).Add("name", EventName(e.code)).Add("type", e.type);
        j.Add("subType", e.subType);
        if (e.code == 9) j.Add("state", int32_t{e.text.empty() ? 0 : e.text[0] != 0});
        if (e.code == 501) j.Add("reply", homeReply);
        if (hasText) {
            if (decodes) j.Add("text", decoded);
            j.Add("text_hex", Hex(e.text));
        }
        return j.Str();
    }
    std::string s = Format("event %d (%d/%d) %s", e.code, e.type, e.subType, EventName(e.code));
    if (e.code == 9) {
        s += !e.text.empty() && e.text[0] != 0 ? ": tripped" : ": cleared";
    } else if (e.code == 501) {
        s += Format(": answered %d (%s)", homeReply, homeReply == 3 ? "cancel" : "home");
    } else if (hasText) {
        s += ": " + (decodes ? decoded : "<GBK " + Hex(e.text) + ">");
    }
    return s;
}

Session::Session(const Options& options, Out& out)
    : lampStates(4 * PVX_LAMP_ROW, 1),
      lampLevels(4 * PVX_LAMP_ROW, 0.0),
      options_(options),
      out_(out) {
    for (int i = 0; i < 4; ++i) lampEntries[static_cast<size_t>(i)] = LampEntry{i, 0};
    startDir_ = os::CurrentDir();
}

Session::~Session() {
    Close();
}

std::string Session::ResolvePath(const std::string& path) const {
    std::filesystem::path p(path);
    if (p.is_absolute()) return path;
    return (std::filesystem::path(startDir_) / p).lexically_normal().string();
}

int Session::StartVirtualMachine() {
    pvxsim::VirtualMachineOptions vo;
    vm_ = std::make_unique<pvxsim::VirtualMachine>(vo);
    auto& c = vm_->config();
    // The probe and the input watch run, so probing, the foot switch (input bit 0) and the
    // safety inputs can be tried on the virtual machine.
    c.SetConfig("PROBE", "IS_PROBE", "1");
    c.SetConfig("IO", "IS_IO_FUNTION", "1");
    c.SetConfig("IO", "IS_START_INPUT", "1");
    c.SetConfig("IO", "START_INPUT_PORT", "1");
    std::string err;
    if (!vm_->Start(&err)) {
        out_.Error("cannot start the virtual machine: " + err);
        vm_.reset();
        return kExitEnvironment;
    }
    // The virtual workpiece: a probing axis touches at 0 mm.
    for (int axis = 1; axis <= 3; ++axis) vm_->controller().SetProbeSurface(axis, 0);
    vm_->ApplyEnvironment();
    // The lamp log goes to ./Log: keep it in the machine's folder, not where pvxctl was started.
    os::ChangeDir(vm_->BaseDir());
    return kExitOk;
}

int Session::Open() {
    if (opened_) return kExitOk;
    const std::string libPath = ResolvePath(options_.libPath);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(libPath, ec)) {
        out_.Error("cannot load the PVX library: no file " + libPath +
                   " (give it with --lib PATH)");
        return kExitNoLibrary;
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
            out_.Error("warning: " + dir + " holds no Config folder");
        }
        os::SetEnv("PVX_BASE_DIR", dir);
    }
    if (!lib_.Open(libPath)) {
        out_.Error("cannot load the PVX library " + libPath + ": " + lib_.error());
        lib_.Close();
        Close();
        return kExitNoLibrary;
    }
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
        lib_.PVX_SHUTDOWM();
        g_session.store(nullptr);
        lib_.Close();
        opened_ = false;
        started_ = false;
    }
    if (vm_) {
        os::ChangeDir(startDir_);
        vm_.reset();
    }
}

int Session::StartMachine(HomeChoice home) {
    {
        std::lock_guard<std::mutex> lk(eventsMu_);
        homeReply_ = home == HomeChoice::Cancel ? PVX_HOME_QUERY_CANCEL : 0;
    }
    const size_t from = EventCount();
    const int32_t motion = lib_.PVX_MOTION_STARTUP(home != HomeChoice::No);
    const int32_t illumination = lib_.PVX_ILLUMINATION_STARTUP();
    const int32_t probe = lib_.PVX_TP_STARTUP();
    started_ = true;
    bool homed = false;
    const int32_t homedRc = lib_.PVX_MOTION_IS_HOMED(&homed);

    std::vector<std::string> errors;
    for (const auto& e : EventsSince(from)) {
        if (e.code != PVX_EVENT_ERROR) continue;
        std::string t;
        if (!os::GbkToTerminal(e.text, &t)) t = "<GBK " + Hex(e.text) + ">";
        errors.push_back(t);
    }
    const bool ok = motion == 0 && illumination == 0 && errors.empty();
    if (out_.json()) {
        std::string list = "[";
        for (size_t i = 0; i < errors.size(); ++i) list += (i ? "," : "") + Json::Quote(errors[i]);
        Json j;
        j.Add("command", "start").Add("ok", ok).Add("motion", motion);
        j.Add("illumination", illumination).Add("probe", probe).Add("home", HomeName(home));
        if (homedRc == 0) j.Add("homed", homed);
        j.AddRaw("errors", list + "]");
        out_.Line(j.Str());
    } else {
        out_.Line(Format("start: motion %d, illumination %d, touch probe %d; homing %s; homed %s",
                         motion, illumination, probe, HomeName(home),
                         homedRc != 0 ? "unknown"
                         : homed      ? "yes"
                                      : "no"));
    }
    if (!ok) {
        std::string why = errors.empty() ? Format(" (status %d)", motion) : ": " + errors.front();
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
    e.code = code;
    e.type = type;
    e.subType = subType;
    if (text != nullptr) {
        e.text = code == PVX_EVENT_SAFETY_INPUT ? std::string(1, text[0])
                                                : std::string(text, strnlen(text, 256));
    }
    {
        std::lock_guard<std::mutex> lk(s->eventsMu_);
        const int32_t answer = s->homeReply_;
        if (code == PVX_EVENT_HOME_QUERY && reply != nullptr) *reply = answer;
        // Printed before a waiter can see the record, so the event line comes first.
        s->out_.Line(DescribeEvent(e, s->out_.json(), answer));
        s->events_.push_back(e);
    }
    s->eventsCv_.notify_all();
    return 0;
}

size_t Session::EventCount() {
    std::lock_guard<std::mutex> lk(eventsMu_);
    return events_.size();
}

std::vector<EventRecord> Session::EventsSince(size_t from) {
    std::lock_guard<std::mutex> lk(eventsMu_);
    if (from >= events_.size()) return {};
    return std::vector<EventRecord>(events_.begin() + static_cast<std::ptrdiff_t>(from),
                                    events_.end());
}

bool Session::WaitEvent(int32_t code, size_t from, int timeoutMs, EventRecord* found) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lk(eventsMu_);
    size_t next = from;
    for (;;) {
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
