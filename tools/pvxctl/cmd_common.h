// What every command family of pvxctl shares: the parsed arguments, the usage error, axis
// names, positions, the status report and the start of the machine on first need.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "progress.h"
#include "runfile.h"
#include "session.h"

namespace pvxctl {

// Parsed arguments of one command: positional words and --options.
struct Args {
    std::string name;
    std::vector<std::string> pos;
    std::map<std::string, std::string> opts;  // flag options hold ""
    bool Has(const std::string& o) const { return opts.count(o) != 0; }
    std::string Get(const std::string& o) const {
        auto it = opts.find(o);
        return it == opts.end() ? "" : it->second;
    }
};

// A command's handler: an Exit code.
using Handler = int (*)(Session&, const Args&, bool shell);

// The usage line of a command (after its name), null for an unknown one.
const char* CommandUsage(const std::string& name);
// Prints "<cmd>: <what>" and the command's usage; kExitUsage.
int Usage(Session& s, const Args& a, const std::string& what);

// Axis name or code to the axis code 1, 2, 4, 8.
bool ToAxis(const std::string& s, int32_t* code);
const char* AxisName(int32_t code);
// Sleeps up to ms (0: until Ctrl-C); false when Ctrl-C ended it.
bool Pause(int ms);
// Prints the result of a command that only reports a status value.
int Report(Session& s, const std::string& cmd, int32_t rc, const std::string& what);

struct Position {
    double x = 0, y = 0, z = 0, a = 0, moveTime = 0;
    int32_t rc = 0;
};

Position ReadPosition(Session& s);
// Text output shows micrometres; JSON keeps four decimals.
std::string PositionText(const Position& p);
Json PositionJson(const Position& p);
// Live position of a waited move.
Progress::Sampler PositionSampler(Session& s);
// The controller's version reply as text.
std::string FirmwareText(const char* fw);

// Starts the machine when a command needs it and it is not started yet; an Exit code.
int EnsureStarted(Session& s);

// Runs f once the machine is started.
template <typename F>
int Started(Session& s, F f) {
    if (int rc = EnsureStarted(s)) return rc;
    return f();
}

// The handlers, by family: cmd_motion.cpp, cmd_lamps.cpp, cmd_probe.cpp, cmd_jobs.cpp,
// cmd_sim.cpp, cmd_diagnostics.cpp, cmd_errors.cpp; the table in command_table.cpp.
int CmdStart(Session& s, const Args& a, bool shell);
int CmdStatus(Session& s, const Args& a, bool shell);
int CmdMove(Session& s, const Args& a, bool shell);
int CmdMoveAxis(Session& s, const Args& a, bool shell);
int CmdJog(Session& s, const Args& a, bool shell);
int CmdStop(Session& s, const Args& a, bool shell);
int CmdAbort(Session& s, const Args& a, bool shell);
int CmdSpeed(Session& s, const Args& a, bool shell);
int CmdLamp(Session& s, const Args& a, bool shell);
int CmdProbe(Session& s, const Args& a, bool shell);
int CmdDio(Session& s, const Args& a, bool shell);
int CmdScan(Session& s, const Args& a, bool shell);
int CmdGlue(Session& s, const Args& a, bool shell);
int CmdSim(Session& s, const Args& a, bool shell);
int CmdEvents(Session& s, const Args& a, bool shell);
int CmdMonitor(Session& s, const Args& a, bool shell);
int CmdSleep(Session& s, const Args& a, bool shell);
int CmdWaitEvent(Session& s, const Args& a, bool shell);
int CmdVersion(Session& s, const Args& a, bool shell);
int CmdDecode(Session& s, const Args& a, bool shell);
int CmdConfig(Session& s, const Args& a, bool shell);
int CmdCounters(Session& s, const Args& a, bool shell);
int CmdErrors(Session& s, const Args& a, bool shell);

}  // namespace pvxctl
