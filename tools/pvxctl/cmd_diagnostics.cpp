// pvxctl: diagnostics: events, monitor, sleep, wait-event, version, decode, config,
// counters.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "capture_view.h"
#include "cmd_capture.h"
#include "cmd_common.h"
#include "config_check.h"
#include "decode.h"
#include "os.h"
#include "runfile.h"

namespace pvxctl {

// Counts events as the difference of two readings of the session's event count. The first reading
// comes after the start, so events counted while the machine was starting are left out. Without an
// argument the watch lasts 1000 ms in the shell and 5000 ms otherwise.
int CmdEvents(Session& s, const Args& a, bool shell) {
    int32_t ms = shell ? 1000 : 5000;
    if (a.pos.size() > 1 || (a.pos.size() == 1 && (!ToInt(a.pos[0], &ms) || ms < 0)))
        return Usage(s, a, "takes milliseconds (0: until Ctrl-C)");
    if (int rc = EnsureStarted(s)) return rc;
    const size_t from = s.EventCount();
    if (!s.out().json())
        s.out().Line(ms == 0 ? std::string("events: watching until Ctrl-C")
                             : Format("events: watching for %d ms", ms));
    // The result is not needed: Ctrl-C only ends the watch early, and the events received until
    // then are still reported as a success.
    Pause(ms);
    const size_t n = s.EventCount() - from;
    if (s.out().json()) {
        s.out().Line(Json()
                         .Add("command", "events")
                         .Add("ok", true)
                         .Add("received", static_cast<int64_t>(n))
                         .Str());
    } else {
        s.out().Line(Format("events: %zu received", n));
    }
    return kExitOk;
}

// Prints one sample per round: position, both input words and the homed flag. A failed read does
// not end the loop; it shows in the exit code once the loop is over.
int CmdMonitor(Session& s, const Args& a, bool) {
    int32_t count = 0, interval = 200;
    if (!a.pos.empty()) return Usage(s, a, "unexpected argument " + a.pos[0]);
    if ((a.Has("--count") && (!ToInt(a.Get("--count"), &count) || count < 0)) ||
        (a.Has("--interval") &&
         (!ToInt(a.Get("--interval"), &interval) || interval < 10 || interval > 60000)))
        return Usage(s, a, "--count N (0: until Ctrl-C), --interval MS (10..60000)");
    if (int rc = EnsureStarted(s)) return rc;
    // Only text on a terminal is redrawn in place. Redirected text and JSON get one line per
    // sample, so that a file or a pipe keeps them all.
    const bool live = !s.out().json() && os::StdoutIsTerminal();
    int32_t rc = 0;
    for (int i = 0; count == 0 || i < count; ++i) {
        // The first sample is taken at once and the pause lies between samples: --count 3 with the
        // default interval of 200 ms pauses twice, about 400 ms. Ctrl-C during a pause leaves the
        // loop.
        if (i > 0 && !Pause(interval)) break;
        const Position p = ReadPosition(s);
        // -1 stands for no value. The text line shows any negative value as n/a, while JSON
        // carries the number itself.
        int32_t in3 = -1, in2 = -1;
        bool homed = false;
        // The bitwise | has no short circuit, so every read is made even after one has failed. The
        // statuses of all samples are merged, so rc can only be tested against zero: 1 and 2 would
        // merge to 3, which is no status of its own.
        rc |= p.rc | s.lib().PVX_MOTION_GET_DIO(3, &in3) | s.lib().PVX_MOTION_GET_DIO(2, &in2) |
              s.lib().PVX_MOTION_IS_HOMED(&homed);
        if (s.out().json()) {
            Json j;
            j.Add("command", "monitor").Add("sample", i + 1).Add("position", PositionJson(p));
            j.Add("dio3", in3).Add("dio2", in2).Add("homed", homed);
            s.out().Line(j.Str());
            continue;
        }
        auto hex = [](int32_t v, const char* fmt) {
            return v < 0 ? std::string("n/a") : Format(fmt, v);
        };
        const std::string line = Format("[%d] ", i + 1) + PositionText(p) + "  DIO3 " +
                                 hex(in3, "0x%04X") + "  DIO2 " + hex(in2, "0x%02X") + "  homed " +
                                 (homed ? "yes" : "no");
        if (live) {
            s.out().Live(line);
        } else {
            s.out().Line(line);
        }
    }
    if (live) s.out().EndLive();
    return rc == 0 ? kExitOk : kExitFailed;
}

int CmdSleep(Session& s, const Args& a, bool) {
    int32_t ms = 0;
    if (a.pos.size() != 1 || !ToInt(a.pos[0], &ms) || ms < 0 || ms > 600000)
        return Usage(s, a, "needs milliseconds 0..600000");
    // Zero must not reach Pause, which would take it as waiting until Ctrl-C.
    if (ms > 0) Pause(ms);
    return kExitOk;
}

// Waits for one event code and does not start the machine itself. The default wait is 5000 ms. An
// event that does not come in time gives kExitFailed, so a script can act on it.
int CmdWaitEvent(Session& s, const Args& a, bool) {
    int32_t code = 0, ms = 5000;
    if (a.pos.empty() || a.pos.size() > 2 || !ToInt(a.pos[0], &code) ||
        (a.pos.size() == 2 && (!ToInt(a.pos[1], &ms) || ms < 0 || ms > 600000)))
        return Usage(s, a, "needs an event code and optionally milliseconds");
    // Events since the previous command began count: a no-wait move's 56 may come early.
    const bool got = s.WaitEvent(code, s.previousCommandMark, ms);
    if (s.out().json()) {
        s.out().Line(Json().Add("command", "wait-event").Add("ok", got).Add("code", code).Str());
    } else {
        s.out().Line(got ? Format("wait-event: %d arrived", code)
                         : Format("wait-event: no event %d within %d ms", code, ms));
    }
    return got ? kExitOk : kExitFailed;
}

// Makes all three queries and prints what they gave even when one fails; the failure shows in ok
// and in the exit code.
int CmdVersion(Session& s, const Args& a, bool) {
    if (!a.pos.empty()) return Usage(s, a, "unexpected argument " + a.pos[0]);
    if (int rc = EnsureStarted(s)) return rc;
    int32_t major = 0, minor = 0, info = 0;
    int32_t rc = s.lib().PVX_GET_INTERFACE_VERSION(&major, &minor);
    rc |= s.lib().PVX_GET_MACHINE_INFO(&info);
    // Zeroed, so that a call which writes nothing leaves an empty string for FirmwareText.
    char fw[64] = {};
    rc |= s.lib().PVX_MOTION_GET_FIREWAREVERION(fw);
    const std::string firmware = FirmwareText(fw);
    if (s.out().json()) {
        s.out().Line(Json()
                         .Add("command", "version")
                         .Add("ok", rc == 0)
                         .Add("pvxctl", PVX_PRODUCT_VERSION)
                         .Add("interface", Format("%d.%d", major, minor))
                         .Add("machine_info", info)
                         .Add("firmware", firmware)
                         .Str());
    } else {
        s.out().Line(Format("version: pvxctl %s, interface %d.%d, machine info %d, firmware %s",
                            PVX_PRODUCT_VERSION, major, minor, info, firmware.c_str()));
    }
    return rc == 0 ? kExitOk : kExitFailed;
}

// Gathers lines from one source, in the order --file, words of the command line, standard input,
// and decodes them one by one. It does not need the machine. A capture file is handed on before
// the kind flags are looked at, so they are not checked here for it.
int CmdDecode(Session& s, const Args& a, bool) {
    if (a.Has("--file") && IsCaptureFile(s.ResolvePath(a.Get("--file"))))
        return DecodeCapture(s, a);
    FrameKind kind = FrameKind::Auto;
    int kinds = 0;
    // Counts the kind flags while taking the last one found. No flag leaves Auto, and two or more
    // are refused below, so the choice never depends on the order of this list.
    for (const auto& [flag, k] : {std::pair<const char*, FrameKind>{"--reply", FrameKind::Reply},
                                  {"--board", FrameKind::Board},
                                  {"--mcu", FrameKind::Mcu}}) {
        if (a.Has(flag)) {
            kind = k;
            ++kinds;
        }
    }
    if (kinds > 1) return Usage(s, a, "one of --reply, --board, --mcu");
    std::vector<std::string> lines;
    if (a.Has("--file")) {
        std::string text, err;
        if (!ReadTextFile(s.ResolvePath(a.Get("--file")), &text, &err)) {
            s.out().Error("decode: " + err);
            return kExitUsage;
        }
        // Splits at '\n' and keeps a last line that has no line end: "a\nb" and "a\nb\n" both give
        // two lines. A '\r' stays part of its line.
        std::string cur;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.empty()) lines.push_back(cur);
    } else if (!a.pos.empty()) {
        std::string line;
        // Joins the words with single blanks, so that hex bytes typed without quotes form one line
        // to decode.
        for (const auto& w : a.pos) line += (line.empty() ? "" : " ") + w;
        lines.push_back(line);
    } else {
        size_t bytes = 0;
        for (std::string line; bytes <= kMaxTextFileBytes && std::getline(std::cin, line);) {
            // The extra 1 counts the line end that getline removed. Once the total passes the
            // limit, reading stops and the whole input is refused, so no partial result is
            // printed.
            bytes += line.size() + 1;
            lines.push_back(line);
        }
        if (bytes > kMaxTextFileBytes) {
            s.out().Error(Format("decode: more than %zu MiB on stdin", kMaxTextFileBytes >> 20));
            return kExitUsage;
        }
    }
    int decoded = 0;
    for (const auto& line : lines) {
        Decoded d;
        // A line that does not decode is skipped without a message, so frames may stand among
        // other text. Only an input without a single frame is an error.
        if (!DecodeLine(line, kind, &d)) continue;
        ++decoded;
        s.out().Line(s.out().json() ? DecodedJson(d).Str() : DecodedText(d));
    }
    if (decoded == 0) {
        s.out().Error("decode: no frame found (hex bytes, LinkDump lines or '<ms> <hex>' lines)");
        return kExitFailed;
    }
    return kExitOk;
}

