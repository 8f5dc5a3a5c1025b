/*
 * Runs the console's jobs on one session thread and turns the machine's state into JSON for the
 * page. Other threads hand a Job to Run and block; Loop takes one job per turn, executes it, then
 * finishes awaited events, checks the jog heartbeat and takes a sample when one is due. Sample
 * gathers events, positions, lamps and link state and publishes them through the Hub when
 * something changed. The job queue, the captured output and the Hub have a mutex each, and the
 * stop flag and heartbeat time are atomic; the rest of the state relies on being used from the
 * session thread.
 */
#include "console/service.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "console/catalogue.h"
#include "os.h"
#include "pvxsim/describe.h"
#include "pvxsim/virtual_machine.h"
#include "runfile.h"

namespace pvxctl::console {
namespace {

using nlohmann::json;

// Steady-clock milliseconds, good for differences and deadlines but not for dates; events carry
// their own wall-clock time in wallMs.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Round4(double v) {
    return std::isfinite(v) ? std::round(v * 10000.0) / 10000.0 : 0.0;
}

std::string Lower(std::string s) {
    // The cast matters where char is signed: std::tolower is undefined for negative values, which
    // bytes above 0x7F would give.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The value of [section] key in an ini file (names case-insensitive, first match wins).
bool IniValue(const std::string& path, const std::string& section, const std::string& key,
              double* value) {
    // A file that cannot be opened yields no lines, so the result is false and *value keeps the
    // caller's default.
    std::ifstream in(path);
    std::string line, current;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // For "[LIMIT]" the bracket is at 6 and five characters are taken from position 1.
            // Without a closing bracket the count becomes huge and substr stops at the line's end.
            current = Lower(Trim(line.substr(1, line.find(']') - 1)));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || current != Lower(section)) continue;
        if (Lower(Trim(line.substr(0, eq))) != Lower(key)) continue;
        char* end = nullptr;
        const std::string v = Trim(line.substr(eq + 1));
        const double d = std::strtod(v.c_str(), &end);
        // No digits were consumed: the first matching key decides, so the search ends here with
        // *value untouched. Text after a number is ignored, "10 mm" reads as 10.
        if (end == v.c_str()) return false;
        *value = d;
        return true;
    }
    return false;
}

json Line(const std::string& text, bool error = false) {
    return json{{"text", text}, {"error", error}};
}

// "2027-01-02T22:09:19.123Z" for ms since 1970 (days to a civil date after H. Hinnant).
std::string IsoTime(int64_t ms) {
    // Rounds down for times before 1970 too: ms = -1 gives day -1, and the next line then gives
    // 86399999, the last millisecond of that day. Plain division would give day 0 and a negative
    // time.
    const int64_t days = (ms >= 0 ? ms : ms - 86399999) / 86400000;
    const int64_t msOfDay = ms - days * 86400000;
    // Moves day 0 to 1 March of year 0, so that a leap day is the last day of its counted year.
    // For ms = 0: z is 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, which comes out as
    // 1970-01-01.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // Months are counted from March, so mp 10 and 11 are January and February; these belong to the
    // next civil year, hence the 1 added to y below.
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return Format(
        "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(y),
        static_cast<long long>(m), static_cast<long long>(d),
        static_cast<long long>(msOfDay / 3600000), static_cast<long long>(msOfDay / 60000 % 60),
        static_cast<long long>(msOfDay / 1000 % 60), static_cast<long long>(msOfDay % 1000));
}

// A CSV field: quoted when it holds a separator, a quote or a line end.
std::string CsvField(const std::string& v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    // Inner quotes are doubled: a"b becomes "a""b" with the outer quotes.
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Printable text of the firmware answer (a leading 0x03 is the reply's type byte).
std::string FirmwareText(const char* fw, size_t n) {
    std::string t;
    // Stops at the first NUL or after n bytes. fw[0] is read before n is looked at, so the buffer
    // must hold at least one byte.
    for (size_t i = fw[0] == 3 ? 1 : 0; i < n && fw[i] != 0; ++i) {
        const unsigned char c = static_cast<unsigned char>(fw[i]);
        t += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    return t;
}

// JSON text that survives bytes that are not UTF-8 (GBK configuration files).
std::string Dump(const json& j) {
    // Indent -1 keeps the text on one line, which the ndjson export needs for its one object per
    // line; the replace handler puts U+FFFD where dump would otherwise throw.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

constexpr size_t kLogEntries = 5000;  // collapsed entries kept for the page
// 64 MiB, the size limit of a trace export; for real hardware a buffer of this size is allocated
// at once.
constexpr size_t kTraceMax = 64u << 20;

}  // namespace

// Converts the LampModel tables to JSON, with each control's kind as a word in place of the enum
// value. It reads no Service state, so it needs no session.
json LampModelData() {
    json lamps = json::array();
    for (const LampShape& l : LampModel::Shapes())
        lamps.push_back(
            json{{"id", l.id}, {"name", l.name}, {"rings", l.rings}, {"sectors", l.sectors}});
    // Modes are keyed by their number as text, because JSON object keys are strings; numbers
    // without a name are left out, so the keys can have gaps.
    json modes = json::object();
    for (int32_t m = 0; m <= LampModel::kPerCell; ++m)
        if (const char* name = LampModel::ModeName(m)) modes[std::to_string(m)] = name;
    json controls = json::array();
    for (const LampControl& c : LampModel::Controls()) {
        const char* kind = c.kind == LampControl::Kind::Ring     ? "ring"
                           : c.kind == LampControl::Kind::Sector ? "sector"
                                                                 : "lamp";
        controls.push_back(
            json{{"id", c.id}, {"label", c.label}, {"kind", kind}, {"words", c.words}});
    }
    return json{{"lamps", lamps},
                {"ringLamp", LampModel::kRingLamp},
                {"modes", modes},
                {"controls", controls}};
}

// Replaces the message instead of queueing it, so a slow reader skips states and gets the newest.
// Text and version change under one lock, which keeps them a matching pair for Wait.
void Hub::Publish(std::string message) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        latest_ = std::move(message);
        ++version_;
    }
    cv_.notify_all();
}

// Blocks until a version other than *seen exists. A reader starts with *seen = 0 and passes the
// same variable again: if it saw 3 and two messages followed, it gets the text of version 5 and
// *seen becomes 5. On a timeout the result is false and both outputs are untouched.
bool Hub::Wait(uint64_t* seen, std::string* message, int timeoutMs) {
    std::unique_lock<std::mutex> lk(mu_);
    if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                      [&] { return version_ != *seen && version_ != 0; }))
        return false;
    *seen = version_;
    *message = latest_;
    return true;
}

