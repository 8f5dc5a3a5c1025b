// PVX.dll end to end under Wine: cross-built hosts load or link the DLL, the virtual machine
// runs on the Linux side, COM5 reaches its pty through the prefix's dosdevices link. Each
// Win32 service of the DLL is checked from here: serial (controller record), INI (values that
// differ from the defaults reach the frames), Winsock (board record), HID (the event text),
// DirectInput and the message box (standard error, trace), the message pump (a thread timer
// of the host fires during homing), the debug trace (OutputDebugStringA and the PVX_TRACE
// file) and the 1 ms timer resolution (status-request period against a native run).
//
// One wine prefix serves the whole process (wineboot once); its wineserver is ended at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/pvx_host.h"
#include "pvxsim/describe.h"
#include "pvxsim/virtual_machine.h"
#include "support/bytes.h"
#include "support/process.h"
#include "trace_text.h"
#include "wine/wine_fixture.h"
#include "wine/wine_shell.h"

namespace {

namespace fs = std::filesystem;
using pvxsim::RecordedFrame;

constexpr int kComPort = 5;
constexpr double kResolution = 0.0005;  // mm per count; the library's default is 0.0004

using pvx::test::RunShell;
using winetest::Quote;
using winetest::WinPath;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The host prints an event's text as lower-case hex without separators.
std::string Hex(const std::string& bytes) {
    return pvx::test::Hex(bytes, "", pvx::test::HexCase::kLower);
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
    return pvx::test::Le32s(f.bytes, at);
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

// Notes when the controller reports the session's move complete (byte 39 bit 0x10 after the
// start frame 1/4), on the clock of its frame record.
class CompletionWatch {
  public:
    explicit CompletionWatch(pvxsim::Controller& c) : c_(c), thread_([this] { Run(); }) {}
    ~CompletionWatch() {
        stop_ = true;
        thread_.join();
    }
    // Completion to the host's marker frame (7E 01, sent on event 56), in ms; -1 when unseen.
    double ToMarkerMs() const {
        auto marker = c_.Frames().Matching(pvxsim::IsCommand(0x7E, 1));
        if (marker.empty() || doneUs_ == 0) return -1;
        return static_cast<double>(marker[0].time_us - doneUs_) / 1000.0;
    }

  private:
    void Run() {
        while (!stop_ && c_.Frames().Count(1, 4) == 0) usleep(200);
        while (!stop_ && (c_.CompletionByte() & 0x10) == 0) usleep(100);
        if (!stop_) doneUs_ = pvxsim::MonotonicUs();
    }
    pvxsim::Controller& c_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> doneUs_{0};
    std::thread thread_;
};

// What a session leaves in the records, for comparing the two builds.
struct SessionRecord {
    double completionToEventMs = -1;  // move complete to the host's answer to event 56
    double statusPeriodMs = 0;        // median
    double statusPeriodP10Ms = 0;     // lower decile
    size_t statusRequests = 0;
    std::vector<std::vector<uint8_t>> commands;     // controller frames but 4/1 and 4/11
    std::string described;                          // both, as text, for failure messages
    std::vector<std::vector<uint8_t>> boardFrames;  // board frames other than polls
    std::string error;
};

std::atomic<int> g_nativeMoveDone{0};
std::mutex g_nativeMoveLock;
std::condition_variable g_nativeMoveCv;
int32_t NativeOnEvent(int32_t, int32_t, int32_t code, char*, int32_t*) {
    if (code == PVX_EVENT_MOVE_DONE) {
        std::lock_guard<std::mutex> lk(g_nativeMoveLock);
        g_nativeMoveDone.fetch_add(1);
        g_nativeMoveCv.notify_all();
    }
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
        CompletionWatch watch(vm.controller());
        lib.PVX_STARTUP(nullptr, false);
        lib.PVX_SET_EVENT_CALLBACK(&NativeOnEvent);
        lib.PVX_MOTION_STARTUP(false);
        usleep(600 * 1000);  // as the Windows host: the status period is measured over it
        int before = g_nativeMoveDone.load();
        lib.PVX_MOTION_SET_POSITION_XYZ(0, 1.0, 2.0, 0.5, 2, 0.0);
        {
            // As the Windows host does: answer event 56 at once with the marker frame.
            std::unique_lock<std::mutex> lk(g_nativeMoveLock);
            if (g_nativeMoveCv.wait_for(lk, std::chrono::seconds(5),
                                        [&] { return g_nativeMoveDone.load() != before; })) {
                static uint8_t marker[64] = {0x7E, 0x01};
                lk.unlock();
                lib.PVX_MOTION_IOPROGRAM_DATA(marker, 64);
            }
        }
        lib.PVX_ILLUMINATION_STARTUP();
        static LampEntry entries[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        static int32_t states[4 * PVX_LAMP_ROW] = {};
        static double levels[4 * PVX_LAMP_ROW] = {};
        levels[0] = 0.5;
        levels[PVX_LAMP_ROW] = 0.75;
        lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, 4, entries, states, levels, true);
        usleep(300 * 1000);  // as the Windows host: the board sender keeps polling
        lib.PVX_SHUTDOWM();
        lib.Close();
        rec.completionToEventMs = watch.ToMarkerMs();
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

// The kernel's count of dropped connection requests (TcpExt ListenDrops); -1 when unreadable.
long ListenDrops() {
    std::istringstream in(ReadFile("/proc/net/netstat"));
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("TcpExt:", 0) != 0) continue;
        std::istringstream n(names), v(values);
        for (std::string name, value; n >> name && v >> value;) {
            if (name == "ListenDrops") return atol(value.c_str());
        }
    }
    return -1;
}

// Binds a TCP socket to the first free loopback address 127.0.0.first.. on the boards' port.
int BindBoardAddress(int first, std::string* address) {
    for (int host = first; host < first + 40; ++host) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(8088);
        *address = "127.0.0." + std::to_string(host);
        inet_pton(AF_INET, address->c_str(), &a.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        close(fd);
    }
    return -1;
}

// A light board that accepts late: a connection of its own holds its accept queue
// (backlog 0) full, so the kernel drops the library's connection request and the library's
// connect stays pending until the request is sent again about 1 s later. Once the drop is
// seen the board takes its own connection, then accepts the library and answers each frame.
class LateBoard {
  public:
    ~LateBoard() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : {listen_, filler_}) {
            if (fd >= 0) close(fd);
        }
    }
    bool Start(std::string* error) {
        listen_ = BindBoardAddress(40, &address_);
        if (listen_ < 0 || listen(listen_, 0) != 0) return Fail(error, "no address to listen on");
        filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(8088);
        inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
        if (connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            return Fail(error, "filler connect failed");
        }
        dropsBefore_ = ListenDrops();
        if (dropsBefore_ < 0) return Fail(error, "no ListenDrops counter");
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    const std::string& Address() const { return address_; }
    bool SawDrop() const { return sawDrop_; }
    bool Accepted() const { return accepted_; }
    int Frames() const { return frames_; }

  private:
    static bool Fail(std::string* error, const char* what) {
        *error = what;
        return false;
    }
    // Accepts within timeoutMs; -1 on time-out or stop.
    int AcceptWithin(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs && !stop_; waited += 10) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 10) == 1) return accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        return -1;
    }
    void Run() {
        for (int waited = 0; waited < 20000 && !stop_ && !sawDrop_; waited += 5) {
            sawDrop_ = ListenDrops() > dropsBefore_;
            if (!sawDrop_) usleep(5000);
        }
        int own = AcceptWithin(1000);
        if (own >= 0) close(own);
        int client = AcceptWithin(5000);
        if (client < 0) return;
        accepted_ = true;
        uint8_t buf[64];
        size_t have = 0;
        while (!stop_) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 20) != 1) continue;
            ssize_t n = read(client, buf + have, sizeof buf - have);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
            if (have < sizeof buf) continue;
            have = 0;
            ++frames_;
            uint8_t answer[64] = {5};
            if (write(client, answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) break;
        }
        close(client);
    }

    std::string address_;
    int listen_ = -1, filler_ = -1;
    long dropsBefore_ = 0;
    std::atomic<bool> stop_{false}, sawDrop_{false}, accepted_{false};
    std::atomic<int> frames_{0};
    std::thread thread_;
};

