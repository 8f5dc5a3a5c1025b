// pvxctl as a service engineer runs it: a child process with arguments, stdin and environment,
// its exit code and output checked. Also the parser of its scan and glue run files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "log/capture_format.h"
#include "pvxctl/runfile.h"
#include "pvxsim/config_writer.h"
#include "pvxsim/virtual_machine.h"
#include "support/temp_dir.h"

// Declared at global scope, ahead of the unnamed namespace, so that it names the C library's
// variable and not a new one local to this file.
extern char** environ;

namespace {

struct Result {
    // It also stays -1 when the pipes could not be made, and is 127 when the program could not be
    // executed.
    int exitCode = -1;  // -1: killed (time-out or signal)
    std::string out, err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs pvxctl with args, feeding `input` on stdin; kills it after timeoutMs.
Result RunPvxctl(const std::vector<std::string>& args, const std::string& input = "",
                 const Env& env = {}, int timeoutMs = 25000) {
    // The child gets this process's environment with the entries of `env` put in place of those of
    // the same name. An inherited entry that is replaced is dropped first, so that no name appears
    // twice.
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string kv = *e;
        bool replaced = false;
        // The "=" is part of the comparison, so overriding PVX_NO_UI does not also drop a longer
        // name that merely begins with it.
        for (const auto& [k, v] : env) replaced |= kv.compare(0, k.size() + 1, k + "=") == 0;
        if (!replaced) envText.push_back(kv);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<std::string> argText = {PVXCTL_PATH};
    argText.insert(argText.end(), args.begin(), args.end());
    // These arrays point into the strings of argText and envText, which must not change from here
    // on. Both end with a null pointer, as execve requires. They are built before the fork because
    // other threads may be running: the child then needs no memory allocation, which could hang on
    // a lock held by a thread that does not exist in it.
    std::vector<char*> argv, envp;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    Result r;
    // Close-on-exec: a pvxctl started at the same time from another thread must not inherit
    // these ends, or this run's reader waits for that process to end too.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 leaves close-on-exec off on the copies, so descriptors 0, 1 and 2 survive the
        // execve while the pipe ends themselves do not.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed. _exit ends the child without running this process's
        // exit handlers or flushing its copied output buffers a second time.
        _exit(127);
    }
    // The parent must give up the child's ends: while it held out[1] or err[1] itself, the reads
    // below would never see the end of the output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A child that stops on an argument error may be gone before its input is written. The write
    // then fails with an error instead of a signal that would end the whole test program. The
    // setting holds for the process, not just for this call.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t n = write(in[1], input.data(), input.size());  // scripts are far below a pipe's
        (void)n;                                               // capacity
    }
    // Gives the child the end of its input, which is what ends a script without `quit` and lets a
    // command that reads stdin finish.
    close(in[1]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Both outputs are read in one loop. Reading one to its end first could block for good, with
    // the child stuck on writing to the other, full pipe.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        // The time left is worked out anew in each pass, so a child that keeps printing is stopped
        // at the deadline too. What it printed until then stays in the result.
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        // A time-out or an interrupted call goes back to the deadline check above.
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            // At the end of the output poll reports a hang-up and read returns 0. That and a read
            // error both close the descriptor.
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished output is not reported again
                // while the other one is still open.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // After a time-out one or both ends are still open here.
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    // Collects the child so that it does not remain as a zombie; for one killed by a signal
    // WIFEXITED is false and the code becomes -1.
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Added to the expectations as their message, since a bare "false" from Has would not tell what
// the child printed.
std::string Dump(const Result& r) {
    return "exit " + std::to_string(r.exitCode) + "\n---- stdout\n" + r.out + "---- stderr\n" +
           r.err;
}

// A fresh temporary folder, removed at the end.
struct TempDir {
    // Must stay above `path`: members are initialised in the order of their declaration, and path
    // is read from dir.
    pvx::test::TempDir dir{"pvxctl-test"};
    std::string path = dir.str();
};

// Each row is one run. Code 2 stands for a wrong command line, 3 for a library that cannot be
// loaded and 5 for a folder that does not exist. The message needs to be only a part of stderr, so
// the rest of the wording is free to change.
TEST(PvxctlArguments, ErrorsGiveMessageAndExitCode) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;  // on stderr
    } cases[] = {
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"--bogus", "status"}, 2, "unknown option --bogus"},
        {{"--home", "maybe", "start"}, 2, "--home takes yes, no or cancel"},
        {{"--lib"}, 2, "--lib needs a value"},
        {{"move", "1", "2"}, 2, "move: needs three numbers X Y Z (mm)\nusage: pvxctl move X Y Z"},
        {{"move", "1", "2", "3", "--fast"}, 2, "move: unknown option --fast"},
        {{"jog", "x", "0"}, 2, "jog: needs an axis"},
        {{"wait-event", "56"}, 2, "only inside `pvxctl shell`"},
        {{"demo", "now"}, 2, "demo takes no arguments"},
        {{"demo", "--config", "/tmp"}, 2, "demo runs on the virtual machine only"},
        {{"help", "nothing"}, 2, "no help topic 'nothing'"},
        {{"--config", "/tmp", "demo"}, 2, "demo runs on the virtual machine only"},
        {{"--lib", "/nonexistent/libPVX.so", "status"},
         3,
         "cannot load the PVX library: no file /nonexistent/libPVX.so"},
        {{"--lib", "/etc/hostname", "status"}, 3, "cannot load the PVX library /etc/hostname"},
        {{"--config", "/nonexistent-base", "status"},
         5,
         "--config /nonexistent-base: no such folder"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        const Result r = RunPvxctl(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << Dump(r);
        EXPECT_TRUE(Has(r.err, c.message)) << line << "\n" << Dump(r);
    }
}

TEST(PvxctlArguments, HelpListsCommandsRunFilesAndExitCodes) {
    for (const char* topic : {"shell", "demo", "decode", "files"}) {
        const Result t = RunPvxctl({"help", topic});
        EXPECT_EQ(t.exitCode, 0) << topic << "\n" << Dump(t);
        // A topic that is accepted but prints next to nothing would pass the exit code check; the
        // length catches it.
        EXPECT_GT(t.out.size(), 20u) << topic;
    }
    const Result r = RunPvxctl({"help"});
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    for (const char* part :
         {"usage: pvxctl [OPTIONS] COMMAND", "--port PORT", "* status", "* probe", "shell", "demo",
          "Scan file (pvxctl scan FILE)", "Exit codes:"}) {
        EXPECT_TRUE(Has(r.out, part)) << part << "\n" << Dump(r);
    }
}

