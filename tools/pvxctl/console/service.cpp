/*
 * Runs everything that touches the open session on one loop. Other threads queue a job and block;
 * the loop runs it and answers with JSON holding the exit code, the output lines and the events
 * raised since it began. A job that waits for an event is parked so that the loop can go on.
 * Between jobs the loop ends a jog whose heartbeat lapsed and samples the machine, publishing
 * through the Hub when the state text differs from the last. The queue, captured output, job
 * results and Hub are locked, the stop flag and heartbeat atomic; the tracked state has no lock
 * and belongs to the loop.
 */
#include "console/service.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "os.h"
#include "pvxsim/describe.h"
#include "pvxsim/virtual_machine.h"
#include "runfile.h"

namespace pvxctl::console {
namespace {

using nlohmann::json;

// Steady time, so a change of the wall clock cannot shorten or stretch the jog lease, an await
// deadline or the sample interval. The values are only good for differences within this process.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Rounding hides noise below the fourth decimal, which would otherwise make each sample's text
// differ and be published: 1.23456 and 1.23461 both give 1.2346. NaN and infinity become 0 because
// JSON has no number for them.
double Round4(double v) {
    return std::isfinite(v) ? std::round(v * 10000.0) / 10000.0 : 0.0;
}

std::string Lower(std::string s) {
    // The cast to unsigned char matters: tolower on a negative char value is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    // Text of blanks only has no first character to start from, and substr would throw on npos.
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The value of [section] key in an ini file (names case-insensitive, first match wins).
bool IniValue(const std::string& path, const std::string& section, const std::string& key,
              double* value) {
    std::ifstream in(path);
    std::string line, current;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Without a closing bracket the rest of the line is the name, since substr clips the
            // length. Keys above the first section have an empty section name.
            current = Lower(Trim(line.substr(1, line.find(']') - 1)));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || current != Lower(section)) continue;
        if (Lower(Trim(line.substr(0, eq))) != Lower(key)) continue;
        char* end = nullptr;
        const std::string v = Trim(line.substr(eq + 1));
        const double d = std::strtod(v.c_str(), &end);
        // strtod must consume at least one character. "160 ; mm" reads as 160, while "abc" or an
        // empty value ends the search at once with false and leaves *value alone, so the caller's
        // default stands.
        if (end == v.c_str()) return false;
        *value = d;
        return true;
    }
    return false;
}

// The one shape for an output line, used for captured output and for answers built by hand, so
// that the submitter reads both the same way.
json Line(const std::string& text, bool error = false) {
    return json{{"text", text}, {"error", error}};
}

}  // namespace

// Replaces the message instead of queueing it, so a slow reader skips versions: one that last saw
// 3 and wakes after 4 and 5 gets only 5. The notify reaches all waiters, as several readers can
// share the Hub.
void Hub::Publish(std::string message) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        latest_ = std::move(message);
        ++version_;
    }
    cv_.notify_all();
}

bool Hub::Wait(uint64_t* seen, std::string* message, int timeoutMs) {
    std::unique_lock<std::mutex> lk(mu_);
    // Version 0 means nothing was published yet, so even a caller whose *seen is not 0 waits for
    // the first message. The predicate is checked before sleeping, so a version missed between two
    // calls returns at once.
    if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                      [&] { return version_ != *seen && version_ != 0; }))
        return false;
    *seen = version_;
    *message = latest_;
    return true;
}

std::string Hub::Latest() {
    std::lock_guard<std::mutex> lk(mu_);
    return latest_;
}

uint64_t Hub::Version() {
    std::lock_guard<std::mutex> lk(mu_);
    return version_;
}