class Wine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        prefix_ = new winetest::WinePrefix;
        booted_ = prefix_->Boot("/tmp/pvx-wine-XXXXXX");
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(booted_) << prefix_->Error(); }

    using Run = winetest::WinePrefix::Run;

    // Points the prefix's COM5 at the controller's pty.
    static void LinkCom(pvxsim::VirtualMachine& vm) {
        prefix_->LinkCom(kComPort, vm.controller().SlavePath());
    }

    // Runs a Windows program under Wine with a time limit. env: more assignments;
    // errFile: standard error goes there instead of into the output.
    static Run RunWine(const std::string& program, const std::string& args, const std::string& env,
                       const std::string& errFile = "") {
        return prefix_->RunExe(program, args, env, 60, errFile);
    }

    static Run RunHost(pvxsim::VirtualMachine& vm, const std::string& scenario,
                       const std::string& env = "", const std::string& errFile = "") {
        LinkCom(vm);
        std::string hostEnv =
            "PVX_BASE_DIR=" + Quote(WinPath(vm.BaseDir())) + " PVX_NO_UI=1 " + env;
        return RunWine(PVX_WIN_HOST, Quote(WinPath(PVX_WIN_DLL)) + " " + scenario, hostEnv,
                       errFile);
    }

    static winetest::WinePrefix* prefix_;  // one prefix for the whole program
    static bool booted_;
};