// Real hardware whose COMPORT names no port: event 500 at start-up and exit code 4.
TEST(PvxctlHardware, ControllerPortMissingFailsStartup) {
    TempDir base, comDir;
    // The number is the COMPORT value written to the configuration. comDir is left empty, so there
    // is no entry for port 42 to be found there.
    pvxsim::ConfigWriter config(42);
    std::string err;
    ASSERT_TRUE(config.Write(base.path, &err)) << err;
    const Env env = {{"PVX_COM_DIR", comDir.path}, {"PVX_NO_UI", "1"}};

    Result r = RunPvxctl({"--config", base.path, "start"}, "", env);
    EXPECT_EQ(r.exitCode, 4) << Dump(r);
    // The same failure goes out twice: as an event on stdout when the library raises it, and as
    // the reason for the exit code on stderr, with a hint at the setting to look at.
    EXPECT_TRUE(Has(r.out, "event 500 (1/1) error: LX9控制器打开失败,串口")) << Dump(r);
    EXPECT_TRUE(Has(r.err, "machine start-up failed: LX9控制器打开失败,串口")) << Dump(r);
    EXPECT_TRUE(Has(r.err, "check COMPORT")) << Dump(r);

    // A command that needs the machine stops at the failed start-up, in JSON too.
    r = RunPvxctl({"--json", "--config", base.path, "status"}, "", env);
    EXPECT_EQ(r.exitCode, 4) << Dump(r);
    EXPECT_TRUE(Has(r.out, "\"errors\":[{\"text\":\"LX9控制器打开失败,串口\",\"count\":1}]"))
        << Dump(r);
    // text_hex holds the message's bytes: 4C 58 39 is "LX9" in ASCII. BF cannot begin a UTF-8
    // character, so these are the bytes in another encoding, while the text field is readable
    // UTF-8.
    EXPECT_TRUE(Has(r.out, "\"text_hex\":\"4C 58 39 BF D8")) << Dump(r);
    // No status object may be printed, not even a failed one, as the command was never reached.
    EXPECT_FALSE(Has(r.out, "\"command\":\"status\"")) << Dump(r);
}

TEST(PvxctlVirtualMachine, JsonStatusIsOneObjectPerLine) {
    const Result r = RunPvxctl({"--json", "status"});
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    int statusLines = 0;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t nl = r.out.find('\n', at);
        // Without a final newline nl is npos and the length becomes huge; substr cuts it at the
        // end of the text, and the next line ends the loop.
        const std::string line = r.out.substr(at, nl - at);
        at = nl == std::string::npos ? r.out.size() : nl + 1;
        ASSERT_TRUE(line.size() >= 2 && line.front() == '{' && line.back() == '}') << line;
        // Other objects only have to look like an object. The status itself is counted, so that
        // printing it twice fails below.
        if (!Has(line, "\"command\":\"status\"")) continue;
        ++statusLines;
        for (const char* part :
             {"\"ok\":true", "\"homed\":false", "\"position\":{\"x\":0.0000",
              "\"dio\":{\"2\":0,\"3\":0,\"7\":0,\"258\":0}", "\"firmware\":\"PVXSIM-LX9 V1.00\""}) {
            EXPECT_TRUE(Has(line, part)) << part << "\n" << line;
        }
    }
    EXPECT_EQ(statusLines, 1) << Dump(r);
    // The status command was given alone, yet a start is reported: a command that needs the
    // machine starts it first. No homing was asked for, hence "homed":false above.
    EXPECT_TRUE(Has(r.out, "{\"command\":\"start\",\"ok\":true,\"motion\":0")) << Dump(r);
}

TEST(PvxctlVirtualMachine, ShellSessionHomesMovesProbesLightsAndGlues) {
    TempDir dir;
    const std::string glue = dir.path + "/path.txt";
    {
        // Written and closed before pvxctl starts, so the child finds the complete file. The run
        // is one line from X 0 to X 10 with a trigger point at X 5, which the output must count as
        // 1 segment and 1 trigger point.
        FILE* f = std::fopen(glue.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("line 0 0 0  10 0 0\npps 0 5 0 0 10 0.5 0.5\nrun 0 0 0\n", f);
        std::fclose(f);
    }
    // The order matters. The move with --nowait is followed by a wait for its event 56, so the
    // probe does not start while the axes are moving. The probe goes from Z 3 toward Z -3 and has
    // to latch at Z 0.000. The lamp command comes before the `sim frames` that looks for its 2/2
    // frame.
    const std::string script =
        "start --home yes\n"
        "status\n"
        "move 10 5 -2\n"
        "move 20 5 -2 --nowait\n"
        "wait-event 56 5000\n"
        "probe 20 5 3 20 5 -3 --timeout 3000\n"
        "lamp ring 2 0.5\n"
        "sim frames 2/2 1\n"
        "glue " +
        glue +
        "\n"
        "sim inputs 1\n"
        "wait-event 0 2000\n"
        "quit\n"
        "status\n";  // after quit: never runs
    const Result r = RunPvxctl({"shell"}, script);
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    for (const char* part : {
             "event 501 (2/3) home question: answered 0 (home)",
             "start: motion 0, illumination 0, touch probe 0; homing yes; homed yes",
             "homed        yes",
             "firmware     PVXSIM-LX9 V1.00",
             "move: done, at X 10.000  Y 5.000  Z -2.000",
             "move: started to X 20.000 Y 5.000 Z -2.000 without waiting",
             "wait-event: 56 arrived",
             "event 1001 (2/6) probe hit",
             "probe: touched; latched X 20.000 Y 5.000 Z 0.000",
             "lamp: ring lamp, ring 2 at 0.50 (status 0)",
             "controller got 2/2 lamp frame",
             "event 1002 (2/6) glue run ended",
             "glue: 1 segment(s), 1 trigger point(s); run ended",
             "event 0 (3/1) foot switch",
             "wait-event: 0 arrived",
         }) {
        EXPECT_TRUE(Has(r.out, part)) << part << "\n" << Dump(r);
    }
    // Each command is echoed once; the line after quit is not run.
    EXPECT_TRUE(Has(r.out, "pvx> quit")) << Dump(r);
    // The search starts at the echo of quit, because the script's first status is echoed before
    // it. Were quit missing, the search would find nothing and pass; the check above covers that.
    EXPECT_EQ(r.out.find("pvx> status", r.out.find("pvx> quit")), std::string::npos) << Dump(r);
}

// Cancelling is a valid answer to the question and not a failure: the exit code is 0 and the
// machine is simply left unhomed.
TEST(PvxctlVirtualMachine, HomingQuestionAnsweredCancelLeavesMachineUnhomed) {
    const Result r = RunPvxctl({"--home", "cancel", "start"});
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_TRUE(Has(r.out, "event 501 (2/3) home question: answered 3 (cancel)")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "homing cancel; homed no")) << Dump(r);
}

TEST(PvxctlVirtualMachine, ShellReportsFirstFailureAndGoesOn) {
    // The session's exit code is that of the first command that failed, here 2 for the unknown
    // one, although the last command succeeds. That `version` prints at all shows the shell went
    // on after both errors.
    const Result r = RunPvxctl({"shell"}, "bogus\nmove 1 2\nversion\n");
    EXPECT_EQ(r.exitCode, 2) << Dump(r);
    EXPECT_TRUE(Has(r.err, "unknown command 'bogus'")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "interface 1.9, machine info 3, firmware PVXSIM-LX9")) << Dump(r);
}

