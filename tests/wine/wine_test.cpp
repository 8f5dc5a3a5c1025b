// PVX.dll end to end under Wine: cross-built hosts load or link the DLL, the virtual machine
// runs on the Linux side, COM5 reaches its pty through the prefix's dosdevices link. Each
// Win32 service of the DLL is checked from here: serial (controller record), INI (values that
// differ from the defaults reach the frames), Winsock (board record), HID (the event text),
// DirectInput and the message box (standard error, trace), the message pump (a thread timer
// of the host fires during homing), the debug trace (OutputDebugStringA and the PVX_TRACE
// file) and the 1 ms timer resolution (status-request period against a native run).
//
// One wine prefix serves the whole process (wineboot once); its wineserver is ended at the end.
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/pvx_host.h"
#include "pvxsim/describe.h"
#include "pvxsim/virtual_machine.h"

namespace {

namespace fs = std::filesystem;
using pvxsim::RecordedFrame;

constexpr int kComPort = 5;
constexpr double kResolution = 0.0005;  // mm per count; the library's default is 0.0004

// Z:\ path of a Linux path, as Wine maps the root.
std::string WinPath(const std::string& p) {
    std::string w = "Z:" + p;
    std::replace(w.begin(), w.end(), '/', '\\');
    return w;
}

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// Runs a shell command; returns its exit status and standard output.
int RunShell(const std::string& cmd, std::string* out) {
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    int st = pclose(f);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Hex(const std::string& bytes) {
    std::string h;
    for (unsigned char c : bytes) {
        char b[3];
        snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

// UTF-8 text in code page 936, independently of the library's own tables.
std::string Gbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return std::string();
    out.resize(out.size() - ol);
    return out;
}

// The host's output: one "NAME value" line per step, "EVENT code type subType texthex".
struct HostOutput {
    std::vector<std::string> lines;

    explicit HostOutput(const std::string& out) {
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();  // Wine's console
            lines.push_back(line);
        }
    }
    // Value of the first line named key; "<missing>" when there is none.
    std::string Value(const std::string& key) const {
        for (const auto& l : lines) {
            if (l.compare(0, key.size() + 1, key + " ") == 0) return l.substr(key.size() + 1);
        }
        return "<missing>";
    }
    // "type subType texthex" of every event with this code.
    std::vector<std::string> Events(int code) const {
        std::vector<std::string> v;
        std::string head = "EVENT " + std::to_string(code) + " ";
        for (const auto& l : lines) {
            if (l.compare(0, head.size(), head) == 0) v.push_back(l.substr(head.size()));
        }
        return v;
    }
    // Index of the first line named key, lines.size() when missing.
    size_t Index(const std::string& key) const {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].compare(0, key.size() + 1, key + " ") == 0) return i;
        }
        return lines.size();
    }
};

// Spacing of the 4/1 status requests at a quantile (0.5: the median).
double StatusPeriodMs(const pvxsim::FrameLog& log, double quantile = 0.5) {
    auto polls = log.Matching(pvxsim::IsCommand(4, 1));
    std::vector<double> gaps;
    for (size_t i = 1; i < polls.size(); ++i) {
        gaps.push_back((polls[i].time_us - polls[i - 1].time_us) / 1000.0);
    }
    if (gaps.empty()) return 0;
    std::sort(gaps.begin(), gaps.end());
    return gaps[static_cast<size_t>(quantile * static_cast<double>(gaps.size() - 1))];
}

std::vector<std::vector<uint8_t>> Bytes(const std::vector<RecordedFrame>& frames) {
    std::vector<std::vector<uint8_t>> v;
    for (const auto& f : frames) v.push_back(f.bytes);
    return v;
}

// Controller frames other than the status requests 4/1 and the completion queries 4/11,
// whose number depends on timing.
std::vector<RecordedFrame> CommandFrames(const pvxsim::FrameLog& log) {
    std::vector<RecordedFrame> v;
    for (const auto& f : log.Snapshot()) {
        if (!f.Is(4, 1) && !f.Is(4, 11)) v.push_back(f);
    }
    return v;
}