// Gives the newest message without waiting; empty before the first Publish.
std::string Hub::Latest() {
    std::lock_guard<std::mutex> lk(mu_);
    return latest_;
}

uint64_t Hub::Version() {
    std::lock_guard<std::mutex> lk(mu_);
    return version_;
}

Service::Service(Session& session, Out& out) : session_(session), out_(out), t0Ms_(NowMs()) {
    // The tee sees all output of out_, but a line is kept only while ExecuteCommand is capturing.
    // The callback holds this, so the destructor has to take it out again.
    out_.SetTee([this](const std::string& text, bool error) {
        std::lock_guard<std::mutex> lk(captureMu_);
        if (capturing_) captured_.push_back(Line(text, error));
    });
    // Working limits for the table view, as the library reads them.
    const std::string base = session_.vm() ? session_.vm()->BaseDir()
                                           : session_.ResolvePath(session_.options().configDir);
    const std::string motionIni = base + "/Config/LX9_Motion.ini";
    for (int n = 1; n <= 4; ++n) {
        // These limits stay when the file or the key is missing, because IniValue writes only on
        // success.
        double neg = -40, pos = 160;
        IniValue(motionIni, "LIMIT", "NEG_WORKING_LIMIT_" + std::to_string(n), &neg);
        IniValue(motionIni, "LIMIT", "POS_WORKING_LIMIT_" + std::to_string(n), &pos);
        limits_[n - 1][0] = neg;
        limits_[n - 1][1] = pos;
    }
    // Link starts reading here, so frames received before the service existed are not counted as
    // requests or commands.
    if (session_.vm()) frameSeq_ = session_.vm()->controller().Frames().NextSeq();
    int32_t major = 0, minor = 0;
    session_.lib().PVX_GET_INTERFACE_VERSION(&major, &minor);
    // The firmware version stays null until a start-up succeeds and the library can report it.
    versions_ = {{"library", PVX_PRODUCT_VERSION},
                 {"interface", Format("%d.%d", major, minor)},
                 {"firmware", nullptr}};
}

// Removes the callback that points to this object; output after the destruction would otherwise
// call into freed memory.
Service::~Service() {
    out_.SetTee(nullptr);
}

// Queues the job and blocks until the loop has finished it; job->result may be read after a true
// return. False means the console is stopping and the job was not queued. It must not be called on
// the session thread, which would then wait for itself.
bool Service::Run(const std::shared_ptr<Job>& job) {
    {
        std::lock_guard<std::mutex> lk(queueMu_);
        // Tested under queueMu_ because Loop sets the flag before it empties the queue under the
        // same lock: a job is either refused here or found by that last emptying, so no caller is
        // left waiting.
        if (stop_.load()) return false;
        queue_.push_back(job);
    }
    queueCv_.notify_all();
    std::unique_lock<std::mutex> lk(job->mu);
    // The loop finishes every job it took, also when it stops.
    while (!job->done) job->cv.wait_for(lk, std::chrono::milliseconds(100));
    return true;
}

// Renews the lease of a running jog; the time is atomic, so a request thread can call it while the
// loop runs.
void Service::Heartbeat() {
    lastBeatMs_.store(NowMs());
}

// Only asks for the stop: a job in hand still runs to its end. The loop's wait ends at the next
// sample time at the latest, so the flag is seen within that time when it is idle.
void Service::Stop() {
    stop_.store(true);
    queueCv_.notify_all();
}

// The session thread's main function; it returns after Stop or an interrupt, and Run depends on it
// being run. Jobs execute between samples, so a long command delays the samples, the awaits and
// the jog check until it returns.
void Service::Loop() {
    int64_t nextSample = NowMs();
    while (!stop_.load() && !os::InterruptRequested()) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lk(queueMu_);
            // Sleeps until the next sample is due or a job arrives. An overdue sample gives a wait
            // of 0 instead of a negative one.
            const auto wait = std::chrono::milliseconds(std::max<int64_t>(0, nextSample - NowMs()));
            queueCv_.wait_for(lk, wait, [&] { return !queue_.empty() || stop_.load(); });
            if (!queue_.empty()) {
                job = queue_.front();
                queue_.pop_front();
            }
        }
        // Executed without queueMu_, so that other threads can queue jobs meanwhile.
        if (job) Execute(job);
        FinishAwaits();
        Watchdog();
        if (NowMs() >= nextSample) {
            Sample();
            // Counted from the end of the sample, so slow samples do not pile up behind each
            // other.
            nextSample = NowMs() + kSampleMs;
        }
    }
    // After an interrupt stop_ is still false; setting it before the queue is emptied makes Run
    // refuse new jobs.
    Stop();
    // Nobody waits for an answer after the stop: end every job still held.
    std::deque<std::shared_ptr<Job>> left;
    {
        std::lock_guard<std::mutex> lk(queueMu_);
        left.swap(queue_);
    }
    // Jobs waiting for an event have callers blocked in Run as well. Their command's result is
    // replaced by the stop message below.
    for (auto& p : pending_) left.push_back(p.job);
    pending_.clear();
    for (auto& j : left) {
        j->result =
            json{{"exit", kExitFailed}, {"lines", json::array({Line("console stopped", true)})}};
        Finish(j);
    }
}

