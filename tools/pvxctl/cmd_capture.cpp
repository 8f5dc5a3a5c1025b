// pvxctl: field capture: `capture` (turn it on and off in a machine's LX9_Config.ini, or run a
// session of pvxctl's own with it on), `decode --file CAPTURE`, and `replay` (the session's
// commands again, against the virtual machine replaying the capture, judged by the export
// results and the events).
#include "cmd_capture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture_view.h"
#include "ini.h"
#include "os.h"
#include "runfile.h"
#include "vm.h"

namespace pvxctl {
namespace {

std::string ConfigIni(const Session& s) {
    return s.options().configDir + "/Config/LX9_Config.ini";
}

// capture start|stop on a machine's folder: the library picks the change up within 2 s.
int SwitchInConfig(Session& s, const Args& a, bool on) {
    // Without a folder there is no ini file to edit, so this is a usage error and nothing is
    // touched.
    if (s.options().configDir.empty())
        return Usage(s, a, "start/stop edit a machine's LX9_Config.ini: give --config DIR");
    const std::string path = ConfigIni(s);
    std::string text, err;
    if (!ReadTextFile(path, &text, &err)) {
        s.out().Error("capture: " + err);
        return kExitEnvironment;
    }
    text = ini::SetValue(text, "CAPTURE", "IS_CAPTURE", on ? "1" : "0");
    // Path and size are written only when turning on; stop leaves them in the file as they are.
    if (on && a.Has("--file"))
        text = ini::SetValue(text, "CAPTURE", "CAPTURE_PATH", a.Get("--file"));
    if (on && a.Has("--mb")) text = ini::SetValue(text, "CAPTURE", "CAPTURE_MB", a.Get("--mb"));
    // Binary mode keeps the stream from translating line ends on Windows, which would alter lines
    // that were not edited.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings a write error out here, before success is reported.
    if (!out.flush()) {
        s.out().Error("capture: cannot write " + path);
        return kExitEnvironment;
    }
    return Report(s, "capture", 0, on ? "on (within 2 s)" : "off (within 2 s)");
}

// The script's lines, or the demo's for "demo".
bool ScriptOf(Session& s, const std::string& name, std::vector<std::string>* lines) {
    // The word "demo" is taken before any file lookup, so a script file of that name needs a path
    // such as ./demo.
    if (name == "demo") {
        *lines = DemoCommands();
        return true;
    }
    std::string text, err;
    if (!ReadTextFile(s.ResolvePath(name), &text, &err)) {
        s.out().Error("capture: " + err);
        return false;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline leaves the carriage return of a CRLF script on the line, where it would become
        // part of the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!SplitWords(line).empty()) lines->push_back(line);
    }
    return true;
}

// Runs the lines in a session of its own with the capture going to `capture`.
int RunCaptured(Session& s, const std::vector<std::string>& lines, const std::string& capture,
                std::string* replayReport = nullptr, uint64_t* divergences = nullptr) {
    // Set before the inner session is made and emptied after it is closed, so the capture path
    // applies to that session alone.
    os::SetEnv("PVX_CAPTURE", capture);
    Session inner(s.options(), s.out());
    int rc = inner.Open();
    // When opening fails no line runs, but the report, the close and the reset below still happen,
    // and rc carries the failure.
    if (rc == kExitOk) {
        std::string script;
        for (const auto& l : lines) script += l + "\n";
        std::istringstream in(script);
        rc = RunShell(inner, in);
    }
    uint64_t diverged = 0;
    // Asked for while the inner session is still open, since the report is taken from it.
    const std::string report = ReplayReport(inner, &diverged);
    if (replayReport != nullptr) *replayReport = report;
    if (divergences != nullptr) *divergences = diverged;
    // Closed explicitly, not at the end of the scope, so that this happens before the variable is
    // emptied and before a caller reads the capture.
    inner.Close();
    os::SetEnv("PVX_CAPTURE", "");
    return rc;
}

// pos[0] is the word "run" itself, so two positions mean exactly one script.
int CaptureRun(Session& s, const Args& a) {
    if (a.pos.size() != 2 || !a.Has("--file"))
        return Usage(s, a, "capture run SCRIPT|demo --file CAPTURE");
    std::vector<std::string> lines;
    if (!ScriptOf(s, a.pos[1], &lines)) return kExitUsage;
    const std::string file = s.ResolvePath(a.Get("--file"));
    // The commands go first, so the file says what to run again.
    std::vector<uint8_t> head = pvx::capture::FileHeader();
    // One record per line, holding its bytes without a line end; ScriptLines gets the same lines
    // back for a replay.
    for (const auto& l : lines)
        pvx::capture::AppendRecord(&head, pvx::capture::RecordType::kScript, 0,
                                   pvx::capture::Device::kNone, 0, 0,
                                   reinterpret_cast<const uint8_t*>(l.data()), l.size());
    std::error_code ec;
    // LoadCapture reads FILE.1 ahead of FILE, so a half left from an earlier run would put its
    // records in front of this one's.
    std::filesystem::remove(file + ".1", ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()),
              static_cast<std::streamsize>(head.size()));
    if (!out.flush()) {
        s.out().Error("capture: cannot write " + file);
        return kExitEnvironment;
    }
    // Closed before the session is given the same path to capture to.
    out.close();
    // The script's result is returned even though the message about the file is printed either
    // way.
    const int rc = RunCaptured(s, lines, file);
    s.out().Line(s.out().json() ? Json().Add("capture", file).Add("rc", rc).Str()
                                : "capture: written to " + file);
    return rc;
}

}  // namespace