std::vector<uint8_t> Frame64(std::initializer_list<uint8_t> head) {
    std::vector<uint8_t> f(64, 0);
    std::copy(head.begin(), head.end(), f.begin());
    return f;
}

int32_t Le32(const RecordedFrame& f, size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(f.At(at)) | f.At(at + 1) << 8 |
                                f.At(at + 2) << 16 | static_cast<uint32_t>(f.At(at + 3)) << 24);
}

// Frames of a kind-8 board other than its polls (1/4 followed by zeros).
std::vector<RecordedFrame> BoardFramesWithoutPolls(const pvxsim::LightBoard& board, size_t* polls,
                                                   size_t* oddPolls) {
    std::vector<RecordedFrame> v;
    *polls = *oddPolls = 0;
    for (const auto& f : board.Frames().Snapshot()) {
        if (!f.Is(1, 4)) {
            v.push_back(f);
            continue;
        }
        ++*polls;
        if (f.bytes != Frame64({1, 4})) ++*oddPolls;
    }
    return v;
}

std::string DescribeAll(const std::vector<RecordedFrame>& frames, bool board) {
    std::string s;
    for (const auto& f : frames) {
        if (f.bytes.size() < 64) continue;
        s += (board ? pvxsim::DescribeBoardFrame(f.bytes.data())
                    : pvxsim::DescribeFrame(f.bytes.data())) +
             "\n";
    }
    return s;
}

// Configuration of the session run, natively and under Wine: values that differ from the
// library's defaults, read through the INI service and visible in the frames.
void ConfigureSession(pvxsim::VirtualMachine& vm) {
    vm.config().SetResolution(kResolution);                      // string read, then a number
    vm.config().SetConfig("ASIX", "IS_HARD_LIMIT", "3");         // 1/9 byte 5, default 7
    vm.config().SetConfig("LIGHTCONTROL", "IS_LIGHTTYPE", "3");  // board 1/5 byte 2, default 1
    // SERVOMOTOR is 7 in the virtual machine's LX9_Motion.ini: 1/9 byte 2, default 1.
}

pvxsim::VirtualMachineOptions SessionOptions(int comPort) {
    pvxsim::VirtualMachineOptions opt;
    opt.com_port = comPort;
    opt.light_boards = 1;
    opt.board_kind8 = {true};
    return opt;
}

// What a session leaves in the records, for comparing the two builds.
struct SessionRecord {
    double statusPeriodMs = 0;     // median
    double statusPeriodP10Ms = 0;  // lower decile
    size_t statusRequests = 0;
    std::vector<std::vector<uint8_t>> commands;     // controller frames but 4/1 and 4/11
    std::string described;                          // both, as text, for failure messages
    std::vector<std::vector<uint8_t>> boardFrames;  // board frames other than polls
    std::string error;
};

std::atomic<int> g_nativeMoveDone{0};
int32_t NativeOnEvent(int32_t, int32_t, int32_t code, char*, int32_t*) {
    if (code == PVX_EVENT_MOVE_DONE) g_nativeMoveDone.fetch_add(1);
    return 0;
}

