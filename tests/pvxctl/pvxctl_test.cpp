// pvxctl as a service engineer runs it: a child process with arguments, stdin and environment,
// its exit code and output checked. Also the parser of its scan and glue run files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pvxctl/runfile.h"
#include "pvxsim/config_writer.h"

extern char** environ;

namespace {

struct Result {
    int exitCode = -1;  // -1: killed (time-out or signal)
    std::string out, err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs pvxctl with args, feeding `input` on stdin; kills it after timeoutMs.
Result RunPvxctl(const std::vector<std::string>& args, const std::string& input = "",
                 const Env& env = {}, int timeoutMs = 25000) {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string kv = *e;
        bool replaced = false;
        for (const auto& [k, v] : env) replaced |= kv.compare(0, k.size() + 1, k + "=") == 0;
        if (!replaced) envText.push_back(kv);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<std::string> argText = {PVXCTL_PATH};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    Result r;
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t n = write(in[1], input.data(), input.size());  // scripts are far below a pipe's
        (void)n;                                               // capacity
    }
    close(in[1]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Dump(const Result& r) {
    return "exit " + std::to_string(r.exitCode) + "\n---- stdout\n" + r.out + "---- stderr\n" +
           r.err;
}

// A fresh temporary folder, removed at the end.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/pvxctl-test-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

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
        {{"demo", "--config", "/tmp"}, 2, "demo takes no arguments"},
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
    const Result r = RunPvxctl({"help"});
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    for (const char* part : {"pvxctl [--lib PATH] [--config DIR] [--json]", "* status", "* probe",
                             "shell", "demo", "Scan file (pvxctl scan FILE)", "Exit codes:"}) {
        EXPECT_TRUE(Has(r.out, part)) << part << "\n" << Dump(r);
    }
}

// Real hardware whose COMPORT names no port: event 500 at start-up and exit code 4.
TEST(PvxctlHardware, ControllerPortMissingFailsStartup) {
    TempDir base, comDir;
    pvxsim::ConfigWriter config(42);
    std::string err;
    ASSERT_TRUE(config.Write(base.path, &err)) << err;
    const Env env = {{"PVX_COM_DIR", comDir.path}, {"PVX_NO_UI", "1"}};

    Result r = RunPvxctl({"--config", base.path, "start"}, "", env);
    EXPECT_EQ(r.exitCode, 4) << Dump(r);
    EXPECT_TRUE(Has(r.out, "event 500 (1/1) error: LX9控制器打开失败,串口")) << Dump(r);
    EXPECT_TRUE(Has(r.err, "machine start-up failed: LX9控制器打开失败,串口")) << Dump(r);
    EXPECT_TRUE(Has(r.err, "check COMPORT")) << Dump(r);

    // A command that needs the machine stops at the failed start-up, in JSON too.
    r = RunPvxctl({"--json", "--config", base.path, "status"}, "", env);
    EXPECT_EQ(r.exitCode, 4) << Dump(r);
    EXPECT_TRUE(Has(r.out, "\"errors\":[\"LX9控制器打开失败,串口\"]")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "\"text_hex\":\"4C 58 39 BF D8")) << Dump(r);
    EXPECT_FALSE(Has(r.out, "\"command\":\"status\"")) << Dump(r);
}

TEST(PvxctlVirtualMachine, JsonStatusIsOneObjectPerLine) {
    const Result r = RunPvxctl({"--json", "status"});
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    int statusLines = 0;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t nl = r.out.find('\n', at);
        const std::string line = r.out.substr(at, nl - at);
        at = nl == std::string::npos ? r.out.size() : nl + 1;
        ASSERT_TRUE(line.size() >= 2 && line.front() == '{' && line.back() == '}') << line;
        if (!Has(line, "\"command\":\"status\"")) continue;
        ++statusLines;
        for (const char* part :
             {"\"ok\":true", "\"homed\":false", "\"position\":{\"x\":0.0000",
              "\"dio\":{\"2\":0,\"3\":0,\"7\":0,\"258\":0}", "\"firmware\":\"PVXSIM-LX9 V1.00\""}) {
            EXPECT_TRUE(Has(line, part)) << part << "\n" << line;
        }
    }
    EXPECT_EQ(statusLines, 1) << Dump(r);
    EXPECT_TRUE(Has(r.out, "{\"command\":\"start\",\"ok\":true,\"motion\":0")) << Dump(r);
}

TEST(PvxctlVirtualMachine, ShellSessionHomesMovesProbesLightsAndGlues) {
    TempDir dir;
    const std::string glue = dir.path + "/path.txt";
    {
        FILE* f = std::fopen(glue.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("line 0 0 0  10 0 0\npps 0 5 0 0 10 0.5 0.5\nrun 0 0 0\n", f);
        std::fclose(f);
    }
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
    EXPECT_EQ(r.out.find("pvx> status", r.out.find("pvx> quit")), std::string::npos) << Dump(r);
}

TEST(PvxctlVirtualMachine, HomingQuestionAnsweredCancelLeavesMachineUnhomed) {
    const Result r = RunPvxctl({"--home", "cancel", "start"});
    EXPECT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_TRUE(Has(r.out, "event 501 (2/3) home question: answered 3 (cancel)")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "homing cancel; homed no")) << Dump(r);
}

TEST(PvxctlVirtualMachine, ShellReportsFirstFailureAndGoesOn) {
    const Result r = RunPvxctl({"shell"}, "bogus\nmove 1 2\nversion\n");
    EXPECT_EQ(r.exitCode, 2) << Dump(r);
    EXPECT_TRUE(Has(r.err, "unknown command 'bogus'")) << Dump(r);
    EXPECT_TRUE(Has(r.out, "version: interface 1.9, machine info 3")) << Dump(r);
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
    EXPECT_LT(ms, 20000) << "the demo should stay short";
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
    EXPECT_EQ(run.axisMask, 2);
    EXPECT_TRUE(run.hasStart);
    EXPECT_DOUBLE_EQ(run.start[3], 3.0);
    EXPECT_EQ(run.trigger[2], 3);
    EXPECT_EQ(run.levels.size(), 8u);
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
    EXPECT_EQ(run.segmentTypes, (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(run.arcDirections, (std::vector<int32_t>{0, 0, 1}));
    ASSERT_EQ(run.points.size(), 6u * 4u);   // 1 + 2 + 3 points, four values each
    EXPECT_DOUBLE_EQ(run.points[2], 3.0);    // point Z
    EXPECT_DOUBLE_EQ(run.points[3], 0.0);    // fourth axis left out
    EXPECT_DOUBLE_EQ(run.points[11], 4.0);   // line end, fourth axis given
    EXPECT_DOUBLE_EQ(run.points[20], 15.0);  // arc through-point X
    EXPECT_EQ(run.ppsTypes, (std::vector<int32_t>{3}));
    EXPECT_EQ(run.ppsPoints, (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(run.ppsDelays, (std::vector<int32_t>{20}));
    EXPECT_EQ(run.ppsLevels, (std::vector<double>{0.25, 0.75}));
    EXPECT_DOUBLE_EQ(run.start[2], 3.0);
    EXPECT_EQ(run.timeoutMs, 500);
}

TEST(PvxctlRunFiles, MalformedFilesNameTheLine) {
    struct Case {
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
    for (int i = 0; i < 101; ++i) many += " 1";
    pvxctl::ScanRun scan;
    std::string err;
    EXPECT_FALSE(pvxctl::ParseScanRun(many + "\n", &scan, &err));
    EXPECT_TRUE(Has(err, "at most 100 values")) << err;
}

}  // namespace