// Checks the files of a machine folder without starting the machine. A folder named on the command
// line goes before the one from --config. A missing folder gives kExitEnvironment, and a report
// that is not Ok gives kExitFailed.
int CmdConfig(Session& s, const Args& a, bool) {
    if (a.pos.empty() || a.pos[0] != "check" || a.pos.size() > 2)
        return Usage(s, a, "config check [DIR]");
    std::string dir = a.pos.size() == 2 ? a.pos[1] : s.options().configDir;
    if (dir.empty())
        return Usage(s, a, "give the machine folder DIR (it holds Config/) or --config");
    dir = s.ResolvePath(dir);
    // With an error code the folder test returns false for a path it cannot examine, where the
    // other overload would throw.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        s.out().Error("config: no folder " + dir);
        return kExitEnvironment;
    }
    const ConfigReport r = CheckConfig(dir);
    auto& out = s.out();
    if (out.json()) {
        // The arrays are built as text and added with AddRaw. A size above 1 means that something
        // follows the opening bracket, so the comma is set before the second and later entries
        // only.
        std::string findings = "[", values = "[";
        for (const auto& f : r.findings) {
            findings += (findings.size() > 1 ? "," : "") + Json()
                                                               .Add("level", f.level)
                                                               .Add("file", f.file)
                                                               .Add("where", f.where)
                                                               .Add("text", f.text)
                                                               .Str();
        }
        for (const auto& v : r.values) {
            values += (values.size() > 1 ? "," : "") + Json()
                                                           .Add("file", v.file)
                                                           .Add("section", v.section)
                                                           .Add("key", v.key)
                                                           .Add("value", v.value)
                                                           .Add("default", !v.fromFile)
                                                           .Str();
        }
        out.Line(Json()
                     .Add("command", "config")
                     .Add("ok", r.Ok())
                     .Add("dir", dir)
                     .AddRaw("findings", findings + "]")
                     .AddRaw("effective", values + "]")
                     .Str());
    } else {
        out.Line("config check " + dir);
        for (const auto& f : r.findings) {
            out.Line("  " + f.level + ": " + f.file + (f.where.empty() ? "" : " " + f.where) +
                     ": " + f.text);
        }
        if (r.findings.empty()) out.Line("  no findings");
        out.Line("effective configuration (* = the library's default, the key is not set):");
        std::string file;
        for (const auto& v : r.values) {
            // Prints a file's name when it differs from that of the previous value and remembers
            // it in the same step. Values of one file must therefore stand together in the report,
            // or its heading appears again.
            if (v.file != file) out.Line("  " + (file = v.file));
            out.Line(Format("    %s [%s] %s=%s", v.fromFile ? " " : "*", v.section.c_str(),
                            v.key.c_str(), v.value.c_str()));
        }
    }
    return r.Ok() ? kExitOk : kExitFailed;
}