winetest::WinePrefix* Wine::prefix_ = nullptr;
bool Wine::booted_ = false;

// Serial, INI, Winsock and the timer resolution: a whole session with a move and lamps;
// the records match a native run of the same session.
TEST_F(Wine, SessionRecordsMatchTheLinuxBuild) {
    pvxsim::VirtualMachine vm(SessionOptions(kComPort));
    ConfigureSession(vm);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    std::optional<CompletionWatch> watch(std::in_place, vm.controller());
    Run run = RunHost(vm, "session");
    const double wineCompletionMs = watch->ToMarkerMs();
    watch.reset();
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
    printf("move complete to the host's answer to event 56: Wine %.2f ms, Linux %.2f ms\n",
           wineCompletionMs, native.completionToEventMs);
    RecordProperty("wine_completion_to_event56_ms", std::to_string(wineCompletionMs));
    RecordProperty("linux_completion_to_event56_ms", std::to_string(native.completionToEventMs));
    EXPECT_GE(wineCompletionMs, 0.0);
    EXPECT_GE(native.completionToEventMs, 0.0);

    // The same session on plain Sleep instead of the high-resolution waitable timer: under
    // Wine both keep the period (Wine's waits are fine-grained); on Windows 11 a minimized
    // host needs the timer. Reported side by side.
    {
        pvxsim::VirtualMachine sleepVm(SessionOptions(kComPort));
        ConfigureSession(sleepVm);
        ASSERT_TRUE(sleepVm.Start(&err)) << err;
        Run sleepRun = RunHost(sleepVm, "session", "PVX_HIGHRES_TIMER=0");
        EXPECT_EQ(HostOutput(sleepRun.out).Value("MOTION_STARTUP"), "0");
        double sleepPeriod = StatusPeriodMs(sleepVm.controller().Frames());
        printf(
            "status-request period under Wine: %.2f ms with the high-resolution timer, %.2f ms "
            "with Sleep\n",
            winePeriod, sleepPeriod);
        RecordProperty("wine_status_period_sleep_ms", std::to_string(sleepPeriod));
        EXPECT_GT(sleepPeriod, 2.5);
    }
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
    std::string traced = "\n" + pvxtest::TraceTextWithoutStamps(trace);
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

// Winsock: a board slower than a few milliseconds to take the connection. The connect stays
// pending about 1 s; the library waits for it instead of starting it again (which Winsock
// refuses with WSAEALREADY) and the start-up succeeds.
TEST_F(Wine, LightBoardThatAcceptsLateIsConnected) {
    LateBoard board;
    std::string err;
    ASSERT_TRUE(board.Start(&err)) << err;
    pvxsim::VirtualMachine vm;
    vm.config().SetConfig("IPADDRESS", "IS_USENUM", "1");
    vm.config().SetConfig("IPADDRESS", "IP_ADDRESS_0", board.Address());
    ASSERT_TRUE(vm.Start(&err)) << err;
    Run run = RunHost(vm, "board");
    HostOutput host(run.out);
    SCOPED_TRACE("host output:\n" + run.out);
    ASSERT_EQ(run.rc, 0);
    EXPECT_TRUE(board.SawDrop()) << "the connect was never held pending";
    EXPECT_EQ(host.Value("MOTION_STARTUP"), "0");
    EXPECT_TRUE(host.Events(PVX_EVENT_ERROR).empty());
    EXPECT_TRUE(board.Accepted());
    EXPECT_GT(board.Frames(), 0);
    RecordProperty("late_board_startup_ms", host.Value("STARTUP_MS"));
    EXPECT_EQ(host.Value("DONE"), "0");
}

// Winsock start-up and clean-up stay balanced: a board that is off fails the start-up (and
// the motion shut-down cleans up again), yet the host's own socket and Winsock still work.
TEST_F(Wine, HostSocketSurvivesABoardThatIsOff) {
    std::string address;
    int probe = BindBoardAddress(81, &address);  // free, and nothing listens there once closed
    ASSERT_GE(probe, 0);
    close(probe);
    pvxsim::VirtualMachine vm;
    vm.config().SetConfig("IPADDRESS", "IS_USENUM", "1");
    vm.config().SetConfig("IPADDRESS", "IP_ADDRESS_0", address);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    Run run = RunHost(vm, "board_off");
    HostOutput host(run.out);
    SCOPED_TRACE("host output:\n" + run.out);
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(host.Value("HOST_WSASTARTUP"), "0");
    EXPECT_EQ(host.Value("HOST_SOCKET"), "1");
    EXPECT_EQ(host.Value("MOTION_STARTUP"), "1");
    auto errors = host.Events(PVX_EVENT_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "1 1 " + Hex(Gbk("光源板打开网口失败")));
    EXPECT_EQ(host.Value("HOST_SOCKET_AFTER"), "1");
    EXPECT_EQ(host.Value("HOST_NEW_SOCKET"), "1");
    EXPECT_EQ(host.Value("DONE"), "0");
}

// The message pump leaves the host's WM_QUIT in its queue: posted during homing, it reaches
// the host's own loop with its code once the start-up returns. The same run checks that the
// debug trace stays silent while nobody listens.
TEST_F(Wine, QuitPostedDuringHomingReachesTheHost) {
    pvxsim::VirtualMachineOptions opt;
    opt.controller.home_delay_ms = 600;
    pvxsim::VirtualMachine vm(opt);
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    // warn+debugstr shows every debugger text: without PVX_TRACE and without a listener the
    // library sends none.
    Run run =
        RunHost(vm, "home_quit", "WINEDEBUG=-all,warn+debugstr", vm.BaseDir() + "/stderr.txt");
    HostOutput host(run.out);
    SCOPED_TRACE("host output:\n" + run.out + "\nstandard error:\n" + run.err.substr(0, 2000));
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(run.err.find("OutputDebugString"), std::string::npos);
    EXPECT_GE(atoi(host.Value("PUMPED").c_str()), 1);
    EXPECT_EQ(host.Value("MOTION_STARTUP"), "0");
    EXPECT_EQ(host.Value("QUIT"), "42");
    EXPECT_EQ(host.Value("DONE"), "0");
}

// A controller whose port goes away: Wine answers the writes with ERROR_NOT_READY rather than
// ERROR_DEVICE_NOT_CONNECTED; the host still learns of it as event 500.
TEST_F(Wine, UnpluggedControllerIsReported) {
    pvxsim::VirtualMachine vm;
    std::string err;
    ASSERT_TRUE(vm.Start(&err)) << err;
    std::atomic<bool> done{false};
    std::thread unplug([&] {
        for (int i = 0; i < 3000 && !done; ++i) {
            if (vm.controller().Frames().Count(4, 1) >= 30) {
                vm.controller().Unplug();
                return;
            }
            usleep(10 * 1000);
        }
    });
    Run run = RunHost(vm, "unplug");
    done = true;
    unplug.join();
    HostOutput host(run.out);
    std::string log;
    for (const auto& e : fs::directory_iterator(vm.BaseDir() + "/Log")) log += ReadFile(e.path());
    SCOPED_TRACE("host output:\n" + run.out + "\nmotion log (last 3000 bytes):\n" +
                 log.substr(log.size() > 3000 ? log.size() - 3000 : 0));
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(host.Value("MOTION_STARTUP"), "0");
    EXPECT_FALSE(vm.controller().Plugged());
    EXPECT_EQ(host.Value("LOST"), "1");
    auto errors = host.Events(PVX_EVENT_ERROR);
    ASSERT_GE(errors.size(), 1u);
    EXPECT_EQ(errors[0], "1 1 " + Hex(Gbk("LX9控制器已断开连接")));
    EXPECT_EQ(host.Value("SHUTDOWN"), "0");
    EXPECT_EQ(host.Value("DONE"), "0");
}

// LX9_Config.ini as the profile functions read it: a file that cannot be read fails the
// start-up with 1 after event 500; UTF-16LE with a BOM and CR-only line ends are read, and the
// positions are the controller's (10, 20, 30 mm).
struct WineConfigCase {
    const char* name;
    std::function<void(const std::string& path, const std::string& crlfText)> write;
    bool starts;
};

std::string WineUtf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}
std::string WineCrOnly(const std::string& crlf) {
    std::string out;
    for (size_t i = 0; i < crlf.size(); ++i) {
        if (crlf[i] == '\n' && i > 0 && crlf[i - 1] == '\r') continue;
        out += crlf[i];
    }
    return out;
}