Service::Service(Session& session, Out& out) : session_(session), out_(out) {
    // The tee holds `this`, so the destructor must take it out again before the object goes.
    // Output printed while no command is being captured, such as a watchdog note, passes through
    // without being kept.
    out_.SetTee([this](const std::string& text, bool error) {
        std::lock_guard<std::mutex> lk(captureMu_);
        if (capturing_) captured_.push_back(Line(text, error));
    });
    // Working limits for the table view, as the library reads them.
    const std::string base = session_.vm() ? session_.vm()->BaseDir()
                                           : session_.ResolvePath(session_.options().configDir);
    const std::string motionIni = base + "/Config/LX9_Motion.ini";
    for (int n = 1; n <= 4; ++n) {
        // These values stay for a limit whose key is missing or not a number; each side falls back
        // by itself.
        double neg = -40, pos = 160;
        IniValue(motionIni, "LIMIT", "NEG_WORKING_LIMIT_" + std::to_string(n), &neg);
        IniValue(motionIni, "LIMIT", "POS_WORKING_LIMIT_" + std::to_string(n), &pos);
        limits_[n - 1][0] = neg;
        limits_[n - 1][1] = pos;
    }
    // Starts the bookmark at the next frame, so traffic from before the console opened is neither
    // counted nor listed.
    if (session_.vm()) frameSeq_ = session_.vm()->controller().Frames().NextSeq();
}

Service::~Service() {
    out_.SetTee(nullptr);
}

// Blocks until the job is done, so it must not be called on the loop's own thread, which would
// wait for itself. The submitter must fill in the job before the call and read `result` only after
// it returns true.
bool Service::Run(const std::shared_ptr<Job>& job) {
    {
        std::lock_guard<std::mutex> lk(queueMu_);
        // The flag is tested under the queue lock. Loop raises it before it empties the queue
        // under the same lock, so a job is either refused here or still found by that last sweep;
        // testing outside the lock could strand a caller.
        if (stop_.load()) return false;
        queue_.push_back(job);
    }
    queueCv_.notify_all();
    std::unique_lock<std::mutex> lk(job->mu);
    // The loop finishes every job it took, also when it stops.
    while (!job->done) job->cv.wait_for(lk, std::chrono::milliseconds(100));
    return true;
}

void Service::Heartbeat() {
    lastBeatMs_.store(NowMs());
}

void Service::Stop() {
    stop_.store(true);
    queueCv_.notify_all();
}

void Service::Loop() {
    int64_t nextSample = NowMs();
    while (!stop_.load() && !os::InterruptRequested()) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lk(queueMu_);
            // The wait ends when the next sample is due, clamped to 0 when that time has passed.
            // So a stop or an interrupt is noticed within about one sample interval even if no job
            // arrives.
            const auto wait = std::chrono::milliseconds(std::max<int64_t>(0, nextSample - NowMs()));
            queueCv_.wait_for(lk, wait, [&] { return !queue_.empty() || stop_.load(); });
            if (!queue_.empty()) {
                job = queue_.front();
                queue_.pop_front();
            }
        }
        // One job per pass, so awaits, the jog lease and the sample get their turn even while the
        // queue is full.
        if (job) Execute(job);
        FinishAwaits();
        Watchdog();
        if (NowMs() >= nextSample) {
            Sample();
            // Counted from now and not from the missed time, so a long job causes one late sample
            // and no burst: due at 1000 but taken at 1200, the next is due at about 1230.
            nextSample = NowMs() + kSampleMs;
        }
    }
    // An interrupt ends the loop without the flag being set, so it is raised here, before the
    // sweep below, to make Run refuse new jobs.
    Stop();
    // Nobody waits for an answer after the stop: end every job still held.
    std::deque<std::shared_ptr<Job>> left;
    {
        std::lock_guard<std::mutex> lk(queueMu_);
        left.swap(queue_);
    }
    for (auto& p : pending_) left.push_back(p.job);
    pending_.clear();
    for (auto& j : left) {
        // Parked jobs lose their command's result here: their event was never seen, so they end as
        // failed.
        j->result =
            json{{"exit", kExitFailed}, {"lines", json::array({Line("console stopped", true)})}};
        Finish(j);
    }
}

// Hands the job back to its submitter, which may read `result` as soon as `done` is set. Write the
// result completely before this call and leave it alone afterwards.
void Service::Finish(const std::shared_ptr<Job>& job) {
    {
        std::lock_guard<std::mutex> lk(job->mu);
        job->done = true;
    }
    job->cv.notify_all();
}

