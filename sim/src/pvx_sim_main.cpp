// pvx-sim: runs the virtual machine and prints every frame it receives, one line each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "posix_io.h"
#include "pvxsim/pvxsim.h"

namespace {

// Set by the stop signals and tested once per turn of RunUntilStopped, which then returns so that
// main can shut down in order.
volatile int g_stop = 0;
std::mutex g_out_mu;  // one line at a time on stdout

// The text, its newline and the flush share one lock, so lines from different threads do not mix.
// The flush lets a program reading through a pipe see each line at once.
void Print(const std::string& line) {
    std::lock_guard<std::mutex> lk(g_out_mu);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Goes to stderr, which keeps stdout for the set-up and frame lines.
void Usage() {
    std::fputs(
        "usage: pvx-sim [options]\n"
        "  --base DIR        base folder (Config/, Log/); default: a new temp folder\n"
        "  --com-dir DIR     folder for the COM<n> links; default: <base>/com\n"
        "  --port N          controller COM port number (default 5)\n"
        "  --boards K        network light boards on free loopback addresses, port 8088 (0..4)\n"
        "  --probe           probe watch on (IS_PROBE=1), a probing axis touches at 0 mm\n"
        "  --board-port P    TCP port of the light boards (default 8088)\n"
        "  --mcu K           MCU lamp boards A/B on COM7, COM8 (0..2)\n"
        "  --all             print every 4/1 status request too (default: a count per second)\n"
        "  --quiet           print the set-up lines only\n"
        "  --record FILE     at the end, every controller frame received as a line\n"
        "                    '<ms> <hex bytes>' (pvxctl decode --file FILE names the fields)\n"
        "  --replay CAPTURE  the controller and the light boards answer as the capture\n"
        "                    (PVX_CAPTURE of the library) shows; a frame it does not hold is\n"
        "                    logged as a divergence and answered by the emulator\n"
        "  --replay-stop     ... or, from the first divergence on, not answered at all\n"
        "  --realistic       motion profiles, servo and link timing together (as\n"
        "                    PVX_SIM_REALISTIC=1 does for every virtual machine)\n"
        "  --profiles        axes ramp by the profiles of the frames\n"
        "  --servo           the encoder lags, overshoots and settles (second order)\n"
        "  --servo-hz F      servo natural frequency (default 30)\n"
        "  --damping Z       servo damping ratio (default 0.5)\n"
        "  --noise C         encoder noise, +-C counts\n"
        "  --in-position C   completion waits until moved axes are within C counts\n"
        "  --never-settle M  axes of mask M hunt around their target forever\n"
        "  --stall M         encoders of mask M stick; the move fails at the error limit\n"
        "  --usb             replies on 1 ms USB frame boundaries\n"
        "  --reply-delay US  controller processing delay before a reply, microseconds\n"
        "  --mcu-paced       MCU lines keep 2400 baud\n"
        "  --board-delay MS  light-board answers delayed by MS\n"
        "  --stdin-control   read commands from stdin, stop at end of input:\n"
        "                    unplug | replug | silent 0|1 | garbage 0|1 | fail-next |\n"
        "                    home-fail AXIS 0|1 | split CUT | board I silent|refuse 0|1 |\n"
        "                    board I close | inputs HEX | safety HEX | status\n",
        stderr);
}

// "board I close | silent 0|1 | refuse 0|1"; false when the words name no board command.
bool BoardCommand(pvxsim::VirtualMachine& vm, std::istringstream& in) {
    long index = 0, on = 0;
    // The index counts from 0 and must name an existing board: with two boards, "board 1 close"
    // works and "board 2 close" is reported as unknown.
    if (!(in >> index) || index < 0 || index >= vm.board_count()) return false;
    std::string what;
    in >> what;
    auto& board = vm.board(static_cast<int>(index));
    // "close" takes no number, while the other two need one; "board 0 silent" without it falls
    // through to the final else and returns false.
    if (what == "close") {
        board.CloseConnection();
    } else if (what == "silent" && (in >> on)) {
        board.SetSilent(on != 0);
    } else if (what == "refuse" && (in >> on)) {
        board.SetRefuse(on != 0);
    } else {
        return false;
    }
    return true;
}

// Carries out one --stdin-control line.
void Command(pvxsim::VirtualMachine& vm, const std::string& line) {
    // The first word picks the branch and the rest are read as its arguments. A missing or
    // unreadable argument makes the condition false, so the line ends in the last else and is
    // reported as unknown. Words left over after a complete command are ignored.
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    auto& c = vm.controller();
    long a = 0, b = 0;
    bool known = true;
    if (cmd == "unplug") {
        c.Unplug();
        Print("# unplugged");
    } else if (cmd == "replug") {
        std::string err;
        // The condition runs first, so err already holds Replug's message when the failure text is
        // built.
        Print(c.Replug(&err) ? "# replugged " + c.SlavePath() : "# replug failed: " + err);
    } else if (cmd == "silent" && (in >> a)) {
        c.SetSilent(a != 0);
    } else if (cmd == "garbage" && (in >> a)) {
        c.SetGarbage(a != 0);
    } else if (cmd == "fail-next") {
        c.SetFailNextMove(true);
    } else if (cmd == "home-fail" && (in >> a >> b)) {
        c.SetHomeFail(static_cast<int>(a), b != 0);
    } else if (cmd == "split" && (in >> a)) {
        c.SetSplitReplies(static_cast<int>(a));
    } else if (cmd == "board") {
        known = BoardCommand(vm, in);
    } else if (cmd == "inputs" && (in >> std::hex >> a)) {
        // Read as hexadecimal with or without 0x, then cut to 16 bits: "inputs 1F" gives 31, and
        // "inputs 12345" gives 0x2345.
        c.SetInputWord(static_cast<uint16_t>(a));
    } else if (cmd == "safety" && (in >> std::hex >> a)) {
        // Hexadecimal too, but only the low 8 bits are kept, so 1FF becomes 0xFF.
        c.SetSafetyByte(static_cast<uint8_t>(a));
    } else if (cmd == "status") {
        Print("# " + pvxsim::DescribeReply(c.StatusReply().data()));
    } else {
        // A blank line leaves cmd empty and passes silently; other text that matched no branch is
        // reported.
        known = cmd.empty();
    }
    if (!known) Print("# unknown command: " + line);
}

// What the command line asks for. The machine's own settings go into vm, and the other fields
// steer only this program's printing, input and recording.
struct SimOptions {
    pvxsim::VirtualMachineOptions vm;
    bool quiet = false;          // set-up lines only
    bool all = false;            // every poll printed, not a count per second
    bool stdin_control = false;  // commands from standard input
    bool probe = false;          // probe watch on, a probing axis touches at 0 mm
    std::string record;          // file for the controller's frames at the end
};

// The motion-model and link-timing options; false when `a` is none of them.
template <class Value>
bool ParseTimingArg(const std::string& a, Value&& value, pvxsim::VirtualMachineOptions* vm) {
    // value() takes the next command-line word, so it is called only in branches that need one; a
    // plain switch leaves the next word alone. Numbers go through atoi or atof, where text that is
    // no number gives 0. Masks use strtol with base 0, so 6 and 0x6 mean the same and 010 means 8.
    pvxsim::ControllerOptions& c = vm->controller;
    // Options apply in the order given, and --realistic sets several values at once. "--realistic
    // --noise 3" ends with noise 3, but "--noise 3 --realistic" ends with 1. The servo's number
    // and mask options only store their value; --servo or --realistic switches it on.
    if (a == "--realistic")
        vm->MakeRealistic();
    else if (a == "--profiles")
        c.profile.enabled = true;
    else if (a == "--servo")
        c.servo.enabled = true;
    else if (a == "--servo-hz")
        c.servo.natural_hz = std::atof(value());
    else if (a == "--damping")
        c.servo.damping = std::atof(value());
    else if (a == "--noise")
        c.servo.noise_counts = std::atof(value());
    else if (a == "--in-position")
        c.servo.in_position_counts = std::atoi(value());
    else if (a == "--never-settle")
        c.servo.never_settle_mask = static_cast<uint8_t>(std::strtol(value(), nullptr, 0));
    else if (a == "--stall")
        c.servo.stall_mask = static_cast<uint8_t>(std::strtol(value(), nullptr, 0));
    else if (a == "--usb")
        c.usb_frames = true;
    else if (a == "--reply-delay")
        c.reply_delay_us = std::atoi(value());
    else if (a == "--mcu-paced")
        vm->mcu_paced = true;
    else if (a == "--board-delay")
        vm->board_reply_delay_ms = std::atoi(value());
    else
        return false;
    return true;
}

// Reads the command line into *opt; an exit code when the program is to end at once.
std::optional<int> ParseArgs(int argc, char** argv, SimOptions* opt) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i past the word it returns, so the loop does not read that word as an option. The
        // word is taken whatever it looks like: "--record --all" records to a file named --all.
        // With no word left, the program prints the usage and exits with 2, before any device
        // exists.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--base")
            opt->vm.base_dir = value();
        else if (a == "--com-dir")
            opt->vm.com_dir = value();
        else if (a == "--port")
            opt->vm.com_port = std::atoi(value());
        else if (a == "--boards")
            opt->vm.light_boards = std::atoi(value());
        else if (a == "--board-port")
            opt->vm.board_port = static_cast<uint16_t>(std::atoi(value()));
        else if (a == "--mcu")
            opt->vm.mcu_boards = std::atoi(value());
        else if (a == "--quiet")
            opt->quiet = true;
        else if (a == "--probe")
            opt->probe = true;
        else if (a == "--all")
            opt->all = true;
        else if (a == "--stdin-control")
            opt->stdin_control = true;
        else if (a == "--record")
            opt->record = value();
        else if (a == "--replay")
            opt->vm.replay = value();
        else if (a == "--replay-stop")
            opt->vm.replay_stop = true;
        else if (!ParseTimingArg(a, value, &opt->vm)) {
            // Reached when neither this chain nor ParseTimingArg knows the word. The help options
            // come here as well, and differ only in their exit code of 0.
            Usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    // Empty means carry on; a returned 0 would end the program.
    return std::nullopt;
}

// Call after a successful Start: the folders and slave paths are filled in only then.
void PrintSetup(pvxsim::VirtualMachine& vm) {
    // Read back from the machine instead of from SimOptions, so that changes made by environment
    // variables show in the output.
    const auto& opt = vm.options();
    Print("# base folder   " + vm.BaseDir());
    Print("# controller    " + vm.ComDir() + "/COM" + std::to_string(opt.com_port) + " -> " +
          vm.controller().SlavePath());
    for (int i = 0; i < vm.board_count(); ++i)
        Print("# light board " + std::to_string(i) + " " + vm.board(i).Address() + ":" +
              std::to_string(vm.board(i).Port()));
    // Letter and port number both follow the index: with a first port of 7, i = 1 prints board B
    // on COM8.
    for (int i = 0; i < vm.mcu_count(); ++i)
        Print("# mcu board " + std::string(1, static_cast<char>('A' + i)) + "   " + vm.ComDir() +
              "/COM" + std::to_string(opt.mcu_com_first + i) + " -> " + vm.mcu(i).SlavePath());
    Print("# environment   " + vm.EnvironmentText());
}

// Prints every frame the devices receive, one line each; without --all the controller's
// polls as a count per second and the light boards' polls not at all.
class FramePrinter {
  public:
    FramePrinter(pvxsim::VirtualMachine& vm, bool all) : vm_(vm), all_(all) {}
    // Repeats main's own Detach without harm, and covers a scope left early. The printer must be
    // destroyed before the machine it refers to, so declare it after the machine.
    ~FramePrinter() { Detach(); }

    void Attach() {
        vm_.controller().Frames().SetListener([this](const pvxsim::RecordedFrame& f) {
            // Without --all, 4/1 requests are only counted here, and ReportPolls prints the sum
            // from the main loop; polls_mu_ protects the counter between the two.
            if (!all_ && f.Is(4, 1)) {
                std::lock_guard<std::mutex> lk(polls_mu_);
                ++polls_;
                return;
            }
            Print(Stamp(f) + "ctl   " + pvxsim::DescribeFrame(f.bytes.data()));
        });
        for (int i = 0; i < vm_.board_count(); ++i) {
            // The index is captured by value because the loop variable is gone by the time a frame
            // arrives.
            vm_.board(i).Frames().SetListener([this, i](const pvxsim::RecordedFrame& f) {
                // Group 1 with code 1 or 4 is dropped without being counted, so these polls leave
                // no trace in the output unless --all is given.
                if (!all_ && f.Group() == 1 && (f.Code() == 1 || f.Code() == 4)) return;
                Print(Stamp(f) + "board" + std::to_string(i) + " " +
                      pvxsim::DescribeBoardFrame(f.bytes.data()));
            });
        }
        for (int i = 0; i < vm_.mcu_count(); ++i) {
            vm_.mcu(i).Frames().SetListener([this, i](const pvxsim::RecordedFrame& f) {
                Print(Stamp(f) + "mcu" + std::string(1, static_cast<char>('A' + i)) + "  " +
                      pvxsim::DescribeMcuFrame(f.bytes.data()));
            });
        }
    }
    // Listeners point at this printer: removed before the devices stop.
    void Detach() {
        // Clears every listener, including when Attach was never called, as with --quiet.
        vm_.controller().Frames().SetListener(nullptr);
        for (int i = 0; i < vm_.board_count(); ++i) vm_.board(i).Frames().SetListener(nullptr);
        for (int i = 0; i < vm_.mcu_count(); ++i) vm_.mcu(i).Frames().SetListener(nullptr);
    }
    // The polls counted since the last report, once a second.
    void ReportPolls(int64_t now_ms) {
        // Called about every 100 ms from the main loop, so a report comes on the first turn after
        // a full second has passed.
        if (all_ || now_ms - last_report_ms_ < 1000) return;
        uint64_t n;
        {
            // Reading and zeroing under one lock means a poll arriving meanwhile is counted in
            // this report or the next, never lost. Printing waits until the lock is released.
            std::lock_guard<std::mutex> lk(polls_mu_);
            n = polls_;
            polls_ = 0;
        }
        if (n)
            Print("           ctl   4/1 status request x" + std::to_string(n) +
                  " in the last second");
        // Moved on even when nothing was counted, so the first count after a quiet spell does not
        // claim to cover the whole gap as one second.
        last_report_ms_ = now_ms;
    }
    // Lets the recording use the same zero as the printed stamps: a frame 1,500,000 microseconds
    // in prints as 1.500 seconds and is recorded as 1500.000 milliseconds.
    int64_t StartUs() const { return start_us_; }

  private:
    std::string Stamp(const pvxsim::RecordedFrame& f) const {
        char b[32];
        // Seconds since this printer was built, right-aligned in ten columns with a space after:
        // 1,234,567 microseconds gives 1.235.
        std::snprintf(b, sizeof b, "%10.3f ", static_cast<double>(f.time_us - start_us_) / 1e6);
        return b;
    }

    pvxsim::VirtualMachine& vm_;
    const bool all_;
    const int64_t start_us_ = pvxsim::MonotonicUs();
    int64_t last_report_ms_ = pvxsim::MonotonicMs();
    std::mutex polls_mu_;  // guards polls_
    uint64_t polls_ = 0;
};

// Runs until a stop signal, or the end of standard input with --stdin-control.
void RunUntilStopped(pvxsim::VirtualMachine& vm, const SimOptions& opt, FramePrinter& printer) {
    while (!g_stop) {
        std::string line;
        // Stays 0 without --stdin-control, so the loop then neither ends on input nor runs a
        // command.
        int r = 0;
        // Either branch waits 100 ms at most, which bounds how long a stop signal goes unnoticed
        // while no command is running.
        if (opt.stdin_control)
            r = pvxsim::io::ReadStdinLine(&line, 100);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // End of input ends the run the same way as a stop signal, so main still writes the record
        // and stops the devices.
        if (r < 0) break;
        if (r > 0) Command(vm, line);
        if (!opt.quiet) printer.ReportPolls(pvxsim::MonotonicMs());
    }
}

// Every controller frame received as a line "<ms> <hex bytes>", times from start_us.
void WriteRecord(const std::string& path, const std::vector<pvxsim::RecordedFrame>& frames,
                 int64_t start_us) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        // Failing to open the file costs only the recording; main goes on to stop the machine and
        // returns 0.
        std::fprintf(stderr, "pvx-sim: cannot write %s\n", path.c_str());
        return;
    }
    // The machine starts before the printer sets its zero, so a frame that arrived between the two
    // has a negative time.
    for (const auto& fr : frames) {
        std::fprintf(f, "%.3f %s\n", static_cast<double>(fr.time_us - start_us) / 1000.0,
                     pvxsim::HexBytes(fr.bytes.data(), fr.bytes.size()).c_str());
    }
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions opt;
    // Tests whether a code is present, not its value, so the 0 returned for --help also ends the
    // program.
    if (const auto exit_code = ParseArgs(argc, argv, &opt)) return *exit_code;
    // Installed before the machine starts, so a signal during start-up only sets the flag. The
    // main loop then ends at its first test and the normal shutdown removes links and temporary
    // folders.
    pvxsim::io::InstallStopSignals(&g_stop);