TEST_F(Wine, ConfigurationFilesAreReadAsTheProfileFunctionsReadThem) {
    const WineConfigCase cases[] = {
        {"missing", [](const std::string&, const std::string&) {}, false},
        {"folder", [](const std::string& p, const std::string&) { fs::create_directories(p); },
         false},
        {"empty",
         [](const std::string& p, const std::string&) { std::ofstream(p, std::ios::binary); },
         false},
        {"garbage",
         [](const std::string& p, const std::string&) {
             std::ofstream(p, std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\x00\x01zz=1", 14);
         },
         false},
        {"UTF-16LE with BOM",
         [](const std::string& p, const std::string& t) {
             std::ofstream(p, std::ios::binary) << WineUtf16(t);
         },
         true},
        {"CR only",
         [](const std::string& p, const std::string& t) {
             std::ofstream(p, std::ios::binary) << WineCrOnly(t);
         },
         true},
        {"UTF-16LE with BOM, CR only",
         [](const std::string& p, const std::string& t) {
             std::ofstream(p, std::ios::binary) << WineUtf16(WineCrOnly(t));
         },
         true},
    };
    for (const WineConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        pvxsim::VirtualMachine vm;
        const std::string text = vm.config().Text(pvxsim::IniFile::Config);
        vm.config().Omit(pvxsim::IniFile::Config);
        std::string err;
        ASSERT_TRUE(vm.Start(&err)) << err;
        c.write(vm.BaseDir() + "/Config/LX9_Config.ini", text);
        const int32_t counts[3] = {25000, 50000, 75000};
        for (int a = 0; a < 3; ++a) vm.controller().SetPosition(a + 1, counts[a]);
        Run run = RunHost(vm, "config");
        HostOutput host(run.out);
        SCOPED_TRACE("host output:\n" + run.out);
        ASSERT_EQ(run.rc, 0);
        if (c.starts) {
            EXPECT_EQ(host.Value("MOTION_STARTUP"), "0");
            EXPECT_EQ(host.Value("POSITION"), "0");
            EXPECT_EQ(host.Value("X_UM"), "10000");
            EXPECT_EQ(host.Value("Y_UM"), "20000");
            EXPECT_EQ(host.Value("Z_UM"), "30000");
            EXPECT_TRUE(host.Events(PVX_EVENT_ERROR).empty());
        } else {
            EXPECT_EQ(host.Value("MOTION_STARTUP"), "1");
            EXPECT_EQ(host.Value("POSITION"), "1");
            auto errors = host.Events(PVX_EVENT_ERROR);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], "1 1 " + Hex(Gbk("LX9_Config.ini文件不存在！")));
            EXPECT_EQ(vm.controller().Frames().Size(), 0u);
        }
    }
}