// Shows the newest dump of each link found in a trace. The trace is the file given as argument,
// else the session's own trace, else the one named by PVX_TRACE; with none of them it is a usage
// error.
int CmdCounters(Session& s, const Args& a, bool) {
    if (a.pos.size() > 1) return Usage(s, a, "takes at most a trace file");
    std::string path = a.pos.empty() ? s.TracePath() : s.ResolvePath(a.pos[0]);
    if (path.empty()) path = os::GetEnv("PVX_TRACE");
    if (path.empty()) return Usage(s, a, "give the trace file (PVX_TRACE of the session)");
    // Only the trace's last part: a dump is written when a link fails, the newest counts.
    std::string trace, err;
    // An unreadable file is an error only when the user named it. Otherwise the trace counts as
    // empty and the command reports that there is no dump yet.
    if (!ReadFileBounded(path, kMaxTraceBytes, true, &trace, &err) && !a.pos.empty()) {
        s.out().Error("counters: " + err);
        return kExitUsage;
    }
    std::istringstream in(trace);
    // The last dump of each link: its counters lines, then its frames.
    std::vector<std::pair<std::string, std::vector<Decoded>>> links;
    for (std::string line; std::getline(in, line);) {
        // getline removes only '\n', so the '\r' of a CRLF trace has to go before decoding.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Decoded d;
        if (line.find("LinkDump") == std::string::npos || !DecodeLine(line, FrameKind::Auto, &d))
            continue;
        // A plain search in a vector keeps the links in the order in which they first appear in
        // the trace.
        auto it = std::find_if(links.begin(), links.end(),
                               [&](const auto& l) { return l.first == d.link; });
        if (it == links.end()) {
            links.push_back({d.link, {}});
            it = links.end() - 1;
        }
        // A counters line that follows a frame begins a new dump, so the older one is dropped.
        // Counters, counters, frame, frame, counters leaves just the last entry, while two
        // counters lines in a row are both kept.
        if (!d.frame && !it->second.empty() && it->second.back().frame) it->second.clear();
        it->second.push_back(d);
    }
    for (const auto& [link, entries] : links) {
        for (const auto& d : entries)
            s.out().Line(s.out().json() ? DecodedJson(d).Str() : DecodedText(d));
    }
    if (s.out().json()) {
        // JSON output ends with this summary after the dump lines; a trace without dumps gives
        // links 0 and still counts as ok.
        s.out().Line(Json()
                         .Add("command", "counters")
                         .Add("ok", true)
                         .Add("links", static_cast<int64_t>(links.size()))
                         .Str());
    } else if (links.empty()) {
        s.out().Line(
            "counters: no link dump yet (the library writes the counters and the last frames "
            "of a link to the trace when the link fails)");
    }
    return kExitOk;
}

}  // namespace pvxctl