// The result must be complete before this call: setting done under job->mu is what hands it to the
// thread waiting in Run.
void Service::Finish(const std::shared_ptr<Job>& job) {
    {
        std::lock_guard<std::mutex> lk(job->mu);
        job->done = true;
    }
    job->cv.notify_all();
}

void Service::Execute(const std::shared_ptr<Job>& job) {
    // Taken before the command runs, so events raised while it runs belong to the job and can
    // already satisfy its await.
    const size_t mark = session_.EventCount();
    switch (job->kind) {
        case Job::Kind::Command:
            ExecuteCommand(*job, job->words, job->shell);
            break;
        case Job::Kind::Jog:
            if (job->words.size() != 2) {
                job->result =
                    json{{"exit", kExitUsage},
                         {"lines", json::array({Line("jog: needs axis and speed", true)})}};
                break;
            }
            ExecuteCommand(*job, {"jog", job->words[0], job->words[1]}, true);
            break;
        case Job::Kind::Fault:
            ExecuteFault(*job);
            break;
        case Job::Kind::Export:
            ExecuteExport(*job);
            // Exports finish here, without the list of events and without waiting for an event.
            Finish(job);
            return;
        case Job::Kind::RunFile: {
            const std::string kind = job->words.empty() ? "" : job->words[0];
            // The word becomes both the command and a part of the file name, so just these two are
            // let through.
            if (kind != "scan" && kind != "glue") {
                job->result = json{{"exit", kExitUsage},
                                   {"lines", json::array({Line("run file: scan or glue", true)})}};
                break;
            }
            // With an error code the call does not throw; on failure the path is empty and the
            // file lands in the working directory. The counter gives each run in this process its
            // own name.
            std::error_code ec;
            const auto path = std::filesystem::temp_directory_path(ec) /
                              Format("pvxctl-console-%s-%d.txt", kind.c_str(), ++fileCounter_);
            {
                // The inner block closes the stream, and so flushes it, before the command opens
                // the file.
                std::ofstream f(path, std::ios::binary);
                f << job->text;
            }
            ExecuteCommand(*job, {kind, path.string()}, job->shell);
            // The command has returned by now. A failed removal is ignored and does not change the
            // job's result.
            std::filesystem::remove(path, ec);
            break;
        }
    }
    // A negative awaitCode means no wait, and a failed command does not wait either. The job stays
    // unfinished, with its caller still blocked, until FinishAwaits sees the event or the
    // deadline, which counts from the end of the command.
    if (job->awaitCode >= 0 && job->result.value("exit", 1) == kExitOk) {
        pending_.push_back({job, mark, NowMs() + job->awaitMs});
        return;
    }
    json events = json::array();
    // With exceptions switched off, a description that does not parse becomes a discarded value
    // instead of ending the loop's thread.
    for (const auto& e : session_.EventsSince(mark))
        events.push_back(
            json::parse(DescribeEvent(e, true, session_.state.homeReply), nullptr, false));
    job->result["events"] = events;
    Finish(job);
}

