// pvxctl: the lamp command.
#include "cmd_common.h"

namespace pvxctl {

namespace {

// Sends the session's lamp arrays.
int SendLamps(Session& s, const std::string& what) {
    // Each send passes the complete entry, state and level arrays for all kLamps lamps, whichever
    // lamp changed. A caller therefore has to edit s.lamps first and call this afterwards.
    LampModel& m = s.lamps;
    const int32_t rc = s.lib().PVX_ILLUMINATION_SET_LAMP_STATE_ALL(
        0, LampModel::kLamps, m.EntryData(), m.StateData(), m.LevelData(), false);
    return Report(s, "lamp", rc, what);
}

// What is wrong with the arguments, naming the argument and its range; "" when they are
// right.
std::string LampArgumentError(const std::vector<std::string>& pos) {
    // The list must not be empty here; CmdLamp answers an empty one with the usage text before it
    // calls this.
    const std::string& what = pos[0];
    const size_t n = pos.size();
    int32_t v = 0;
    double level = 0;
    // Both bounds are inclusive. The number is parsed into a local, so v is left alone for the
    // lamp index further down.
    auto inRange = [](const std::string& w, int32_t lo, int32_t hi) {
        int32_t x = 0;
        return ToInt(w, &x) && x >= lo && x <= hi;
    };
    // Both comparisons must hold, so a NaN is refused as well as a value outside 0..1.
    auto levelOk = [&](const std::string& w) {
        return ToDouble(w, &level) && level >= 0 && level <= 1;
    };
    if (what == "info" || what == "off") return n == 1 ? "" : what + " takes no argument";
    if (what == "test")
        return n == 2 && (pos[1] == "on" || pos[1] == "off") ? "" : "test takes on|off";
    if (what == "board")
        return n == 2 && ToInt(pos[1], &v) ? "" : "board needs an index N (a number)";
    // The args field counts the words after the sub-command, so the position list must hold args +
    // 1 words: `segment 2 5 0.5` has n = 4 against args = 3.
    const struct {
        const char* name;
        size_t args;
        const char* usage;
    } rings[] = {{"ring", 2, "ring needs R 1..6 and LEVEL 0..1"},
                 {"sector", 2, "sector needs S 1..8 and LEVEL 0..1"},
                 {"segment", 3, "segment needs R 1..6, S 1..8 and LEVEL 0..1"}};
    for (const auto& r : rings) {
        if (what != r.name) continue;
        if (n != r.args + 1) return r.usage;
        // Only `sector` has a sector in its second word; `ring` and `segment` both have a ring
        // there, so they share the kRings limit and its message.
        const bool sector = what == "sector";
        if (!inRange(pos[1], 1, sector ? LampModel::kSectors : LampModel::kRings))
            return std::string(sector ? "S must be 1..8, not " : "R must be 1..6, not ") + pos[1];
        if (what == "segment" && !inRange(pos[2], 1, LampModel::kSectors))
            return "S must be 1..8, not " + pos[2];
        // The level is the last word in all three forms: pos[2] for `ring` and `sector`, pos[3]
        // for `segment`.
        if (!levelOk(pos[n - 1])) return "LEVEL must be 0..1, not " + pos[n - 1];
        return "";
    }
    // A first word that matched no name above can only be a lamp number, so a failed parse means
    // an unknown sub-command.
    if (!ToInt(what, &v))
        return "unknown sub-command '" + what +
               "' (info, LAMP 0..3, ring, sector, segment, off, test, board)";
    // The range is tested before the word count, so `lamp 7` is told that 7 is out of range, not
    // that its level is missing.
    if (v < 0 || v >= LampModel::kLamps) return "LAMP must be 0..3, not " + what;
    if (n != 2) return "LAMP needs a LEVEL 0..1";
    if (!levelOk(pos[1])) return "LEVEL must be 0..1, not " + pos[1];
    return "";
}

}  // namespace

// LampArgumentError hands back only a message, so the branches below parse the words again to fill
// n1, n2 and level. The two sets of conditions have to agree: a form accepted there but matched by
// no branch here ends in the general "bad arguments" at the bottom.
int CmdLamp(Session& s, const Args& a, bool) {
    auto& lib = s.lib();
    if (a.pos.empty()) return Usage(s, a, "needs a sub-command");
    const std::string wrong = LampArgumentError(a.pos);
    if (!wrong.empty()) return Usage(s, a, wrong);
    const std::string& what = a.pos[0];
    int32_t n1 = 0, n2 = 0;
    double level = 0;
    // Index i must be the last word, which also rejects surplus arguments. The parsed value stays
    // in level, where the branch that called this picks it up.
    auto levelAt = [&](size_t i) {
        return a.pos.size() == i + 1 && ToDouble(a.pos[i], &level) && level >= 0 && level <= 1;
    };
    if (what == "info" && a.pos.size() == 1) {
        if (int rc = EnsureStarted(s)) return rc;
        int32_t count = 0, protocol = 0, entries = 0;
        LampEntry e[8] = {};
        int32_t rings[8] = {}, sectors[8] = {};
        int32_t rc = lib.PVX_ILLUMINATION_GET_LAMP_COUNT(&count);
        // The two results are OR-ed, so rc is zero only when both calls gave zero.
        rc |= lib.PVX_ILLUMINATION_GET_LAMP_INFO(&protocol, &entries, e, rings, sectors, nullptr,
                                                 nullptr, nullptr);
        // The arrays hold eight entries, so the reported number is limited before it is used as an
        // index: 12 gives 8, and -1 gives 0. The summary line still prints the number as reported.
        const int shown = entries < 0 ? 0 : entries > 8 ? 8 : entries;
        if (s.out().json()) {
            std::string list = "[";
            for (int i = 0; i < shown; ++i) {
                list += (i ? "," : "") + Json()
                                             .Add("lamp", e[i].lampId)
                                             .Add("rings", rings[i])
                                             .Add("sectors", sectors[i])
                                             .Str();
            }
            s.out().Line(Json()
                             .Add("command", "lamp")
                             .Add("ok", rc == 0)
                             .Add("count", count)
                             .Add("protocol", protocol)
                             .AddRaw("entries", list + "]")
                             .Str());
        } else {
            s.out().Line(
                Format("lamp: count %d, protocol %d, %d entries", count, protocol, entries));
            for (int i = 0; i < shown; ++i)
                s.out().Line(Format("  lamp %d: %d ring(s) x %d sector(s)", e[i].lampId, rings[i],
                                    sectors[i]));
        }
        return rc == 0 ? kExitOk : kExitFailed;
    }
    if (what == "test" && a.pos.size() == 2 && (a.pos[1] == "on" || a.pos[1] == "off")) {
        const bool on = a.pos[1] == "on";
        return Started(s, [&] {
            const int rc = Report(s, "lamp", lib.PVX_ILLUMINATION_TESTLIGHT(on),
                                  std::string("test light ") + (on ? "on" : "off"));
            // The session remembers the test light only after an accepted call, so a refusal
            // leaves the earlier state in place.
            if (rc == kExitOk) s.state.testLight = on;
            return rc;
        });
    }
    if (what == "board" && a.pos.size() == 2 && ToInt(a.pos[1], &n1)) {
        return Started(s, [&] {
            return Report(s, "lamp", lib.PVX_ILLUMINATION_SET_SELECTEDINDEX(n1),
                          Format("lamp board %d selected", n1));
        });
    }
    if (what == "off" && a.pos.size() == 1) {
        s.lamps.Off();
        return Started(s, [&] { return SendLamps(s, "all lamps off"); });
    }
    if (what == "ring" && a.pos.size() == 3 && ToInt(a.pos[1], &n1) && n1 >= 1 &&
        n1 <= LampModel::kRings && levelAt(2)) {
        // Rings and sectors count from 1, hence the `<=` tests. The model is changed before
        // Started is called, because SendLamps reads its arrays from there.
        s.lamps.SetRing(n1, level);
        return Started(
            s, [&] { return SendLamps(s, Format("ring lamp, ring %d at %.2f", n1, level)); });
    }
    if (what == "sector" && a.pos.size() == 3 && ToInt(a.pos[1], &n1) && n1 >= 1 &&
        n1 <= LampModel::kSectors && levelAt(2)) {
        s.lamps.SetSector(n1, level);
        return Started(
            s, [&] { return SendLamps(s, Format("ring lamp, sector %d at %.2f", n1, level)); });
    }
    if (what == "segment" && a.pos.size() == 4 && ToInt(a.pos[1], &n1) && n1 >= 1 &&
        n1 <= LampModel::kRings && ToInt(a.pos[2], &n2) && n2 >= 1 && n2 <= LampModel::kSectors &&
        levelAt(3)) {
        s.lamps.SetCell(n1, n2, level);
        return Started(s, [&] {
            return SendLamps(s, Format("ring lamp, ring %d sector %d at %.2f", n1, n2, level));
        });
    }
    // The first word itself is the lamp number here. Lamps count from 0, so the upper test is `<`,
    // unlike that of the rings and sectors.
    if (a.pos.size() == 2 && ToInt(what, &n1) && n1 >= 0 && n1 < LampModel::kLamps && levelAt(1)) {
        s.lamps.SetLamp(n1, level);
        return Started(s, [&] { return SendLamps(s, Format("lamp %d at %.2f", n1, level)); });
    }
    return Usage(s, a, "bad arguments");
}

}  // namespace pvxctl