// The serial port's input wait (overlapped WaitCommEvent): it ends at its time-out while
// nothing comes, and soon after bytes arrive; the wait is collected before it returns.
TEST_F(Wine, SerialInputWaitEndsWhenBytesArrive) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    prefix_->LinkCom(kComPort, slave);
    std::atomic<bool> stop{false};
    std::atomic<bool> asked{false};
    std::thread peer([&] {
        for (int waited = 0; waited < 30000 && !stop; waited += 20) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) != 1) continue;
            char c = 0;
            if (read(master, &c, 1) == 1 && c == 'R') {
                asked = true;
                usleep(100 * 1000);
                ssize_t w = write(master, "hello", 5);
                (void)w;
                return;
            }
        }
    });
    const std::string exe =
        (fs::path(PVX_WIN_HOST).parent_path() / "pvx_win_serial_wait.exe").string();
    Run run = RunWine(exe, "", "");
    stop = true;
    peer.join();
    close(master);
    HostOutput out(run.out);
    SCOPED_TRACE("program output:\n" + run.out);
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(out.Value("OPEN"), "1");
    EXPECT_EQ(out.Value("READY"), "1");
    EXPECT_EQ(out.Value("IDLE_RESULT"), "0");
    const int idleMs = atoi(out.Value("IDLE_MS").c_str());
    EXPECT_GE(idleMs, 250);
    EXPECT_LT(idleMs, 2000);
    EXPECT_TRUE(asked);
    EXPECT_EQ(out.Value("INPUT_RESULT"), "1");
    const int inputMs = atoi(out.Value("INPUT_MS").c_str());
    RecordProperty("serial_wait_input_ms", inputMs);
    EXPECT_LT(inputMs, 2000);
    EXPECT_EQ(out.Value("QUEUED"), "5");
    EXPECT_EQ(out.Value("DONE"), "0");
}

}  // namespace