// No word at all becomes an empty string and ends in the usage message, like an unknown word.
int CmdCapture(Session& s, const Args& a, bool) {
    const std::string what = a.pos.empty() ? "" : a.pos[0];
    if (what == "start" || what == "stop") return SwitchInConfig(s, a, what == "start");
    if (what == "run") return CaptureRun(s, a);
    return Usage(s, a, "start, stop or run");
}

int DecodeCapture(Session& s, const Args& a) {
    CaptureFile cap;
    std::string err;
    if (!LoadCapture(s.ResolvePath(a.Get("--file")), &cap, &err)) {
        s.out().Error("decode: " + err);
        return kExitUsage;
    }
    // Damage at the end of a file is reported, and the records before it are still decoded.
    for (const auto& p : cap.problems) s.out().Error("decode: " + p);
    CaptureFilter f;
    if (!ParseCaptureFilter(a.Get("--device"), a.Get("--kind"), a.Get("--from"), a.Get("--to"),
                            a.Has("--all"), &f, &err))
        return Usage(s, a, err);
    // Taken from all records, before filtering, so the times shown with a filter match those shown
    // without one.
    const uint64_t t0 = StartTime(cap.records);
    std::vector<pvx::capture::Record> shown;
    // Statistics need the polls and their replies to measure gaps, so with --stats the filter is
    // rebuilt with all set to true. Devices, kinds and window still apply to them.
    for (const auto& r : cap.records)
        if (f.all || a.Has("--stats")
                ? Matches(CaptureFilter{f.devices, f.kinds, f.fromMs, f.toMs, true}, r, t0)
                : Matches(f, r, t0))
            shown.push_back(r);
    if (a.Has("--stats")) {
        Json j;
        const auto lines = CaptureStats(shown, &j);
        if (s.out().json()) {
            s.out().Line(j.Add("records", int64_t(shown.size())).Str());
        } else {
            s.out().Line(Format("%zu records", shown.size()));
            for (const auto& l : lines) s.out().Line(l);
        }
        return kExitOk;
    }
    for (const auto& r : shown)
        s.out().Line(s.out().json() ? RecordJson(r, t0).Str() : RecordLine(r, t0));
    return kExitOk;
}