void Service::Execute(const std::shared_ptr<Job>& job) {
    // Taken before the command runs, so an event that it raises at once still counts for the
    // answer and for an await.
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
        // The page sends file contents, while the commands take a path, so the text goes through a
        // temporary file. The kind is checked first because it becomes both the command word and
        // part of the file name.
        case Job::Kind::RunFile: {
            const std::string kind = job->words.empty() ? "" : job->words[0];
            if (kind != "scan" && kind != "glue") {
                job->result = json{{"exit", kExitUsage},
                                   {"lines", json::array({Line("run file: scan or glue", true)})}};
                break;
            }
            std::error_code ec;
            // The counter keeps the names of successive files within this process apart.
            const auto path = std::filesystem::temp_directory_path(ec) /
                              Format("pvxctl-console-%s-%d.txt", kind.c_str(), ++fileCounter_);
            {
                // The inner scope closes the stream, so the text is flushed before the command
                // opens the file. Binary mode keeps the line ends as they were sent.
                std::ofstream f(path, std::ios::binary);
                f << job->text;
            }
            ExecuteCommand(*job, {kind, path.string()}, job->shell);
            std::filesystem::remove(path, ec);
            break;
        }
    }
    // Only a command that succeeded is worth waiting for; a failed one is answered at once, and a
    // result without an exit code counts as failed. The parked job keeps its result and
    // FinishAwaits completes it, while its submitter stays blocked in Run.
    if (job->awaitCode >= 0 && job->result.value("exit", 1) == kExitOk) {
        pending_.push_back({job, mark, NowMs() + job->awaitMs});
        return;
    }
    json events = json::array();
    // The false argument stops the parser from throwing, so text that does not parse cannot end
    // the session loop.
    for (const auto& e : session_.EventsSince(mark))
        events.push_back(json::parse(DescribeEvent(e, true, homeReply_), nullptr, false));
    job->result["events"] = events;
    Finish(job);
}

// Runs the words as the command line would and collects what they print into the job's result. The
// output format is switched to the job's choice for the duration and then put back, so one
// client's JSON does not leak into later output.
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
    // Refusals also go through `out_`, so they are reported in the same way as a command's own
    // errors. For the test above, "events 0" and "events 00" count as endless, but "events 5" does
    // not.
    if (!words.empty() && (words[0] == "shell" || words[0] == "demo" || words[0] == "console")) {
        out_.Error(words[0] + ": not inside the console");
        rc = kExitUsage;
    } else if (endless) {
        out_.Error(words[0] + ": runs until Ctrl-C; the console page shows it live");
        rc = kExitUsage;
    } else {
        rc = RunCommand(session_, words, shell);
    }
    out_.SetJson(json0);
    json lines;
    {
        std::lock_guard<std::mutex> lk(captureMu_);
        capturing_ = false;
        lines = std::move(captured_);
        // A moved-from value is not a usable array, so it is set afresh for the next capture.
        captured_ = json::array();
    }
    Track(words, shell, rc);
    job.result = json{{"exit", rc}, {"lines", lines}};
}

// Two routes: faults that exist as a `sim` command go through ExecuteCommand and answer with its
// output, while the others act on the controller or board directly and build their answer here.
// Each path must set the result, as Execute finishes the job with whatever it finds.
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
    const bool on = value == "on";
    if (name == "unplug" || name == "replug") {
        ExecuteCommand(job, {"sim", name}, false);
    } else if ((name == "safety" || name == "inputs") && !value.empty()) {
        ExecuteCommand(job, {"sim", name, value}, false);
    } else if (name == "silent" && (on || value == "off")) {
        c.SetSilent(on);
        // Kept here as well, because Link reports the switch from this copy.
        silent_ = on;
        done("controller silent " + value);
    } else if (name == "garbage" && (on || value == "off")) {
        c.SetGarbage(on);
        garbage_ = on;
        done("controller answers garbage " + value);
    } else if (name == "fail-next") {
        c.SetFailNextMove(true);
        // The length test is needed because strings compare character by character: "10" lies
        // between "1" and "4". With one digit assured, '3' - '0' gives axis 3.
        done("the next move fails");
    } else if (name == "home-fail" && job.words.size() == 3 && value >= "1" && value <= "4" &&
               value.size() == 1 && (job.words[2] == "on" || job.words[2] == "off")) {
        c.SetHomeFail(value[0] - '0', job.words[2] == "on");
        done("homing of axis " + value + " fails " + job.words[2]);
    } else if (name.rfind("board-", 0) == 0 && job.words.size() >= 2) {
        // Network light boards of the virtual machine: board-silent N on|off, board-refuse N
        // on|off, board-close N.
        int32_t n = -1;
        const std::string state = job.words.size() > 2 ? job.words[2] : "";
        // The number is checked against the board count before it is used as an index, so the
        // lookup below stays in range.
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
        job.result = json{{"exit", kExitUsage},
                          {"lines", json::array({Line("unknown fault " + name, true)})}};
    }
}