// The host's session scenario through libPVX.so in this process.
SessionRecord NativeSession() {
    SessionRecord rec;
    pvxsim::VirtualMachine vm(SessionOptions(kComPort + 1));
    ConfigureSession(vm);
    if (!vm.Start(&rec.error)) return rec;
    vm.ApplyEnvironment();
    {
        struct RestoreEnvironment {
            ~RestoreEnvironment() {
                for (const char* v : {"PVX_BASE_DIR", "PVX_COM_DIR", "PVX_NO_UI"}) unsetenv(v);
            }
        } restore;
        pvxhost::Library lib;
        if (!lib.Open(PVX_LIBRARY_PATH)) {
            rec.error = lib.error();
            return rec;
        }
        lib.PVX_STARTUP(nullptr, false);
        lib.PVX_SET_EVENT_CALLBACK(&NativeOnEvent);
        lib.PVX_MOTION_STARTUP(false);
        usleep(600 * 1000);
        int before = g_nativeMoveDone.load();
        lib.PVX_MOTION_SET_POSITION_XYZ(0, 1.0, 2.0, 0.5, 2, 0.0);
        for (int i = 0; i < 500 && g_nativeMoveDone.load() == before; ++i) usleep(10 * 1000);
        lib.PVX_ILLUMINATION_STARTUP();
        static LampEntry entries[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        static int32_t states[4 * PVX_LAMP_ROW] = {};
        static double levels[4 * PVX_LAMP_ROW] = {};
        levels[0] = 0.5;
        levels[PVX_LAMP_ROW] = 0.75;
        lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, 4, entries, states, levels, true);
        usleep(300 * 1000);
        lib.PVX_SHUTDOWM();
        lib.Close();
    }
    rec.statusPeriodMs = StatusPeriodMs(vm.controller().Frames());
    rec.statusPeriodP10Ms = StatusPeriodMs(vm.controller().Frames(), 0.1);
    rec.statusRequests = vm.controller().Frames().Count(4, 1);
    auto commands = CommandFrames(vm.controller().Frames());
    rec.commands = Bytes(commands);
    size_t polls = 0, odd = 0;
    auto boardFrames = BoardFramesWithoutPolls(vm.board(0), &polls, &odd);
    rec.boardFrames = Bytes(boardFrames);
    rec.described = "native controller frames:\n" + DescribeAll(commands, false) +
                    "native board frames:\n" + DescribeAll(boardFrames, true);
    return rec;
}

class Wine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/pvx-wine-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            bootError_ = "mkdtemp failed";
            return;
        }
        root_ = tmpl;
        prefix_ = root_ + "/prefix";
        std::string out;
        int rc = RunShell(WineEnv() + "timeout -k 5 180 " PVX_WINE64 " wineboot -i 2>&1", &out);
        if (rc != 0) bootError_ = "wineboot failed (" + std::to_string(rc) + "): " + out;
    }

    static void TearDownTestSuite() {
        if (root_.empty()) return;
        std::string out;
        RunShell(WineEnv() + "timeout -k 5 30 " PVX_WINESERVER " -k 2>&1", &out);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void SetUp() override { ASSERT_TRUE(bootError_.empty()) << bootError_; }

    static std::string WineEnv() { return "WINEPREFIX=" + Quote(prefix_) + " WINEDEBUG=-all "; }

    // Points the prefix's COM5 at the controller's pty.
    static void LinkCom(pvxsim::VirtualMachine& vm) {
        fs::create_directories(prefix_ + "/dosdevices");
        std::error_code ec;
        fs::remove(prefix_ + "/dosdevices/com" + std::to_string(kComPort), ec);
        fs::create_symlink(vm.controller().SlavePath(),
                           prefix_ + "/dosdevices/com" + std::to_string(kComPort));
    }

    struct Run {
        int rc = -1;
        std::string out;
        std::string err;  // standard error when it was kept apart
    };

    // Runs a Windows program under Wine with a time limit. env: more assignments;
    // errFile: standard error goes there instead of into the output.
    static Run RunWine(const std::string& program, const std::string& args, const std::string& env,
                       const std::string& errFile = "") {
        Run r;
        std::string cmd = WineEnv() + env + " timeout -k 5 60 " PVX_WINE64 " " + Quote(program) +
                          " " + args + (errFile.empty() ? " 2>&1" : " 2>" + Quote(errFile));
        r.rc = RunShell(cmd, &r.out);
        if (!errFile.empty()) {
            r.err = ReadFile(errFile);
            // The C runtime's text mode ends the DLL's lines with CR LF.
            r.err.erase(std::remove(r.err.begin(), r.err.end(), '\r'), r.err.end());
        }
        return r;
    }

    static Run RunHost(pvxsim::VirtualMachine& vm, const std::string& scenario,
                       const std::string& env = "", const std::string& errFile = "") {
        LinkCom(vm);
        std::string hostEnv =
            "PVX_BASE_DIR=" + Quote(WinPath(vm.BaseDir())) + " PVX_NO_UI=1 " + env;
        return RunWine(PVX_WIN_HOST, Quote(WinPath(PVX_WIN_DLL)) + " " + scenario, hostEnv,
                       errFile);
    }

    static std::string root_, prefix_, bootError_;
};

