// pvxctl: motion commands: start, status, move, moveaxis, jog, stop, abort, speed.
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

#include "cmd_common.h"
#include "ini.h"

namespace pvxctl {

int CmdStart(Session& s, const Args& a, bool) {
    // The session's own home option is the default; --home replaces it for this one command.
    HomeChoice home = s.options().home;
    if (a.Has("--home") && !ParseHome(a.Get("--home"), &home))
        return Usage(s, a, "--home takes yes, no or cancel");
    if (!a.pos.empty()) return Usage(s, a, "unexpected argument " + a.pos[0]);
    const int rc = s.StartMachine(home);
    // The reply is recorded only after a successful start: the cancel code when the homing
    // question was answered with cancel, 0 for both yes and no.
    if (rc == kExitOk) s.state.homeReply = home == HomeChoice::Cancel ? PVX_HOME_QUERY_CANCEL : 0;
    return rc;
}

// All values are read before anything is printed, and a failing call does not end the command. The
// report comes out with whatever was obtained, then the error line and kExitFailed follow, so one
// failing export does not hide the other readings.
int CmdStatus(Session& s, const Args& a, bool) {
    if (!a.pos.empty()) return Usage(s, a, "unexpected argument " + a.pos[0]);
    if (int rc = EnsureStarted(s)) return rc;
    auto& lib = s.lib();
    const Position p = ReadPosition(s);
    int32_t enc[3] = {0, 0, 0};
    int32_t rcEnc = lib.PVX_MOTION_GET_ENCODER_XYZ(enc);
    bool homed = false;
    int32_t rcHome = lib.PVX_MOTION_IS_HOMED(&homed);
    // dio[i] belongs to selectors[i], and the text output below names the inputs by these
    // positions, so a changed order has to be carried through to the labels there.
    const int32_t selectors[4] = {2, 3, 7, 258};
    int32_t dio[4] = {-1, -1, -1, -1};  // -1: no value (no status reply)
    int32_t rcDio = 0;
    for (int i = 0; i < 4; ++i) rcDio |= lib.PVX_MOTION_GET_DIO(selectors[i], &dio[i]);
    int32_t axisStatus[2] = {0, 0};
    int32_t rcAxis = lib.PVX_MOTION_GET_AXISSTATUS(axisStatus);
    char fw[64] = {};
    // A skipped firmware read counts as 0, so --no-firmware cannot turn the whole status into a
    // failure.
    int32_t rcFw = a.Has("--no-firmware") ? 0 : lib.PVX_MOTION_GET_FIREWAREVERION(fw);
    const std::string firmware = a.Has("--no-firmware") ? "" : FirmwareText(fw);
    const bool ok =
        p.rc == 0 && rcEnc == 0 && rcHome == 0 && rcDio == 0 && rcAxis == 0 && rcFw == 0;

    if (s.out().json()) {
        Json d;
        // The JSON keys are the selector numbers. A negative reading becomes null, so a reader can
        // tell a missing value from an input word of 0.
        for (int i = 0; i < 4; ++i) {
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
        // The caller supplies the format because the inputs are shown at different widths, two hex
        // digits for some and four for others; a negative reading gives "n/a" in any of them.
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

namespace {

// A target the library clamps to a working limit before it moves.
struct Clamp {
    // The axis code: 1, 2, 4 or 8, not an index. Clamps and the target arrays each translate it to
    // their own numbering.
    int32_t axis = 0;
    double asked = 0, to = 0, limitMm = 0;
    // Stays empty while neither limit applies, which is how Clamps tells an untouched target from
    // a clamped one.
    std::string limit;  // the key, e.g. POS_WORKING_LIMIT_1
};

// The clamps of these targets (axis code, mm), from LX9_Motion.ini as the library read it at
// start-up: at or beyond a limit the target becomes the limit less five counts.
std::vector<Clamp> Clamps(Session& s, const std::vector<std::pair<int32_t, double>>& targets) {
    // The result is for reporting only: the move commands pass the asked targets to the library
    // unchanged. The arithmetic below therefore has to follow the library's own, or the message
    // names a position the machine does not go to.
    const std::string path =
        (std::filesystem::path(s.BaseDir()) / "Config" / "LX9_Motion.ini").string();
    // A file that cannot be loaded is replaced by an empty one, so the defaults given below apply:
    // resolution 0.0004, limits 160 and -40.
    const ini::File file = ini::File::Load(path).value_or(ini::File());
    std::vector<Clamp> clamps;
    for (const auto& [axis, target] : targets) {
        // The INI keys number the axes 1 to 4 while the codes are powers of two, so code 4 reads
        // the keys ending in 3 and code 8 those ending in 4.
        const int n = axis == 1 ? 1 : axis == 2 ? 2 : axis == 4 ? 3 : 4;
        double res = file.Float("RESOLUTION", Format("SCALE_RESOLUTION_%d", n), 0.0004);
        // With a resolution of zero the five-count margin would vanish, and a non-finite one would
        // spoil the computed target, so both fall back to the default.
        if (res == 0 || !std::isfinite(res)) res = 0.0004;
        const std::string posKey = Format("POS_WORKING_LIMIT_%d", n);
        const std::string negKey = Format("NEG_WORKING_LIMIT_%d", n);
        const double pos = file.Float("LIMIT", posKey, 160), neg = file.Float("LIMIT", negKey, -40);
        Clamp c;
        c.axis = axis;
        c.asked = target;
        double t = target;
        // A target exactly on the limit is moved too. With a limit of 160 and a resolution of
        // 0.0004, a target of 200 or of 160 becomes 160 - 5 * 0.0004 = 159.998.
        if (t >= pos) {
            t = pos - 5 * res;
            c.limit = posKey;
            c.limitMm = pos;
        }
        // This tests t, not the asked target, so it sees the outcome of the upper clamp. Should
        // both apply, the negative limit wins and its key and value replace the positive ones.
        // With a limit of -40, a target of -50 becomes -39.998.
        if (neg >= t) {
            t = neg + 5 * res;
            c.limit = negKey;
            c.limitMm = neg;
        }
        c.to = t;
        if (!c.limit.empty()) clamps.push_back(c);
    }
    return clamps;
}

std::string ClampText(const Clamp& c) {
    // The limit is printed with %g, so a round value stays short: asked 200 reads as "200.000
    // clamped to 159.998 by POS_WORKING_LIMIT_1=160".
    return Format("%s %.3f clamped to %.3f by %s=%g (LX9_Motion.ini)", AxisName(c.axis), c.asked,
                  c.to, c.limit.c_str(), c.limitMm);
}

std::string ClampJson(const std::vector<Clamp>& clamps) {
    std::string list = "[";
    for (size_t i = 0; i < clamps.size(); ++i) {
        const Clamp& c = clamps[i];
        // The comma goes before each object but the first, so the list needs no trimming at its
        // end. An empty vector would give "[]", but the callers leave the key out in that case.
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

// After a waited move: where the machine stands and the end distance. A failure result, or
// an event 500 during the move, makes it a failure.
void ReportMoveEnd(Session& s, const std::string& cmd, int32_t rc,
                   const std::vector<Clamp>& clamps) {
    // The position is read after the move call has returned, so it shows where the axes really
    // stand, which after a failure or a clamp differs from the asked target.
    const Position p = ReadPosition(s);
    double distance = 0;
    int32_t settle = 0;
    s.lib().PVX_MOTION_GET_PTPDISTANCE(&distance, &settle);
    // A zero result is not enough: an error event recorded since commandMark also makes the
    // printed outcome "failed". MoveResult may still return kExitOk then and leave those events to
    // its caller.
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
    // Clamps are announced first, on the error output, so they are told for a refused move and in
    // JSON mode as well.
    for (const auto& c : clamps) s.out().Error(cmd + ": " + ClampText(c));
    // A waited move that started but did not reach its target answers 1 (the controller
    // reported failure, the time-out ran out, or it was aborted): it failed, it was not refused.
    if (!nowait && rc == PVX_STATUS_FAILED) {
        ReportMoveEnd(s, cmd, rc, clamps);
        // The error events that came with it, if any, are the reason the caller reports.
        if (!s.ErrorsSince(s.commandMark).empty()) return kExitOk;
        s.out().Error(cmd + " failed with status " + std::to_string(rc));
        return kExitFailed;
    }
    // What remains non-zero here is a refusal: a code other than PVX_STATUS_FAILED, or any
    // non-zero code from a move that was not waited for. No end position is reported, unlike for a
    // waited move that started and failed.
    if (rc != 0) return Report(s, cmd, rc, "refused");
    if (!nowait) {
        ReportMoveEnd(s, cmd, rc, clamps);
        return kExitOk;
    }
    if (s.out().json()) {
        Json j;
        // This "ok" means only that the move was accepted; "wait": false tells the reader that its
        // end is still open.
        j.Add("command", cmd).Add("ok", true).Add("status", rc).Add("wait", false);
        if (!clamps.empty()) j.AddRaw("clamped", ClampJson(clamps));
        s.out().Line(j.Str());
    } else {
        s.out().Line(cmd + ": started to " + target + " without waiting; event 56 tells the end");
    }
    return kExitOk;
}

}  // namespace

// The arguments are checked in full before EnsureStarted, so a mistyped command neither starts the
// machine nor moves it.
int CmdMove(Session& s, const Args& a, bool) {
    double x = 0, y = 0, z = 0, fourth = 0;
    if (a.pos.size() != 3 || !ToDouble(a.pos[0], &x) || !ToDouble(a.pos[1], &y) ||
        !ToDouble(a.pos[2], &z))
        return Usage(s, a, "needs three numbers X Y Z (mm)");
    if (a.Has("--a") && !ToDouble(a.Get("--a"), &fourth))
        return Usage(s, a, "--a needs a number (mm)");
    if (int rc = EnsureStarted(s)) return rc;
    const bool nowait = a.Has("--nowait");
    // Mode 1 makes the library call return at the end of the move, mode 2 as soon as it has
    // started. MoveResult gets the same nowait flag, since it reads a status of PVX_STATUS_FAILED
    // differently in the two cases.
    const int32_t mode = nowait ? 2 : 1;
    // Pairs of axis code and target for Clamps. The fourth axis joins only with --a, so no clamp
    // is reported for an axis that is not asked to move.
    std::vector<std::pair<int32_t, double>> targets = {{1, x}, {2, y}, {4, z}};
    if (a.Has("--a")) targets.push_back({8, fourth});
    const auto clamps = Clamps(s, targets);
    const std::string target = Format("X %.3f Y %.3f Z %.3f", x, y, z);
    int32_t rc = 0;
    {
        // The progress display lives only in this block. It is destroyed at the closing brace,
        // before MoveResult prints, and it is not created at all for a move that returns at once.
        std::optional<Progress> progress;
        if (!nowait)
            progress.emplace(s.out(), s.options().progress, "move", "moving to " + target,
                             PositionSampler(s));
        rc = a.Has("--a") ? s.lib().PVX_MOTION_SET_POSITION_XYZA(0, x, y, z, fourth, mode, 0.0)
                          : s.lib().PVX_MOTION_SET_POSITION_XYZ(0, x, y, z, mode, 0.0);
    }
    const int exit = MoveResult(s, "move", rc, nowait, target, clamps);
    if (exit == kExitOk) {
        SessionState& st = s.state;
        // The session keeps the asked coordinates, not the clamped ones. Without --a the fourth
        // entry keeps its earlier value, as this command did not set it.
        st.target[0] = x;
        st.target[1] = y;
        st.target[2] = z;
        if (a.Has("--a")) st.target[3] = fourth;
        st.hasTarget = true;
    }
    return exit;
}

int CmdMoveAxis(Session& s, const Args& a, bool) {
    int32_t axis = 0;
    double pos = 0;
    if (a.pos.size() != 2 || !ToAxis(a.pos[0], &axis) || !ToDouble(a.pos[1], &pos))
        return Usage(s, a, "needs an axis (x, y, z, a) and a position (mm)");
    if (int rc = EnsureStarted(s)) return rc;
    const bool nowait = a.Has("--nowait");
    // The same steps as in CmdMove with a single target: clamps worked out first, progress only
    // while waiting, then the shared MoveResult.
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
    const int exit = MoveResult(s, "moveaxis", rc, nowait, target, clamps);
    if (exit == kExitOk) {
        // Turns the axis code into the index that CmdMove uses: 1, 2, 4 and 8 become 0, 1, 2 and
        // 3. The other axes keep their earlier targets.
        s.state.target[axis == 1 ? 0 : axis == 2 ? 1 : axis == 4 ? 2 : 3] = pos;
        s.state.hasTarget = true;
    }
    return exit;
}

int CmdJog(Session& s, const Args& a, bool shell) {
    // A duration of 0 means "run until stopped" and is the default in the shell. Outside it the
    // default is 1000 ms, so a single command does not end with the axis still jogging.
    int32_t axis = 0, forMs = shell ? 0 : 1000;
    double speed = 0;
    if (a.pos.size() != 2 || !ToAxis(a.pos[0], &axis) || !ToDouble(a.pos[1], &speed) ||
        speed == 0 || std::fabs(speed) > 1)
        return Usage(s, a, "needs an axis (x, y, z, a) and a speed fraction -1..1, not 0");
    // An explicit 0 is refused, so the unlimited jog can come only from the shell default, not
    // from the option.
    if (a.Has("--for") && (!ToInt(a.Get("--for"), &forMs) || forMs <= 0 || forMs > 600000))
        return Usage(s, a, "--for needs milliseconds 1..600000");
    if (int rc = EnsureStarted(s)) return rc;
    int32_t rc = s.lib().PVX_MOTION_JOG(axis, speed);
    // Two cases share this exit: a refused jog, where there is nothing to stop, and an accepted
    // one without a time limit. Report receives rc and tells them apart.
    if (rc != 0 || forMs == 0) {
        const int exit =
            Report(s, "jog", rc, Format("%s at %+.2f, until `stop`", AxisName(axis), speed));
        if (exit == kExitOk) {
            // Only an unlimited jog is recorded, since a timed one is stopped before the command
            // returns. The axis is kept as typed, and starts goes up by one for each accepted jog,
            // so a repeated jog with equal values still shows as a new one.
            SessionState::Jog& jog = s.state.jog;
            jog.active = true;
            jog.axis = a.pos[0];
            jog.speed = speed;
            ++jog.starts;
        }
        return exit;
    }
    Pause(forMs);
    // From here rc is the result of the stop, so "ok" and the exit code of a timed jog tell
    // whether the stop was accepted; the start was already found good above.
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
    return Started(s, [&] {
        const int rc = Report(s, "stop", s.lib().PVX_MOTION_STOP_JOG(), "jog stopped");
        // The jog counts as ended only when the library accepted the stop; after a refusal it
        // stays marked as active.
        if (rc == kExitOk) s.state.jog.active = false;
        return rc;
    });
}

int CmdAbort(Session& s, const Args& a, bool) {
    if (!a.pos.empty()) return Usage(s, a, "unexpected argument " + a.pos[0]);
    return Started(s, [&] {
        const int rc = Report(s, "abort", s.lib().PVX_MOTION_ABORT_MOTION(), "all motion stopped");
        // An abort stops jogs along with all other motion, so the recorded jog ends here as well,
        // again only when the call was accepted.
        if (rc == kExitOk) s.state.jog.active = false;
        return rc;
    });
}

namespace {

// The unit of speeds: SPEEDTYPE of LX9_Motion.ini, as the library read it at start-up.
std::string SpeedUnit(Session& s) {
    // The file is loaded anew at each call. Only the value 1 gives mm/s; a missing file or key
    // yields the default 0 and so "controller units".
    const std::string path =
        (std::filesystem::path(s.BaseDir()) / "Config" / "LX9_Motion.ini").string();
    const ini::File file = ini::File::Load(path).value_or(ini::File());
    return file.Int("SET_SPEED", "SPEEDTYPE", 0) == 1 ? "mm/s" : "controller units";
}

int ShowSpeeds(Session& s) {
    auto& lib = s.lib();
    // Axis codes as the library's _EX calls expect them, not indexes.
    const int32_t codes[4] = {1, 2, 4, 8};
    if (int rc = EnsureStarted(s)) return rc;
    const std::string unit = SpeedUnit(s);
    Json axes;
    int32_t rcAll = 0;
    // Text lines go out axis by axis, while in JSON mode the values gather in one object that is
    // printed after the focus speed. A failing call leaves its value at 0 and marks rcAll, and the
    // loop goes on to the next axis.
    for (int32_t code : codes) {
        double speed = 0, accel = 0, res = 0;
        rcAll |= lib.PVX_MOTION_GET_SPEED_EX(code, &speed);
        rcAll |= lib.PVX_MOTION_GET_ACCELERATION_EX(code, &accel);
        rcAll |= lib.PVX_MOTION_GET_SCALE_RESOLUTION_EX(code, &res);
        if (s.out().json()) {
            // The resolution is added as ready-made text to fix it at six decimals: 0.0004 appears
            // as 0.000400, a number in JSON and not a string.
            axes.Add(AxisName(code), Json()
                                         .Add("speed", speed)
                                         .Add("acceleration", accel)
                                         .AddRaw("resolution", Format("%.6f", res)));
        } else {
            s.out().Line(Format("speed %s  %.4f %s  acceleration %.4f  resolution %.6f mm/count",
                                AxisName(code), speed, unit.c_str(), accel, res));
        }
    }
    double focus = 0;
    rcAll |= lib.PVX_MOTION_GET_FOCUSSPEED_XYZ(&focus);
    if (s.out().json()) {
        s.out().Line(Json()
                         .Add("command", "speed")
                         .Add("ok", rcAll == 0)
                         .Add("unit", unit)
                         .Add("axes", axes)
                         .Add("focus", focus)
                         .Str());
    } else {
        s.out().Line(Format("focus speed  %.4f %s", focus, unit.c_str()));
    }
    return rcAll == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int CmdSpeed(Session& s, const Args& a, bool) {
    auto& lib = s.lib();
    if (a.pos.empty()) return ShowSpeeds(s);
    const std::string& what = a.pos[0];
    const bool accel = what == "accel";
    int32_t axis = 0;
    // ToAxis runs only when the word is none of the three names, and it then also fills axis. For
    // `xyz` and `focus` the axis stays 0 and is not used.
    if (what != "xyz" && what != "focus" && !accel && !ToAxis(what, &axis))
        return Usage(s, a, "'" + what + "' is none of xyz, focus, accel or an axis (x, y, z, a)");
    // With `accel` the axis is the second word. The size test must come first, as it guards the
    // access to pos[1].
    if (accel && (a.pos.size() < 2 || !ToAxis(a.pos[1], &axis)))
        return Usage(s, a, "accel needs an axis (x, y, z, a) and a value");
    // The value is the last word: `accel x 50` has three words with V at index 2, `xyz 50` has two
    // with V at index 1.
    const size_t need = accel ? 3 : 2;
    double v = 0;
    if (a.pos.size() != need || !ToDouble(a.pos[need - 1], &v) || !std::isfinite(v))
        return Usage(s, a, what + " needs one value V (a number)");
    if (v < 0) return Usage(s, a, "V must not be negative (0 or more)");
    // Acceleration is printed without a unit, so the INI file is not read for it. The leading
    // space belongs to the unit, which keeps the formats below free of a trailing blank.
    const std::string unit = accel ? "" : " " + SpeedUnit(s);
    return Started(s, [&] {
        if (what == "xyz")
            return Report(s, "speed", lib.PVX_MOTION_SET_SPEED_XYZ(v),
                          Format("XYZ speed %.4f%s", v, unit.c_str()));
        if (what == "focus")
            return Report(s, "speed", lib.PVX_MOTION_SET_FOCUSSPEED_XYZ(v),
                          Format("focus speed %.4f%s", v, unit.c_str()));
        if (accel)
            return Report(s, "speed", lib.PVX_MOTION_SET_ACCELERATION_EX(axis, v),
                          Format("%s acceleration %.4f", AxisName(axis), v));
        // Whatever is left is a single axis, since the check at the top let no other word through.
        return Report(s, "speed", lib.PVX_MOTION_SET_SPEED_EX(axis, v),
                      Format("%s speed %.4f%s", AxisName(axis), v, unit.c_str()));
    });
}

}  // namespace pvxctl
