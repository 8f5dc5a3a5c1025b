// pvx-sim: runs the virtual machine and prints every frame it receives, one line each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "posix_io.h"
#include "pvxsim/pvxsim.h"

namespace {

volatile int g_stop = 0;
std::mutex g_out_mu;  // one line at a time on stdout

void Print(const std::string& line) {
    std::lock_guard<std::mutex> lk(g_out_mu);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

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
        "  --stdin-control   read commands from stdin, stop at end of input:\n"
        "                    unplug | replug | silent 0|1 | garbage 0|1 | fail-next |\n"
        "                    home-fail AXIS 0|1 | split CUT | board I silent|refuse 0|1 |\n"
        "                    board I close | inputs HEX | safety HEX | status\n",
        stderr);
}

void Command(pvxsim::VirtualMachine& vm, const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    auto& c = vm.controller();
    long a = 0, b = 0;
    if (cmd == "unplug") {
        c.Unplug();
        Print("# unplugged");
    } else if (cmd == "replug") {
        std::string err;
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
    } else if (cmd == "board" && (in >> a) && a >= 0 && a < vm.board_count()) {
        std::string what;
        in >> what;
        auto& board = vm.board(static_cast<int>(a));
        if (what == "close") {
            board.CloseConnection();
        } else if (what == "silent" && (in >> b)) {
            board.SetSilent(b != 0);
        } else if (what == "refuse" && (in >> b)) {
            board.SetRefuse(b != 0);
        } else {
            Print("# unknown command: " + line);
        }
    } else if (cmd == "inputs" && (in >> std::hex >> a)) {
        c.SetInputWord(static_cast<uint16_t>(a));
    } else if (cmd == "safety" && (in >> std::hex >> a)) {
        c.SetSafetyByte(static_cast<uint8_t>(a));
    } else if (cmd == "status") {
        auto r = c.StatusReply();
        Print("# " + pvxsim::DescribeReply(r.data()));
    } else if (!cmd.empty()) {
        Print("# unknown command: " + line);
    }
}

}  // namespace

int main(int argc, char** argv) {
    pvxsim::VirtualMachineOptions opt;
    bool quiet = false, all = false, stdin_control = false, probe = false;
    std::string record;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--base")
            opt.base_dir = value();
        else if (a == "--com-dir")
            opt.com_dir = value();
        else if (a == "--port")
            opt.com_port = std::atoi(value());
        else if (a == "--boards")
            opt.light_boards = std::atoi(value());
        else if (a == "--board-port")
            opt.board_port = static_cast<uint16_t>(std::atoi(value()));
        else if (a == "--mcu")
            opt.mcu_boards = std::atoi(value());
        else if (a == "--quiet")
            quiet = true;
        else if (a == "--probe")
            probe = true;
        else if (a == "--all")
            all = true;
        else if (a == "--stdin-control")
            stdin_control = true;
        else if (a == "--record")
            record = value();
        else {
            Usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    pvxsim::io::InstallStopSignals(&g_stop);

    pvxsim::VirtualMachine vm(opt);
    if (probe) vm.config().SetConfig("PROBE", "IS_PROBE", "1");
    std::string err;
    if (!vm.Start(&err)) {
        std::fprintf(stderr, "pvx-sim: %s\n", err.c_str());
        return 1;
    }
    if (probe)
        for (int axis = 1; axis <= 3; ++axis) vm.controller().SetProbeSurface(axis, 0);
    Print("# base folder   " + vm.BaseDir());
    Print("# controller    " + vm.ComDir() + "/COM" + std::to_string(opt.com_port) + " -> " +
          vm.controller().SlavePath());
    for (int i = 0; i < vm.board_count(); ++i)
        Print("# light board " + std::to_string(i) + " " + vm.board(i).Address() + ":" +
              std::to_string(vm.board(i).Port()));
    for (int i = 0; i < vm.mcu_count(); ++i)
        Print("# mcu board " + std::string(1, static_cast<char>('A' + i)) + "   " + vm.ComDir() +
              "/COM" + std::to_string(opt.mcu_com_first + i) + " -> " + vm.mcu(i).SlavePath());
    Print("# environment   " + vm.EnvironmentText());

    const int64_t t0 = pvxsim::MonotonicUs();
    std::mutex poll_mu;
    uint64_t polls = 0;
    auto stamp = [t0](const pvxsim::RecordedFrame& f) {
        char b[32];
        std::snprintf(b, sizeof b, "%10.3f ", static_cast<double>(f.time_us - t0) / 1e6);
        return std::string(b);
    };
    if (!quiet) {
        vm.controller().Frames().SetListener([&](const pvxsim::RecordedFrame& f) {
            if (!all && f.Is(4, 1)) {
                std::lock_guard<std::mutex> lk(poll_mu);
                ++polls;
                return;
            }
            Print(stamp(f) + "ctl   " + pvxsim::DescribeFrame(f.bytes.data()));
        });
        for (int i = 0; i < vm.board_count(); ++i) {
            vm.board(i).Frames().SetListener([&, i](const pvxsim::RecordedFrame& f) {
                if (!all && f.Group() == 1 && (f.Code() == 1 || f.Code() == 4)) return;
                Print(stamp(f) + "board" + std::to_string(i) + " " +
                      pvxsim::DescribeBoardFrame(f.bytes.data()));
            });
        }
        for (int i = 0; i < vm.mcu_count(); ++i) {
            vm.mcu(i).Frames().SetListener([&, i](const pvxsim::RecordedFrame& f) {
                Print(stamp(f) + "mcu" + std::string(1, static_cast<char>('A' + i)) + "  " +
                      pvxsim::DescribeMcuFrame(f.bytes.data()));
            });
        }
    }

    int64_t last_report = pvxsim::MonotonicMs();
    while (!g_stop) {
        std::string line;
        int r = 0;
        if (stdin_control)
            r = pvxsim::io::ReadStdinLine(&line, 100);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (r < 0) break;
        if (r > 0) Command(vm, line);
        const int64_t now = pvxsim::MonotonicMs();
        if (!quiet && !all && now - last_report >= 1000) {
            uint64_t n;
            {
                std::lock_guard<std::mutex> lk(poll_mu);
                n = polls;
                polls = 0;
            }
            if (n)
                Print("           ctl   4/1 status request x" + std::to_string(n) +
                      " in the last second");
            last_report = now;
        }
    }
    // Listeners capture locals: remove them before the devices stop.
    vm.controller().Frames().SetListener(nullptr);
    for (int i = 0; i < vm.board_count(); ++i) vm.board(i).Frames().SetListener(nullptr);
    for (int i = 0; i < vm.mcu_count(); ++i) vm.mcu(i).Frames().SetListener(nullptr);
    if (!record.empty()) {
        FILE* f = std::fopen(record.c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "pvx-sim: cannot write %s\n", record.c_str());
        } else {
            for (const auto& fr : vm.controller().Frames().Snapshot()) {
                std::fprintf(f, "%.3f %s\n", static_cast<double>(fr.time_us - t0) / 1000.0,
                             pvxsim::HexBytes(fr.bytes.data(), fr.bytes.size()).c_str());
            }
            std::fclose(f);
        }
    }
    vm.Stop();
    Print("# stopped");
    return 0;
}
