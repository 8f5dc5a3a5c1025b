// `pvxctl demo`: a short scripted session on the virtual machine.
#include <string>

#include "cmd_capture.h"
#include "commands.h"

namespace pvxctl {
namespace {

struct Step {
    const char* say;      // what the step shows; empty: continues the step before
    const char* command;  // a shell command line
    // False lets a failed command pass without touching the demo's exit code, as for the probe
    // step.
    bool required;        // a failure makes the demo fail
};

// Run top to bottom in one session, so order matters: the start must come first, and wait-event
// must follow the move that did not wait. The ten entries show as steps 1 to 8, because the two
// with an empty say share the number of the entry above them.
const Step kSteps[] = {
    {"Start the machine with homing. The library asks the host whether to home "
     "(event 501); pvxctl answers 'home'.",
     "start --home yes", true},
    {"Read the machine: positions, home state, inputs, axis status, firmware version.", "status",
     true},
    {"Move to X 20, Y 10, Z -5 and wait for the end.", "move 20 10 -5", true},
    {"Move to X 40, Y 30, Z -5 without waiting; event 56 reports the end.",
     "move 40 30 -5 --nowait", true},
    {"", "wait-event 56 5000", true},
    {"Probe a point: approach (40, 30, 5), then touch down toward Z -5. The virtual "
     "workpiece's faces are at 0 mm.",
     "probe 40 30 5 40 30 -5 --timeout 3000", false},
    {"Light ring 2 of the ring lamp at 60 % and show the lamp frame the controller got.",
     "lamp ring 2 0.6", true},
    {"", "sim frames 2/2 1", true},
    {"Switch the lamps off.", "lamp off", true},
    {"Read positions and inputs once more (one sample of the live view `monitor`).",
     "monitor --count 1", true},
};

}  // namespace

std::vector<std::string> DemoCommands() {
    std::vector<std::string> lines;
    for (const Step& st : kSteps) lines.push_back(st.command);
    return lines;
}

// Feeds each table line through RunCommand as split words and counts failures of required entries
// only. The result is kExitOk exactly when that count is zero.
int RunDemo(Session& s) {
    Out& out = s.out();
    int failed = 0, step = 0;
    for (const Step& st : kSteps) {
        if (st.say[0] != '\0') {
            ++step;
            if (out.json()) {
                out.Line(Json().Add("demo_step", step).Add("say", st.say).Str());
            } else {
                out.Line(Format("\n== %d. ", step) + st.say);
            }
        }
        // The echoed prompt is plain text, so JSON output goes without it.
        if (!out.json()) out.Line(std::string("pvx> ") + st.command);
        const int rc = RunCommand(s, SplitWords(st.command), true);
        if (rc != kExitOk) {
            if (st.required) ++failed;
            if (!out.json() && !st.required) out.Line("(this step is optional: the demo goes on)");
            // The step counter is 1 only for the start entry, since the next entry has its own
            // say. The break leaves just the loop: the shutdown and the verdict below still run,
            // with one failure counted.
            if (step == 1) break;  // nothing else works without a started machine
        }
    }
    ++step;
    if (out.json()) {
        out.Line(Json().Add("demo_step", step).Add("say", "shut down").Str());
    } else {
        out.Line(
            Format("\n== %d. Shut down: the library stops the machine and reports a last "
                   "event 56.",
                   step));
    }
    // Closed before the verdict is printed, so whatever the shutdown reports appears above it. The
    // verdict itself rests on the commands alone.
    s.Close();
    if (out.json()) {
        out.Line(Json().Add("command", "demo").Add("ok", failed == 0).Add("failed", failed).Str());
    } else {
        out.Line(failed == 0 ? "\ndemo: every step succeeded"
                             : Format("\ndemo: %d step(s) failed", failed));
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace pvxctl