// Works from the command's words, so it must see each one that succeeded; a failed command leaves
// the last known state. A command that changes one of these values but has no branch here would
// leave the page showing the old one.
void Service::Track(const std::vector<std::string>& words, bool shell, int rc) {
    if (words.empty() || rc != kExitOk) return;
    const std::string& cmd = words[0];
    auto number = [&](size_t i, double* v) { return i < words.size() && ToDouble(words[i], v); };
    if (cmd == "jog" && shell && words.size() == 3) {  // outside the shell a jog ends itself
        jogActive_ = true;
        jogAxis_ = words[1];
        number(2, &jogSpeed_);
        // Starts the lease at the jog itself. With the time of an old heartbeat, the next Watchdog
        // pass would stop the jog at once.
        lastBeatMs_.store(NowMs());
    } else if (cmd == "stop" || cmd == "abort") {
        jogActive_ = false;
    } else if (cmd == "move") {
        double v[3];
        // All three numbers must parse before any is stored, so the target is never half updated.
        // The fourth axis keeps its value, as `move` is read here for three only.
        if (number(1, &v[0]) && number(2, &v[1]) && number(3, &v[2])) {
            for (int i = 0; i < 3; ++i) target_[i] = v[i];
            hasTarget_ = true;
        }
    } else if (cmd == "moveaxis" && words.size() >= 3) {
        static const std::string axes = "xyza";
        // The position in "xyza" is the index: "Z" gives 2 and "a" gives 3. The length test below
        // is needed because find also accepts "xy", or an empty word, at index 0.
        const size_t i = axes.find(Lower(words[1]));
        double v = 0;
        if (i != std::string::npos && words[1].size() == 1 && number(2, &v)) {
            target_[i] = v;
            hasTarget_ = true;
        }
    } else if (cmd == "lamp" && words.size() == 3 && words[1] == "test") {
        testLight_ = words[2] == "on";
    } else if (cmd == "start") {
        // Each successful start begins again from the default answer, so an earlier "--home
        // cancel" does not carry over. The answer is passed to DescribeEvent whenever events are
        // turned into text.
        homeReply_ = 0;
        for (size_t i = 1; i + 1 < words.size(); ++i)
            if (words[i] == "--home" && words[i + 1] == "cancel")
                homeReply_ = PVX_HOME_QUERY_CANCEL;
    }
}

