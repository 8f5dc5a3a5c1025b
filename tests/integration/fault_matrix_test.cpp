// The fault matrix (docs/reliability.md): each fault of a device the library talks to, as one row
// of a table per kind of device. A row checks what the host is told, what keeps working and that
// the device comes back without a host restart. Every row also checks that no export call hangs
// and that no position is made up: a position read is the last true one, a newer true one, or
// the call fails.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../src/machine/texts.h"
#include "integration/machine_fixture.h"
#include "support/loopback.h"
#include "support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using pvxsim::Controller;
using pvxsim::LightBoard;
using pvxtest::MachineTest;
namespace texts = pvx::texts;

// The library's answer to a lost joystick.
const std::string kJoystickLost =
    "\xD2\xA1\xB8\xCB\xD2\xD1\xB6\xCF\xBF\xAA\xC1\xAC\xBD\xD3";  // 摇杆已断开连接

// Longest any single export call may take while a device is faulty (a start-up waits about 2 s
// for a board connect that stays pending).
constexpr int64_t kCallBoundMs = 5000;
constexpr double kMmPerCount = 0.0004;  // the virtual machine's resolution

// True positions in counts. X is read from the scale counts, Y and Z from the commanded counts;
// the halves of every value differ between the two sets, so a reply mixed from both shows up
// as a third value.
struct Counts {
    int32_t axis[3];
};
constexpr Counts kFirst{{250000, 500000, 125000}};   // 100, 200, 50 mm
constexpr Counts kSecond{{262500, 300000, 137500}};  // 105, 120, 55 mm

int64_t MsSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

void SetTruth(Controller& c, const Counts& p) {
    for (int a = 0; a < 3; ++a) c.SetPosition(a + 1, p.axis[a]);
}

bool Matches(const std::array<double, 3>& mm, const Counts& p) {
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(mm[a] - p.axis[a] * kMmPerCount) > 1e-6) return false;
    }
    return true;
}

std::string Text(const std::array<double, 3>& mm) {
    return std::to_string(mm[0]) + ", " + std::to_string(mm[1]) + ", " + std::to_string(mm[2]);
}

