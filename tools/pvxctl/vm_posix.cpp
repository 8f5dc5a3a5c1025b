// The virtual machine of pvxctl on Linux, and `pvxctl sim`: its faults and its frame record.
#include <map>
#include <random>

#include "output.h"
#include "pvxsim/describe.h"
#include "pvxsim/virtual_machine.h"
#include "runfile.h"
#include "vm.h"

namespace pvxctl {

const char kSimUsage[] =
    "frames [G/C] [N] | inputs HEX | safety HEX | unplug | replug | silent 0|1 |\n"
    "      garbage 0|1 | fail-next | home-fail AXIS 0|1 | split CUT | board I silent 0|1 |\n"
    "      board I refuse 0|1 | board I close";
const char kSimSummary[] =
    "virtual machine only: the frames the controller received; the input word and the\n"
    "      safety byte; faults: cable out and back (a new `start` reopens the port), no\n"
    "      answers, noise answers, the next move failing, homing failing on an axis,\n"
    "      answers written in two pieces cut at byte CUT (0: whole), light board I silent,\n"
    "      refusing connections or dropping its connection";

// Each try builds a fresh machine, and its settings are made before Start. When the last try
// fails, null is returned and *error holds what that Start reported.
std::shared_ptr<pvxsim::VirtualMachine> StartOwnMachine(int lightBoards, std::string* error) {
    // Light boards listen on 127.0.0.x:8088: another machine (a test, pvx-sim) may hold an
    // address, so a few are tried.
    std::random_device rd;
    for (int attempt = 0;; ++attempt) {
        pvxsim::VirtualMachineOptions vo;
        vo.light_boards = lightBoards;
        // The first try uses host 2, later ones a random host from 2 to 247, since the remainder
        // runs from 0 to 245. Four addresses counted up from 247 would end at 250. Without boards
        // there is no address to avoid, so the value stays 2.
        vo.board_first_host =
            lightBoards == 0 || attempt == 0 ? 2 : 2 + static_cast<int>(rd() % (250u - 4u));
        auto vm = std::make_shared<pvxsim::VirtualMachine>(vo);
        auto& c = vm->config();
        // The probe and the input watch run, so probing, the foot switch (input bit 0) and
        // the safety inputs can be tried on the virtual machine.
        c.SetConfig("PROBE", "IS_PROBE", "1");
        c.SetConfig("IO", "IS_IO_FUNTION", "1");
        c.SetConfig("IO", "IS_START_INPUT", "1");
        c.SetConfig("IO", "START_INPUT_PORT", "1");
        if (!vm->Start(error)) {
            // Only a machine with boards is tried again, because the clash of addresses concerns
            // them alone. Tries 0 to 19 may repeat and try 20 gives up, 21 in all.
            if (lightBoards > 0 && attempt < 20) continue;
            return nullptr;
        }
        // The virtual workpiece: a probing axis touches at 0 mm.
        for (int axis = 1; axis <= 3; ++axis) vm->controller().SetProbeSurface(axis, 0);
        // Reached only after a successful Start, so the environment is never applied for a machine
        // that was given up.
        vm->ApplyEnvironment();
        return vm;
    }
}

std::string ReplayReport(Session& s, uint64_t* divergences) {
    *divergences = 0;
    // Both a session on real hardware, which has no machine, and a machine without a replay end in
    // the empty report with *divergences at 0.
    pvxsim::CaptureReplay* r = s.vm() != nullptr ? s.vm()->replay() : nullptr;
    if (r == nullptr) return "";
    // Taken once, so the count handed back and the one in the text come from the same moment.
    const pvxsim::ReplayStats st = r->Stats();
    *divergences = st.divergences;
    return Format(
        "matched %llu of %llu recorded requests, %llu divergences, %llu chunks, "
        "%llu unplugs, %llu extra polls%s",
        (unsigned long long)st.matched, (unsigned long long)st.requests,
        (unsigned long long)st.divergences, (unsigned long long)st.chunks,
        (unsigned long long)st.unplugs, (unsigned long long)st.extraPolls,
        st.stopped ? ", stopped" : "");
}

std::string MachineBaseDir(const pvxsim::VirtualMachine& vm) {
    return vm.BaseDir();
}

namespace {

int SimFrames(Session& s, pvxsim::Controller& c, const std::vector<std::string>& pos) {
    // g = -1 means no filter, and n is how many of the newest matches are shown, 5 unless given.
    int32_t g = -1, code = -1, n = 5;
    for (size_t i = 1; i < pos.size(); ++i) {
        const std::string& w = pos[i];
        // The filter and the count may come in either order: "4/1" sets g and code, while a word
        // without a slash must be a positive count. A word that is neither ends the parsing with
        // -1.
        const size_t slash = w.find('/');
        if (slash != std::string::npos && ToInt(w.substr(0, slash), &g) &&
            ToInt(w.substr(slash + 1), &code))
            continue;
        if (!ToInt(w, &n) || n <= 0) return -1;
    }
    std::vector<pvxsim::RecordedFrame> match;
    for (const auto& f : c.Frames().Snapshot()) {
        // Status requests are left out unless 4/1 was asked for by name, so they do not crowd the
        // other frames out of the last n.
        if (f.Is(4, 1) && !(g == 4 && code == 1)) continue;  // status requests
        if (g >= 0 && !f.Is(static_cast<uint8_t>(g), static_cast<uint8_t>(code))) continue;
        match.push_back(f);
    }
    // With 12 matches and n = 5, first is 7 and entries 7 to 11 are printed, oldest first. With 5
    // or fewer, printing starts at 0.
    const size_t first = match.size() > static_cast<size_t>(n) ? match.size() - n : 0;
    for (size_t i = first; i < match.size(); ++i) {
        const std::string d = pvxsim::DescribeFrame(match[i].bytes.data());
        s.out().Line(s.out().json() ? Json().Add("frame", d).Str() : "controller got " + d);
    }
    // JSON output stays without a line when nothing matches; only the terminal gets this remark.
    if (match.empty() && !s.out().json()) s.out().Line("sim: no such frame received");
    return kExitOk;
}

// A 0|1 switch word.
bool Switch(const std::string& w, bool* on) {
    // Words such as "on" or "01" are refused, and *on then keeps its value.
    if (w != "0" && w != "1") return false;
    *on = w == "1";
    return true;
}

// Bare hex (AA), or with 0x, at most `max`.
bool ToHex(const std::string& w, uint32_t max, int32_t* v) {
    // The prefix is removed only if something follows it, so a bare "0x" keeps its x and fails the
    // digit check below.
    const std::string digits =
        w.size() > 2 && (w[1] == 'x' || w[1] == 'X') && w[0] == '0' ? w.substr(2) : w;
    // Eight digits at most keep the value within 32 bits, so stoul cannot overflow and throw. The
    // character check also rejects the sign and the leading spaces that stoul would accept.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    const unsigned long n = std::stoul(digits, nullptr, 16);
    if (n > max) return false;
    *v = static_cast<int32_t>(n);
    return true;
}

}  // namespace

int SimCommand(Session& s, const std::vector<std::string>& pos, std::string* wrong) {
    pvxsim::VirtualMachine* vm = s.vm();
    if (vm == nullptr) {
        s.out().Error("sim: only on the virtual machine (not with --config)");
        return kExitUsage;
    }
    auto& c = vm->controller();
    int32_t v = 0, axis = 0;
    bool on = false;
    const std::string what = pos.empty() ? "" : pos[0];
    const size_t n = pos.size();
    auto fail = [wrong](const std::string& text) {
        *wrong = text;
        return -1;
    };
    // Demands that word i is the last one, so a surplus word is refused together with a missing or
    // wrong switch. On success the value is left in on.
    auto switchArg = [&](size_t i) { return n == i + 1 && Switch(pos[i], &on); };
    // Returns at once because listing frames prints its own output and needs no "done" line.
    if (what == "frames" && n <= 3) return SimFrames(s, c, pos);
    if (what == "inputs") {
        if (n != 2 || !ToHex(pos[1], 0xFFFF, &v)) return fail("inputs needs a hex word 0..FFFF");
        c.SetInputWord(static_cast<uint16_t>(v));
    } else if (what == "safety") {
        if (n != 2 || !ToHex(pos[1], 0xFF, &v))
            return fail("safety needs a hex byte 0..FF (e.g. AA)");
        c.SetSafetyByte(static_cast<uint8_t>(v));
    } else if (what == "unplug" || what == "replug" || what == "fail-next") {
        if (n != 1) return fail(what + " takes no argument");
        if (what == "unplug") c.Unplug();
        if (what == "fail-next") c.SetFailNextMove(true);
        std::string err;
        // Of these three, only replug can fail at run time. It then returns kExitFailed with its
        // own message, not -1, since the argument was not wrong.
        if (what == "replug" && !c.Replug(&err)) {
            s.out().Error("sim: replug failed: " + err);
            return kExitFailed;
        }
    } else if (what == "silent" || what == "garbage") {
        if (!switchArg(1)) return fail(what + " takes 0|1");
        if (what == "silent") c.SetSilent(on);
        if (what == "garbage") c.SetGarbage(on);
    } else if (what == "home-fail") {
        if (n != 3 || !ToInt(pos[1], &axis) || axis < 1 || axis > 4 || !switchArg(2))
            return fail("home-fail needs an AXIS 1..4 and 0|1");
        c.SetHomeFail(axis, on);
    } else if (what == "split") {
        if (n != 2 || !ToInt(pos[1], &v) || v < 0 || v >= 64)
            return fail("split needs a CUT 0..63");
        c.SetSplitReplies(v);
    } else if (what == "board") {
        const int boards = vm->board_count();
        // With no boards every index is out of range, so the message says that there are none
        // instead of printing a range ending at -1. The check also has to come before
        // vm->board(v).
        if (n < 3 || !ToInt(pos[1], &v) || v < 0 || v >= boards)
            return fail(boards == 0 ? std::string("board: this virtual machine has no light board")
                                    : Format("board needs an index I 0..%d", boards - 1));
        auto& b = vm->board(v);
        // silent and refuse need exactly four words, as in "board 0 silent 1", whereas close needs
        // exactly three. Anything else reaches the message at the end of this chain.
        if ((pos[2] == "silent" || pos[2] == "refuse") && !switchArg(3))
            return fail("board I " + pos[2] + " takes 0|1");
        if (pos[2] == "silent") {
            b.SetSilent(on);
        } else if (pos[2] == "refuse") {
            b.SetRefuse(on);
        } else if (pos[2] == "close" && n == 3) {
            b.CloseConnection();
        } else {
            return fail("board I takes silent 0|1, refuse 0|1 or close");
        }
    } else {
        return fail("unknown fault '" + what +
                    "' (frames, inputs, safety, unplug, replug, silent, garbage, fail-next, "
                    "home-fail, split, board)");
    }
    // Reached only when the fault was applied; the words are joined again for the answer, giving
    // for example "sim: board 0 silent 1 done".
    std::string done = what;
    for (size_t i = 1; i < n; ++i) done += " " + pos[i];
    if (s.out().json()) {
        s.out().Line(Json().Add("command", "sim").Add("ok", true).Add("fault", done).Str());
    } else {
        s.out().Line("sim: " + done + " done");
    }
    return kExitOk;
}

}  // namespace pvxctl