// Runs one command line and stores its exit code and printed lines in job.result. Output is
// captured through the tee between the two locked blocks, and the job's own choice of JSON output
// holds just for this command.
void Service::ExecuteCommand(Job& job, const std::vector<std::string>& words, bool shell) {
    {
        std::lock_guard<std::mutex> lk(captureMu_);
        capturing_ = true;
        captured_ = json::array();
    }
    const bool json0 = out_.json();
    out_.SetJson(job.json);
    int rc = kExitFailed;
    // Commands that would hold the session thread until Ctrl-C are the page's live view here.
    const bool endless = !words.empty() && (words[0] == "monitor" ||
                                            (words[0] == "events" && words.size() == 2 &&
                                             words[1].find_first_not_of('0') == std::string::npos));
    if (!words.empty() && (words[0] == "shell" || words[0] == "demo" || words[0] == "console")) {
        out_.Error(words[0] + ": not inside the console");
        rc = kExitUsage;
    } else if (endless) {
        // "events 0" and "events 000" land here because their argument holds nothing but zeros,
        // while "events 5" runs normally.
        out_.Error(words[0] + ": runs until Ctrl-C; the console page shows it live");
        rc = kExitUsage;
    } else {
        const size_t mark = session_.EventCount();
        // The number of starts is compared, not the active flag: a jog started while another was
        // active leaves the flag as it was but still needs a fresh heartbeat time.
        const uint64_t jogs = session_.state.jog.starts;
        rc = RunCommand(session_, words, shell);
        // A jog the page holds runs on its heartbeat from here.
        if (session_.state.jog.starts != jogs) lastBeatMs_.store(NowMs());
        if (words[0] == "start") {
            // The library's link counts from this start-up on; one that answered 1 says why.
            startMark_ = mark;
            startDone_ = true;
            startFailed_ = rc != kExitOk;
            startFailure_.clear();
            controllerLost_ = false;
            startWords_ = words;
            for (const auto& e : session_.EventsSince(mark)) {
                if (e.code != PVX_EVENT_ERROR) continue;
                const json j = EventJson(e, 0);
                const std::string text = j.value("english", j.value("text", ""));
                // Joins the error texts with "; ". The test is for a substring, so repeated errors
                // and texts contained in what is already there are left out.
                if (startFailure_.find(text) == std::string::npos)
                    startFailure_ += (startFailure_.empty() ? "" : "; ") + text;
            }
            if (startFailed_ && startFailure_.empty()) startFailure_ = "the start-up answered 1";
            // Sample shows no position until the controller's reply count has passed this value,
            // so old readings do not appear as current ones.
            if (session_.vm()) repliesAtStart_ = session_.vm()->controller().RepliesSent();
            if (!startFailed_) {
                // The buffer is zeroed, so a short answer ends at a NUL; at most 20 of its bytes
                // are shown.
                char fw[64] = {};
                if (session_.lib().PVX_MOTION_GET_FIREWAREVERION(fw) == 0)
                    versions_["firmware"] = FirmwareText(fw, 20);
            }
        }
    }
    out_.SetJson(json0);
    json lines;
    {
        std::lock_guard<std::mutex> lk(captureMu_);
        capturing_ = false;
        // Moved out under the tee's lock, then set to an empty array because a moved-from value
        // should not be reused as it is.
        lines = std::move(captured_);
        captured_ = json::array();
    }
    job.result = json{{"exit", rc}, {"lines", lines}};
}

// Matches the fault's name together with its arguments and sets job.result on each path. Faults
// act directly on the virtual machine's objects, except those that exist as "sim" commands, which
// go through ExecuteCommand.
void Service::ExecuteFault(Job& job) {
    pvxsim::VirtualMachine* vm = session_.vm();
    const std::string name = job.words.empty() ? "" : job.words[0];
    const std::string value = job.words.size() > 1 ? job.words[1] : "";
    auto done = [&](const std::string& text) {
        job.result = json{{"exit", kExitOk}, {"lines", json::array({Line("sim: " + text)})}};
    };
    if (vm == nullptr) {
        job.result =
            json{{"exit", kExitUsage},
                 {"lines", json::array({Line("fault injection needs the virtual machine", true)})}};
        return;
    }
    auto& c = vm->controller();
    // Anything but "on" gives false, so the branches below also ask for "off" before they accept
    // it as a value.
    const bool on = value == "on";
    if (name == "unplug" || name == "replug") {
        ExecuteCommand(job, {"sim", name}, false);
    } else if ((name == "safety" || name == "inputs") && !value.empty()) {
        ExecuteCommand(job, {"sim", name, value}, false);
    } else if (name == "silent" && (on || value == "off")) {
        c.SetSilent(on);
        // Remembered here because Link reports the switch to the page from this field.
        silent_ = on;
        done("controller silent " + value);
    } else if (name == "garbage" && (on || value == "off")) {
        c.SetGarbage(on);
        garbage_ = on;
        done("controller answers garbage " + value);
    } else if (name == "fail-next") {
        c.SetFailNextMove(true);
        done("the next move fails");
    } else if (name == "home-fail" && job.words.size() == 3 && value >= "1" && value <= "4" &&
               value.size() == 1 && (job.words[2] == "on" || job.words[2] == "off")) {
        // The comparisons above are between strings, where "15" also lies between "1" and "4"; the
        // length check leaves one digit, and '3' - '0' gives axis 3.
        c.SetHomeFail(value[0] - '0', job.words[2] == "on");
        done("homing of axis " + value + " fails " + job.words[2]);
    } else if (name == "scale-offset" && job.words.size() == 3 && value.size() == 1 &&
               value >= "1" && value <= "4") {
        // The scale reads that many counts off the commanded position: a following error.
        int32_t counts = 0;
        // Both ends are allowed; text that is not a number gets the same usage answer.
        if (!ToInt(job.words[2], &counts) || counts < -100000 || counts > 100000) {
            job.result =
                json{{"exit", kExitUsage},
                     {"lines", json::array({Line("scale-offset: counts -100000..100000", true)})}};
            return;
        }
        c.SetScaleOffset(value[0] - '0', counts);
        done("scale of axis " + value + " off by " + job.words[2] + " counts");
    } else if (name.rfind("board-", 0) == 0 && job.words.size() >= 2) {
        // Network light boards of the virtual machine: board-silent N on|off, board-refuse N
        // on|off, board-close N.
        int32_t n = -1;
        const std::string state = job.words.size() > 2 ? job.words[2] : "";
        // Boards count from 0, unlike the axes: with two boards 0 and 1 are valid. The start value
        // -1 is out of range too.
        if (!ToInt(value, &n) || n < 0 || n >= vm->board_count()) {
            job.result = json{{"exit", kExitUsage},
                              {"lines", json::array({Line("no light board " + value, true)})}};
            return;
        }
        auto& board = vm->board(n);
        if (name == "board-close") {
            board.CloseConnection();
        } else if (name == "board-silent" && (state == "on" || state == "off")) {
            board.SetSilent(state == "on");
        } else if (name == "board-refuse" && (state == "on" || state == "off")) {
            board.SetRefuse(state == "on");
        } else {
            job.result = json{{"exit", kExitUsage},
                              {"lines", json::array({Line("unknown fault " + name, true)})}};
            return;
        }
        done(name + " " + value + (state.empty() ? "" : " " + state));
    } else {
        // Known names with wrong arguments end here as well, for example "silent maybe" or
        // "home-fail 5 on".
        job.result = json{{"exit", kExitUsage},
                          {"lines", json::array({Line("unknown fault " + name, true)})}};
    }
}