TEST(PvxctlDemo, RunsEveryStepOnAFreshVirtualMachine) {
    const auto start = std::chrono::steady_clock::now();
    const Result r = RunPvxctl({"demo"});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_TRUE(Has(r.out, "demo: every step succeeded")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "event 1001 (2/6) probe hit")) << Dump(r);
    // The limit lies below RunPvxctl's default of 25 s, so a demo that has become somewhat slow
    // fails here with its whole output instead of being killed.
    EXPECT_LT(ms, 20000) << "the demo should stay short";
}

// Lines of out that contain part.
int CountLines(const std::string& out, const std::string& part) {
    int n = 0;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        // The last line may have no newline; it is counted all the same, and at = nl + 1 then ends
        // the loop.
        if (nl == std::string::npos) nl = out.size();
        if (out.substr(at, nl - at).find(part) != std::string::npos) ++n;
        at = nl + 1;
    }
    return n;
}

// A command fails when the library refused it or raised event 500 during it; a clamped target
// names the limit that clamped it.
TEST(PvxctlTruth, FailuresAndClampsAreReported) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        // A refused or failed command gives 1. A clamped target is carried out and gives 0, with
        // the clamp reported on stderr: X 1000 goes to 159.998 for the limit 160 and Y -50 to
        // -39.998 for -40, both 0.002 mm inside the limit.
        int exitCode;
        // Parts that must be found in stdout and in stderr, in no fixed order. In the JSON cases
        // the object goes to stdout while the sentence for the reader still goes to stderr.
        std::vector<std::string> out, err;
    } cases[] = {
        {"silent controller",
         {"--json", "shell"},
         "sim silent 1\nmove 1 2 3\n",
         1,
         // A silence of a second is also a lost link: its event comes before the time-out's.
         {"{\"command\":\"move\",\"ok\":false,\"status\":1",
          "\"errors\":[{\"text\":\"LX9控制器已断开连接\",\"count\":1},"
          "{\"text\":\"Nowait_LX9定位超时!\",\"count\":1}]"},
         {"move failed: event 500: LX9控制器已断开连接; Nowait_LX9定位超时!"}},
        {"silent controller, text",
         {"shell"},
         "sim silent 1\nmove 1 2 3\n",
         1,
         {"move: failed, at X 0.000"},
         {"move failed: event 500"}},
        {"unplugged",
         {"--json", "shell"},
         "start\nsim unplug\nmove 1 2 3\n",
         1,
         {"{\"command\":\"move\",\"ok\":false", "{\"text\":\"LX9控制器已断开连接\",\"count\":",
          "{\"event\":500,\"name\":\"error\",\"repeated\":"},
         {"move failed: event 500: LX9控制器已断开连接 ("}},
        {"refused move",
         {"--json", "shell"},
         "move 100 0 0 --nowait\nmove 1 2 3\n",
         1,
         {"{\"command\":\"move\",\"ok\":false,\"status\":158}"},
         {"move failed with status 158"}},
        {"failed move",
         {"--json", "shell"},
         "sim fail-next\nmove 1 2 3\n",
         1,
         {"{\"command\":\"move\",\"ok\":false"},
         {"move failed: event 500"}},
        {"clamped target",
         {"--json", "move", "1e3", "2", "3"},
         "",
         0,
         {"\"ok\":true",
          "\"clamped\":[{\"axis\":\"X\",\"asked\":1000.0000,\"to\":159.9980,"
          "\"limit\":\"POS_WORKING_LIMIT_1\",\"limit_mm\":160.0000}]"},
         {"move: X 1000.000 clamped to 159.998 by POS_WORKING_LIMIT_1=160"}},
        {"clamped target, one axis",
         {"moveaxis", "y", "-50"},
         "",
         0,
         {"(clamped)"},
         {"Y -50.000 clamped to -39.998 by NEG_WORKING_LIMIT_2=-40"}},
    };
    // Each case is a process of its own, so a fault injected in one cannot affect the next. In
    // "refused move" the first move is still under way when the second is sent, which the library
    // answers with status 158.
    for (const auto& c : cases) {
        const Result r = RunPvxctl(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << Dump(r);
        for (const auto& part : c.out) EXPECT_TRUE(Has(r.out, part)) << c.name << ": " << part;
        for (const auto& part : c.err) EXPECT_TRUE(Has(r.err, part)) << c.name << ": " << part;
        // Counts by text together with text_hex, which the move's own "errors" list does not
        // match, since its entries have a count there.
        if (std::string(c.name) == "unplugged") {
            // The error repeated every status pass is shown once (again after another event).
            EXPECT_LE(CountLines(r.out, "\"text\":\"LX9控制器已断开连接\",\"text_hex\""), 3)
                << Dump(r);
        }
    }
}

// Every fault of the virtual machine from `pvxctl sim`, and what the library makes of it.
TEST(PvxctlFaults, SimInjectsEveryFault) {
    // Split answers and garbage are switched off again before the next step, so that a result can
    // be put down to one fault. The move to 5 5 5 must succeed despite the split answers; the move
    // to 1 1 1 fails under garbage, and the axes are reported still at X 5. home-fail 2 stands for
    // axis 2, which is Y.
    const std::string script =
        "start\n"
        "sim split 20\n"
        "move 5 5 5\n"
        "sim split 0\n"
        "sim garbage 1\n"
        "move 1 1 1\n"
        "sim garbage 0\n"
        "sim board 0 close\n"
        "events 500\n"
        "sim board 0 refuse 1\n"
        "sim board 0 silent 1\n"
        "sim home-fail 2 1\n"
        "start --home yes\n";
    // The option supplies the light board that the `sim board` lines need; a virtual machine
    // without one refuses them.
    const Result r = RunPvxctl({"--boards=1", "shell"}, script);
    EXPECT_EQ(r.exitCode, 1) << Dump(r);  // the garbage move fails first
    for (const char* part : {
             "move: done, at X 5.000  Y 5.000  Z 5.000",  // split answers are put together
             "move: failed, at X 5.000",                  // noise answers: no completion
             "event 500 (1/1) error: 光源板已断开连接",   // the board dropped its connection
             "sim: board 0 refuse 1 done",
             "sim: board 0 silent 1 done",
             "event 500 (1/1) error: 2、轴回家失败!",  // homing of Y failed
             "homing yes; homed no",
         }) {
        EXPECT_TRUE(Has(r.out, part)) << part << "\n" << Dump(r);
    }
    // Checked in two parts because the message joins several errors with "; ", and the homing
    // error is not the first of them.
    EXPECT_TRUE(Has(r.err, "machine start-up failed: ")) << Dump(r);
    EXPECT_TRUE(Has(r.err, "; 2、轴回家失败!")) << Dump(r);
}

// After `sim replug` a new start-up reopens the controller port and the machine moves again.
TEST(PvxctlFaults, NewStartupRecoversAfterReplug) {
    const Result r =
        RunPvxctl({"shell"}, "start\nsim unplug\nmove 1 1 1\nsim replug\nstart\nmove 3 3 3\n");
    // The exit code is left out on purpose of the checks: the move after the unplugging has to
    // fail, and a session keeps its first failure even when the later moves succeed.
    EXPECT_TRUE(Has(r.out, "move: failed, at")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "move: done, at X 3.000  Y 3.000  Z 3.000")) << Dump(r);
}

