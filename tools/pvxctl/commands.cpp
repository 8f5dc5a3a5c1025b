/*
 * Implements the pvxctl commands: a table row pairs a command's name, help texts and options with
 * a handler, and RunCommand turns a list of words into one handler call. It sorts the words into
 * options and positional arguments, moves the session's event marks, runs the handler, and then
 * fails the command if error events arrived meanwhile. Handlers check their arguments first, start
 * the machine only when they need it, call the library through the Session, and print one result
 * as text or JSON. RunShell feeds lines to RunCommand in one session, so lamp arrays, event marks
 * and the started machine carry over between lines. Exit codes are passed up unchanged, and zero
 * (kExitOk) is what lets a chain of steps go on.
 */
#include "commands.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "config_check.h"
#include "decode.h"
#include "ini.h"
#include "os.h"
#include "progress.h"
#include "runfile.h"
#include "vm.h"

namespace pvxctl {
namespace {

// Parsed arguments of one command: positional words and --options.
struct Args {
    // Copied from the table row rather than from the typed word. Usage looks it up again to print
    // the right usage line, and RunCommand uses it to look up the watch-only set.
    std::string name;
    std::vector<std::string> pos;
    std::map<std::string, std::string> opts;  // flag options hold ""
    bool Has(const std::string& o) const { return opts.count(o) != 0; }
    // An absent option, a flag and an option given as "--opt=" all return "", so callers test Has
    // first and read the value only when it is present.
    std::string Get(const std::string& o) const {
        auto it = opts.find(o);
        return it == opts.end() ? "" : it->second;
    }
};

struct Command;
using Handler = int (*)(Session&, const Args&, bool shell);

// Rows are brace-initialised by position, so the order of the fields here must match the order of
// the values in Commands(). An option works only if it is listed in valueOpts or flagOpts, because
// RunCommand refuses all others before the handler runs.
struct Command {
    const char* name;
    const char* usage;  // arguments after the name
    const char* summary;
    // Within these functions only HelpText reads this, to print the star in the command list. The
    // start itself comes from the handler calling EnsureStarted or Started, so the flag and the
    // handler have to be kept in step by hand.
    bool needsStart;                     // the machine is started first
    bool shellOnly;                      // only inside `pvxctl shell`
    std::vector<std::string> valueOpts;  // options that take a value
    std::vector<std::string> flagOpts;   // options without a value
    Handler run;
};

// Declared ahead of the table because Usage needs it, while the table in turn needs the handlers
// that call Usage.
const Command* Find(const std::string& name);

// Returns the usage exit code after printing, so a handler can write "return Usage(...)" as its
// whole error path. The usage line is added only when the name is found in the table.
int Usage(Session& s, const Args& a, const std::string& what) {
    const Command* c = Find(a.name);
    s.out().Error(a.name + ": " + what + (c ? "\nusage: pvxctl " + a.name + " " + c->usage : ""));
    return kExitUsage;
}

// Axis name or code to the axis code 1, 2, 4, 8.
bool ToAxis(const std::string& s, int32_t* code) {
    // The codes are single bits, not ordinals: Z is 4 and the fourth axis is 8, so "3" is not an
    // axis. Matching is exact and the whole word must match.
    static const std::map<std::string, int32_t> names = {{"x", 1}, {"X", 1}, {"1", 1}, {"y", 2},
                                                         {"Y", 2}, {"2", 2}, {"z", 4}, {"Z", 4},
                                                         {"4", 4}, {"a", 8}, {"A", 8}, {"8", 8}};
    auto it = names.find(s);
    // *code is left as it was when the word is no axis, so the callers test the result before they
    // use it.
    if (it == names.end()) return false;
    *code = it->second;
    return true;
}

// Every code other than 1, 2 and 4 comes out as "A", so this does not check anything; the callers
// that take an axis from the user have already passed it through ToAxis.
const char* AxisName(int32_t code) {
    return code == 1 ? "X" : code == 2 ? "Y" : code == 4 ? "Z" : "A";
}

// Sleeps up to ms (0: until Ctrl-C); false when Ctrl-C ended it.
bool Pause(int ms) {
    // Uses the steady clock so that a change of the system time cannot stretch or cut the pause.
    // With ms == 0 this end time is already past, but the loop condition tests ms first and never
    // looks at it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (ms == 0 || std::chrono::steady_clock::now() < end) {
        if (os::InterruptRequested()) return false;
        // Sleeping in 10 ms slices keeps Ctrl-C responsive: the request is seen at the start of
        // the next slice. The price is that a pause can run over by about one slice.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Prints the result of a command that only reports a status value.
int Report(Session& s, const std::string& cmd, int32_t rc, const std::string& what) {
    if (s.out().json()) {
        s.out().Line(Json().Add("command", cmd).Add("ok", rc == 0).Add("status", rc).Str());
    } else {
        s.out().Line(cmd + ": " + what + Format(" (status %d)", rc));
    }
    // The result line is printed for success and failure alike; a failure adds an error message
    // and turns the library status into kExitFailed. The status number itself appears only in the
    // output, never as the exit code.
    if (rc != 0) {
        s.out().Error(cmd + " failed with status " + std::to_string(rc) +
                      (rc == PVX_STATUS_MOTION_MOVING ? " (a move is under way)" : ""));
        return kExitFailed;
    }
    return kExitOk;
}

struct Position {
    double x = 0, y = 0, z = 0, a = 0, moveTime = 0;
    int32_t rc = 0;
};

// Takes two library calls, one for X, Y and Z and one for the axis with code 8, so the four values
// are not one simultaneous snapshot. The second output of the second call is not needed and goes
// into a dummy.
Position ReadPosition(Session& s) {
    Position p;
    double unused = 0;
    p.rc = s.lib().PVX_MOTION_GET_POSITION_XYZ(0, &p.x, &p.y, &p.z, &p.moveTime);
    int32_t rc = s.lib().PVX_MOTION_GET_POSITION_EX(8, &p.a, &unused);
    // Keeps the first non-zero status: a failed XYZ read is reported as such, and a good XYZ read
    // still gives way to a failure of the fourth axis.
    if (p.rc == 0) p.rc = rc;
    return p;
}

// Text output shows micrometres; JSON keeps four decimals.
std::string PositionText(const Position& p) {
    return Format("X %.3f  Y %.3f  Z %.3f  A %.3f", p.x, p.y, p.z, p.a);
}

Json PositionJson(const Position& p) {
    return Json().Add("x", p.x).Add("y", p.y).Add("z", p.z).Add("a", p.a);
}

// Starts the machine when a command needs it and it is not started yet; an Exit code.
int EnsureStarted(Session& s) {
    // Uses the homing answer from the session's options. The --home option of the start command
    // applies to that one start and is not stored, so an implicit start never sees it.
    return s.Started() ? kExitOk : s.StartMachine(s.options().home);
}

// Runs f once the machine is started.
template <typename F>
int Started(Session& s, F f) {
    // Relies on kExitOk being zero: any other exit code is returned at once and f is not run.
    // Library calls must therefore sit inside f; an argument evaluated outside the lambda would
    // reach the library before the machine is started.
    if (int rc = EnsureStarted(s)) return rc;
    return f();
}

// ---- commands ----

int CmdStart(Session& s, const Args& a, bool) {
    // Starts from the session's choice, which --home then replaces. ParseHome writes to the
    // variable only for a word it knows, and both argument checks come before StartMachine, so a
    // typing error does not start anything.
    HomeChoice home = s.options().home;
    if (a.Has("--home") && !ParseHome(a.Get("--home"), &home))
        return Usage(s, a, "--home takes yes, no or cancel");
    if (!a.pos.empty()) return Usage(s, a, "unexpected argument " + a.pos[0]);
    return s.StartMachine(home);
}

// Turns the raw reply buffer into printable text. A buffer that begins with "timeout" and one
// whose first byte is 2 get fixed texts, as neither holds a version.
std::string FirmwareText(const char* fw) {
    if (std::strncmp(fw, "timeout", 7) == 0) return "timeout";
    if (fw[0] == 2) return "(status reply instead of a version)";
    std::string t;
    // A leading byte 3 is skipped, then bytes are copied up to a zero or index 19, so a reply
    // without a terminator cannot run on. Bytes outside printable ASCII become dots: 3, 'V', '1',
    // 7, 0 gives "V1.".
    for (int i = fw[0] == 3 ? 1 : 0; i < 20 && fw[i] != 0; ++i) {
        unsigned char c = static_cast<unsigned char>(fw[i]);
        t += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    return t;
}

int CmdStatus(Session& s, const Args& a, bool) {
    if (!a.pos.empty()) return Usage(s, a, "unexpected argument " + a.pos[0]);
    // From here on each query is made even if an earlier one failed, and the statuses are gathered
    // separately. The report thus shows whatever could be read, and only the final ok and the exit
    // code tell that something was missing.
    if (int rc = EnsureStarted(s)) return rc;
    auto& lib = s.lib();
    const Position p = ReadPosition(s);
    int32_t enc[3] = {0, 0, 0};
    int32_t rcEnc = lib.PVX_MOTION_GET_ENCODER_XYZ(enc);
    bool homed = false;
    int32_t rcHome = lib.PVX_MOTION_IS_HOMED(&homed);
    const int32_t selectors[4] = {2, 3, 7, 258};
    int32_t dio[4] = {-1, -1, -1, -1};  // -1: no value (no status reply)
    int32_t rcDio = 0;
    // The statuses are OR-ed, so one failure sticks and the other selectors are still read. A
    // selector that leaves its slot at -1 while returning 0 does not make the command fail; it is
    // only shown as having no value.
    for (int i = 0; i < 4; ++i) rcDio |= lib.PVX_MOTION_GET_DIO(selectors[i], &dio[i]);
    int32_t axisStatus[2] = {0, 0};
    int32_t rcAxis = lib.PVX_MOTION_GET_AXISSTATUS(axisStatus);
    char fw[64] = {};
    // Skipping the firmware query counts as success, so --no-firmware cannot turn the overall
    // result into a failure. The buffer starts zeroed, which makes it an empty string if the call
    // writes nothing.
    int32_t rcFw = a.Has("--no-firmware") ? 0 : lib.PVX_MOTION_GET_FIREWAREVERION(fw);
    const std::string firmware = a.Has("--no-firmware") ? "" : FirmwareText(fw);
    const bool ok =
        p.rc == 0 && rcEnc == 0 && rcHome == 0 && rcDio == 0 && rcAxis == 0 && rcFw == 0;

    if (s.out().json()) {
        Json d;
        for (int i = 0; i < 4; ++i) {
            // A selector without a value becomes JSON null instead of -1, so a reader of the
            // output cannot mistake the marker for input bits. The text branch prints "n/a" for
            // the same case.
            if (dio[i] >= 0) {
                d.Add(std::to_string(selectors[i]), dio[i]);
            } else {
                d.AddRaw(std::to_string(selectors[i]), "null");
            }
        }
        Json j;
        j.Add("command", "status").Add("ok", ok).Add("position", PositionJson(p));
        j.AddRaw("encoder", JsonArray(enc, 3)).Add("homed", homed).Add("dio", d);
        j.AddRaw("axis_status", JsonArray(axisStatus, 2));
        if (!a.Has("--no-firmware")) j.Add("firmware", firmware);
        s.out().Line(j.Str());
    } else {
        auto v = [&](int i, const char* fmt) {
            return dio[i] < 0 ? std::string("n/a") : Format(fmt, dio[i]);
        };
        s.out().Line("position     " + PositionText(p) + " mm");
        s.out().Line(Format("encoder      X %d  Y %d  Z %d counts", enc[0], enc[1], enc[2]));
        s.out().Line(std::string("homed        ") + (homed ? "yes" : "no"));
        s.out().Line("inputs       DIO2 " + v(0, "0x%02X") + "  DIO3 " + v(1, "0x%04X") +
                     "  DIO7 " + v(2, "0x%02X") + "  DIO258 " + v(3, "0x%04X"));
        s.out().Line(Format("axis status  0x%02X 0x%02X", axisStatus[0], axisStatus[1]));
        if (!a.Has("--no-firmware")) s.out().Line("firmware     " + firmware);
    }
    if (!ok) s.out().Error("status: an export failed");
    return ok ? kExitOk : kExitFailed;
}

// A target the library clamps to a working limit before it moves.
struct Clamp {
    int32_t axis = 0;
    // asked is the target as typed, limitMm the limit from the INI file, and to the place just
    // inside that limit where the axis is expected to stop. All three are in millimetres.
    double asked = 0, to = 0, limitMm = 0;
    std::string limit;  // the key, e.g. POS_WORKING_LIMIT_1
};

// The clamps of these targets (axis code, mm), from LX9_Motion.ini as the library read it at
// start-up: at or beyond a limit the target becomes the limit less five counts.
std::vector<Clamp> Clamps(Session& s, const std::vector<std::pair<int32_t, double>>& targets) {
    const std::string path =
        (std::filesystem::path(s.BaseDir()) / "Config" / "LX9_Motion.ini").string();
    // A file that cannot be loaded is treated as an empty one, so the defaults below apply: limits
    // of 160 and -40 mm and 0.0004 mm per count.
    const ini::File file = ini::File::Load(path).value_or(ini::File());
    std::vector<Clamp> clamps;
    for (const auto& [axis, target] : targets) {
        // Converts the axis bit into the number used in the INI keys: codes 1, 2, 4 and 8 become
        // 1, 2, 3 and 4, so Z reads POS_WORKING_LIMIT_3.
        const int n = axis == 1 ? 1 : axis == 2 ? 2 : axis == 4 ? 3 : 4;
        double res = file.Float("RESOLUTION", Format("SCALE_RESOLUTION_%d", n), 0.0004);
        // A resolution of zero would put the clamped target exactly on the limit, and an infinite
        // or NaN value would spoil the sum, so both fall back to the default count size.
        if (res == 0 || !std::isfinite(res)) res = 0.0004;
        const std::string posKey = Format("POS_WORKING_LIMIT_%d", n);
        const std::string negKey = Format("NEG_WORKING_LIMIT_%d", n);
        const double pos = file.Float("LIMIT", posKey, 160), neg = file.Float("LIMIT", negKey, -40);
        Clamp c;
        c.axis = axis;
        c.asked = target;
        double t = target;
        // With the defaults, a target of 200 gives 160 - 5 * 0.0004 = 159.998. A target of exactly
        // 160 is clamped too, since the limit itself is not reachable.
        if (t >= pos) {
            t = pos - 5 * res;
            c.limit = posKey;
            c.limitMm = pos;
        }
        // Tests the value after the upper clamp, not the typed target, so if the two limits cross,
        // the lower one wins and is the one named. With the defaults, -40 or less becomes -40 +
        // 0.002 = -39.998.
        if (neg >= t) {
            t = neg + 5 * res;
            c.limit = negKey;
            c.limitMm = neg;
        }
        c.to = t;
        // Only axes that were changed are returned, so an empty vector means no clamping, and the
        // callers use empty() to decide whether to mention it at all.
        if (!c.limit.empty()) clamps.push_back(c);
    }
    return clamps;
}

std::string ClampText(const Clamp& c) {
    return Format("%s %.3f clamped to %.3f by %s=%g (LX9_Motion.ini)", AxisName(c.axis), c.asked,
                  c.to, c.limit.c_str(), c.limitMm);
}

// Assembles the array by hand from finished objects, for use with AddRaw. The comma is put before
// every element but the first.
std::string ClampJson(const std::vector<Clamp>& clamps) {
    std::string list = "[";
    for (size_t i = 0; i < clamps.size(); ++i) {
        const Clamp& c = clamps[i];
        list += (i ? "," : "") + Json()
                                     .Add("axis", AxisName(c.axis))
                                     .Add("asked", c.asked)
                                     .Add("to", c.to)
                                     .Add("limit", c.limit)
                                     .Add("limit_mm", c.limitMm)
                                     .Str();
    }
    return list + "]";
}

// Live position of a waited move.
Progress::Sampler PositionSampler(Session& s) {
    // The session is captured by reference, so it has to outlive the Progress object that holds
    // this sampler. Each sample reads the position from the library anew; a failed read is not
    // marked, since the status in p is not looked at.
    return [&s](std::string* text, Json* fields) {
        const Position p = ReadPosition(s);
        *text = PositionText(p) + " mm";
        fields->Add("position", PositionJson(p));
    };
}

// After a waited move: where the machine stands and the end distance. A failure result, or
// an event 500 during the move, makes it a failure.
void ReportMoveEnd(Session& s, const std::string& cmd, int32_t rc,
                   const std::vector<Clamp>& clamps) {
    const Position p = ReadPosition(s);
    double distance = 0;
    int32_t settle = 0;
    // Both values start at zero and are printed as they stand after the call. The status of this
    // query does not influence whether the move counts as done.
    s.lib().PVX_MOTION_GET_PTPDISTANCE(&distance, &settle);
    // This decides only the wording and the "ok" field. When rc is 0 but an error event came,
    // MoveResult still returns kExitOk and RunCommand turns that into a failure, using the same
    // commandMark.
    const bool ok = rc == 0 && s.ErrorsSince(s.commandMark).empty();
    if (s.out().json()) {
        Json j;
        j.Add("command", cmd).Add("ok", ok).Add("status", rc).Add("wait", true);
        j.Add("position", PositionJson(p));
        // The library's end distance and settling time of the move, as it reports them.
        j.Add("ptp_distance", distance).Add("settle_ms", settle);
        if (!clamps.empty()) j.AddRaw("clamped", ClampJson(clamps));
        s.out().Line(j.Str());
    } else {
        s.out().Line(cmd + (ok ? ": done, at " : ": failed, at ") + PositionText(p) + " mm" +
                     (clamps.empty() ? "" : " (clamped)"));
    }
}

int MoveResult(Session& s, const std::string& cmd, int32_t rc, bool nowait,
               const std::string& target, const std::vector<Clamp>& clamps) {
    // Clamp notes come before the result, for waited and no-wait moves and for refused ones. They
    // are information only and do not change the exit code.
    for (const auto& c : clamps) s.out().Error(cmd + ": " + ClampText(c));
    // A waited move that started but did not reach its target answers 1 (the controller
    // reported failure, the time-out ran out, or it was aborted): it failed, it was not refused.
    if (!nowait && rc == PVX_STATUS_FAILED) {
        // With error events present this path returns kExitOk although the move failed. RunCommand
        // looks at the events only after kExitOk; it then prints their texts and returns
        // kExitFailed. Returning the failure directly would lose the reason.
        ReportMoveEnd(s, cmd, rc, clamps);
        // The error events that came with it, if any, are the reason the caller reports.
        if (!s.ErrorsSince(s.commandMark).empty()) return kExitOk;
        s.out().Error(cmd + " failed with status " + std::to_string(rc));
        return kExitFailed;
    }
    // Reached by any other non-zero status, and by status 1 of a no-wait move. In these cases the
    // move is reported as refused, without an end position.
    if (rc != 0) return Report(s, cmd, rc, "refused");
    if (!nowait) {
        ReportMoveEnd(s, cmd, rc, clamps);
        return kExitOk;
    }
    // For a no-wait move a zero status means only that it was accepted, so no position is read
    // here. The end has to be picked up later, for example with wait-event in the shell.
    if (s.out().json()) {
        Json j;
        j.Add("command", cmd).Add("ok", true).Add("status", rc).Add("wait", false);
        if (!clamps.empty()) j.AddRaw("clamped", ClampJson(clamps));
        s.out().Line(j.Str());
    } else {
        s.out().Line(cmd + ": started to " + target + " without waiting; event 56 tells the end");
    }
    return kExitOk;
}

int CmdMove(Session& s, const Args& a, bool) {
    double x = 0, y = 0, z = 0, fourth = 0;
    // The count is tested first, so the conversions that follow never index past the end of the
    // arguments.
    if (a.pos.size() != 3 || !ToDouble(a.pos[0], &x) || !ToDouble(a.pos[1], &y) ||
        !ToDouble(a.pos[2], &z))
        return Usage(s, a, "needs three numbers X Y Z (mm)");
    if (a.Has("--a") && !ToDouble(a.Get("--a"), &fourth))
        return Usage(s, a, "--a needs a number (mm)");
    if (int rc = EnsureStarted(s)) return rc;
    const bool nowait = a.Has("--nowait");
    const int32_t mode = nowait ? 2 : 1;
    // Pairs each target with its axis bit for the clamp check. The fourth axis is added only when
    // --a was given, so a move without it cannot report a clamp for it.
    std::vector<std::pair<int32_t, double>> targets = {{1, x}, {2, y}, {4, z}};
    if (a.Has("--a")) targets.push_back({8, fourth});
    // Worked out only for the report: the library call below gets the targets as typed and does
    // its own clamping.
    const auto clamps = Clamps(s, targets);
    const std::string target = Format("X %.3f Y %.3f Z %.3f", x, y, z);
    int32_t rc = 0;
    {
        // Progress lives in this inner block so that it is gone before MoveResult prints the
        // result. The optional stays empty for a no-wait move, which returns too soon to have
        // anything to show.
        std::optional<Progress> progress;
        if (!nowait)
            progress.emplace(s.out(), s.options().progress, "move", "moving to " + target,
                             PositionSampler(s));
        // The call with four axes is used only when --a was given. Using it always would send the
        // default value 0 and drive the fourth axis there on every plain move.
        rc = a.Has("--a") ? s.lib().PVX_MOTION_SET_POSITION_XYZA(0, x, y, z, fourth, mode, 0.0)
                          : s.lib().PVX_MOTION_SET_POSITION_XYZ(0, x, y, z, mode, 0.0);
    }
    return MoveResult(s, "move", rc, nowait, target, clamps);
}

int CmdMoveAxis(Session& s, const Args& a, bool) {
    int32_t axis = 0;
    double pos = 0;
    if (a.pos.size() != 2 || !ToAxis(a.pos[0], &axis) || !ToDouble(a.pos[1], &pos))
        return Usage(s, a, "needs an axis (x, y, z, a) and a position (mm)");
    if (int rc = EnsureStarted(s)) return rc;
    const bool nowait = a.Has("--nowait");
    // Works as in CmdMove, with a single target: the clamp is computed for the message, the
    // library receives the typed position, and the progress display ends before the result is
    // printed.
    const auto clamps = Clamps(s, {{axis, pos}});
    const std::string target = Format("%s %.3f", AxisName(axis), pos);
    int32_t rc = 0;
    {
        std::optional<Progress> progress;
        if (!nowait)
            progress.emplace(s.out(), s.options().progress, "moveaxis", "moving to " + target,
                             PositionSampler(s));
        rc = s.lib().PVX_MOTION_SET_POSITION_EX(axis, pos, nowait ? 2 : 1, 0.0);
    }
    return MoveResult(s, "moveaxis", rc, nowait, target, clamps);
}

int CmdJog(Session& s, const Args& a, bool shell) {
    // A run time of 0 means the jog continues after the command returns. That is the default only
    // in the shell, where a later stop command can end it; a single command gets 1000 ms and stops
    // the axis itself.
    int32_t axis = 0, forMs = shell ? 0 : 1000;
    double speed = 0;
    if (a.pos.size() != 2 || !ToAxis(a.pos[0], &axis) || !ToDouble(a.pos[1], &speed) ||
        speed == 0 || std::fabs(speed) > 1)
        return Usage(s, a, "needs an axis (x, y, z, a) and a speed fraction -1..1, not 0");
    // Zero is refused here, so the endless jog can only come from leaving --for out in the shell,
    // never from a typed value.
    if (a.Has("--for") && (!ToInt(a.Get("--for"), &forMs) || forMs <= 0 || forMs > 600000))
        return Usage(s, a, "--for needs milliseconds 1..600000");
    if (int rc = EnsureStarted(s)) return rc;
    int32_t rc = s.lib().PVX_MOTION_JOG(axis, speed);
    // Leaves early when the jog was refused, as there is nothing to stop, and when it is to run
    // on. Both cases need only the status line.
    if (rc != 0 || forMs == 0) {
        return Report(s, "jog", rc, Format("%s at %+.2f, until `stop`", AxisName(axis), speed));
    }
    // The result is ignored because Ctrl-C must lead to the same place as the end of the time: the
    // stop call below. Returning early here would leave the axis jogging.
    Pause(forMs);
    rc = s.lib().PVX_MOTION_STOP_JOG();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the axis come to rest
    const Position p = ReadPosition(s);
    if (s.out().json()) {
        s.out().Line(Json()
                         .Add("command", "jog")
                         .Add("ok", rc == 0)
                         .Add("status", rc)
                         .Add("axis", AxisName(axis))
                         .Add("speed", speed)
                         .Add("ms", forMs)
                         .Add("position", PositionJson(p))
                         .Str());
    } else {
        s.out().Line(Format("jog: %s at %+.2f for %d ms, stopped (status %d), at ", AxisName(axis),
                            speed, forMs, rc) +
                     PositionText(p) + " mm");
    }
    return rc == 0 ? kExitOk : kExitFailed;
}

int CmdStop(Session& s, const Args& a, bool) {
    if (!a.pos.empty()) return Usage(s, a, "unexpected argument " + a.pos[0]);
    // The library call is an argument of Report inside the lambda, so it happens only after
    // Started has made sure that the machine runs.
    return Started(s,
                   [&] { return Report(s, "stop", s.lib().PVX_MOTION_STOP_JOG(), "jog stopped"); });
}

int CmdAbort(Session& s, const Args& a, bool) {
    if (!a.pos.empty()) return Usage(s, a, "unexpected argument " + a.pos[0]);
    return Started(s, [&] {
        return Report(s, "abort", s.lib().PVX_MOTION_ABORT_MOTION(), "all motion stopped");
    });
}

int CmdSpeed(Session& s, const Args& a, bool) {
    auto& lib = s.lib();
    double v = 0;
    int32_t axis = 0;
    // Without arguments the command only reads: speed, acceleration and resolution of the four
    // axes, then the focus speed. One failed query does not stop the list, but it makes the exit
    // code a failure.
    if (a.pos.empty()) {
        const int32_t codes[4] = {1, 2, 4, 8};
        if (int rc = EnsureStarted(s)) return rc;
        Json axes;
        int32_t rcAll = 0;
        for (int32_t code : codes) {
            double speed = 0, accel = 0, res = 0;
            rcAll |= lib.PVX_MOTION_GET_SPEED_EX(code, &speed);
            rcAll |= lib.PVX_MOTION_GET_ACCELERATION_EX(code, &accel);
            rcAll |= lib.PVX_MOTION_GET_SCALE_RESOLUTION_EX(code, &res);
            if (s.out().json()) {
                // The resolution is added as ready-made number text with six decimals, so 0.0004
                // appears as 0.000400.
                axes.Add(AxisName(code), Json()
                                             .Add("speed", speed)
                                             .Add("acceleration", accel)
                                             .AddRaw("resolution", Format("%.6f", res)));
            } else {
                s.out().Line(Format("speed %s  %.4f  acceleration %.4f  resolution %.6f mm/count",
                                    AxisName(code), speed, accel, res));
            }
        }
        double focus = 0;
        rcAll |= lib.PVX_MOTION_GET_FOCUSSPEED_XYZ(&focus);
        if (s.out().json()) {
            s.out().Line(Json()
                             .Add("command", "speed")
                             .Add("ok", rcAll == 0)
                             .Add("axes", axes)
                             .Add("focus", focus)
                             .Str());
        } else {
            s.out().Line(Format("focus speed  %.4f", focus));
        }
        return rcAll == 0 ? kExitOk : kExitFailed;
    }
    // Each form below checks its word, the argument count and the numbers in one condition, so a
    // half-right command falls through to the usage message at the end without starting the
    // machine.
    const std::string& what = a.pos[0];
    if (what == "xyz" && a.pos.size() == 2 && ToDouble(a.pos[1], &v))
        return Started(s, [&] {
            return Report(s, "speed", lib.PVX_MOTION_SET_SPEED_XYZ(v), Format("XYZ speed %.4f", v));
        });
    if (what == "focus" && a.pos.size() == 2 && ToDouble(a.pos[1], &v))
        return Started(s, [&] {
            return Report(s, "speed", lib.PVX_MOTION_SET_FOCUSSPEED_XYZ(v),
                          Format("focus speed %.4f", v));
        });
    if (what == "accel" && a.pos.size() == 3 && ToAxis(a.pos[1], &axis) && ToDouble(a.pos[2], &v))
        return Started(s, [&] {
            return Report(s, "speed", lib.PVX_MOTION_SET_ACCELERATION_EX(axis, v),
                          Format("%s acceleration %.4f", AxisName(axis), v));
        });
    // The axis form can be tested last because "xyz", "focus" and "accel" are not names that
    // ToAxis accepts, so no word fits two forms.
    if (a.pos.size() == 2 && ToAxis(what, &axis) && ToDouble(a.pos[1], &v))
        return Started(s, [&] {
            return Report(s, "speed", lib.PVX_MOTION_SET_SPEED_EX(axis, v),
                          Format("%s speed %.4f", AxisName(axis), v));
        });
    return Usage(s, a, "bad arguments");
}

// Sends the session's lamp arrays.
int SendLamps(Session& s, const std::string& what) {
    // Sends the complete arrays each time, not only what changed. The session therefore is the
    // record of all lamps: one command alters its own element and the rest is sent again with the
    // values set earlier.
    const int32_t rc = s.lib().PVX_ILLUMINATION_SET_LAMP_STATE_ALL(
        0, 4, s.lampEntries.data(), s.lampStates.data(), s.lampLevels.data(), false);
    return Report(s, "lamp", rc, what);
}

void SetElement(Session& s, int lamp, int element, double level) {
    // The arrays are flat, one row of PVX_LAMP_ROW elements per lamp. There is no range check
    // here, so callers must limit both numbers first; the largest element they pass is 6 * 16 + 8
    // = 104.
    const size_t i = static_cast<size_t>(lamp * PVX_LAMP_ROW + element);
    // The state is the reverse of what the level suggests: a level above 0 stores 0, and a level
    // of 0 stores 1. State and level have to be changed together.
    s.lampStates[i] = level > 0 ? 0 : 1;  // 0 = lit at the intensity
    s.lampLevels[i] = level;
}

int CmdLamp(Session& s, const Args& a, bool) {
    auto& lib = s.lib();
    if (a.pos.empty()) return Usage(s, a, "needs a sub-command");
    const std::string& what = a.pos[0];
    int32_t n1 = 0, n2 = 0;
    double level = 0;
    // Checks that argument i exists and is the last one, and that it is a number from 0 to 1. The
    // number is left in level for the branch that follows; NaN fails the range test.
    auto levelAt = [&](size_t i) {
        return a.pos.size() == i + 1 && ToDouble(a.pos[i], &level) && level >= 0 && level <= 1;
    };
    if (what == "info" && a.pos.size() == 1) {
        if (int rc = EnsureStarted(s)) return rc;
        int32_t count = 0, protocol = 0, entries = 0;
        LampEntry e[8] = {};
        int32_t rings[8] = {}, sectors[8] = {};
        int32_t rc = lib.PVX_ILLUMINATION_GET_LAMP_COUNT(&count);
        rc |= lib.PVX_ILLUMINATION_GET_LAMP_INFO(&protocol, &entries, e, rings, sectors, nullptr,
                                                 nullptr, nullptr);
        // The local arrays have eight slots, so the loops below stop at eight and a negative count
        // shows nothing. The reported number of entries stays the library's own.
        const int shown = entries < 0 ? 0 : entries > 8 ? 8 : entries;
        if (s.out().json()) {
            std::string list = "[";
            for (int i = 0; i < shown; ++i) {
                list += (i ? "," : "") + Json()
                                             .Add("lamp", e[i].lampId)
                                             .Add("rings", rings[i])
                                             .Add("sectors", sectors[i])
                                             .Str();
            }
            s.out().Line(Json()
                             .Add("command", "lamp")
                             .Add("ok", rc == 0)
                             .Add("count", count)
                             .Add("protocol", protocol)
                             .AddRaw("entries", list + "]")
                             .Str());
        } else {
            s.out().Line(
                Format("lamp: count %d, protocol %d, %d entries", count, protocol, entries));
            for (int i = 0; i < shown; ++i)
                s.out().Line(Format("  lamp %d: %d ring(s) x %d sector(s)", e[i].lampId, rings[i],
                                    sectors[i]));
        }
        return rc == 0 ? kExitOk : kExitFailed;
    }
    if (what == "test" && a.pos.size() == 2 && (a.pos[1] == "on" || a.pos[1] == "off")) {
        const bool on = a.pos[1] == "on";
        return Started(s, [&] {
            return Report(s, "lamp", lib.PVX_ILLUMINATION_TESTLIGHT(on),
                          std::string("test light ") + (on ? "on" : "off"));
        });
    }
    if (what == "board" && a.pos.size() == 2 && ToInt(a.pos[1], &n1)) {
        return Started(s, [&] {
            return Report(s, "lamp", lib.PVX_ILLUMINATION_SET_SELECTEDINDEX(n1),
                          Format("lamp board %d selected", n1));
        });
    }
    // Resets the elements of all lamps at once, which also forgets the levels stored for rings,
    // sectors and segments. No other lamp command does that: each of them changes a single
    // element.
    if (what == "off" && a.pos.size() == 1) {
        std::fill(s.lampStates.begin(), s.lampStates.end(), 1);
        std::fill(s.lampLevels.begin(), s.lampLevels.end(), 0.0);
        s.lampEntries[1].mode = 0;
        return Started(s, [&] { return SendLamps(s, "all lamps off"); });
    }
    if (what == "ring" && a.pos.size() == 3 && ToInt(a.pos[1], &n1) && n1 >= 1 && n1 <= 6 &&
        levelAt(2)) {
        // Ring, sector and segment share one row of the ring lamp, and the mode says which kind of
        // element is meant. A whole ring is element ring * 16, so ring 3 is element 48. Elements
        // set under another mode stay stored.
        s.lampEntries[1].mode = 1;
        SetElement(s, 1, n1 * 16, level);
        return Started(
            s, [&] { return SendLamps(s, Format("ring lamp, ring %d at %.2f", n1, level)); });
    }
    if (what == "sector" && a.pos.size() == 3 && ToInt(a.pos[1], &n1) && n1 >= 1 && n1 <= 8 &&
        levelAt(2)) {
        // A whole sector is stored with ring number 0, so sector 5 is simply element 5. As sectors
        // end at 8, they never meet the ring elements, which begin at 16.
        s.lampEntries[1].mode = 2;
        SetElement(s, 1, n1, level);
        return Started(
            s, [&] { return SendLamps(s, Format("ring lamp, sector %d at %.2f", n1, level)); });
    }
    if (what == "segment" && a.pos.size() == 4 && ToInt(a.pos[1], &n1) && n1 >= 1 && n1 <= 6 &&
        ToInt(a.pos[2], &n2) && n2 >= 1 && n2 <= 8 && levelAt(3)) {
        s.lampEntries[1].mode = 4;
        // Ring and sector are combined into one number: ring 2, sector 3 gives 2 * 16 + 3 = 35.
        // The sector is at least 1, so a segment never falls on the element of a whole ring.
        SetElement(s, 1, n1 * 16 + n2, level);
        return Started(s, [&] {
            return SendLamps(s, Format("ring lamp, ring %d sector %d at %.2f", n1, n2, level));
        });
    }
    if (a.pos.size() == 2 && ToInt(what, &n1) && n1 >= 0 && n1 <= 3 && levelAt(1)) {
        // Element 0 stands for the lamp as a whole. Only lamp 1 has its mode changed by these
        // commands, so it has to be put back to 0 here after a ring, sector or segment was set.
        if (n1 == 1) s.lampEntries[1].mode = 0;
        SetElement(s, n1, 0, level);
        return Started(s, [&] { return SendLamps(s, Format("lamp %d at %.2f", n1, level)); });
    }
    return Usage(s, a, "bad arguments");
}

int CmdProbe(Session& s, const Args& a, bool) {
    // The first three numbers are the start point and the last three the target. The loop fills
    // all six or returns, so no element is read unset.
    double v[6];
    if (a.pos.size() != 6) return Usage(s, a, "needs a start point and a target point (6 numbers)");
    for (size_t i = 0; i < 6; ++i)
        if (!ToDouble(a.pos[i], &v[i])) return Usage(s, a, "not a number: " + a.pos[i]);
    double approach = 20, touch = 5, retract = 1;
    int32_t timeout = 5000;
    if ((a.Has("--approach") && !ToDouble(a.Get("--approach"), &approach)) ||
        (a.Has("--touch") && !ToDouble(a.Get("--touch"), &touch)) ||
        (a.Has("--retract") && !ToDouble(a.Get("--retract"), &retract)) ||
        (a.Has("--timeout") &&
         (!ToInt(a.Get("--timeout"), &timeout) || timeout < 0 || timeout > 600000)))
        return Usage(s, a, "bad option value");
    if (int rc = EnsureStarted(s)) return rc;
    auto& lib = s.lib();
    // Taken before the measurement starts, so that a touch reported before WaitEvent is called
    // still counts. Earlier touches lie before this mark and cannot be mistaken for the new one.
    const size_t from = s.EventCount();
    int32_t rc =
        lib.PVX_TP_SETUPMEASUREPOINT(v[0], v[1], v[2], v[3], v[4], v[5], approach, touch, retract);
    if (rc != 0) return Report(s, "probe", rc, "measure point refused");
    // The points and speeds must be set up by the call above before this one starts the movement.
    // A refusal of either ends the command before any waiting.
    rc = lib.PVX_TP_DOMEASURE(false);
    if (rc != 0) return Report(s, "probe", rc, "measurement refused");
    bool touched = false;
    {
        Progress progress(s.out(), s.options().progress, "probe", "approach and touch",
                          PositionSampler(s));
        touched = s.WaitEvent(PVX_EVENT_PROBE_HIT, from, timeout);
    }
    if (!touched) {
        // Without a touch the approach may still be under way, so the motion is stopped before
        // anything is printed. The failure is then reported once as a result and once as an error.
        lib.PVX_MOTION_ABORT_MOTION();
        if (s.out().json()) {
            s.out().Line(
                Json().Add("command", "probe").Add("ok", false).Add("touched", false).Str());
        } else {
            s.out().Line(Format("probe: no touch within %d ms; motion aborted", timeout));
        }
        s.out().Error("probe: no touch reported");
        return kExitFailed;
    }
    // Six values come back in two groups: the first three are printed as the latched point and the
    // last three as the position when the touch was complete. JSON passes them on as two arrays of
    // three.
    double d[6] = {};
    lib.PVX_TP_GETMEASUREDATA(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
    if (s.out().json()) {
        s.out().Line(Json()
                         .Add("command", "probe")
                         .Add("ok", true)
                         .Add("touched", true)
                         .AddRaw("latched", JsonArray(d, 3))
                         .AddRaw("at_touch", JsonArray(d + 3, 3))
                         .Str());
    } else {
        s.out().Line(
            Format("probe: touched; latched X %.3f Y %.3f Z %.3f; at touch complete "
                   "X %.3f Y %.3f Z %.3f",
                   d[0], d[1], d[2], d[3], d[4], d[5]));
    }
    return kExitOk;
}

int CmdDio(Session& s, const Args& a, bool) {
    // value starts at -1, the marker for "nothing was returned". It is separate from the status: a
    // zero status with the marker still in place is a success without a value, and JSON then
    // leaves the "value" field out.
    int32_t sel = 0, value = -1;
    if (a.pos.size() == 2 && a.pos[0] == "get" && ToInt(a.pos[1], &sel)) {
        if (int rc = EnsureStarted(s)) return rc;
        const int32_t rc = s.lib().PVX_MOTION_GET_DIO(sel, &value);
        if (s.out().json()) {
            Json j;
            j.Add("command", "dio").Add("ok", rc == 0).Add("selector", sel);
            if (value >= 0) j.Add("value", value);
            s.out().Line(j.Str());
        } else if (value >= 0) {
            s.out().Line(Format("dio %d = 0x%04X (%d)", sel, value, value));
        } else {
            s.out().Line(Format("dio %d: no value (no status reply)", sel));
        }
        return rc == 0 ? kExitOk : kExitFailed;
    }
    if (a.pos.size() == 3 && a.pos[0] == "set" && ToInt(a.pos[1], &sel) && ToInt(a.pos[2], &value))
        return Started(s, [&] {
            return Report(s, "dio", s.lib().PVX_MOTION_SET_DIO(sel, value),
                          Format("output %d set to 0x%X", sel, value));
        });
    return Usage(s, a, "bad arguments");
}

int CmdScan(Session& s, const Args& a, bool) {
    if (a.pos.size() != 1) return Usage(s, a, "needs a scan file");
    std::string text, err;
    ScanRun run;
    // The file is read and parsed before the machine is started, so a missing or faulty file costs
    // no start-up. ReadTextFile and ParseScanRun share err, and the first that fails supplies the
    // message.
    if (!ReadTextFile(s.ResolvePath(a.pos[0]), &text, &err) || !ParseScanRun(text, &run, &err)) {
        s.out().Error("scan: " + a.pos[0] + ": " + err);
        return kExitUsage;
    }
    if (int rc = EnsureStarted(s)) return rc;
    auto& lib = s.lib();
    int32_t rc = 0;
    // The order matters: the optional trigger levels and start point and then the scan data are
    // handed over before the start call. Levels are counted in groups of eight, so 24 values are
    // passed as 3.
    if (run.hasTrigger) {
        rc |= lib.PVX_MOTION_SET_TRIGGERLIGHT(static_cast<int32_t>(run.levels.size() / 8),
                                              run.trigger[0], run.trigger[1], run.trigger[2],
                                              run.levels.data());
    }
    if (run.hasStart) rc |= lib.PVX_MOTION_DCC_PPStartPoint(run.start);
    rc |= lib.PVX_MOTION_DCC_SCAN_SET_DATA(
        run.axisMask, run.mode, static_cast<int32_t>(run.values.size()), run.values.data());
    rc |= lib.PVX_MOTION_DCC_SCAN_START();
    // With a waitMs of 0 or less, or after a failed step, there is no waiting. The wait is a plain
    // time, not tied to an event, so it says nothing about whether the scan has finished.
    if (rc == 0 && run.waitMs > 0) {
        Progress progress(s.out(), s.options().progress, "scan", "scanning", PositionSampler(s));
        Pause(run.waitMs);
    }
    // Also reached when Ctrl-C cut the wait short, so a run file that asks for a stop gets it in
    // that case too.
    if (rc == 0 && run.stop) rc |= lib.PVX_MOTION_DCC_SCAN_STOP();
    return Report(s, "scan", rc,
                  Format("%s scan, mode %d, %zu value(s) started%s", AxisName(run.axisMask),
                         run.mode, run.values.size(), run.stop ? " and stopped" : ""));
}

int CmdGlue(Session& s, const Args& a, bool) {
    if (a.pos.size() != 1) return Usage(s, a, "needs a glue file");
    std::string text, err;
    GlueRun run;
    if (!ReadTextFile(s.ResolvePath(a.pos[0]), &text, &err) || !ParseGlueRun(text, &run, &err)) {
        s.out().Error("glue: " + a.pos[0] + ": " + err);
        return kExitUsage;
    }
    if (int rc = EnsureStarted(s)) return rc;
    auto& lib = s.lib();
    // The path is handed over first, as segment types, arc directions and points, with the number
    // of segments as the count. The trigger points follow only if the file has some, and nothing
    // moves until the separate start call.
    int32_t rc = lib.PVX_MOTION_GLUE_DISPENSER(run.segmentTypes.data(), run.arcDirections.data(),
                                               run.points.data(),
                                               static_cast<int32_t>(run.segmentTypes.size()));
    if (!run.ppsTypes.empty()) {
        rc |= lib.PVX_MOTION_GLUE_PPSPNTS(run.ppsTypes.data(), run.ppsPoints.data(), nullptr,
                                          run.ppsDelays.data(), run.ppsLevels.data(),
                                          static_cast<int32_t>(run.ppsTypes.size()));
    }
    if (rc != 0) return Report(s, "glue", rc, "program refused");
    // Marked before the start call so that the end event of a very short run is not missed, while
    // one left over from an earlier run is not counted.
    const size_t from = s.EventCount();
    rc = lib.PVX_MOTION_GLUE_DISPENSERSTART(run.start[0], run.start[1], run.start[2]);
    if (rc != 0) return Report(s, "glue", rc, "start refused");
    bool ended = false;
    {
        Progress progress(s.out(), s.options().progress, "glue", "dispensing", PositionSampler(s));
        ended = s.WaitEvent(PVX_EVENT_GLUE_DONE, from, run.timeoutMs);
    }
    if (s.out().json()) {
        s.out().Line(Json()
                         .Add("command", "glue")
                         .Add("ok", ended)
                         .Add("segments", static_cast<int64_t>(run.segmentTypes.size()))
                         .Add("trigger_points", static_cast<int64_t>(run.ppsTypes.size()))
                         .Add("ended", ended)
                         .Str());
    } else {
        s.out().Line(Format("glue: %zu segment(s), %zu trigger point(s); run %s",
                            run.segmentTypes.size(), run.ppsTypes.size(),
                            ended ? "ended" : "end not reported in time"));
    }
    return ended ? kExitOk : kExitFailed;
}

int CmdEvents(Session& s, const Args& a, bool shell) {
    // The default is shorter in the shell, where the session keeps running between commands. The
    // same limit is used as the watching time, and 0 means until Ctrl-C.
    int32_t ms = shell ? 1000 : 5000;
    if (a.pos.size() > 1 || (a.pos.size() == 1 && (!ToInt(a.pos[0], &ms) || ms < 0)))
        return Usage(s, a, "takes milliseconds (0: until Ctrl-C)");
    if (int rc = EnsureStarted(s)) return rc;
    const size_t from = s.EventCount();
    if (!s.out().json())
        s.out().Line(ms == 0 ? std::string("events: watching until Ctrl-C")
                             : Format("events: watching for %d ms", ms));
    Pause(ms);
    // This handler only counts; it prints no event itself. The number is how far the session's
    // event count has moved since the start of the watch, so events during machine start-up are
    // left out. Ctrl-C still gives a count and a success.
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

int CmdMonitor(Session& s, const Args& a, bool) {
    int32_t count = 0, interval = 200;
    if (!a.pos.empty()) return Usage(s, a, "unexpected argument " + a.pos[0]);
    if ((a.Has("--count") && (!ToInt(a.Get("--count"), &count) || count < 0)) ||
        (a.Has("--interval") &&
         (!ToInt(a.Get("--interval"), &interval) || interval < 10 || interval > 60000)))
        return Usage(s, a, "--count N (0: until Ctrl-C), --interval MS (10..60000)");
    if (int rc = EnsureStarted(s)) return rc;
    // Overwriting one line makes sense only for a person at a terminal. Piped output gets one line
    // per sample, and so does JSON.
    const bool live = !s.out().json() && os::StdoutIsTerminal();
    int32_t rc = 0;
    for (int i = 0; count == 0 || i < count; ++i) {
        // The pause comes before every sample but the first, so the last sample is not followed by
        // a useless wait. The interval lies between samples, which makes the real period longer by
        // the time the reads take.
        if (i > 0 && !Pause(interval)) break;
        const Position p = ReadPosition(s);
        int32_t in3 = -1, in2 = -1;
        bool homed = false;
        // The single | is needed: unlike ||, it makes all the reads even when one fails. A failure
        // in any sample stays in rc, so the exit code covers the whole run while sampling goes on.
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
    // Ends the overwritten line once, after the last sample or Ctrl-C, so that later output does
    // not continue on it.
    if (live) s.out().EndLive();
    return rc == 0 ? kExitOk : kExitFailed;
}

int CmdSleep(Session& s, const Args& a, bool) {
    int32_t ms = 0;
    if (a.pos.size() != 1 || !ToInt(a.pos[0], &ms) || ms < 0 || ms > 600000)
        return Usage(s, a, "needs milliseconds 0..600000");
    // Zero must not reach Pause, where it means waiting until Ctrl-C. Here it is a valid "do not
    // wait". A sleep cut short by Ctrl-C still returns success.
    if (ms > 0) Pause(ms);
    return kExitOk;
}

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

int CmdSim(Session& s, const Args& a, bool) {
    // A negative result means that the words were not understood and becomes a usage error;
    // anything else is already an exit code.
    const int rc = SimCommand(s, a.pos);
    return rc < 0 ? Usage(s, a, "bad arguments") : rc;
}

int CmdVersion(Session& s, const Args& a, bool) {
    if (!a.pos.empty()) return Usage(s, a, "unexpected argument " + a.pos[0]);
    // The machine has to run because the firmware text comes from the controller. VersionText is
    // the counterpart that manages without a start and therefore leaves the firmware out.
    if (int rc = EnsureStarted(s)) return rc;
    int32_t major = 0, minor = 0, info = 0;
    int32_t rc = s.lib().PVX_GET_INTERFACE_VERSION(&major, &minor);
    rc |= s.lib().PVX_GET_MACHINE_INFO(&info);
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

int CmdDecode(Session& s, const Args& a, bool) {
    FrameKind kind = FrameKind::Auto;
    int kinds = 0;
    for (const auto& [flag, k] : {std::pair<const char*, FrameKind>{"--reply", FrameKind::Reply},
                                  {"--board", FrameKind::Board},
                                  {"--mcu", FrameKind::Mcu}}) {
        if (a.Has(flag)) {
            kind = k;
            ++kinds;
        }
    }
    // The three flags exclude each other. Without one, the kind stays Auto and DecodeLine is left
    // to choose.
    if (kinds > 1) return Usage(s, a, "one of --reply, --board, --mcu");
    std::vector<std::string> lines;
    // Input is taken from one source only: --file comes first, then the arguments, then standard
    // input. Words given together with --file are ignored.
    if (a.Has("--file")) {
        std::string text, err;
        if (!ReadTextFile(s.ResolvePath(a.Get("--file")), &text, &err)) {
            s.out().Error("decode: " + err);
            return kExitUsage;
        }
        std::string cur;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        // Text after the last newline is still a line, but a file ending in a newline does not
        // produce an extra empty one.
        if (!cur.empty()) lines.push_back(cur);
    } else if (!a.pos.empty()) {
        std::string line;
        // All arguments together form one line, so hex bytes typed with spaces and without quotes
        // are decoded as a single frame.
        for (const auto& w : a.pos) line += (line.empty() ? "" : " ") + w;
        lines.push_back(line);
    } else {
        for (std::string line; std::getline(std::cin, line);) lines.push_back(line);
    }
    int decoded = 0;
    for (const auto& line : lines) {
        Decoded d;
        // Lines that hold no frame are passed over silently, so a whole log file can be given.
        // Only an input without a single decodable line is a failure.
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

int CmdConfig(Session& s, const Args& a, bool) {
    if (a.pos.empty() || a.pos[0] != "check" || a.pos.size() > 2)
        return Usage(s, a, "config check [DIR]");
    // A folder given as argument wins over --config. If neither is there the command stops, as
    // there is no default folder to check.
    std::string dir = a.pos.size() == 2 ? a.pos[1] : s.options().configDir;
    if (dir.empty())
        return Usage(s, a, "give the machine folder DIR (it holds Config/) or --config");
    dir = s.ResolvePath(dir);
    const ConfigReport r = CheckConfig(dir);
    auto& out = s.out();
    if (out.json()) {
        std::string findings = "[", values = "[";
        for (const auto& f : r.findings) {
            // The text begins with "[", so a length above 1 means that an element is already there
            // and a comma is needed. The same test is used for the values below.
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
            // Prints the file name as a heading whenever it differs from the previous row and
            // remembers it in the same expression. The values need to arrive grouped by file, or a
            // heading would be repeated.
            if (v.file != file) out.Line("  " + (file = v.file));
            out.Line(Format("    %s [%s] %s=%s", v.fromFile ? " " : "*", v.section.c_str(),
                            v.key.c_str(), v.value.c_str()));
        }
    }
    return r.Ok() ? kExitOk : kExitFailed;
}

int CmdCounters(Session& s, const Args& a, bool) {
    if (a.pos.size() > 1) return Usage(s, a, "takes at most a trace file");
    // The trace is looked for in three places: the argument, the session's own trace, then the
    // PVX_TRACE variable. Each later one is used only when the path is still empty.
    std::string path = a.pos.empty() ? s.TracePath() : s.ResolvePath(a.pos[0]);
    if (path.empty()) path = os::GetEnv("PVX_TRACE");
    if (path.empty()) return Usage(s, a, "give the trace file (PVX_TRACE of the session)");
    std::ifstream in(path, std::ios::binary);
    // Only a file named by the user must be readable. A default trace that does not exist yet
    // leaves the loop below without input, and the command ends with the "no link dump yet" answer
    // and success.
    if (!in && !a.pos.empty()) {
        s.out().Error("counters: cannot read " + path);
        return kExitUsage;
    }
    // The last dump of each link: its counters lines, then its frames.
    std::vector<std::pair<std::string, std::vector<Decoded>>> links;
    for (std::string line; std::getline(in, line);) {
        // The file is opened in binary mode, so lines written with CR LF keep their CR, which is
        // removed here before decoding.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Decoded d;
        if (line.find("LinkDump") == std::string::npos || !DecodeLine(line, FrameKind::Auto, &d))
            continue;
        auto it = std::find_if(links.begin(), links.end(),
                               [&](const auto& l) { return l.first == d.link; });
        if (it == links.end()) {
            links.push_back({d.link, {}});
            // push_back may move the vector's storage and make it invalid, so the iterator is
            // taken again from the end instead of being reused.
            it = links.end() - 1;
        }
        // Keeps only the latest dump of a link: a counters line that follows a frame begins a new
        // dump, so the old entries are dropped. Counters, frame, frame, counters, frame leaves the
        // last two. Counters lines in a row belong together and are kept.
        if (!d.frame && !it->second.empty() && it->second.back().frame) it->second.clear();
        it->second.push_back(d);
    }
    for (const auto& [link, entries] : links) {
        for (const auto& d : entries)
            s.out().Line(s.out().json() ? DecodedJson(d).Str() : DecodedText(d));
    }
    if (s.out().json()) {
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

// Stands in for shell, demo and console. Their rows give them help texts and make IsCommand accept
// them, but RunCommand cannot run them as ordinary commands.
int CmdNotHere(Session& s, const Args& a, bool) {
    s.out().Error(a.name + ": not inside the shell");
    return kExitUsage;
}

int CmdHelp(Session& s, const Args& a, bool) {
    std::string text;
    if (!HelpTopic(a.pos.empty() ? "" : a.pos[0], &text)) {
        // HelpTopic fails only with a text that begins with "pvxctl: ", which is eight characters
        // long, so the cut is always within the string. The two have to be changed together.
        s.out().Error(text.substr(8));  // without "pvxctl: "
        return kExitUsage;
    }
    s.out().Line(text);
    return kExitOk;
}

const std::vector<Command>& Commands() {
    // Built on first use and never changed, so the pointers that Find returns stay valid for the
    // rest of the run. The order of the rows is the order in the help text. A new command without
    // machine errors of its own may also belong in the watchOnly set in RunCommand.
    static const std::vector<Command> list = {
        {"start",
         "[--home yes|no|cancel]",
         "start the machine (motion, lamps, probe); --home answers the homing question",
         false,
         false,
         {"--home"},
         {},
         &CmdStart},
        {"status",
         "[--no-firmware]",
         "positions, encoder counts, home state, inputs, axis status, firmware version",
         true,
         false,
         {},
         {"--no-firmware"},
         &CmdStatus},
        {"move",
         "X Y Z [--a A] [--nowait]",
         "move to X Y Z (mm); waits for the end unless --nowait",
         true,
         false,
         {"--a"},
         {"--nowait"},
         &CmdMove},
        {"moveaxis",
         "AXIS POS [--nowait]",
         "move one axis (x, y, z, a) to POS (mm)",
         true,
         false,
         {},
         {"--nowait"},
         &CmdMoveAxis},
        {"jog",
         "AXIS FRACTION [--for MS]",
         "jog an axis at a speed fraction -1..1 and stop after MS (default 1000;\n"
         "      in the shell without --for it runs until `stop`)",
         true,
         false,
         {"--for"},
         {},
         &CmdJog},
        {"stop", "", "stop jogging", true, false, {}, {}, &CmdStop},
        {"abort", "", "stop all motion", true, false, {}, {}, &CmdAbort},
        {"speed",
         "[xyz V | AXIS V | accel AXIS V | focus V]",
         "show speeds, accelerations and resolutions, or set one",
         true,
         false,
         {},
         {},
         &CmdSpeed},
        {"lamp",
         "info | LAMP LEVEL | ring R LEVEL | sector S LEVEL |\n"
         "      segment R S LEVEL | off | test on|off | board N",
         "LAMP 0..3 as a whole; the ring lamp (1) by ring 1..6, sector 1..8 or both\n"
         "      (segment); LEVEL 0..1; the test light; the lamp board index",
         true,
         false,
         {},
         {},
         &CmdLamp},
        {"probe",
         "SX SY SZ TX TY TZ [--approach V] [--touch V] [--retract MM] [--timeout MS]",
         "probe one point: approach the start, touch toward the target, wait for the touch",
         true,
         false,
         {"--approach", "--touch", "--retract", "--timeout"},
         {},
         &CmdProbe},
        {"dio",
         "get SELECTOR | set SELECTOR VALUE",
         "digital I/O (selectors 2, 3, 7, 258; set 258 drives the controller outputs)",
         true,
         false,
         {},
         {},
         &CmdDio},
        {"scan",
         "FILE",
         "load and start a scan run from a text file (see `help files`)",
         true,
         false,
         {},
         {},
         &CmdScan},
        {"glue",
         "FILE",
         "load and run a glue path from a text file (see `help files`)",
         true,
         false,
         {},
         {},
         &CmdGlue},
        {"events",
         "[MS]",
         "show events as they arrive for MS ms (0: until Ctrl-C)",
         true,
         false,
         {},
         {},
         &CmdEvents},
        {"monitor",
         "[--count N] [--interval MS]",
         "live positions and inputs, N times (0: until Ctrl-C) every MS ms (200)",
         true,
         false,
         {"--count", "--interval"},
         {},
         &CmdMonitor},
        {"sim", kSimUsage, kSimSummary, false, false, {}, {}, &CmdSim},
        {"version",
         "",
         "pvxctl's version, the interface version, the machine information and the\n"
         "      firmware version",
         true,
         false,
         {},
         {},
         &CmdVersion},
        {"decode",
         "[--reply | --board | --mcu] [--file FILE | HEX...]",
         "frames as named fields: hex bytes, the library's LinkDump trace lines or a frame\n"
         "      record of pvx-sim --record ('<ms> <hex>'), from FILE, the arguments or stdin;\n"
         "      bare hex is a controller command unless --reply, --board or --mcu",
         false,
         false,
         {"--file"},
         {"--reply", "--board", "--mcu"},
         &CmdDecode},
        {"config",
         "check [DIR]",
         "both INI files of DIR (default --config): missing files, unknown keys, values\n"
         "      out of range, then the effective configuration",
         false,
         false,
         {},
         {},
         &CmdConfig},
        {"counters",
         "[TRACEFILE]",
         "the link counters and last frames each way, decoded, from the LinkDump lines the\n"
         "      library writes to its trace when a link fails (default: this session's trace)",
         false,
         false,
         {},
         {},
         &CmdCounters},
        {"sleep", "MS", "shell: wait MS milliseconds", false, true, {}, {}, &CmdSleep},
        {"wait-event",
         "CODE [MS]",
         "shell: wait up to MS ms (5000) for an event that arrived since the previous\n"
         "      command began",
         false,
         true,
         {},
         {},
         &CmdWaitEvent},
        {"help", "[COMMAND | files]", "this text", false, false, {}, {}, &CmdHelp},
        {"shell",
         "",
         "read commands from stdin, one per line ('#' comments; quit ends); jogs run until\n"
         "      `stop`; the session (and the machine) stays open between commands",
         false,
         false,
         {},
         {},
         &CmdNotHere},
        {"demo",
         "",
         "scripted session on the virtual machine: homing, moves, probe, ring lamp",
         false,
         false,
         {},
         {},
         &CmdNotHere},
        {"console",
         "[--listen ADDR:PORT]",
         "keep one session open and serve the service console page on a loopback address;\n"
         "      `pvxctl --connect ADDR:PORT COMMAND` runs commands in that session",
         false,
         false,
         {},
         {},
         &CmdNotHere},
    };
    return list;
}

// Compares whole names and case, without abbreviations. The null result is how RunCommand,
// HelpTopic and IsCommand recognise an unknown command.
const Command* Find(const std::string& name) {
    for (const auto& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s) return true;
    return false;
}

}  // namespace

bool IsCommand(const std::string& name) {
    return Find(name) != nullptr;
}

// *h is written only for one of the three words, so a caller can keep its default there and treat
// false as a usage error.
bool ParseHome(const std::string& v, HomeChoice* h) {
    if (v == "yes") {
        *h = HomeChoice::Yes;
    } else if (v == "no") {
        *h = HomeChoice::No;
    } else if (v == "cancel") {
        *h = HomeChoice::Cancel;
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::string cur;
    // The added comma closes the last item, so no extra step is needed after the loop. Empty items
    // vanish: "a,,b" gives a and b, and an empty text gives an empty list. Spaces are kept as part
    // of an item.
    for (char c : text + ",") {
        if (c != ',') {
            cur += c;
            continue;
        }
        if (!cur.empty()) items.push_back(cur);
        cur.clear();
    }
    return items;
}

// These commands work on files or typed text and do not start the machine in their handlers. The
// list is kept by name, so a new command of that kind has to be added here as well.
bool IsOffline(const std::string& name) {
    return name == "decode" || name == "config" || name == "counters";
}

int RunOffline(const Options& options, const std::vector<std::string>& words) {
    // Session and output exist only for this one command. Shell is passed as false, so the
    // commands that are valid only in the shell are refused.
    Out out(options.json);
    Session session(options, out);
    return RunCommand(session, words, false);
}

std::string VersionText(const Options& options) {
    const std::string path = options.libPath.empty() ? DefaultLibraryPath() : options.libPath;
    std::string s = std::string("pvxctl ") + PVX_PRODUCT_VERSION;
    pvxhost::Library lib;
    int32_t major = 0, minor = 0;
    // Open succeeds only if every export was found, and the && keeps the function pointer from
    // being called otherwise. The library is closed again when lib goes out of scope.
    if (lib.Open(path) && lib.PVX_GET_INTERFACE_VERSION(&major, &minor) == 0) {
        s += Format(", interface %d.%d (%s)", major, minor, path.c_str());
    } else {
        s += ", interface unknown: the library " + path + " does not load";
    }
    return s + "\n(`pvxctl version` adds the machine information and the firmware version)";
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    // inWord is separate from cur so that "" in quotes counts as a word although it has no
    // characters. Quotes are dropped from the result, and a backslash has no special meaning.
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            // A quote may open in the middle of a word: ab"c d"e becomes the one word "abc de".
            // Inside quotes, spaces and # are ordinary characters.
            quoted = inWord = true;
        } else if (c == '#' && !inWord) {
            break;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inWord) words.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    // Delivers the last word, which has no blank after it. A quote that was never closed is
    // accepted and runs to the end of the line.
    if (inWord) words.push_back(cur);
    return words;
}

int RunCommand(Session& session, const std::vector<std::string>& words, bool shell) {
    if (words.empty()) return kExitOk;
    const Command* c = Find(words[0]);
    if (c == nullptr) {
        session.out().Error("unknown command '" + words[0] + "' (try `pvxctl help`)");
        return kExitUsage;
    }
    Args a;
    a.name = c->name;
    if (c->shellOnly && !shell) {
        session.out().Error(a.name + ": only inside `pvxctl shell`");
        return kExitUsage;
    }
    for (size_t i = 1; i < words.size(); ++i) {
        std::string w = words[i];
        // Only words that begin with two dashes and go on are options, so negative numbers such as
        // -12.5 stay positional and a bare "--" does too.
        if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
            const size_t eq = w.find('=');
            // The form with "=" is for options that take a value; "--nowait=1" matches nothing and
            // is reported as unknown. "--a=" stores an empty value. When an option is repeated,
            // the last one counts.
            if (eq != std::string::npos && Contains(c->valueOpts, w.substr(0, eq))) {
                a.opts[w.substr(0, eq)] = w.substr(eq + 1);
            } else if (Contains(c->flagOpts, w)) {
                a.opts[w] = "";
            } else if (Contains(c->valueOpts, w) && i + 1 < words.size()) {
                // Takes the next word whatever it looks like, which is what lets "--a -5" work.
                // The index moves on too, so the value is not read again as an argument.
                a.opts[w] = words[++i];
            } else {
                return Usage(
                    session, a,
                    Contains(c->valueOpts, w) ? w + " needs a value" : "unknown option " + w);
            }
        } else {
            a.pos.push_back(w);
        }
    }
    // The old mark has to be saved before it is overwritten. If a no-wait move began at event 10
    // and its end was event 12, a following wait-event has mark 13 but searches from 10 and finds
    // it. Commands refused earlier leave the marks alone.
    session.previousCommandMark = session.commandMark;
    session.commandMark = session.EventCount();
    // An error event during the command makes it fail, whatever the library returned; not
    // for commands that only watch or read files.
    static const std::set<std::string> watchOnly = {"sim",    "help",   "sleep",  "wait-event",
                                                    "events", "decode", "config", "counters"};
    // Set before the handler runs, because it belongs to the session and still holds the value of
    // the previous command.
    session.errorsFailCommand = watchOnly.count(a.name) == 0;
    // Handlers check their arguments first, then start the machine when they need it.
    int rc = c->run(session, a, shell);
    session.FlushRepeats();
    // Events are considered only after a success: a handler that failed has already given its own
    // reason. Repeated events are listed once with their number, as in "text one; text two (3
    // times)".
    if (rc == kExitOk && session.errorsFailCommand) {
        const auto errors = session.ErrorsSince(session.commandMark);
        if (!errors.empty()) {
            std::string what;
            for (const auto& e : errors)
                what += (what.empty() ? "" : "; ") + e.text +
                        (e.count > 1 ? Format(" (%d times)", e.count) : "");
            session.out().Error(a.name + " failed: event 500: " + what);
            rc = kExitFailed;
        }
    }
    return rc;
}

int RunShell(Session& session, std::istream& in) {
    const bool tty = os::StdinIsTerminal();
    // When commands come from a file or pipe, each one is repeated in the output so that results
    // can be matched to it. JSON output stays free of such lines.
    const bool echo = !tty && !session.out().json();
    int result = kExitOk;
    std::string line;
    for (;;) {
        if (tty) {
            std::cout << "pvx> " << std::flush;
        }
        if (!std::getline(in, line)) break;
        const auto words = SplitWords(line);
        if (words.empty()) continue;
        if (echo) session.out().Line("pvx> " + line);
        if (words[0] == "quit" || words[0] == "exit") break;
        // Caught before RunCommand so that the shell cannot be nested. It counts as a failed line,
        // but the shell goes on reading.
        if (words[0] == "shell" || words[0] == "demo") {
            session.out().Error(words[0] + ": not inside the shell");
            if (result == kExitOk) result = kExitUsage;
            continue;
        }
        const int rc = RunCommand(session, words, true);
        // Keeps the first failure and does not stop at it: results 0, 1, 0, 2 make the shell end
        // with 1. A script therefore runs to its end but still reports that something went wrong.
        if (rc != kExitOk && result == kExitOk) result = rc;
        // The request must be cleared before the next line, or the pauses of the following command
        // would end at once. A script is ended by Ctrl-C, while at a terminal only the running
        // command is.
        if (os::InterruptRequested()) {
            // Ctrl-C ends the running command (at the prompt it ends the shell).
            os::ClearInterrupt();
            if (!tty) break;
        }
    }
    if (tty) std::cout << std::endl;
    return result;
}

// Fills *text in both cases, with the help or with the error message, and the result tells which.
// Callers may therefore print the text either way.
bool HelpTopic(const std::string& topic, std::string* text) {
    if (topic.empty() || topic == "files") {
        *text = HelpText(topic);
        return true;
    }
    const Command* c = Find(topic);
    if (c == nullptr) {
        *text = "pvxctl: no help topic '" + topic + "' (commands, or `files`)";
        return false;
    }
    *text = std::string("pvxctl ") + c->name + (c->usage[0] ? " " : "") + c->usage + "\n    " +
            c->summary;
    return true;
}

std::string HelpText(const std::string& topic) {
    if (topic == "files") return kRunFileHelp;
    // This and HelpTopic call each other, but HelpTopic passes back only the empty topic and
    // "files", which do not come this way, so the calls end. For an unknown topic the returned
    // text is the error message.
    if (!topic.empty()) {
        std::string text;
        HelpTopic(topic, &text);
        return text;
    }
    std::string s =
        "pvxctl - service tool of the PVX machine library\n"
        "\n"
        "usage: pvxctl [OPTIONS] COMMAND [ARGS]   (options anywhere, --opt=value or --opt value)\n"
        "\n"
        "  --lib PATH        the library to load (default: beside pvxctl, then the install\n"
        "                    prefix)\n"
        "  --config DIR      real hardware: DIR holds Config/ (PVX_BASE_DIR=DIR); without it\n"
        "                    pvxctl starts a virtual machine of its own (temporary folder)\n"
        "  --port PORT       with --config: the controller port for this session, COMn or (on\n"
        "                    Linux) a device path such as /dev/ttyACM0; the machine's files\n"
        "                    stay as they are (the session reads a private copy)\n"
        "  --boards A,B,...  with --config: the light-board addresses for this session;\n"
        "                    without it: the number of light boards of the virtual machine\n"
        "  --json            one JSON object per line: command results and events\n"
        "  --progress        with --json: progress objects of long operations too\n"
        "  --home H          the answer for machine start-up: yes (home), no (default),\n"
        "                    cancel (home requested, question answered 'cancel')\n"
        "  --connect A:P     run the command in the session of a running `pvxctl console`\n"
        "  --version         pvxctl's and the interface's version\n"
        "\n"
        "Commands marked * start the machine first (motion, lamps, probe) unless `start` ran.\n"
        "Events are printed as they arrive, GBK texts decoded for the terminal; an event\n"
        "repeated unchanged is printed once and then counted. A command fails (exit 1, \"ok\":\n"
        "false with the texts) when the library refused it or raised event 500 during it.\n"
        "\n";
    // The command list comes from the same table that RunCommand uses, so a new row appears in the
    // help by itself. The star is taken from needsStart.
    for (const auto& c : Commands()) {
        s += std::string(c.needsStart ? "* " : "  ") + c.name + (c.usage[0] ? " " : "") + c.usage +
             "\n      " + c.summary + "\n";
    }
    s += "\n"
         "Exit codes: 0 success, 1 a command failed, 2 unknown command or bad arguments,\n"
         "3 library cannot be loaded, 4 machine start-up failed (event 500, e.g. controller\n"
         "port missing), 5 virtual machine or --config folder unusable.\n"
         "\n";
    s += kRunFileHelp;
    return s;
}

}  // namespace pvxctl