    // The constructor applies the PVX_SIM_ environment variables on top of these options, so they
    // win over the command line: PVX_SIM_REALISTIC=1 turns --noise 3 back into 1.
    pvxsim::VirtualMachine vm(opt.vm);
    // Connected before Start, which loads the capture, so that nothing logged from then on is
    // missed.
    if (vm.replay() != nullptr) vm.replay()->SetLog([](const std::string& line) { Print(line); });
    // Has to come before Start, since Start writes the configuration to disk.
    if (opt.probe) vm.config().SetConfig("PROBE", "IS_PROBE", "1");
    std::string err;
    if (!vm.Start(&err)) {
        std::fprintf(stderr, "pvx-sim: %s\n", err.c_str());
        return 1;
    }
    if (opt.probe)
        for (int axis = 1; axis <= 3; ++axis) vm.controller().SetProbeSurface(axis, 0);
    PrintSetup(vm);

    // Built even with --quiet, because the recording below needs its start time.
    FramePrinter printer(vm, opt.all);
    if (!opt.quiet) printer.Attach();
    RunUntilStopped(vm, opt, printer);
    printer.Detach();
    // The frames are copied while the machine is still running, and the printer supplies the time
    // zero.
    if (!opt.record.empty())
        WriteRecord(opt.record, vm.controller().Frames().Snapshot(), printer.StartUs());
    // Read before vm.Stop, which also stops the replay.
    if (vm.replay() != nullptr) {
        const pvxsim::ReplayStats st = vm.replay()->Stats();
        Print("# replay: matched " + std::to_string(st.matched) + " of " +
              std::to_string(st.requests) + " recorded requests, " +
              std::to_string(st.divergences) + " divergences, " + std::to_string(st.extraPolls) +
              " extra polls" + (st.stopped ? ", stopped" : ""));
    }
    // The destructor would do this as well, but stopping here means "# stopped" appears only after
    // the clean-up.
    vm.Stop();
    Print("# stopped");
    return 0;
}