// --port and --boards act for one session; the machine's files stay as they are.
TEST(PvxctlHardware, PortAndBoardsOverrideForOneSession) {
    pvxsim::VirtualMachineOptions vo;
    vo.light_boards = 1;
    pvxsim::VirtualMachine vm(vo);
    vm.config().SetComPort(9);  // no COM9 link: only --port reaches the controller
    // Clears the boards from the configuration, so frames arriving at board 0 can only be due to
    // --boards.
    vm.config().SetLightBoards({});
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    // Reads the file from disk at each call, so that the comparison after the run sees any change
    // pvxctl made to it.
    const auto readConfig = [&] {
        std::ifstream in(vm.ConfigDir() + "/LX9_Config.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = readConfig();
    const Env env = {{"PVX_COM_DIR", vm.ComDir()}, {"PVX_NO_UI", "1"}};
    const std::string board = vm.board(0).Address();

    // The slave path leads straight to the controller's link and the address straight to the
    // board, passing by what the configuration names.
    Result r = RunPvxctl({"--config", vm.BaseDir(), "status", "--json", "--no-firmware", "--port",
                          vm.controller().SlavePath(), "--boards", board},
                         "", env);
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_TRUE(Has(r.out, "{\"command\":\"status\",\"ok\":true")) << Dump(r);
    // Success alone would not prove which machine was used: the status requests, 4/1, must have
    // arrived at this controller.
    EXPECT_GT(vm.controller().Frames().Count(4, 1), 0u);
    EXPECT_GT(vm.board(0).Frames().Size(), 0u) << "the board of --boards was not connected";
    EXPECT_EQ(readConfig(), before);
    EXPECT_TRUE(std::filesystem::exists(vm.MotionLogPath())) << "the log belongs to the machine";

    // Without --port the configured COM9 is missing: the start-up fails.
    r = RunPvxctl({"--config", vm.BaseDir(), "start"}, "", env);
    EXPECT_EQ(r.exitCode, 4) << Dump(r);
}

// Frames in hex, LinkDump trace lines and frame records become named fields; the link
// counters of a session come from the dump the library writes when the link fails.
TEST(PvxctlDiagnostics, DecodeAndCounters) {
    struct Case {
        std::vector<std::string> args;
        // `input` is given on stdin, which decode reads when it has no bytes among its arguments.
        // The dump lines may hold fewer bytes than their "len 64" says, and "x3", the number of
        // repeats, has to appear again as "(x3)".
        std::string input, expect;
    } cases[] = {
        {{"decode", "04", "01"}, "", "4/1 status request"},
        {{"decode", "--reply", "02"}, "", "status scale=0,0,0,0"},
        {{"decode"},
         "[12] LinkDump COM5 out -7 ms len 64 x3: 04 01\nother line\n",
         "COM5 out -7 ms 4/1 status request (x3)"},
        {{"decode"}, "LinkDump Board0 127.0.0.2 out +0 ms len 64: 01 01\n", "Board0 127.0.0.2 out"},
        {{"decode"}, "1234.500 04 01\n", "1234.500 ms 4/1 status request"},
    };
    for (const auto& c : cases) {
        const Result r = RunPvxctl(c.args, c.input);
        EXPECT_EQ(r.exitCode, 0) << Dump(r);
        EXPECT_TRUE(Has(r.out, c.expect)) << c.expect << "\n" << Dump(r);
    }
    // Bytes that are not hex are bad data and not a wrong command line, so the code is 1 and not
    // 2.
    EXPECT_EQ(RunPvxctl({"decode", "zz"}).exitCode, 1);

    // Asks for the counters twice in one session. The first time no link has failed and there is
    // no dump; the move on the unplugged link makes the library write one, which the second call
    // then shows.
    const Result r = RunPvxctl({"shell"}, "start\ncounters\nsim unplug\nmove 1 1 1\ncounters\n");
    EXPECT_TRUE(Has(r.out, "counters: no link dump yet")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "COM5 counters: written")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "(write failed)")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "COM5 in ")) << Dump(r);
}

// `config check` reads both files: missing files, unknown keys, values out of range, and the
// effective configuration with the defaults marked.
TEST(PvxctlDiagnostics, ConfigCheck) {
    TempDir base;
    pvxsim::ConfigWriter config(5);
    // Four separate mistakes, one for each rule: a count above the allowed 4, an address with 300
    // as a byte, a key that is not known, and a negative limit of 200 on axis 2. The unknown key
    // is only a warning, the others are errors.
    config.SetConfig("IPADDRESS", "IS_USENUM", "7");
    config.SetConfig("IPADDRESS", "IP_ADDRESS_0", "8:127.0.0.300");
    config.SetConfig("LX9", "IS_USELX9X", "1");
    config.SetMotion("LIMIT", "NEG_WORKING_LIMIT_2", "200");
    std::string err;
    ASSERT_TRUE(config.Write(base.path, &err)) << err;
    Result r = RunPvxctl({"config", "check", base.path});
    EXPECT_EQ(r.exitCode, 1) << Dump(r);
    // In the listing of values a leading "*" marks a default, while two spaces mark a value that
    // the file sets, such as COMPORT=5.
    for (const char* part : {
             "error: LX9_Config.ini [IPADDRESS] IS_USENUM: 7 is outside 0..4",
             "error: LX9_Config.ini [IPADDRESS] IP_ADDRESS_0: '8:127.0.0.300' is not",
             "warning: LX9_Config.ini [LX9] IS_USELX9X: line",
             "error: LX9_Motion.ini [LIMIT] axis 2: NEG_WORKING_LIMIT is not below",
             "  [LX9COM] COMPORT=5",
             "* [ASIX] IS_HARD_LIMIT=7",
         }) {
        EXPECT_TRUE(Has(r.out, part)) << part << "\n" << Dump(r);
    }
    // With one file gone the check must report it and still go on to list the values of the other,
    // as the COMPORT entry below shows.
    std::filesystem::remove(base.path + "/Config/LX9_Motion.ini");
    r = RunPvxctl({"--json", "--config", base.path, "config", "check"});
    EXPECT_EQ(r.exitCode, 1) << Dump(r);
    EXPECT_TRUE(Has(r.out,
                    "{\"level\":\"error\",\"file\":\"LX9_Motion.ini\",\"where\":\"\","
                    "\"text\":\"missing: "))
        << Dump(r);
    EXPECT_TRUE(Has(r.out,
                    "{\"file\":\"LX9_Config.ini\",\"section\":\"LX9COM\",\"key\":"
                    "\"COMPORT\",\"value\":\"5\",\"default\":false}"))
        << Dump(r);
}

// Options anywhere and in the --opt=value form; --version names the product and interface.
TEST(PvxctlArguments, OptionsAnywhereAndVersion) {
    // The options stand after the command here. "homed":true proves that --home=yes took effect,
    // as a plain status leaves the machine unhomed.
    Result r = RunPvxctl({"status", "--no-firmware", "--json", "--home=yes"});
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_TRUE(Has(r.out, "\"homed\":true")) << Dump(r);
    r = RunPvxctl({"jog", "x", "0.5", "--for=200"});
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_TRUE(Has(r.out, "jog: X at +0.50 for 200 ms")) << Dump(r);
    r = RunPvxctl({"--version"});
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    // The version macro is a string literal joined to its neighbours, so the expected text follows
    // the product version of the build.
    EXPECT_TRUE(Has(r.out, "pvxctl " PVX_PRODUCT_VERSION ", interface 1.9")) << Dump(r);
}