// A listener on a free 127.a.b.c:8088 whose accept queue is full: a new connect stays pending.
class PendingListener {
  public:
    bool Open() {
        listener_ = pvx::test::ListenOnFreeLoopback(8088, 0, &address_);
        if (listener_ < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(8088);
        a.sin_addr.s_addr = inet_addr(address_.c_str());
        queued_ = socket(AF_INET, SOCK_STREAM, 0);
        return queued_ >= 0 &&
               connect(queued_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    void Close() {
        if (queued_ >= 0) close(queued_);
        if (listener_ >= 0) close(listener_);
        queued_ = listener_ = -1;
    }
    ~PendingListener() { Close(); }
    const std::string& Address() const { return address_; }

  private:
    int listener_ = -1, queued_ = -1;
    std::string address_;
};

// Row functions reach the fixture through its public members.
class FaultMatrix : public MachineTest {
  protected:
    void TearDown() override {
        // The failure report reads the motion log: never from /dev/full.
        if (Built() && std::filesystem::is_symlink(vm().MotionLogPath())) {
            std::filesystem::remove(vm().MotionLogPath());
        }
        if (Started()) Bounded("shutdown", [&] { return lib.PVX_SHUTDOWM(); });
        MachineTest::TearDown();  // shuts the library down while the replacements still answer
        replacement_.reset();
        extraBoard_.reset();
        extraMcu_.reset();
        pending.Close();
    }

  public:
    pvxhost::Library& Lib() { return lib; }

    // Runs an export call, failing the test when it took longer than the bound.
    template <class F>
    int32_t Bounded(const char* what, F call) {
        const auto t0 = Clock::now();
        const int32_t r = call();
        const int64_t ms = MsSince(t0);
        EXPECT_LT(ms, kCallBoundMs) << what << " took " << ms << " ms";
        return r;
    }

    // PVX_MOTION_GET_POSITION_XYZ; its result, positions in *mm.
    int32_t ReadXyz(std::array<double, 3>* mm) {
        double moveTime = 0;
        return Bounded("PVX_MOTION_GET_POSITION_XYZ", [&] {
            return lib.PVX_MOTION_GET_POSITION_XYZ(0, &(*mm)[0], &(*mm)[1], &(*mm)[2], &moveTime);
        });
    }

    // Reads positions for `ms`; every successful read must show one of the true sets.
    void ExpectOnlyTruePositions(int ms, std::initializer_list<Counts> truths) {
        const auto t0 = Clock::now();
        while (MsSince(t0) < ms) {
            std::array<double, 3> mm{};
            if (ReadXyz(&mm) == 0) {
                bool known = false;
                for (const Counts& t : truths) known |= Matches(mm, t);
                ASSERT_TRUE(known) << "made-up position " << Text(mm);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Waits until the library reports the positions p.
    bool WaitForPositions(const Counts& p, int timeoutMs = 3000) {
        std::array<double, 3> mm{};
        if (pvx::test::WaitUntil([&] { return ReadXyz(&mm) == 0 && Matches(mm, p); },
                                 std::chrono::milliseconds(timeoutMs)))
            return true;
        ADD_FAILURE() << "positions " << Text(mm);
        return false;
    }

    // Starts the motion with the controller at kFirst and waits until the library reads it.
    void StartAtFirst() {
        ASSERT_EQ(StartMotion(false), 0);
        SetTruth(controller(), kFirst);
        ASSERT_TRUE(WaitForPositions(kFirst));
    }

    // Texts of the events with the code, from the index-th event on.
    std::vector<std::string> Texts(int32_t code, size_t from = 0) {
        std::vector<std::string> out;
        auto all = events().Events();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].code == code) {
                EXPECT_EQ(all[i].type, 1);
                EXPECT_EQ(all[i].subType, 1);
                out.push_back(all[i].text);
            }
        }
        return out;
    }

    // A controller started in place of a killed one, linked as COM<com_port>.
    Controller& Replacement() {
        replacement_ = std::make_unique<Controller>();
        std::string err;
        EXPECT_TRUE(replacement_->Start(&err)) << err;
        EXPECT_TRUE(replacement_->LinkCom(vm().ComDir(), vm().options().com_port, &err)) << err;
        return *replacement_;
    }

    std::unique_ptr<Controller> replacement_;
    std::unique_ptr<LightBoard> extraBoard_;
    std::unique_ptr<pvxsim::McuBoard> extraMcu_;
    PendingListener pending;
};

// Rows print as their names in test reports.
template <class Row>
requires requires(const Row& r) {
    r.name;
}
void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name;
}

// ---- The controller goes away: unplugged (the port's device is gone) or killed (the emulator
// and its port are gone). The host is told by event 500; the next start-up opens the port again.

struct LostRow {
    const char* name;
    std::function<void(FaultMatrix&, Controller&)> inject;
    // Brings a controller back and returns it.
    std::function<Controller&(FaultMatrix&, Controller&)> restore;
};

class ControllerLost : public FaultMatrix, public ::testing::WithParamInterface<LostRow> {};

TEST_P(ControllerLost, HostIsToldPositionsStayTrueAndAStartUpReconnects) {
    const LostRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAtFirst());
    row.inject(*this, controller());

    ASSERT_TRUE(events().WaitFor(500, 1, 3000)) << "the host was not told";
    for (const auto& t : Texts(500)) EXPECT_EQ(t, texts::kTextControllerDisconnected);
    ExpectOnlyTruePositions(150, {kFirst});
    // Calls that send frames fail or answer at once.
    Bounded("move without waiting",
            [&] { return lib.PVX_MOTION_SET_POSITION_XYZ(0, 101, 201, 51, 2, 0); });
    Bounded("abort", [&] { return lib.PVX_MOTION_ABORT_MOTION(); });
    ExpectOnlyTruePositions(50, {kFirst});

    Controller& live = row.restore(*this, controller());
    SetTruth(live, kSecond);
    const size_t before = events().Events().size();
    EXPECT_EQ(Bounded("start-up after the loss", [&] { return lib.PVX_MOTION_STARTUP(false); }), 0);
    EXPECT_TRUE(live.Frames().WaitFor(4, 1, 2000).has_value()) << "no status request";
    EXPECT_TRUE(WaitForPositions(kSecond));
    EXPECT_TRUE(Texts(500, before).empty());
}

INSTANTIATE_TEST_SUITE_P(
    FaultMatrix, ControllerLost,
    ::testing::Values(LostRow{"Unplugged", [](FaultMatrix&, Controller& c) { c.Unplug(); },
                              [](FaultMatrix&, Controller& c) -> Controller& {
                                  EXPECT_TRUE(c.Replug());
                                  return c;
                              }},
                      LostRow{"Killed", [](FaultMatrix&, Controller& c) { c.Stop(); },
                              [](FaultMatrix& t, Controller&) -> Controller& {
                                  return t.Replacement();
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The controller answers wrongly: nothing, noise, or a reply cut short, split in two or
// followed by extra bytes. The host is told nothing; a position is taken only from a whole
// reply; the link works again as soon as the controller answers properly.

enum class After { First, Second };  // positions the library shows while the fault lasts

struct ReplyRow {
    const char* name;
    // Injects the fault; `second` is a whole status reply carrying kSecond. The controller is
    // silent when it is called.
    std::function<void(FaultMatrix&, Controller&, const pvxsim::Bytes64& second)> inject;
    After after;
};

constexpr size_t kCut = 23;  // inside Y's commanded count (bytes 21..24)

class ControllerReplies : public FaultMatrix, public ::testing::WithParamInterface<ReplyRow> {};

TEST_P(ControllerReplies, PositionsComeOnlyFromWholeReplies) {
    const ReplyRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAtFirst());
    Controller& c = controller();
    c.SetSilent(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // replies under way land
    SetTruth(c, kSecond);
    const pvxsim::Bytes64 second = c.StatusReply();

    row.inject(*this, c, second);
    ExpectOnlyTruePositions(200, {kFirst, kSecond});
    EXPECT_TRUE(WaitForPositions(row.after == After::First ? kFirst : kSecond, 1000));
    ExpectOnlyTruePositions(50, {row.after == After::First ? kFirst : kSecond});

    c.SetGarbage(false);
    c.SetSplitReplies(0);
    c.SetSilent(false);
    EXPECT_TRUE(WaitForPositions(kSecond));
    EXPECT_EQ(events().Count(500), 0) << "the host was told of a link that still works";
}

INSTANTIATE_TEST_SUITE_P(
    FaultMatrix, ControllerReplies,
    ::testing::Values(ReplyRow{"Silent", [](FaultMatrix&, Controller&, const pvxsim::Bytes64&) {},
                               After::First},
                      ReplyRow{"Garbage",
                               [](FaultMatrix&, Controller& c, const pvxsim::Bytes64&) {
                                   c.SetGarbage(true);
                                   c.SetSilent(false);
                               },
                               After::First},
                      ReplyRow{"Short",
                               [](FaultMatrix&, Controller& c, const pvxsim::Bytes64& r) {
                                   ASSERT_TRUE(c.PushBytes(r.data(), kCut));
                               },
                               After::First},
                      ReplyRow{"Split",
                               [](FaultMatrix&, Controller& c, const pvxsim::Bytes64&) {
                                   c.SetSplitReplies(kCut);
                                   c.SetSilent(false);
                               },
                               After::Second},
                      ReplyRow{"Oversized",
                               [](FaultMatrix&, Controller& c, const pvxsim::Bytes64& r) {
                                   // A whole reply and 16 more bytes that look like the start of
                                   // another one.
                                   std::vector<uint8_t> bytes(r.begin(), r.end());
                                   bytes.push_back(2);
                                   bytes.insert(bytes.end(), 15, 0xCC);
                                   ASSERT_TRUE(c.PushBytes(bytes.data(), bytes.size()));
                               },
                               After::Second}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A network light board misbehaves after it was connected. The host is told by event 500
// "light board disconnected"; the controller link keeps working; the next start-up connects
// the board again and lamp values reach it unchanged.

struct BoardRow {
    const char* name;
    std::function<void(LightBoard&)> inject;
    std::function<void(LightBoard&)> clear;
};

class LightBoardLost : public FaultMatrix, public ::testing::WithParamInterface<BoardRow> {
  protected:
    void SetUp() override {
        FaultMatrix::SetUp();
        options().board_address_prefix = "";  // a free address, whatever else runs
        options().light_boards = 1;
        config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "1");
    }
    // Ring 1 of lamp 1 at `fraction` through the selected board; the word the board receives.
    int RingOneWord(double fraction) {
        int32_t states[4 * PVX_LAMP_ROW];
        double levels[4 * PVX_LAMP_ROW];
        for (auto& s : states) s = 1;
        for (auto& l : levels) l = 0;
        states[PVX_LAMP_ROW + 16] = 0;
        levels[PVX_LAMP_ROW + 16] = fraction;
        LampEntry entries[2] = {{0, 0}, {1, 1}};
        pvxsim::FrameLog& log = vm().board(0).Frames();
        const uint64_t mark = log.NextSeq();
        EXPECT_EQ(Bounded("lamp request",
                          [&] {
                              return lib.PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, 2, entries, states,
                                                                             levels, false);
                          }),
                  0);
        auto f = log.WaitFor(
            [](const pvxsim::RecordedFrame& r) {
                return r.Is(2, 2) && r.At(2) == 8 && r.At(3) == 0xAA;
            },
            2000, mark);
        return f.has_value() ? f->At(4) << 8 | f->At(5) : -1;
    }
};

TEST_P(LightBoardLost, HostIsToldTheControllerKeepsWorkingAStartUpReconnects) {
    const BoardRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAtFirst());
    ASSERT_EQ(lib.PVX_ILLUMINATION_STARTUP(), 0);
    ASSERT_EQ(lib.PVX_ILLUMINATION_SET_SELECTEDINDEX(1), 0);
    LightBoard& board = vm().board(0);
    const int word = RingOneWord(0.5);
    ASSERT_GT(word, 0);
    const uint64_t connections = board.Connections();

    row.inject(board);
    ASSERT_TRUE(events().WaitFor(500, 1, 6000)) << "the host was not told";
    EXPECT_EQ(Texts(500), std::vector<std::string>{texts::kTextLightBoardDisconnected});
    // The controller is still polled and its positions read.
    SetTruth(controller(), kSecond);
    EXPECT_TRUE(frames().WaitFor(4, 1, 1000, frames().NextSeq()).has_value());
    EXPECT_TRUE(WaitForPositions(kSecond));
    int32_t lampCount = 0;
    Bounded("lamp count", [&] { return lib.PVX_ILLUMINATION_GET_LAMP_COUNT(&lampCount); });

    row.clear(board);
    const size_t before = events().Events().size();
    EXPECT_EQ(Bounded("start-up after the loss", [&] { return lib.PVX_MOTION_STARTUP(false); }), 0);
    EXPECT_TRUE(board.WaitConnected(2000));
    EXPECT_EQ(board.Connections(), connections + 1);
    EXPECT_EQ(RingOneWord(0.5), word) << "the lamp value changed on its way";
    EXPECT_TRUE(Texts(500, before).empty());
}

INSTANTIATE_TEST_SUITE_P(
    FaultMatrix, LightBoardLost,
    ::testing::Values(
        BoardRow{"Silent", [](LightBoard& b) { b.SetSilent(true); },
                 [](LightBoard& b) { b.SetSilent(false); }},
        BoardRow{"HalfClosed", [](LightBoard& b) { b.HalfClose(); }, [](LightBoard&) {}},
        BoardRow{"NotReading", [](LightBoard& b) { b.SetNotReading(true); },
                 [](LightBoard& b) { b.SetNotReading(false); }},
        BoardRow{"Reset", [](LightBoard& b) { b.ResetConnection(); }, [](LightBoard&) {}},
        BoardRow{"ClosedMidFrame", [](LightBoard& b) { b.CloseMidReply(); }, [](LightBoard&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A device cannot be reached at start-up: the controller's port is missing, a light board
// never accepts the connection, an MCU lamp board's port is missing. The start-up export fails
// with the device's event; once the device is there, the same export succeeds.

constexpr int kMissingCom = 9;  // a COM number the virtual machine does not link

struct MissingRow {
    const char* name;
    std::function<void(FaultMatrix&)> prepare;  // before the machine starts
    std::function<int32_t(FaultMatrix&)> start;
    std::string text;
    std::function<void(FaultMatrix&)> repair;
    std::function<void(FaultMatrix&)> works;  // checks the repaired device
};

class DeviceMissing : public FaultMatrix, public ::testing::WithParamInterface<MissingRow> {};

TEST_P(DeviceMissing, StartUpFailsWithTheDevicesEventAndSucceedsOnceItIsThere) {
    const MissingRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(row.prepare(*this));
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    SetTruth(controller(), kFirst);
    EXPECT_EQ(Bounded("start-up", [&] { return row.start(*this); }), 1);
    EXPECT_EQ(Texts(500), std::vector<std::string>{row.text});

    ASSERT_NO_FATAL_FAILURE(row.repair(*this));
    const size_t before = events().Events().size();
    EXPECT_EQ(Bounded("start-up with the device there", [&] { return row.start(*this); }), 0);
    EXPECT_TRUE(Texts(500, before).empty());
    row.works(*this);
    EXPECT_TRUE(WaitForPositions(kFirst));
}

int32_t MotionStartup(FaultMatrix& t) {
    return t.Lib().PVX_MOTION_STARTUP(false);
}

void StatusPolled(FaultMatrix& t) {
    EXPECT_TRUE(t.frames().WaitFor(4, 1, 2000, t.frames().NextSeq()).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    FaultMatrix, DeviceMissing,
    ::testing::Values(
        MissingRow{"ControllerPort", [](FaultMatrix& t) { t.config().SetComPort(kMissingCom); },
                   MotionStartup, texts::kTextControllerOpenFailed,
                   [](FaultMatrix& t) {
                       ASSERT_TRUE(t.controller().LinkCom(t.vm().ComDir(), kMissingCom));
                   },
                   StatusPolled},
        MissingRow{"LightBoardNeverAccepts",
                   [](FaultMatrix& t) {
                       ASSERT_TRUE(t.pending.Open()) << "no free loopback address";
                       t.config().SetLightBoards({t.pending.Address()});
                   },
                   MotionStartup, texts::kTextLightBoardOpenFailed,
                   [](FaultMatrix& t) {
                       t.pending.Close();
                       t.extraBoard_ = std::make_unique<LightBoard>(t.pending.Address());
                       std::string err;
                       ASSERT_TRUE(t.extraBoard_->Start(&err)) << err;
                   },
                   [](FaultMatrix& t) {
                       StatusPolled(t);
                       EXPECT_TRUE(
                           t.extraBoard_->Frames().WaitForCount(pvxsim::IsCommand(1, 1), 2, 2000));
                   }},
        MissingRow{"McuPort",
                   [](FaultMatrix& t) {
                       t.config().SetMcuBoard('A', kMissingCom);
                       t.config().SetConfig("FUNCTION", "IS_USESIXRINGEIGHTAREA", "2");
                   },
                   [](FaultMatrix& t) {
                       EXPECT_EQ(MotionStartup(t), 0);
                       return t.Lib().PVX_ILLUMINATION_STARTUP();
                   },
                   std::to_string(kMissingCom) + texts::kTextMcuPortOpenFailed,
                   [](FaultMatrix& t) {
                       t.extraMcu_ = std::make_unique<pvxsim::McuBoard>();
                       std::string err;
                       ASSERT_TRUE(t.extraMcu_->Start(&err)) << err;
                       ASSERT_TRUE(t.extraMcu_->LinkCom(t.vm().ComDir(), kMissingCom, &err)) << err;
                   },
                   [](FaultMatrix& t) {
                       StatusPolled(t);
                       int32_t states[4 * PVX_LAMP_ROW];
                       double levels[4 * PVX_LAMP_ROW];
                       for (auto& s : states) s = 1;
                       for (auto& l : levels) l = 1.0;
                       states[0] = 0;
                       LampEntry entries[3] = {{0, 0}, {2, 0}, {1, 0}};
                       EXPECT_EQ(t.Lib().PVX_ILLUMINATION_SET_LAMP_STATE_ALL(0, 3, entries, states,
                                                                             levels, false),
                                 0);
                       EXPECT_TRUE(t.extraMcu_->Frames().WaitForCount(
                           [](const pvxsim::RecordedFrame&) { return true; }, 1, 2000));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The joystick is lost while the stick is deflected: the jog it started stops at once, the
// host is told once, and the joystick works again when it is back, without a restart.

class JoystickLost : public FaultMatrix {
  protected:
    void TearDown() override {
        if (master_ >= 0) close(master_);
        FaultMatrix::TearDown();
        unsetenv("PVX_JOYSTICK");
    }
    // A pseudo-terminal stands in for the device behind the link: closing its master unplugs.
    void Plug() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        const std::string slave = ptsname(master_);
        const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios raw{};
        ASSERT_EQ(tcgetattr(fd, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &raw), 0);
        close(fd);
        std::filesystem::remove(link_);
        std::filesystem::create_symlink(slave, link_);
    }
    // The node goes with the device: a link left behind would name a pseudo-terminal number
    // that another test's pseudo-terminal may take next, and the library would open that one.
    void Unplug() {
        std::filesystem::remove(link_);
        close(master_);
        master_ = -1;
    }
    void Axis(uint8_t n, int16_t v, uint8_t type = JS_EVENT_AXIS) {
        js_event e{0, v, type, n};
        ASSERT_EQ(write(master_, &e, sizeof e), static_cast<ssize_t>(sizeof e));
    }
    static pvxsim::FramePredicate YCommand(uint8_t code) {
        return [=](const pvxsim::RecordedFrame& f) { return f.Is(1, code) && f.At(2) == 2; };
    }

    int master_ = -1;
    std::string link_;
};

TEST_F(JoystickLost, WhileDeflectedTheJogStopsTheHostIsToldOnceAndItWorksWhenBack) {
    link_ = dir_ + "/js";
    ASSERT_NO_FATAL_FAILURE(Plug());
    setenv("PVX_JOYSTICK", link_.c_str(), 1);
    config().SetConfig("JOYSTICK", "JOY_STICK_TYPE", "1");
    ASSERT_EQ(StartMotion(false), 0);
    uint64_t mark = frames().NextSeq();
    Axis(1, -32767);  // Y deflected: a jog every turn
    ASSERT_TRUE(frames().WaitForCount(YCommand(2), 3, 2000, mark)) << DumpFrames();

    Unplug();
    ASSERT_TRUE(frames().WaitForCount(YCommand(5), 1, 2000, mark)) << "the jog was not stopped";
    ASSERT_TRUE(events().WaitFor(500, 1, 2000)) << "the host was not told";
    ASSERT_TRUE(WaitStatusPolls(100));
    uint64_t lastStop = mark;
    for (const auto& f : frames().Matching(YCommand(5), mark)) lastStop = f.seq;
    EXPECT_EQ(frames().Count(YCommand(2), lastStop), 0u) << "Y jogged after the loss";
    EXPECT_EQ(Texts(500), std::vector<std::string>{kJoystickLost});
    std::array<double, 3> mm{};
    EXPECT_EQ(ReadXyz(&mm), 0);

    // Back: the device sends its whole state first, then the stick moves Y again.
    ASSERT_NO_FATAL_FAILURE(Plug());
    for (uint8_t n = 0; n < 3; ++n) Axis(n, 0, JS_EVENT_AXIS | JS_EVENT_INIT);
    mark = frames().NextSeq();
    Axis(1, -32767);
    EXPECT_TRUE(frames().WaitForCount(YCommand(2), 3, 3000, mark)) << "no jog after the return";
    Axis(1, 0);
    EXPECT_TRUE(frames().WaitForCount(YCommand(5), 1, 2000, mark));
    EXPECT_EQ(events().Count(500), 1);
}

// ---- The motion log cannot be written: a regular file where the Log folder should be, or the
// day's log file on a full disk (a link to /dev/full; permissions do not stop root). The host
// is told nothing and everything works; once the folder is mended, the log is written again.

struct LogRow {
    const char* name;
    std::function<void(FaultMatrix&)> spoil;
    std::function<void(FaultMatrix&)> mend;
};

class LogUnwritable : public FaultMatrix, public ::testing::WithParamInterface<LogRow> {};

TEST_P(LogUnwritable, NothingIsToldEverythingWorksTheLogResumesWhenMended) {
    const LogRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartMachine());
    ASSERT_NO_FATAL_FAILURE(row.spoil(*this));
    EXPECT_EQ(Bounded("start-up", [&] { return lib.PVX_MOTION_STARTUP(false); }), 0);
    SetTruth(controller(), kFirst);
    EXPECT_TRUE(WaitForPositions(kFirst));
    EXPECT_EQ(Bounded("waited move",
                      [&] {
                          return lib.PVX_MOTION_SET_POSITION_XYZ(
                              0, kSecond.axis[0] * kMmPerCount, kSecond.axis[1] * kMmPerCount,
                              kSecond.axis[2] * kMmPerCount, 1, 0);
                      }),
              0);
    EXPECT_TRUE(WaitForPositions(kSecond));
    EXPECT_EQ(events().Count(500), 0);

    row.mend(*this);
    EXPECT_EQ(Bounded("start-up after mending", [&] { return lib.PVX_MOTION_STARTUP(false); }), 0);
    EXPECT_GE(CountLog("[Startup] Out"), 1) << "the log was not written again";
}

INSTANTIATE_TEST_SUITE_P(
    FaultMatrix, LogUnwritable,
    ::testing::Values(LogRow{"FileWhereTheFolderShouldBe",
                             [](FaultMatrix& t) {
                                 std::filesystem::remove_all(t.vm().LogDir());
                                 std::ofstream(t.vm().LogDir()) << "not a folder";
                             },
                             [](FaultMatrix& t) { std::filesystem::remove(t.vm().LogDir()); }},
                      LogRow{
                          "DiskFull",
                          [](FaultMatrix& t) {
                              std::filesystem::create_directories(t.vm().LogDir());
                              std::filesystem::remove(t.vm().MotionLogPath());
                              std::filesystem::create_symlink("/dev/full", t.vm().MotionLogPath());
                          },
                          [](FaultMatrix& t) { std::filesystem::remove(t.vm().MotionLogPath()); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