void Service::FinishAwaits() {
    // The index moves on only past a job that still waits; erasing shifts the next one into its
    // place.
    for (size_t i = 0; i < pending_.size();) {
        Pending& p = pending_[i];
        // The timeout of 0 makes this a poll, so one waiting job does not hold up the loop. It
        // comes before the deadline test, so an event that is there on the last pass still counts
        // as success.
        const bool arrived = session_.WaitEvent(p.job->awaitCode, p.mark, 0);
        if (!arrived && NowMs() < p.deadlineMs) {
            ++i;
            continue;
        }
        if (!arrived) {
            // Only the exit code changes and a line is added; the command's own output stays in
            // the answer.
            p.job->result["exit"] = kExitFailed;
            p.job->result["lines"].push_back(
                Line(Format("no event %d within %d ms", p.job->awaitCode, p.job->awaitMs), true));
        }
        json events = json::array();
        for (const auto& e : session_.EventsSince(p.mark))
            events.push_back(json::parse(DescribeEvent(e, true, homeReply_), nullptr, false));
        p.job->result["events"] = events;
        Finish(p.job);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Service::Watchdog() {
    // Applies only to jogs that Track recorded, which are those run in shell mode. An age of
    // exactly 1000 ms still holds; 1001 ms stops the jog.
    if (!jogActive_ || NowMs() - lastBeatMs_.load() <= kJogLeaseMs) return;
    jogActive_ = false;
    const int32_t rc = session_.lib().PVX_MOTION_STOP_JOG();
    Note(Format("jog stopped: no heartbeat from the page for %d ms (status %d)", kJogLeaseMs, rc));
}

// Notes are part of the sampled state, so a new one reaches the page with the next sample. Only
// the last 20 are kept, which bounds the size of each message.
void Service::Note(const std::string& text) {
    notes_.push_back(text);
    if (notes_.size() > 20) notes_.erase(notes_.begin());
    out_.Line("console: " + text);
}

json Service::Lamps() {
    // Asked until it succeeds once and then kept: null means not known yet, so a failed call is
    // tried again at the next sample.
    if (lampInfo_.is_null() && session_.Started()) {
        int32_t protocol = 0, entries = 0, rings[8] = {}, sectors[8] = {};
        LampEntry e[8] = {};
        if (session_.lib().PVX_ILLUMINATION_GET_LAMP_INFO(&protocol, &entries, e, rings, sectors,
                                                          nullptr, nullptr, nullptr) == 0) {
            lampInfo_ = json::array();
            for (int i = 0; i < std::min(entries, 4); ++i)
                lampInfo_.push_back(
                    json{{"id", e[i].lampId}, {"rings", rings[i]}, {"sectors", sectors[i]}});
        }
    }
    json lamps = json::array();
    auto level = [&](int lamp, int element) {
        const size_t i = static_cast<size_t>(lamp * PVX_LAMP_ROW + element);
        // An element whose state is not 0 is shown as dark, whatever level is stored for it.
        return session_.lampStates[i] == 0 ? Round4(session_.lampLevels[i]) : 0.0;
    };
    for (int lamp = 0; lamp < 4; ++lamp) {
        // The layout used until the library has reported one: six rings of eight sectors for lamp
        // 1 and a single cell for the others.
        int rings = lamp == 1 ? 6 : 1, sectors = lamp == 1 ? 8 : 1;
        if (lampInfo_.is_array() && static_cast<size_t>(lamp) < lampInfo_.size()) {
            rings = lampInfo_[lamp]["rings"];
            sectors = lampInfo_[lamp]["sectors"];
        }
        const int mode = session_.lampEntries[static_cast<size_t>(lamp)].mode;
        json cells = json::array();
        for (int r = 1; r <= rings; ++r) {
            json row = json::array();
            for (int s = 1; s <= sectors; ++s) {
                // The mode decides which element feeds a cell. For lamp 1, ring 2, sector 3: mode
                // 1 reads element 32 (the whole ring), mode 2 element 3 (the whole sector), mode 4
                // element 35 (that cell). Otherwise element 0 fills all cells.
                double v = level(lamp, 0);
                if (lamp == 1 && mode == 1) v = level(lamp, r * 16);
                if (lamp == 1 && mode == 2) v = level(lamp, s);
                if (lamp == 1 && mode == 4) v = level(lamp, r * 16 + s);
                row.push_back(v);
            }
            cells.push_back(row);
        }
        lamps.push_back(json{{"id", lamp}, {"mode", mode}, {"levels", cells}});
    }
    return lamps;
}

json Service::Link() {
    pvxsim::VirtualMachine* vm = session_.vm();
    if (vm == nullptr) return nullptr;
    auto& c = vm->controller();
    for (const auto& f : c.Frames().Since(frameSeq_)) {
        // Moves the bookmark past this frame so that the next sample does not count it again.
        frameSeq_ = f.seq + 1;
        if (f.Is(4, 1)) {
            // Counted but not listed, so these frames cannot push the commands out of the short
            // list.
            ++statusRequests_;
            continue;
        }
        ++commands_;
        // DescribeFrame gets a pointer without a length, so a shorter frame is counted but not
        // described.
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

void Service::Sample() {
    auto& lib = session_.lib();
    const bool started = session_.Started();
    double x = 0, y = 0, z = 0, a = 0, t = 0, unused = 0;
    int32_t enc[3] = {0, 0, 0}, axisStatus[2] = {0, 0};
    bool homed = false;
    json state;
    state["vm"] = session_.vm() != nullptr;
    state["started"] = started;
    if (started) {
        // The two statuses are combined with OR, so the position is reported as good only if both
        // calls returned 0.
        const int32_t rcPos = lib.PVX_MOTION_GET_POSITION_XYZ(0, &x, &y, &z, &t) |
                              lib.PVX_MOTION_GET_POSITION_EX(8, &a, &unused);
        lib.PVX_MOTION_GET_ENCODER_XYZ(enc);
        const int32_t rcHomed = lib.PVX_MOTION_IS_HOMED(&homed);
        json dio;
        for (int32_t sel : {2, 3, 7, 258}) {
            // Starts at -1 so that an input which was not read shows as null rather than as a low
            // level.
            int32_t v = -1;
            lib.PVX_MOTION_GET_DIO(sel, &v);
            dio[std::to_string(sel)] = v < 0 ? json(nullptr) : json(v);
        }
        lib.PVX_MOTION_GET_AXISSTATUS(axisStatus);
        double p[4] = {0, 0, 0, 0};
        lib.PVX_MOTION_GET_POSITIONPROBE(0, &p[0], &p[1], &p[2], &p[3]);
        state["positionOk"] = rcPos == 0;
        state["position"] = {
            {"x", Round4(x)}, {"y", Round4(y)}, {"z", Round4(z)}, {"a", Round4(a)}};
        state["encoder"] = {enc[0], enc[1], enc[2]};
        state["homed"] = rcHomed == 0 ? json(homed) : json(nullptr);
        state["dio"] = dio;
        state["axisStatus"] = {axisStatus[0], axisStatus[1]};
        // All four bits of the mask must be set: 0xAA and 0xFF count as tripped, 0x8A does not.
        state["safetyTripped"] = (axisStatus[0] & 0xAA) == 0xAA;
        state["probe"] = {
            {"x", Round4(p[0])}, {"y", Round4(p[1])}, {"z", Round4(p[2])}, {"a", Round4(p[3])}};
    }
    state["target"] =
        hasTarget_
            ? json{{"x", target_[0]}, {"y", target_[1]}, {"z", target_[2]}, {"a", target_[3]}}
            : json(nullptr);
    state["limits"] = {{"x", {limits_[0][0], limits_[0][1]}},
                       {"y", {limits_[1][0], limits_[1][1]}},
                       {"z", {limits_[2][0], limits_[2][1]}},
                       {"a", {limits_[3][0], limits_[3][1]}}};
    state["jog"] = {{"active", jogActive_}, {"axis", jogAxis_}, {"speed", jogSpeed_}};
    state["lamps"] = Lamps();
    state["testLight"] = testLight_;
    const size_t count = session_.EventCount();
    json events = json::array();
    // Only the last 50 events are sent, each with its number in the whole session: with 120 events
    // these are 70 to 119. The numbers stay the same while the window moves, so a reader can tell
    // new events from known ones.
    const size_t first = count > 50 ? count - 50 : 0;
    size_t index = first;
    for (const auto& e : session_.EventsSince(first)) {
        json j = json::parse(DescribeEvent(e, true, homeReply_), nullptr, false);
        j["index"] = index++;
        events.push_back(j);
    }
    state["events"] = events;
    state["eventCount"] = count;
    state["notes"] = notes_;
    state["link"] = Link();
    const std::string text = state.dump();
    // The comparison covers the whole text, so a value added to `state` that changes with each
    // sample would make the console publish constantly.
    if (text == lastState_) return;  // idle: nothing is sent
    lastState_ = text;
    json message = state;
    // Added after the comparison, so a counter that moves alone publishes nothing; the page gets
    // its new value with the next real change.
    message["counters"] = {
        {"statusRequests", statusRequests_},
        {"commands", commands_},
        {"repliesSent", session_.vm() ? session_.vm()->controller().RepliesSent() : 0}};
    hub_.Publish(message.dump());
}

}  // namespace pvxctl::console