// Long operations: a plain line per phase off a terminal; in --json progress objects only when
// asked for.
TEST(PvxctlProgress, PhaseLinesAndJsonObjectsOnRequest) {
    Result r = RunPvxctl({"move", "50", "0", "0"});
    // stdout is a pipe in these tests and never a terminal. The newline is part of the check: the
    // phase must be a line of its own and not one that is drawn over.
    EXPECT_TRUE(Has(r.out, "move: moving to X 50.000 Y 0.000 Z 0.000\n")) << Dump(r);
    // Without --progress the JSON reader must get neither the progress objects nor the plain phase
    // lines mixed into its input.
    r = RunPvxctl({"--json", "move", "50", "0", "0"});
    EXPECT_FALSE(Has(r.out, "progress")) << Dump(r);
    EXPECT_FALSE(Has(r.out, "moving to")) << Dump(r);
    r = RunPvxctl({"--json", "--progress", "start", "--home", "yes"});
    EXPECT_TRUE(Has(r.out, "{\"progress\":\"start\",\"phase\":\"homing\",\"position\":{\"x\":"))
        << Dump(r);
}

// ---- run files ----

TEST(PvxctlRunFiles, ScanFileParsesEveryKeyword) {
    pvxctl::ScanRun run;
    std::string err;
    ASSERT_TRUE(
        pvxctl::ParseScanRun("# comment\naxis y\nmode 100\nstart 1 2 3\ntrigger 1 2 3\n"
                             "level 1 2 3 4 5 6 7 8\nvalues 1.5 2.5 # two\nvalues 3.5\n"
                             "wait 50\nstop\n",
                             &run, &err))
        << err;
    // Axis y is mask value 2. The two arrays below count differently: start is indexed by the axis
    // number, so the third value is start[3], whereas trigger begins at 0 and has its third value
    // in trigger[2].
    EXPECT_EQ(run.axisMask, 2);
    EXPECT_TRUE(run.hasStart);
    EXPECT_DOUBLE_EQ(run.start[3], 3.0);
    EXPECT_EQ(run.trigger[2], 3);
    EXPECT_EQ(run.levels.size(), 8u);
    // Repeated `values` lines add to one list in file order, and the text after # is dropped.
    EXPECT_EQ(run.values, (std::vector<double>{1.5, 2.5, 3.5}));
    EXPECT_EQ(run.waitMs, 50);
    EXPECT_TRUE(run.stop);
}