std::string Wine::root_, Wine::prefix_, Wine::bootError_;

// Serial, INI, Winsock and the timer resolution: a whole session with a move and lamps;
// the records match a native run of the same session.
TEST_F(Wine, SessionRecordsMatchTheLinuxBuild) {
    pvxsim::VirtualMachine vm(SessionOptions(kComPort));
    ConfigureSession(vm);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    Run run = RunHost(vm, "session");
    HostOutput host(run.out);
    auto frames = vm.controller().Frames().Snapshot();
    auto commands = CommandFrames(vm.controller().Frames());
    size_t polls = 0, oddPolls = 0;
    auto boardFrames = BoardFramesWithoutPolls(vm.board(0), &polls, &oddPolls);
    SCOPED_TRACE("host output:\n" + run.out + "\ncontroller frames (without 4/1, 4/11):\n" +
                 DescribeAll(commands, false) + "board frames (without polls):\n" +
                 DescribeAll(boardFrames, true));
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(host.Value("LOADED"), "93");
    EXPECT_EQ(host.Value("VERSION"), "1.9");
    EXPECT_EQ(host.Value("MOTION_STARTUP"), "0");

    // Serial: the stop frame comes first; the status requests are answered.
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames[0].Is(4, 5));

    // INI through the private-profile readers: non-default values reach the 1/9 block.
    auto block = vm.controller().Frames().Matching(pvxsim::IsCommand(1, 9));
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(block[0].At(2), 7);  // SERVOMOTOR
    EXPECT_EQ(block[0].At(5), 3);  // IS_HARD_LIMIT

    // A no-wait move: one start frame, event 56, targets in counts of the configured
    // resolution (read as text and converted).
    EXPECT_EQ(host.Value("MOVE"), "0");
    EXPECT_EQ(vm.controller().Frames().Count(1, 4), 1u);
    EXPECT_EQ(host.Value("MOVE_DONE"), "1");
    EXPECT_GE(host.Events(PVX_EVENT_MOVE_DONE).size(), 1u);
    EXPECT_EQ(vm.controller().Axis(1).target, static_cast<int32_t>(1.0 / kResolution + 0.5));
    EXPECT_EQ(vm.controller().Axis(2).target, static_cast<int32_t>(2.0 / kResolution + 0.5));
    EXPECT_EQ(vm.controller().Axis(3).target, static_cast<int32_t>(0.5 / kResolution + 0.5));
    EXPECT_EQ(host.Value("POSITION"), "1.0000 2.0000 0.5000");

    // Winsock: the kind-8 board on 127.0.0.2:8088 gets its set-up frames with the configured
    // light type, is polled between them, and gets the stop frame last.
    EXPECT_EQ(vm.board(0).Connections(), 1u);
    EXPECT_GT(polls, 10u);
    EXPECT_EQ(oddPolls, 0u);
    ASSERT_GE(boardFrames.size(), 3u);
    EXPECT_EQ(boardFrames[0].bytes, Frame64({1, 5, 3}));
    EXPECT_EQ(boardFrames[1].bytes, Frame64({1, 6, 0}));
    EXPECT_EQ(boardFrames.back().bytes, Frame64({1, 7, 0}));
    // The all-off lamp frame for a kind-8 board at illumination shut-down.
    EXPECT_EQ(vm.board(0).Frames().Count([](const RecordedFrame& f) {
        return f.bytes == Frame64({2, 2, 2, 0, 0, 0, 4});
    }),
              1u);

    EXPECT_EQ(host.Value("ILLUMINATION_STARTUP"), "0");
    EXPECT_EQ(host.Value("LAMP"), "0");
    EXPECT_EQ(host.Value("SHUTDOWN"), "0");
    EXPECT_GE(vm.controller().Frames().Count(5, 0), 1u);
    EXPECT_EQ(host.Value("DONE"), "0");

    // The same session natively: the same lamp and board frames, and about the same
    // status-request period (the DLL raises the timer resolution to 1 ms).
    SessionRecord native = NativeSession();
    ASSERT_TRUE(native.error.empty()) << native.error;
    // The lamp state, then all off at shut-down.
    EXPECT_EQ(vm.controller().Frames().Count(2, 2), 2u);
    EXPECT_EQ(Bytes(CommandFrames(vm.controller().Frames())), native.commands) << native.described;
    EXPECT_EQ(Bytes(boardFrames), native.boardFrames) << native.described;

    size_t requests = vm.controller().Frames().Count(4, 1);
    double winePeriod = StatusPeriodMs(vm.controller().Frames());
    double winePeriodP10 = StatusPeriodMs(vm.controller().Frames(), 0.1);
    RecordProperty("wine_status_period_ms", std::to_string(winePeriod));
    RecordProperty("linux_status_period_ms", std::to_string(native.statusPeriodMs));
    printf(
        "status-request period (median / lower decile): Wine %.2f / %.2f ms over %zu "
        "requests, Linux %.2f / %.2f ms over %zu\n",
        winePeriod, winePeriodP10, requests, native.statusPeriodMs, native.statusPeriodP10Ms,
        native.statusRequests);
    EXPECT_GT(requests, 50u);
    EXPECT_GT(winePeriod, 2.5);
    EXPECT_LT(winePeriod, 8.0);
    ASSERT_GT(native.statusPeriodMs, 0.0);
    // Wine's serial path adds 0.1-0.6 ms to each request, more under load: the lower decile
    // (the period the poller achieves) stays within 20 %, the median within 50 %.
    EXPECT_NEAR(winePeriodP10 / native.statusPeriodP10Ms, 1.0, 0.2);
    EXPECT_LT(winePeriod / native.statusPeriodMs, 1.5);

    // The DLL raises the timer resolution (Wine's waits are fine-grained without it, so only
    // the import shows it here).
    std::string imports;
    ASSERT_EQ(RunShell(PVX_MINGW_OBJDUMP " -p " + Quote(PVX_WIN_DLL) + " 2>&1", &imports), 0);
    EXPECT_NE(imports.find("timeBeginPeriod"), std::string::npos);
    EXPECT_NE(imports.find("timeEndPeriod"), std::string::npos);
}

