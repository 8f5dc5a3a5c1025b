// The one table of pvxctl's commands: it drives the parsing of every command line and the help.
#include "command_table.h"

#include "cmd_capture.h"
#include "commands.h"
#include "runfile.h"
#include "vm.h"

namespace pvxctl {
namespace {

// Handler of `shell`, `demo` and `console`. They need table entries so that help and usage lookups
// find them, but running one through its handler ends here, with an error that names the command
// and the exit code for bad usage.
int CmdNotHere(Session& s, const Args& a, bool) {
    s.out().Error(a.name + ": not inside the shell");
    return kExitUsage;
}

int CmdHelp(Session& s, const Args& a, bool) {
    std::string text;
    // Only the first word is looked up. Without one the empty topic is passed on, which selects
    // the full help page.
    if (!HelpTopic(a.pos.empty() ? "" : a.pos[0], &text)) {
        // The eight characters removed are "pvxctl: ", with which HelpTopic starts its one failure
        // message. The count depends on that wording: a shorter or longer prefix there needs
        // another number here.
        s.out().Error(text.substr(8));  // without "pvxctl: "
        return kExitUsage;
    }
    s.out().Line(text);
    return kExitOk;
}

}  // namespace

// Each row gives, in this order: name, usage, summary, whether the machine must be started first,
// a flag set only for the two commands whose summary begins with "shell:", the options that take a
// value, the options that stand alone, and the handler. An option has to be in the right list:
// --for of `jog` is followed by a number, --nowait of `move` is not. The two flags stand side by
// side and are both plain booleans, so swapping them would still compile.
const std::vector<Command>& Commands() {
    // Built once, at the first call, and not changed afterwards, so the pointers that Find returns
    // stay valid until the program ends. The order of the rows is the order in the help page. A
    // line break inside a usage or summary text is followed by six spaces, to line up with the
    // indent that HelpText gives the summaries.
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
         "      bare hex is a controller command unless --reply, --board or --mcu; a capture\n"
         "      FILE per record, filtered by --device, --kind, --from/--to MS (--all: polls\n"
         "      too), or its --stats",
         false,
         false,
         {"--file", "--device", "--kind", "--from", "--to"},
         {"--reply", "--board", "--mcu", "--stats", "--all"},
         &CmdDecode},
        {"capture",
         "start [--file PATH] [--mb N] | stop | run SCRIPT|demo --file CAPTURE",
         "field capture: on or off in the --config machine's LX9_Config.ini, or a session of\n"
         "      the script's commands (or the demo's) captured to CAPTURE",
         false,
         false,
         {"--file", "--mb"},
         {},
         &CmdCapture},
        {"replay",
         "CAPTURE [--out FILE] [--stop]",
         "the captured session's commands again against the virtual machine replaying\n"
         "      CAPTURE: the same events and export results? (--stop: no emulator answers)",
         false,
         false,
         {"--out"},
         {"--stop"},
         &CmdReplay},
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
        {"errors",
         "[ID]",
         "the error catalogue: every event and refusal with its identifier, English text and\n"
         "      remedy; ID (PVX_ERR_..., without the prefix, or the number) shows one",
         false,
         false,
         {},
         {},
         &CmdErrors},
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
         "[--listen ADDR:PORT] [--token] [--config DIR] [--lib PATH] [--home yes|no|cancel]\n"
         "      [--json]",
         "keep one session open and serve the service console page on a loopback address\n"
         "      (default 127.0.0.1:8760); --token asks for a token on a loopback address too\n"
         "      (other addresses always need one; it is printed at start); --config, --lib,\n"
         "      --home as for every command; `pvxctl --connect ADDR:PORT COMMAND` runs commands\n"
         "      in that session, with PVX_CONSOLE_TOKEN set to the token when there is one",
         false,
         false,
         {},
         {},
         &CmdNotHere},
    };
    return list;
}

// Searches the table from the top for an exact, case-sensitive match and returns the first hit, so
// a second row with the same name would not be reached. The result points into the static table
// and must not be freed; a null pointer means that there is no such command, and both callers here
// test for it.
const Command* Find(const std::string& name) {
    for (const auto& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

// Writes to *text in every case: the help on success, a message with the "pvxctl: " prefix on
// failure. The return value alone tells the two apart, and text must not be null.
bool HelpTopic(const std::string& topic, std::string* text) {
    // HelpTopic and HelpText call each other. These two topics go to HelpText, which answers both
    // by itself, while it sends any other topic back here. The split has to stay the same on both
    // sides: a topic that each handed to the other would recurse without end.
    if (topic.empty() || topic == "files") {
        *text = HelpText(topic);
        return true;
    }
    // A command's help is its name, its usage and, on the next line, its summary. The blank before
    // the usage is added only when there is one, so `stop` gives "pvxctl stop" without a trailing
    // space, then "stop jogging" indented by four.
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
    // The run-file help alone. The full page at the end of this function closes with the same
    // text.
    if (topic == "files") return kRunFileHelp;
    if (!topic.empty()) {
        std::string text;
        // The result is not needed: for an unknown topic the text holds the failure message, and
        // that is what the caller gets. Code that has to tell the difference calls HelpTopic
        // instead.
        HelpTopic(topic, &text);
        return text;
    }
    // The general options are written out by hand here, as the table describes only commands. A
    // change to a general option therefore has to be made in this text too, while a new command
    // shows up through the loop below.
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
        "  --json            one JSON document per command (one line): {\"run\", \"ok\",\n"
        "                    \"exit\", \"result\": its result object, \"output\": the events and\n"
        "                    other objects it printed, in order}\n"
        "  --json-lines      the same objects as a stream, one per line as they come\n"
        "  --progress        with --json or --json-lines: progress objects of long\n"
        "                    operations too\n"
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
    // The command list comes straight from the table, so a new row appears here without further
    // work. The star is taken from needsStart and is what the paragraph above explains; two blanks
    // take its place otherwise, which keeps the names in one column. The row of `stop` becomes "*
    // stop" with "stop jogging" on the next line, indented by six.
    for (const auto& c : Commands()) {
        s += std::string(c.needsStart ? "* " : "  ") + c.name + (c.usage[0] ? " " : "") + c.usage +
             "\n      " + c.summary + "\n";
    }
    // These numbers are fixed text and not built from the kExit constants the commands return, so
    // the two have to be kept in step by hand.
    s += "\n"
         "Exit codes: 0 success, 1 a command failed, 2 unknown command or bad arguments,\n"
         "3 library cannot be loaded, 4 machine start-up failed (event 500, e.g. controller\n"
         "port missing), 5 virtual machine or --config folder unusable.\n"
         "\n";
    s += kRunFileHelp;
    return s;
}

// Returns null for an unknown name but an empty string for a command without arguments, such as
// `stop`, so a caller must test the pointer before it looks at the text. The string belongs to the
// table and stays valid as long as the table does.
const char* CommandUsage(const std::string& name) {
    const Command* c = Find(name);
    return c ? c->usage : nullptr;
}

}  // namespace pvxctl