TEST(PvxctlRunFiles, GlueFileFillsTheExportArrays) {
    pvxctl::GlueRun run;
    std::string err;
    ASSERT_TRUE(
        pvxctl::ParseGlueRun("point 1 2 3\nline 0 0 0 0  10 0 0 4\n"
                             "arc 1  10 0 0  20 0 0  15 5 0\n"
                             "pps 3 5 6 7 20 0.25 0.75\nrun 1 2 3\ntimeout 500\n",
                             &run, &err))
        << err;
    // The type numbers are 0 for a point, 1 for a line and 3 for an arc. The three arrays run side
    // by side: segment i has entry i in arcDirections as well, with 0 as a filler for anything but
    // an arc.
    EXPECT_EQ(run.segmentTypes, (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(run.arcDirections, (std::vector<int32_t>{0, 0, 1}));
    // The points of all segments lie one after the other, so value k of point p is at p * 4 + k.
    // The line's end is point 2 and its fourth axis is 2 * 4 + 3 = 11; the arc's through-point is
    // point 5 and its X is 5 * 4 = 20. The file names it last, after start and end.
    ASSERT_EQ(run.points.size(), 6u * 4u);   // 1 + 2 + 3 points, four values each
    EXPECT_DOUBLE_EQ(run.points[2], 3.0);    // point Z
    EXPECT_DOUBLE_EQ(run.points[3], 0.0);    // fourth axis left out
    EXPECT_DOUBLE_EQ(run.points[11], 4.0);   // line end, fourth axis given
    EXPECT_DOUBLE_EQ(run.points[20], 15.0);  // arc through-point X
    EXPECT_EQ(run.ppsTypes, (std::vector<int32_t>{3}));
    // Trigger points take three coordinates each, without the fourth axis that the segment points
    // have, and two levels each.
    EXPECT_EQ(run.ppsPoints, (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(run.ppsDelays, (std::vector<int32_t>{20}));
    EXPECT_EQ(run.ppsLevels, (std::vector<double>{0.25, 0.75}));
    EXPECT_DOUBLE_EQ(run.start[2], 3.0);
    EXPECT_EQ(run.timeoutMs, 500);
}

TEST(PvxctlRunFiles, MalformedFilesNameTheLine) {
    struct Case {
        // Chooses the parser: true for a scan file, false for a glue file.
        bool scan;
        const char* text;
        const char* error;
    } cases[] = {
        {true, "axis w\n", "line 1: axis must be x, y or z"},
        {true, "mode 100\nvalues 1 nan\n", "line 2: values needs numbers"},
        {true, "mode 103\n", "line 1: mode must be 100, 101 or 102"},
        {true, "mode 102\nvalues 1\n", "too few values"},
        {true, "values 1\nlevel 1 2 3 4 5 6 7 8\n", "level lines need a trigger line"},
        {true, "values 1\n\nfoo\n", "line 3: unknown or malformed line 'foo'"},
        {false, "line 1 2 3\n", "line 1: line needs 2 point(s)"},
        {false, "arc 2 0 0 0 1 1 1 2 2 2\n", "line 1: arc needs a direction 0 or 1"},
        {false, "point 1 2 3\npps 4 0 0 0 1 1 1\n", "line 2: pps needs TYPE(0..3)"},
        {false, "run 0 0 0\n", "no point, line or arc"},
    };
    for (const auto& c : cases) {
        std::string err;
        pvxctl::ScanRun scan;
        pvxctl::GlueRun glue;
        const bool ok = c.scan ? pvxctl::ParseScanRun(c.text, &scan, &err)
                               : pvxctl::ParseGlueRun(c.text, &glue, &err);
        EXPECT_FALSE(ok) << c.text;
        EXPECT_TRUE(Has(err, c.error)) << c.text << " -> " << err;
    }
    // 101 positions are more than a scan takes.
    std::string many = "values";
    // One value more than the 100 allowed, to test the limit exactly.
    for (int i = 0; i < 101; ++i) many += " 1";
    pvxctl::ScanRun scan;
    std::string err;
    EXPECT_FALSE(pvxctl::ParseScanRun(many + "\n", &scan, &err));
    EXPECT_TRUE(Has(err, "at most 100 values")) << err;
}

// The three conditions behind "Nowait_LX9定位超时!", each from its fault of the virtual machine,
// reach --json with the catalogue's identifier and their own condition.
TEST(PvxctlErrors, MoveFailureConditionsAreToldApart) {
    // The three faults end in the same error text and the same identifier, so only the condition
    // tells the user what really happened.
    const struct {
        const char* fault;
        const char* condition;
    } cases[] = {
        {"sim fail-next", "\"condition\":\"controller reported failure (completion byte 0x20)\""},
        {"sim silent 1",
         "\"condition\":\"no status reply for 10 s (0 replies since the move started)\""},
        {"sim garbage 1", "\"condition\":\"replies rejected as garbage ("},
    };
    // The silent and garbage moves each wait out the completion time: run side by side.
    std::vector<std::future<Result>> runs;
    for (const auto& c : cases) {
        // c is captured by reference, which is sound because it refers to an element of cases:
        // that array outlives the futures, whose results are all collected below. launch::async
        // makes the runs start at once instead of waiting until get is called.
        runs.push_back(std::async(std::launch::async, [&c] {
            return RunPvxctl({"--json-lines", "shell"},
                             std::string("start\n") + c.fault + "\nmove 1 2 3\n");
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Result r = runs[i].get();
        EXPECT_EQ(r.exitCode, 1) << cases[i].fault << "\n" << Dump(r);
        EXPECT_TRUE(Has(r.out, "\"text\":\"Nowait_LX9定位超时!\"")) << Dump(r);
        EXPECT_TRUE(Has(r.out, "\"error_id\":\"PVX_ERR_MOVE_NOT_COMPLETED\",\"text_en\":"))
            << Dump(r);
        EXPECT_TRUE(Has(r.out, cases[i].condition)) << cases[i].fault << "\n" << Dump(r);
        // A run must name its own condition and neither of the other two; an output that listed
        // all three would pass the check above.
        for (const auto& other : cases) {
            if (&other != &cases[i]) {
                EXPECT_FALSE(Has(r.out, other.condition)) << Dump(r);
            }
        }
    }
}

TEST(PvxctlErrors, CatalogueCommand) {
    Result r = RunPvxctl({"errors"});
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    for (const char* part : {"PVX_ERR_CONTROLLER_DISCONNECTED      4  event 500 (1/1)",
                             "PVX_ERR_MOTION_MOVING", "status 158", "identifiers"}) {
        EXPECT_TRUE(Has(r.out, part)) << part << "\n" << Dump(r);
    }
    // The lookup takes the identifier without its PVX_ERR_ prefix and in lower case, and further
    // down the bare number.
    r = RunPvxctl({"errors", "move_not_completed"});
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_TRUE(Has(r.out, "PVX_ERR_MOVE_NOT_COMPLETED (5), event 500 (1/1)")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "  text     Nowait_LX9定位超时!")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "  remedy   ")) << Dump(r);
    r = RunPvxctl({"--json", "errors", "201"});
    // The catalogue number and the value the library returns are two different things: error 201
    // reaches the caller as status 158, the code of the refused move in PvxctlTruth.
    EXPECT_TRUE(Has(r.out,
                    "{\"error_id\":\"PVX_ERR_MOTION_MOVING\",\"number\":201,"
                    "\"raised_as\":\"status 158\""))
        << Dump(r);
    r = RunPvxctl({"errors", "PVX_ERR_NO_SUCH"});
    // A name that is not in the catalogue counts as a wrong argument, hence 2.
    EXPECT_EQ(r.exitCode, 2) << Dump(r);
    EXPECT_TRUE(Has(r.err, "no error 'PVX_ERR_NO_SUCH'")) << Dump(r);
}

// Argument errors name the argument and its range, with exit code 2.
TEST(PvxctlRoughEdges, ArgumentErrorsNameTheArgument) {
    const struct {
        // Mostly values just outside their range, such as ring 9 of 1..6 or sector 9 of 1..8, and
        // words where a number belongs. `sim board 0 close` is well formed, but fails as no board
        // was asked for; the row after it adds --boards=1 to get as far as the check of the "x".
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"lamp", "7", "0.5"}, "LAMP must be 0..3, not 7"},
        {{"lamp", "0", "2"}, "LEVEL must be 0..1, not 2"},
        {{"lamp", "ring", "9", "1"}, "R must be 1..6, not 9"},
        {{"lamp", "segment", "1", "9", "1"}, "S must be 1..8, not 9"},
        {{"lamp", "test", "maybe"}, "test takes on|off"},
        {{"lamp", "blink"}, "unknown sub-command 'blink'"},
        {{"sim", "silent", "2"}, "silent takes 0|1"},
        {{"sim", "home-fail", "5", "1"}, "home-fail needs an AXIS 1..4 and 0|1"},
        {{"sim", "safety", "1FF"}, "safety needs a hex byte 0..FF"},
        {{"sim", "board", "0", "close"}, "this virtual machine has no light board"},
        {{"--boards=1", "sim", "board", "0", "refuse", "x"}, "board I refuse takes 0|1"},
        {{"sim", "wobble"}, "unknown fault 'wobble'"},
        {{"dio", "get", "5"}, "get needs a SELECTOR 2, 3, 7 or 258"},
        {{"dio", "get", "x"}, "get needs a SELECTOR 2, 3, 7 or 258"},
        {{"dio", "set", "258"}, "set needs a SELECTOR and a VALUE"},
        {{"speed", "x", "-5"}, "V must not be negative"},
        {{"speed", "xyz", "-0.5"}, "V must not be negative"},
        {{"speed", "accel", "q", "1"}, "accel needs an axis"},
        {{"speed", "q", "1"}, "'q' is none of xyz, focus, accel or an axis"},
    };
    for (const auto& c : cases) {
        const Result r = RunPvxctl(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message << "\n" << Dump(r);
        EXPECT_TRUE(Has(r.err, c.message)) << c.message << "\n" << Dump(r);
    }
}

// `sim safety AA` takes bare hex as the help says; start --home yes on a homed machine says
// so; the shutdown's event 56 is no move; speeds carry their unit; help console names every
// option.
TEST(PvxctlRoughEdges, HexHomingShutdownUnitsAndHelp) {
    // The second start must notice that the machine is homed and skip the homing. Further down,
    // the last event 56 in the output is compared over 31 characters, the length of "event 56
    // (2/6) motion shut down", so that it is shown to be the shutdown and not a move.
    Result r = RunPvxctl({"shell"},
                         "sim safety AA\nsim inputs 0x0004\nstart --home yes\n"
                         "start --home yes\nspeed\nspeed x 10\n");
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    for (const char* part :
         {"sim: safety AA done", "sim: inputs 0x0004 done", "; homing yes; homed yes",
          "; already homed; homed yes", "speed X  5000.0000 controller units",
          "focus speed  250.0000 controller units", "speed: X speed 10.0000 controller units",
          "event 56 (2/6) motion shut down"}) {
        EXPECT_TRUE(Has(r.out, part)) << part << "\n" << Dump(r);
    }
    // Homing ends with its own event 56; the shutdown's comes last and is no move.
    EXPECT_EQ(r.out.compare(r.out.rfind("event 56 (2/6) "), 31, "event 56 (2/6) motion shut down"),
              0)
        << Dump(r);
    r = RunPvxctl({"help", "console"});
    for (const char* part :
         {"--listen", "--token", "--config", "--lib", "--home", "--json", "PVX_CONSOLE_TOKEN"}) {
        EXPECT_TRUE(Has(r.out, part)) << part << "\n" << Dump(r);
    }
}

// `config check` flags values that are not numbers and values outside the loader's ranges;
// a missing folder is exit 5.
TEST(PvxctlRoughEdges, ConfigCheckNumbersRangesAndMissingFolder) {
    TempDir base;
    pvxsim::ConfigWriter config(5);
    // Each value breaks another rule. "abc" is no number, "0.0004mm" begins as one but has text
    // after it, 1e-9 is a number below the smallest allowed 1e-06, and -0.0004 is on the wrong
    // side of zero. "yes" stands where a whole number is expected.
    config.SetMotion("LIMIT", "POS_WORKING_LIMIT_1", "abc");
    config.SetMotion("RESOLUTION", "SCALE_RESOLUTION_1", "0.0004mm");
    config.SetMotion("RESOLUTION", "SCALE_RESOLUTION_2", "1e-9");
    config.SetMotion("RESOLUTION", "SCALE_RESOLUTION_3", "-0.0004");
    config.SetConfig("PROBE", "IS_PROBE", "yes");
    config.SetConfig("CAPTURE", "CAPTURE_PATH", "/tmp/field.pvxcap");
    std::string err;
    ASSERT_TRUE(config.Write(base.path, &err)) << err;
    Result r = RunPvxctl({"config", "check", base.path});
    EXPECT_EQ(r.exitCode, 1) << Dump(r);
    // A capture path is a path: only the light-board addresses must be [kind:]a.b.c.d.
    EXPECT_FALSE(Has(r.out, "CAPTURE_PATH:")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "  [CAPTURE] CAPTURE_PATH=/tmp/field.pvxcap")) << Dump(r);
    for (const char* part : {
             "error: LX9_Motion.ini [LIMIT] POS_WORKING_LIMIT_1: 'abc' is not a number",
             "error: LX9_Motion.ini [RESOLUTION] SCALE_RESOLUTION_1: '0.0004mm' is not a number",
             "error: LX9_Motion.ini [RESOLUTION] SCALE_RESOLUTION_2: 1e-9 is outside 1e-06..1",
             "error: LX9_Motion.ini [RESOLUTION] SCALE_RESOLUTION_3: -0.0004 is outside",
             "error: LX9_Config.ini [PROBE] IS_PROBE: 'yes' is not a whole number",
         }) {
        EXPECT_TRUE(Has(r.out, part)) << part << "\n" << Dump(r);
    }
    r = RunPvxctl({"config", "check", base.path + "/no-such-folder"});
    // Nothing could be checked at all, so this is told apart from the 1 given for a folder whose
    // files have errors.
    EXPECT_EQ(r.exitCode, 5) << Dump(r);
    EXPECT_TRUE(Has(r.err, "config: no folder ")) << Dump(r);
}

// --json: one document per command that a JSON reader takes whole, positions in one shape;
// --json-lines keeps the stream.
TEST(PvxctlRoughEdges, JsonDocumentPerCommand) {
    Result r = RunPvxctl({"--json", "move", "1", "2", "3"});
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    // A single newline means the whole command, with its start, events and shutdown, came out as
    // one document on one line.
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << Dump(r);
    // With exceptions turned off parse returns a discarded value for bad JSON, so the test can
    // print the output instead of ending on an exception.
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc["run"], "move");
    EXPECT_EQ(doc["ok"], true);
    EXPECT_EQ(doc["result"]["command"], "move");
    // nlohmann::json keeps object keys sorted, so this compares which keys there are, whatever
    // order pvxctl printed them in.
    const std::vector<std::string> shape = {"a", "x", "y", "z"};  // the reader sorts them
    auto keys = [](const nlohmann::json& o) {
        std::vector<std::string> k;
        for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
        return k;
    };
    EXPECT_EQ(keys(doc["result"]["position"]), shape) << r.out;
    // What --json-lines would print as separate objects is gathered in "output". The flags make
    // sure that both ends of the session are in it: the start-up and the event 56 of the shutdown.
    bool start = false, shutdown = false;
    for (const auto& o : doc["output"]) {
        start |= o.value("command", "") == "start";
        shutdown |= o.value("event", 0) == 56 && o.value("name", "") == "motion shut down";
        // An event of whatever kind must carry both fields, so that a reader need not test for
        // them.
        if (o.contains("event")) {
            EXPECT_TRUE(o.contains("error_id") && o.contains("text_en")) << o;
        }
    }
    EXPECT_TRUE(start && shutdown) << r.out;
    // Two samples with progress switched on must still make one document, with the position in the
    // same shape as after a move.
    r = RunPvxctl({"--json", "--progress", "monitor", "--count", "2", "--interval", "10"});
    const auto monitor = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(monitor.is_discarded()) << r.out;
    EXPECT_EQ(keys(monitor["result"]["position"]), shape) << r.out;
    r = RunPvxctl({"--json-lines", "status", "--no-firmware"});
    EXPECT_GE(std::count(r.out.begin(), r.out.end(), '\n'), 3) << Dump(r);
    // The newline in front shows that the status is not the first line: other objects were printed
    // before it.
    EXPECT_TRUE(Has(r.out, "\n{\"command\":\"status\",\"ok\":true")) << Dump(r);
}

// Every file pvxctl reads is bounded: a device or a FIFO is refused at once.
TEST(PvxctlRoughEdges, FilesAreReadWithinBounds) {
    TempDir dir;
    const std::string fifo = dir.path + "/fifo";
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here. A tool that did not look at the file type first would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"counters", "/dev/zero"}, "counters: /dev/zero is not a regular file"},
        {{"decode", "--file", "/dev/zero"}, "decode: /dev/zero is not a regular file"},
        {{"scan", fifo}, "is not a regular file"},
        {{"glue", "/dev/zero"}, "is not a regular file"},
    };
    for (const auto& c : cases) {
        const auto t0 = std::chrono::steady_clock::now();
        const Result r = RunPvxctl(c.args, "", {}, 10000);
        EXPECT_EQ(r.exitCode, 2) << Dump(r);
        EXPECT_TRUE(Has(r.err, c.message)) << c.message << "\n" << Dump(r);
        // /dev/zero never ends, so reading it whole would run into the time limit. The bound lies
        // under the 10 s at which RunPvxctl kills the child.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    }
}