// HID (SetupAPI and the HID library), DirectInput 8, the message box without UI and the
// debug trace: none of the devices is attached, the host learns it as the library says, and
// the library keeps working.
TEST_F(Wine, MissingDevicesReachTheHostAndTheTrace) {
    pvxsim::VirtualMachine vm;
    vm.config().SetConfig("JOYSTICK", "JOY_STICK_TYPE", "1");
    vm.config().SetConfig("FUNCTION", "IS_USETWENTYSIXLIGHT", "2");
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    std::string trace = vm.BaseDir() + "/trace.txt";
    std::string errFile = vm.BaseDir() + "/stderr.txt";
    // warn+debugstr: Wine writes every OutputDebugStringA text to standard error.
    Run run = RunHost(vm, "services",
                      "WINEDEBUG=-all,warn+debugstr PVX_TRACE=" + Quote(WinPath(trace)), errFile);
    HostOutput host(run.out);
    std::string traced = ReadFile(trace);
    SCOPED_TRACE("host output:\n" + run.out + "\nstandard error (first 4000 bytes):\n" +
                 run.err.substr(0, 4000) + "\ntrace file (first 4000 bytes):\n" +
                 traced.substr(0, 4000));
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(host.Value("MOTION_STARTUP"), "0");

    // DirectInput finds no joystick: the message box text goes to standard error and the
    // trace instead of blocking.
    EXPECT_NE(run.err.find("PVX message: PVX_Joystick not found.\n"), std::string::npos);
    EXPECT_NE(traced.find("\nPVX_Joystick not found.\n"), std::string::npos);

    // The trace file gets one line per text; OutputDebugStringA gets the same texts.
    for (const char* text : {"PVX_Corvanelle_LX9 Constructor!", "PVX_Motion Constructor!",
                             "PVX_Illumination Constructor!"}) {
        EXPECT_NE(traced.find(std::string(text) + "\n"), std::string::npos) << text;
        std::string debugLine;
        std::istringstream lines(run.err);
        for (std::string l; std::getline(lines, l);) {
            if (l.find("OutputDebugStringA") != std::string::npos &&
                l.find(text) != std::string::npos) {
                debugLine = l;
                break;
            }
        }
        EXPECT_FALSE(debugLine.empty()) << text << " not sent to the debugger";
    }

    // SetupAPI finds no USB lamp controller: event 500 with the GBK text, byte for byte.
    EXPECT_EQ(host.Value("ILLUMINATION_STARTUP"), "1");
    std::string expected = Gbk("STM32 USB模式打开失败");
    ASSERT_FALSE(expected.empty());
    auto errors = host.Events(PVX_EVENT_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "1 1 " + Hex(expected));
    EXPECT_LT(host.Index("EVENT 500"), host.Index("ILLUMINATION_STARTUP"));

    // The library keeps working: a move runs to its end after both failures.
    EXPECT_EQ(host.Value("MOVE"), "0");
    EXPECT_EQ(host.Value("MOVE_DONE"), "1");
    EXPECT_EQ(host.Value("POSITION"), "1.0000 2.0000 0.5000");
    EXPECT_EQ(host.Value("SHUTDOWN"), "0");
    EXPECT_EQ(host.Value("DONE"), "0");
}