// Builds the page's form of an event: the library description plus catalogue text, position and
// wall time. Callers read id and english with defaults, since both are absent when the catalogue
// has no row.
json Service::EventJson(const EventRecord& e, size_t index) {
    json j = json::parse(DescribeEvent(e, true, session_.state.homeReply), nullptr, false);
    // A description that did not parse is replaced by an empty object, so the fields below can
    // still be added.
    if (!j.is_object()) j = json::object();
    const CatalogueRow row = Classify(e);
    if (!row.id.empty()) {
        j["id"] = row.id;
        j["english"] = row.english;
    }
    j["index"] = index;
    j["ms"] = e.wallMs;
    return j;
}

// Puts the document in job.text and its type in job.mime; the result holds just the exit code. An
// unknown name leaves job.text as it was.
void Service::ExecuteExport(Job& job) {
    const std::string what = job.words.empty() ? "" : job.words[0];
    std::string out;
    if (what == "csv" || what == "ndjson") {
        job.mime = what == "csv" ? "text/csv; charset=utf-8" : "application/x-ndjson";
        // The column names must stay in the order of the key list below, which writes the fields.
        if (what == "csv") out = "index,time,event,type,subType,name,id,english,text,text_hex\r\n";
        size_t index = 0;
        // Reads the session's events, not the log: repeated errors that the log collapses get a
        // row each here.
        for (const auto& e : session_.EventsSince(0)) {
            json j = EventJson(e, index++);
            j["time"] = IsoTime(e.wallMs);
            if (what == "ndjson") {
                out += Dump(j) + "\n";
                continue;
            }
            auto field = [&](const char* key) {
                const auto it = j.find(key);
                // A missing key gives an empty field, so the later columns keep their places.
                if (it == j.end()) return std::string();
                return CsvField(it->is_string() ? it->get<std::string>() : it->dump());
            };
            for (const char* key : {"index", "time", "event", "type", "subType", "name", "id",
                                    "english", "text", "text_hex"})
                out += field(key) + (std::string(key) == "text_hex" ? "\r\n" : ",");
        }
    } else if (what == "trace") {
        job.mime = "text/plain; charset=utf-8";
        if (pvxsim::VirtualMachine* vm = session_.vm()) {
            // Every frame the controller received: "<ms> <hex>", as pvx-sim --record writes.
            for (const auto& f : vm->controller().Frames().Snapshot()) {
                // Milliseconds since the service was created: with t0Ms_ = 2000 a frame at 2001500
                // us is written as 1.500. This needs frame times on the same clock as NowMs.
                out += Format("%.3f ", static_cast<double>(f.time_us - t0Ms_ * 1000) / 1000.0) +
                       pvxsim::HexBytes(f.bytes.data(), f.bytes.size()) + "\n";
                // Tested after the line is added, so the text can pass the limit by one line and
                // never ends in half a line.
                if (out.size() > kTraceMax) break;
            }
        } else {
            // Real hardware: the library's own trace (its link dumps decode as well).
            std::ifstream in(session_.TracePath(), std::ios::binary);
            std::vector<char> buf(kTraceMax);
            in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            // gcount is what was really read: less than the buffer for a shorter file, and 0 for
            // one that could not be opened, which gives an empty export.
            out.assign(buf.data(), static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        }
    } else if (what == "snapshot") {
        job.mime = "application/json";
        json config = json::object();
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(
                 std::filesystem::path(session_.BaseDir()) / "Config", ec)) {
            // Files over 1 MiB are left out. A failing file_size returns the largest value and so
            // skips the file as well.
            if (f.path().extension() != ".ini" || f.file_size(ec) > (1u << 20)) continue;
            std::ifstream in(f.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            // The bytes go in unchanged; Dump replaces those that are not UTF-8 when the snapshot
            // is written.
            config[f.path().filename().string()] = text.str();
        }
        json snap = {
            {"time", IsoTime(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count())},
            {"versions", versions_},
            {"counters",
             {{"statusRequests", statusRequests_},
              {"commands", commands_},
              {"repliesSent", session_.vm() ? session_.vm()->controller().RepliesSent() : 0},
              {"events", session_.EventCount()}}},
            {"link", LibraryLink(session_.Started())},
            {"configuration", config}};
        out = Dump(snap);
    } else {
        job.result =
            json{{"exit", kExitUsage}, {"lines", json::array({Line("no such export", true)})}};
        return;
    }
    job.text = std::move(out);
    job.result = json{{"exit", kExitOk}};
}

// Brings the session's new events into the log and derives the link loss and the move figures from
// them. logSeen_ is the index of the next event to read, so each event is handled once.
void Service::TakeEvents() {
    const auto events = session_.EventsSince(logSeen_);
    for (const auto& e : events) {
        const size_t index = logSeen_++;
        json j = EventJson(e, index);
        // Only events since the latest start-up count, otherwise an old disconnect read late would
        // mark the new link as lost.
        if (index >= startMark_ && startDone_ &&
            (j.value("id", "") == "PVX_ERR_CONTROLLER_DISCONNECTED" ||
             j.value("id", "") == "PVX_ERR_CONTROLLER_OPEN_FAILED")) {
            controllerLost_ = true;
            lostReason_ = j.value("english", "") + " (" + j.value("text", "") + ")";
        }
        if (e.code == PVX_EVENT_MOVE_DONE) {
            // The settle figures of the move that just finished (read once; -1 when taken).
            double distance = -100;
            // Both start values mark "nothing delivered": the figures are stored only if the call
            // succeeded and replaced them.
            int32_t settle = -1;
            if (session_.lib().PVX_MOTION_GET_PTPDISTANCE(&distance, &settle) == 0 && settle >= 0 &&
                distance != -100) {
                const SessionState& st = session_.state;
                moves_.push_back(
                    json{{"t", NowMs() - t0Ms_},
                         {"ms", e.wallMs},
                         {"distance", distance},
                         {"settleMs", settle},
                         {"target", st.hasTarget ? json{st.target[0], st.target[1], st.target[2]}
                                                 : json(nullptr)}});
                if (moves_.size() > 20) moves_.pop_front();
            }
        }
        // As on the command line, an error identical to the one before is counted, not listed.
        json& last = log_.empty() ? j : log_.back();
        // The defaults differ (-1 and -2) so that entries lacking an event, type or subType never
        // match. For state they are equal, so two errors without a state can still be the same.
        const bool same = !log_.empty() && e.code == PVX_EVENT_ERROR &&
                          last.value("event", -1) == j.value("event", -2) &&
                          last.value("type", -1) == j.value("type", -2) &&
                          last.value("subType", -1) == j.value("subType", -2) &&
                          last.value("text_hex", "") == j.value("text_hex", "") &&
                          last.value("state", -1) == j.value("state", -1);
        if (same) {
            // Equal errors at 7, 8 and 9 become one entry with index 7, count 3 and lastIndex 9.
            last["count"] = last.value("count", 1) + 1;
            last["lastMs"] = e.wallMs;
            last["lastIndex"] = index;
            continue;
        }
        j["count"] = 1;
        j["lastMs"] = e.wallMs;
        j["lastIndex"] = index;
        log_.push_back(std::move(j));
        // The limit counts collapsed entries; the oldest goes first.
        if (log_.size() > kLogEntries) log_.erase(log_.begin());
    }
}

// Judges the link from the start-up's outcome, the loss events and, on the virtual machine, the
// traffic. The first matching case wins, so their order is part of the result. The restart field
// tells the page whether a new start-up is called for.
json Service::LibraryLink(bool started) {
    pvxsim::VirtualMachine* vm = session_.vm();
    const int64_t now = NowMs();
    if (!startDone_ || !started)
        return json{{"state", "off"}, {"text", "not started"}, {"restart", false}};
    // Comes before the loss check, because a start-up that fails can also raise one of the events
    // that set controllerLost_.
    if (startFailed_)
        return json{
            {"state", "bad"}, {"text", "start-up failed: " + startFailure_}, {"restart", true}};
    if (controllerLost_) {
        // The library does not take the link up again by itself: after a replug it needs a
        // new start-up.
        if (vm != nullptr && !vm->controller().Plugged())
            return json{
                {"state", "bad"}, {"text", "link lost: " + lostReason_}, {"restart", false}};
        return json{
            {"state", "warn"}, {"text", "new start-up needed: " + lostReason_}, {"restart", true}};
    }
    if (vm != nullptr) {
        const uint64_t replies = vm->controller().RepliesSent();
        // The time is noted only when the counter moved, and 0 means it has not moved yet, which
        // keeps the checks below quiet until traffic has begun. Last request at 5000 and now 6500
        // gives "no status request for 1.5 s"; exactly 1000 ms still passes.
        if (statusRequests_ != seenRequests_) {
            seenRequests_ = statusRequests_;
            requestsMovedMs_ = now;
        }
        if (replies != seenReplies_) {
            seenReplies_ = replies;
            repliesMovedMs_ = now;
        }
        // Requests are checked before replies, since a lack of requests also explains a lack of
        // replies.
        if (requestsMovedMs_ != 0 && now - requestsMovedMs_ > 1000)
            return json{{"state", "bad"},
                        {"text", Format("no status request for %.1f s",
                                        static_cast<double>(now - requestsMovedMs_) / 1000.0)},
                        {"restart", false}};
        if (repliesMovedMs_ != 0 && now - repliesMovedMs_ > 1000)
            return json{{"state", "bad"},
                        {"text", Format("no status reply for %.1f s",
                                        static_cast<double>(now - repliesMovedMs_) / 1000.0)},
                        {"restart", false}};
    }
    return json{{"state", "ok"}, {"text", "link ok"}, {"restart", false}};
}

// Finishes the jobs whose event arrived or whose deadline passed. It does not block: WaitEvent
// gets a timeout of 0, so the loop goes on to its other work.
void Service::FinishAwaits() {
    for (size_t i = 0; i < pending_.size();) {
        Pending& p = pending_[i];
        const bool arrived = session_.WaitEvent(p.job->awaitCode, p.mark, 0);
        if (!arrived && NowMs() < p.deadlineMs) {
            ++i;
            continue;
        }
        if (!arrived) {
            // On a timeout the command's own lines stay and the error is added after them; only
            // the exit code is replaced.
            p.job->result["exit"] = kExitFailed;
            p.job->result["lines"].push_back(
                Line(Format("no event %d within %d ms", p.job->awaitCode, p.job->awaitMs), true));
        }
        json events = json::array();
        for (const auto& e : session_.EventsSince(p.mark))
            events.push_back(
                json::parse(DescribeEvent(e, true, session_.state.homeReply), nullptr, false));
        p.job->result["events"] = events;
        Finish(p.job);
        // Erasing moves the next entry to index i, so i is not advanced. The reference p must not
        // be used after this.
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Stops a jog whose page no longer sends heartbeats, so that a closed tab or broken connection
// does not leave the axis moving. Runs once per loop turn.
void Service::Watchdog() {
    bool& active = session_.state.jog.active;
    if (!active || NowMs() - lastBeatMs_.load() <= kJogLeaseMs) return;
    // Cleared before the stop call, so one expired lease gives one stop and one note; the call's
    // status is reported in the note.
    active = false;
    const int32_t rc = session_.lib().PVX_MOTION_STOP_JOG();
    Note(Format("jog stopped: no heartbeat from the page for %d ms (status %d)", kJogLeaseMs, rc));
}

void Service::Note(const std::string& text) {
    notes_.push_back(text);
    if (notes_.size() > 20) notes_.erase(notes_.begin());
    out_.Line("console: " + text);
}

json Service::Lamps() {
    // The library is asked until it answers once; lampInfo_ then stays set and later samples use
    // the stored values.
    if (lampInfo_.is_null() && session_.Started()) {
        int32_t protocol = 0, entries = 0, rings[8] = {}, sectors[8] = {};
        LampEntry e[8] = {};
        if (session_.lib().PVX_ILLUMINATION_GET_LAMP_INFO(&protocol, &entries, e, rings, sectors,
                                                          nullptr, nullptr, nullptr) == 0) {
            lampInfo_ = json::array();
            // At most four entries are taken, within the eight the arrays hold; a count of 0
            // leaves an empty list and the model's shapes apply.
            for (int i = 0; i < std::min(entries, 4); ++i)
                lampInfo_.push_back(
                    json{{"id", e[i].lampId}, {"rings", rings[i]}, {"sectors", sectors[i]}});
        }
    }
    const LampModel& model = session_.lamps;
    json lamps = json::array();
    for (const LampShape& shape : LampModel::Shapes()) {
        // The shape's id is the index into the library's list; a lamp beyond its end keeps the
        // rings and sectors of its model shape.
        const size_t lamp = static_cast<size_t>(shape.id);
        int rings = shape.rings, sectors = shape.sectors;
        if (lampInfo_.is_array() && lamp < lampInfo_.size()) {
            // As the library reports them, within the room of a lamp row.
            rings = std::min(lampInfo_[lamp]["rings"].get<int>(), LampModel::kRowRings);
            sectors = std::min(lampInfo_[lamp]["sectors"].get<int>(), LampModel::kRowSectors);
        }
        json cells = json::array();
        // Rings and sectors count from 1 in the model, while the JSON rows and cells count from 0.
        for (int r = 1; r <= rings; ++r) {
            json row = json::array();
            for (int s = 1; s <= sectors; ++s) row.push_back(Round4(model.Cell(shape.id, r, s)));
            cells.push_back(row);
        }
        lamps.push_back(json{{"id", shape.id}, {"mode", model.Mode(shape.id)}, {"levels", cells}});
    }
    return lamps;
}

// Reads the frames that arrived since the last sample, updates the counters and describes both
// directions of the traffic. Real hardware gives null, as there is no controller object to look
// into.
json Service::Link() {
    pvxsim::VirtualMachine* vm = session_.vm();
    if (vm == nullptr) return nullptr;
    auto& c = vm->controller();
    for (const auto& f : c.Frames().Since(frameSeq_)) {
        frameSeq_ = f.seq + 1;
        // Status requests are just counted; listed, they would push the commands out of the short
        // frame list.
        if (f.Is(4, 1)) {
            ++statusRequests_;
            continue;
        }
        ++commands_;
        // DescribeFrame gets a pointer without a length, so a shorter frame is counted but not
        // decoded.
        if (f.bytes.size() < 64) continue;
        lastFrames_.push_back(
            json{{"seq", f.seq}, {"text", pvxsim::DescribeFrame(f.bytes.data())}});
        if (lastFrames_.size() > 12) lastFrames_.pop_front();
    }
    json frames = json::array();
    for (const auto& f : lastFrames_) frames.push_back(f);
    const auto reply = c.StatusReply();
    json boards = json::array();
    for (int i = 0; i < vm->board_count(); ++i) {
        auto& b = vm->board(i);
        boards.push_back(json{{"address", b.Address()},
                              {"connected", b.Connected()},
                              {"connections", b.Connections()}});
    }
    return json{{"plugged", c.Plugged()}, {"boards", boards},
                {"silent", silent_},      {"garbage", garbage_},
                {"toController", frames}, {"fromController", pvxsim::DescribeReply(reply.data())}};
}

// Takes one picture of the machine and publishes it if it differs from the last one. Library
// values are read only after a start-up; fields that are unknown are null or absent, so the page
// can tell them from a real 0.
void Service::Sample() {
    auto& lib = session_.lib();
    const bool started = session_.Started();
    double x = 0, y = 0, z = 0, a = 0, t = 0, unused = 0;
    int32_t enc[3] = {0, 0, 0}, axisStatus[2] = {0, 0};
    bool homed = false;
    // Comes before LibraryLink below, so a disconnect among the new events shows in this same
    // sample.
    TakeEvents();
    json state;
    state["vm"] = session_.vm() != nullptr;
    state["started"] = started;
    state["position"] = nullptr;
    state["safety"] = nullptr;
    // Nothing is drawn as a position before the first status reply after the start-up.
    const bool replied = started && (session_.vm() == nullptr ||
                                     session_.vm()->controller().RepliesSent() > repliesAtStart_);
    if (started) {
        // Joining the status codes with | gives 0 only if both calls returned 0, so x, y, z and a
        // are shown together or not at all.
        const int32_t rcPos = lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t) |
                              lib.PVX_MOTION_GET_POSITION_EX(8, &a, &unused);
        const int32_t rcEnc = lib.PVX_MOTION_GET_ENCODER_XYZ(enc);
        const int32_t rcHomed = lib.PVX_MOTION_IS_HOMED(&homed);
        json dio;
        for (int32_t sel : {2, 3, 7, 258}) {
            int32_t v = -1;
            lib.PVX_MOTION_GET_DIO(sel, &v);
            // v starts at -1 and negative values go out as null, which keeps an input that was not
            // read apart from one that reads 0.
            dio[std::to_string(sel)] = v < 0 ? json(nullptr) : json(v);
        }
        const int32_t rcAxis = lib.PVX_MOTION_GET_AXISSTATUS(axisStatus);
        double p[4] = {0, 0, 0, 0};
        lib.PVX_MOTION_GET_POSITIONPROBE(0, &p[0], &p[1], &p[2], &p[3]);
        double scale[5] = {}, profile[5] = {};
        const int32_t rcPrf = lib.PVX_MOTION_GET_ENCPRF_MULTI(0, scale, profile, 0);
        state["positionOk"] = rcPos == 0 && replied;
        if (rcPos == 0 && replied) {
            state["position"] = {
                {"x", Round4(x)}, {"y", Round4(y)}, {"z", Round4(z)}, {"a", Round4(a)}};
        }
        if (rcEnc == 0 && replied) state["encoder"] = {enc[0], enc[1], enc[2]};
        // Commanded (profile) and measured (scale) positions: the following error.
        if (rcPrf == 0 && replied) {
            // The arrays have five places and the axes use 1 to 4; place 0 is not sent.
            state["commanded"] = {Round4(profile[1]), Round4(profile[2]), Round4(profile[3]),
                                  Round4(profile[4])};
            state["scale"] = {Round4(scale[1]), Round4(scale[2]), Round4(scale[3]),
                              Round4(scale[4])};
        }
        state["homed"] = rcHomed == 0 ? json(homed) : json(nullptr);
        state["dio"] = dio;
        state["axisStatus"] = {axisStatus[0], axisStatus[1]};
        // Safety follows the live status reply: any of the four safety bits.
        if (rcAxis == 0 && replied) {
            // 0xAA selects bits 1, 3, 5 and 7: a status of 0x0C gives 0x08 and is tripped, 0x05
            // gives 0 and is not.
            state["safety"] = {{"tripped", (axisStatus[0] & 0xAA) != 0},
                               {"bits", axisStatus[0] & 0xAA}};
        }
        state["safetyTripped"] = (axisStatus[0] & 0xAA) != 0;
        state["probe"] = {
            {"x", Round4(p[0])}, {"y", Round4(p[1])}, {"z", Round4(p[2])}, {"a", Round4(p[3])}};
    }
    const SessionState& st = session_.state;
    state["target"] = st.hasTarget ? json{{"x", st.target[0]},
                                          {"y", st.target[1]},
                                          {"z", st.target[2]},
                                          {"a", st.target[3]}}
                                   : json(nullptr);
    state["limits"] = {{"x", {limits_[0][0], limits_[0][1]}},
                       {"y", {limits_[1][0], limits_[1][1]}},
                       {"z", {limits_[2][0], limits_[2][1]}},
                       {"a", {limits_[3][0], limits_[3][1]}}};
    state["jog"] = {{"active", st.jog.active}, {"axis", st.jog.axis}, {"speed", st.jog.speed}};
    state["lamps"] = Lamps();
    json controls = json::object();
    for (const LampControl& c : LampModel::Controls())
        controls[c.id] = Round4(session_.lamps.Level(c));
    state["lampControls"] = controls;
    state["testLight"] = st.testLight;
    json events = json::array();
    // The page gets the newest 60 entries: with 100 in the log, it starts at 40.
    const size_t first = log_.size() > 60 ? log_.size() - 60 : 0;
    for (size_t i = first; i < log_.size(); ++i) events.push_back(log_[i]);
    state["events"] = events;
    // The events the log holds, not the session's count: an event raised while this sample read
    // the library reaches the log at the next sample, and the page redraws when the count moves.
    state["eventCount"] = logSeen_;
    state["notes"] = notes_;
    // Must run before LibraryLink, which judges the link by the status requests counted here.
    state["link"] = Link();
    state["moves"] = json(moves_);
    state["versions"] = versions_;
    state["library"] = LibraryLink(started);
    state["startWords"] = startWords_;
    const std::string text = Dump(state);
    if (text == lastState_) return;  // idle: nothing is sent
    lastState_ = text;
    // Time and counters are added after the comparison, because they keep moving on an idle
    // machine and would make each sample look new.
    json message = state;
    message["t"] = NowMs() - t0Ms_;
    message["counters"] = {
        {"statusRequests", statusRequests_},
        {"commands", commands_},
        {"repliesSent", session_.vm() ? session_.vm()->controller().RepliesSent() : 0}};
    hub_.Publish(Dump(message));
}

}  // namespace pvxctl::console