// No file of the tool but the console's is longer than 500 lines.
TEST(PvxctlLayout, ToolFilesStayShort) {
    // The iterator does not go down into subfolders, so only files directly in the source folder
    // are measured.
    for (const auto& f : std::filesystem::directory_iterator(PVXCTL_SOURCE_DIR)) {
        if (!f.is_regular_file()) continue;
        std::ifstream in(f.path());
        const auto lines = std::count(std::istreambuf_iterator<char>(in), {}, '\n');
        EXPECT_LE(lines, 500) << f.path();
    }
}

// ---- field capture

// The last JSON object pvxctl --json-lines printed.
nlohmann::json LastObject(const std::string& out) {
    // Stays null when no line holds an object, which callers can test with is_object. Lines that
    // are not JSON are skipped, as parse is told not to throw.
    nlohmann::json last;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object()) last = j;
    }
    return last;
}

std::vector<pvx::capture::Record> ReadCapture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses are needed: without them the line would declare a function instead of
    // a vector.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return pvx::capture::Parse(bytes.data(), bytes.size()).records;
}

// A session with every kind of fault is captured, and replayed on the virtual machine it gives
// the same events and export results; decode shows the faults.
TEST(PvxctlCapture, FaultSessionReplaysWithTheSameEventsAndResults) {
    TempDir dir;
    const std::string script = dir.path + "/faults.txt", cap = dir.path + "/faults.pvxcap";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // script before pvxctl reads it. The sleeps give each fault time to show in the capture. The
    // silent spell of 300 ms stays below the second after which the link counts as lost, so it
    // raises no event 500 of its own.
    std::ofstream(script) << "start --home yes\nmove 10 5 -2\n"
                             "sim silent 1\nsleep 300\nstatus --no-firmware\nsim silent 0\n"
                             "sleep 100\nsim garbage 1\nsleep 100\nstatus --no-firmware\n"
                             "sim garbage 0\nsleep 100\nmove 20 10 -2\n"
                             "sim board 0 close\nsleep 300\n"
                             "sim unplug\nsleep 300\nstatus --no-firmware\nsim replug\nsleep 100\n"
                             "start --home no\nstatus\nmove 30 10 -2\n";
    const Result run =
        RunPvxctl({"--boards=1", "capture", "run", script, "--file", cap}, "", {}, 60000);
    // The faults fall between the moves, so that no command fails and a session full of faults
    // still has to end with 0.
    ASSERT_EQ(run.exitCode, 0) << Dump(run);

    const Result stats = RunPvxctl({"--json-lines", "decode", "--file", cap, "--stats"});
    const nlohmann::json st = LastObject(stats.out);
    ASSERT_TRUE(st.is_object()) << Dump(stats);
    // Status requests go out every 3 ms, so 300 ms of silence leave about 100 without an answer.
    // The bounds here and below are well under the expected values, to allow for a slow computer.
    EXPECT_GT(st["unanswered"].get<int>(), 20);  // the silent spell
    EXPECT_GT(st["longest_silence_ms"].get<double>(), 200.0);
    EXPECT_GT(st["rejected_chunks"].get<int>(), 0);  // the garbage
    // Exactly two: neither the silence nor the garbage may be reported as an error event.
    EXPECT_EQ(st["events"]["500"].get<int>(), 2);    // board lost, controller lost
    for (const auto& link : st["links"]) {
        // Once by the first start-up and once by the second, which has to reopen the board as well
        // as the controller.
        EXPECT_EQ(link["opened"].get<int>(), 2) << link;  // opened again after the faults
        if (link["device"] == "controller") {
            EXPECT_GE(link["failed"].get<int>(), 1);
        } else {
            EXPECT_EQ(link["closed"].get<int>(), 1) << link;
        }
    }
    // Filters: one device, one frame kind, one time window.
    const Result starts =
        RunPvxctl({"decode", "--file", cap, "--kind", "1/4", "--device", "controller"});
    EXPECT_EQ(std::count(starts.out.begin(), starts.out.end(), '\n'), 4) << Dump(starts);
    // With only events let through, no line about the controller's frames may be left.
    EXPECT_EQ(RunPvxctl({"decode", "--file", cap, "--kind", "event"}).out.find("controller"),
              std::string::npos);
    const Result window = RunPvxctl({"decode", "--file", cap, "--from", "1000", "--to", "1001"});
    EXPECT_EQ(window.exitCode, 0);
    // A window of one millisecond can hold only a few entries, so a long output would mean that
    // the time filter was ignored.
    EXPECT_LT(std::count(window.out.begin(), window.out.end(), '\n'), 10) << Dump(window);

    // The replay gets the same --boards=1 as the recording, as the captured session has a light
    // board to talk to.
    const Result replay = RunPvxctl({"--boards=1", "--json-lines", "replay", cap}, "", {}, 60000);
    const nlohmann::json rep = LastObject(replay.out);
    // The exit code and the two fields of the closing summary must agree that nothing differed.
    EXPECT_EQ(replay.exitCode, 0) << Dump(replay);
    EXPECT_EQ(rep["same"], true) << Dump(replay);
    EXPECT_EQ(rep["divergences"], 0) << Dump(replay);
}