// The message pump: homing at start-up asks the host (event 501, answered on the host's
// thread), and while the library waits for the controller it pumps the host thread's
// messages, so the host's thread timer fires inside PVX_MOTION_STARTUP.
TEST_F(Wine, HomingAsksTheHostAndPumpsItsMessages) {
    pvxsim::VirtualMachineOptions opt;
    opt.controller.home_delay_ms = 2000;  // the watch runs about 1 s after its first wait
    pvxsim::VirtualMachine vm(opt);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    Run run = RunHost(vm, "home");
    HostOutput host(run.out);
    auto commands = CommandFrames(vm.controller().Frames());
    SCOPED_TRACE("host output:\n" + run.out + "\ncontroller frames (without 4/1, 4/11):\n" +
                 DescribeAll(commands, false));
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(host.Value("TIMER"), "1");

    auto queries = host.Events(PVX_EVENT_HOME_QUERY);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0], "2 3 -");
    EXPECT_LT(host.Index("EVENT 501"), host.Index("MOTION_STARTUP"));
    EXPECT_EQ(host.Value("MOTION_STARTUP"), "0");
    EXPECT_TRUE(host.Events(PVX_EVENT_ERROR).empty());

    // A 20 ms timer over the watch (about 1 s): dozens of ticks, none without the pump.
    int pumped = atoi(host.Value("PUMPED").c_str());
    RecordProperty("timer_ticks_during_homing", pumped);
    EXPECT_GE(pumped, 10);

    // The homing run: start 1/6 for axes 1-3 with SERVOMOTOR, then the working limits.
    auto starts = vm.controller().Frames().Matching(pvxsim::IsCommand(1, 6));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].At(2), 0x07);
    EXPECT_EQ(starts[0].At(3), 0x53);
    EXPECT_EQ(starts[0].At(4), 7);
    EXPECT_EQ(starts[0].At(5), 0x0F);
    auto limits = vm.controller().Frames().Matching(pvxsim::IsCommand(1, 1, 4), starts[0].seq);
    ASSERT_EQ(limits.size(), 4u);
    for (size_t i = 0; i < limits.size(); ++i) {
        EXPECT_EQ(limits[i].At(2), 1u << i);
        EXPECT_EQ(Le32(limits[i], 4), 400000);   // 160 mm at 0.0004 mm per count
        EXPECT_EQ(Le32(limits[i], 8), -100000);  // -40 mm
    }
    EXPECT_EQ(host.Value("IS_HOMED_RESULT"), "0");
    EXPECT_EQ(host.Value("IS_HOMED"), "1");
    EXPECT_EQ(host.Value("SHUTDOWN"), "0");
    EXPECT_EQ(host.Value("DONE"), "0");
}