// Runs the stored script lines again with the recorded capture as the source for the virtual
// machine, writes a second capture and compares the outcomes of both. The exit code says whether
// they agree.
int CmdReplay(Session& s, const Args& a, bool) {
    if (a.pos.size() != 1) return Usage(s, a, "replay CAPTURE");
    if (!s.options().configDir.empty())
        return Usage(s, a, "replay runs on the virtual machine only (leave out --config)");
    const std::string file = s.ResolvePath(a.pos[0]);
    CaptureFile recorded;
    std::string err;
    if (!LoadCapture(file, &recorded, &err)) {
        s.out().Error("replay: " + err);
        return kExitUsage;
    }
    // The faults come from the capture now, not from the script.
    std::vector<std::string> lines;
    for (const auto& l : ScriptLines(recorded.records)) {
        const auto w = SplitWords(l);
        // Drops each "sim" line except "sim frames": a bare "sim" goes too, because it has no
        // second word.
        if (!w.empty() && w[0] == "sim" && !(w.size() > 1 && w[1] == "frames")) continue;
        lines.push_back(l);
    }
    if (lines.empty()) {
        s.out().Error(
            "replay: the capture holds no commands (made by `pvxctl capture run`?); "
            "its host calls carry no arguments to run again");
        return kExitUsage;
    }
    const std::string again = a.Has("--out") ? s.ResolvePath(a.Get("--out")) : file + ".replay";
    std::error_code ec;
    // Both halves of an earlier replay are removed, or LoadCapture below could take old records
    // for new ones.
    std::filesystem::remove(again, ec);
    std::filesystem::remove(again + ".1", ec);
    // Must be in place before RunCaptured opens its session. Both variables are emptied right
    // after it, with no return in between, so a failed session does not leave them set.
    os::SetEnv("PVX_SIM_REPLAY", file);
    if (a.Has("--stop")) os::SetEnv("PVX_SIM_REPLAY_STOP", "1");
    std::string report;
    uint64_t divergences = 0;
    const int rc = RunCaptured(s, lines, again, &report, &divergences);
    os::SetEnv("PVX_SIM_REPLAY", "");
    os::SetEnv("PVX_SIM_REPLAY_STOP", "");
    CaptureFile replayed;
    // An unreadable original is a usage error above; an unreadable result means that the replay
    // itself failed.
    if (!LoadCapture(again, &replayed, &err)) {
        s.out().Error("replay: " + err);
        return kExitFailed;
    }
    const auto want = Outcomes(recorded.records), got = Outcomes(replayed.records);
    int differences = 0;
    // Compared position by position, with "(none)" filling the shorter list: 3 recorded against 2
    // replayed sets the third against "(none)". An extra event near the start shifts all that
    // follow, so the count can exceed the number of real causes.
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const std::string w = i < want.size() ? want[i] : "(none)";
        const std::string g = i < got.size() ? got[i] : "(none)";
        if (w == g) continue;
        // All differences are counted, but only the first 20 are printed.
        if (++differences <= 20)
            s.out().Line(s.out().json() ? Json().Add("recorded", w).Add("replayed", g).Str()
                                        : "replay: recorded " + w + "\n        replayed " + g);
    }
    // Only the outcomes decide. The divergences and the session's rc go into the JSON report
    // without changing the exit code.
    const bool same = differences == 0;
    if (!s.out().json() && !report.empty()) s.out().Line("replay: " + report);
    s.out().Line(s.out().json() ? Json()
                                      .Add("command", "replay")
                                      .Add("divergences", int64_t(divergences))
                                      .Add("same", same)
                                      .Add("differences", differences)
                                      .Add("outcomes", int64_t(want.size()))
                                      .Add("session_rc", rc)
                                      .Str()
                 : same ? Format("replay: same events and results (%zu outcomes)", want.size())
                        : Format("replay: %d difference(s)", differences));
    return same ? kExitOk : kExitFailed;
}

}  // namespace pvxctl