// The demo session replays without a divergence; a changed byte in one recorded reply (the
// completion byte of the first reply that ends the first waited move) is reported.
TEST(PvxctlCapture, DemoReplaysCleanlyAndAChangedReplyIsReported) {
    TempDir dir;
    const std::string cap = dir.path + "/demo.pvxcap", changed = dir.path + "/changed.pvxcap";
    ASSERT_EQ(RunPvxctl({"capture", "run", "demo", "--file", cap}, "", {}, 60000).exitCode, 0);
    const Result clean = RunPvxctl({"--json-lines", "replay", cap}, "", {}, 60000);
    EXPECT_EQ(clean.exitCode, 0) << Dump(clean);
    EXPECT_EQ(LastObject(clean.out)["divergences"], 0) << Dump(clean);
    EXPECT_FALSE(Has(clean.err, "divergence")) << Dump(clean);

    // The changed capture is built anew, header first and then record by record, which leaves
    // every record but one as it was read.
    std::vector<uint8_t> bytes = pvx::capture::FileHeader();
    bool moving = false, done = false;
    // r is a copy of the record, so its payload can be altered; p refers to that same payload and
    // is used only to look at it.
    for (auto r : ReadCapture(cap)) {
        const auto& p = r.payload;
        const bool frame = r.type == pvx::capture::RecordType::kFrame;
        if (frame && !r.In() && p.size() == 64 && p[0] == 1 && p[1] == 4 && p[2] != 0)
            moving = true;  // 1/4 positioning start with axes to move
        // Looks for the first reply of type 2 with a completion byte other than 0 after the move's
        // start went out. Earlier replies are passed over by `moving`, later ones by `done`, so
        // exactly one byte is changed.
        if (frame && r.In() && moving && !done && p.size() == 64 && p[0] == 2 && p[39] != 0) {
            // The value that MoveFailureConditionsAreToldApart sees reported as the controller's
            // failure.
            r.payload[39] = 0x20;  // the move failed
            done = true;
        }
        pvx::capture::AppendRecord(&bytes, r);
    }
    // If no reply matched, the file would equal the original and the checks below would say
    // nothing about detecting a change.
    ASSERT_TRUE(done);
    std::ofstream(changed, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const Result diff = RunPvxctl({"--json-lines", "replay", changed}, "", {}, 60000);
    // A replay that differs is a failure to the caller, so scripts can rely on the exit code
    // without reading the summary.
    EXPECT_EQ(diff.exitCode, 1) << Dump(diff);
    EXPECT_EQ(LastObject(diff.out)["same"], false) << Dump(diff);
    EXPECT_GT(LastObject(diff.out)["differences"].get<int>(), 0) << Dump(diff);
}

}  // namespace