// The import libraries: PVX.lib (made from the .def file) names the 93 exports, and a C
// host linked against each import library runs.
TEST_F(Wine, HostsLinkedAgainstBothImportLibrariesRun) {
    std::set<std::string> want;
    {
        std::istringstream def(ReadFile(PVX_DEF_FILE));
        for (std::string l; std::getline(def, l);) {
            std::istringstream w(l);
            std::string name;
            w >> name;
            if (name.rfind("PVX_", 0) == 0) want.insert(name);
        }
    }
    ASSERT_EQ(want.size(), 93u);
    for (const char* lib : {PVX_WIN_IMPLIB, PVX_WIN_MINGW_IMPLIB}) {
        std::string out;
        ASSERT_EQ(RunShell(PVX_MINGW_NM " " + Quote(lib) + " 2>&1", &out), 0) << out;
        std::set<std::string> imports, thunks;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) {
            std::istringstream w(l);
            std::string a, b, c;
            if (!(w >> a >> b >> c)) continue;
            if (b == "I" && c.rfind("__imp_PVX_", 0) == 0) imports.insert(c.substr(6));
            if (b == "T" && c.rfind("PVX_", 0) == 0) thunks.insert(c);
        }
        EXPECT_EQ(imports, want) << lib;
        EXPECT_EQ(thunks, want) << lib;
    }

    std::string dllDir = fs::path(PVX_WIN_DLL).parent_path().string();
    for (const char* exe : {PVX_WIN_LINK_HOST_MINGW, PVX_WIN_LINK_HOST_LIB}) {
        std::string dump;
        ASSERT_EQ(RunShell(PVX_MINGW_OBJDUMP " -p " + Quote(exe) + " 2>&1", &dump), 0);
        EXPECT_NE(dump.find("DLL Name: PVX.dll"), std::string::npos) << exe;
        // The loader finds PVX.dll through WINEPATH, as Windows would through PATH.
        Run run = RunWine(exe, "", "WINEPATH=" + Quote(WinPath(dllDir)));
        HostOutput host(run.out);
        SCOPED_TRACE(std::string(exe) + ":\n" + run.out);
        ASSERT_EQ(run.rc, 0);
        EXPECT_EQ(host.Value("VERSION"), "0 1.9");
        EXPECT_EQ(host.Value("STARTUP"), "0");
        EXPECT_EQ(host.Value("MACHINE_INFO"), "0 3");
        EXPECT_EQ(host.Value("MOTION_STARTUP"), "0");  // offline: nothing started
        EXPECT_EQ(host.Value("IS_HOMED"), "1");        // no motion object
        EXPECT_EQ(host.Value("POSITION_R"), "-1");
        EXPECT_EQ(host.Value("SHUTDOWN"), "0");
        EXPECT_EQ(host.Value("DONE"), "0");
    }
}

}  // namespace
