/*
 * Parses scan and glue files into run structures and reads files with a size limit. Both parsers
 * take the words of one line at a time from Lines, choose a branch by the first word and stop at
 * the first error, with its line number in the message. Rules that span several lines are checked
 * after the last one, since keywords may come in any order. The run is reset at the start and
 * filled on the way, so after a false return it may be half filled and must not be used.
 */
#include "runfile.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pvxctl {

// Repeats the keywords, ranges and limits the parsers below enforce; a change there needs the same
// change here.
const char kRunFileHelp[] =
    "Run files (one keyword per line; '#' starts a comment; numbers in mm unless stated)\n"
    "\n"
    "  Scan file (pvxctl scan FILE):\n"
    "    axis x|y|z            scan axis (default x)\n"
    "    mode 100|101|102      100 list of positions (at most 100), 101 one value,\n"
    "                          102 two values (default 100)\n"
    "    start X Y Z           optional start point of the run\n"
    "    trigger S1 S2 S3      optional trigger-light settings, followed by one\n"
    "    level L1 .. L8        line per trigger entry: eight levels 0..100\n"
    "    values V1 V2 ...      the scan values; may be repeated, values add up\n"
    "    wait MS               let the run go on MS milliseconds (default 0)\n"
    "    stop                  stop the run after the wait\n"
    "\n"
    "  Glue file (pvxctl glue FILE); a point is X Y Z or X Y Z A:\n"
    "    point P               a dispensing point\n"
    "    line P1 P2            a line from P1 to P2\n"
    "    arc DIR P1 P2 P3      an arc from P1 to P2 through P3; DIR 0 or 1\n"
    "    pps TYPE X Y Z DELAY L1 L2\n"
    "                          a trigger point: TYPE 0..3 (0/1 X, 2/3 Y), DELAY ms,\n"
    "                          two light levels 0..1\n"
    "    run A B C             start values of the run (default 0 0 0)\n"
    "    timeout MS            wait at most MS for the end of the run (default 15000)\n";

// The whole word must be a finite number: "1.5mm" fails because only 3 of its 5 characters are
// used, "nan" and "inf" fail the finite test, and "abc" or "1e999" makes stod throw. *v is written
// only on success.
bool ToDouble(const std::string& s, double* v) {
    try {
        size_t used = 0;
        double d = std::stod(s, &used);
        if (used != s.size() || !std::isfinite(d)) return false;
        *v = d;
        return true;
    } catch (...) {
        return false;
    }
}

bool ToInt(const std::string& s, int32_t* v) {
    try {
        size_t used = 0;
        const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        // Read as long long first, so 2147483648 is refused by the range test instead of wrapping
        // to a negative number.
        long long n = std::stoll(s, &used, hex ? 16 : 10);
        if (used != s.size() || n < INT32_MIN || n > INT32_MAX) return false;
        *v = static_cast<int32_t>(n);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// Splits the text into lines of words for both parsers and keeps the current line number for their
// messages.
struct Lines {
    std::istringstream in;
    int number = 0;
    explicit Lines(const std::string& text) : in(text) {}
    // Next non-empty line split into words; false at the end.
    bool Next(std::vector<std::string>* words) {
        std::string line;
        while (std::getline(in, line)) {
            // Blank and comment lines count too, so the number matches what an editor shows. At
            // the end it is the number of the last line, which the whole-file checks report.
            ++number;
            size_t hash = line.find('#');
            // A '#' cuts the line wherever it stands, even inside a word: "wait 10#ms" leaves
            // "wait" and "10".
            if (hash != std::string::npos) line.resize(hash);
            std::istringstream ws(line);
            words->clear();
            std::string w;
            while (ws >> w) words->push_back(w);
            if (!words->empty()) return true;
        }
        return false;
    }
};

// Words [from, end) as numbers.
bool Numbers(const std::vector<std::string>& w, size_t from, std::vector<double>* out) {
    // No words left gives an empty list and true, so callers must check the count themselves.
    out->clear();
    for (size_t i = from; i < w.size(); ++i) {
        double d = 0;
        if (!ToDouble(w[i], &d)) return false;
        out->push_back(d);
    }
    return true;
}

// Returns false in every case, so a parser can set the message and leave in one statement.
bool Fail(std::string* error, int line, const std::string& what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// Appends `count` points given as 3 or 4 numbers each (fourth axis 0 when left out).
bool AddPoints(const std::vector<double>& n, size_t count, std::vector<double>* points) {
    // All points of a line must have the same width: a line segment takes 6 or 8 numbers, and 7 is
    // refused. Nothing is appended on failure. Each point is stored as four numbers, so "1 2 3 4 5
    // 6" with count 2 becomes 1 2 3 0 4 5 6 0.
    if (n.size() != 3 * count && n.size() != 4 * count) return false;
    size_t per = n.size() / count;
    for (size_t p = 0; p < count; ++p) {
        for (size_t k = 0; k < 4; ++k) points->push_back(k < per ? n[p * per + k] : 0.0);
    }
    return true;
}

}  // namespace

// A repeated keyword replaces the earlier setting, except values and level, which add up. A known
// keyword with the wrong number of words can fall through to the last branch and is reported there
// as malformed.
bool ParseScanRun(const std::string& text, ScanRun* run, std::string* error) {
    *run = ScanRun{};
    Lines lines(text);
    std::vector<std::string> w;
    std::vector<double> n;
    while (lines.Next(&w)) {
        const std::string& k = w[0];
        const int ln = lines.number;
        if (k == "axis" && w.size() == 2) {
            if (w[1] == "x" || w[1] == "X") {
                // One bit per axis: x is 1, y is 2, z is 4. A file sets a single axis.
                run->axisMask = 1;
            } else if (w[1] == "y" || w[1] == "Y") {
                run->axisMask = 2;
            } else if (w[1] == "z" || w[1] == "Z") {
                run->axisMask = 4;
            } else {
                return Fail(error, ln, "axis must be x, y or z");
            }
        } else if (k == "mode" && w.size() == 2) {
            if (!ToInt(w[1], &run->mode) || run->mode < 100 || run->mode > 102)
                return Fail(error, ln, "mode must be 100, 101 or 102");
        } else if (k == "start") {
            if (!Numbers(w, 1, &n) || n.size() != 3) return Fail(error, ln, "start needs X Y Z");
            run->hasStart = true;
            // X, Y and Z go to start[1] to start[3]; start[0] keeps its value from the reset.
            for (int i = 0; i < 3; ++i) run->start[i + 1] = n[static_cast<size_t>(i)];
        } else if (k == "trigger" && w.size() == 4) {
            for (int i = 0; i < 3; ++i)
                if (!ToInt(w[static_cast<size_t>(i) + 1], &run->trigger[i]))
                    return Fail(error, ln, "trigger needs three integer settings");
            run->hasTrigger = true;
        } else if (k == "level") {
            if (!Numbers(w, 1, &n) || n.size() != 8)
                return Fail(error, ln, "level needs eight levels");
            // Levels lie flat, eight per level line, so level j of entry i, both from 0, is at i *
            // 8 + j.
            run->levels.insert(run->levels.end(), n.begin(), n.end());
        } else if (k == "values") {
            if (!Numbers(w, 1, &n) || n.empty()) return Fail(error, ln, "values needs numbers");
            run->values.insert(run->values.end(), n.begin(), n.end());
        } else if (k == "wait" && w.size() == 2) {
            if (!ToInt(w[1], &run->waitMs) || run->waitMs < 0 || run->waitMs > 600000)
                return Fail(error, ln, "wait needs milliseconds 0..600000");
        } else if (k == "stop" && w.size() == 1) {
            run->stop = true;
        } else {
            return Fail(error, ln, "unknown or malformed line '" + k + "'");
        }
    }
    // Checked here because the mode line may follow the values. Modes 100 and 101 need at least
    // one value, mode 102 two; only mode 100 has an upper limit.
    const size_t need = run->mode == 101 ? 1 : run->mode == 102 ? 2 : 1;
    if (run->values.size() < need) return Fail(error, lines.number, "too few values");
    if (run->mode == 100 && run->values.size() > 100)
        return Fail(error, lines.number, "at most 100 values in mode 100");
    // Trigger and level lines go together: either one without the other is an error.
    if (!run->levels.empty() && !run->hasTrigger)
        return Fail(error, lines.number, "level lines need a trigger line");
    if (run->hasTrigger && run->levels.empty())
        return Fail(error, lines.number, "a trigger line needs level lines");
    return true;
}

// Fills parallel lists that must stay in step: one type and one direction per segment, with the
// segments' points one after another in points. Trigger points have their own lists: per entry one
// type, three coordinates, one delay and two levels.
bool ParseGlueRun(const std::string& text, GlueRun* run, std::string* error) {
    *run = GlueRun{};
    Lines lines(text);
    std::vector<std::string> w;
    std::vector<double> n;
    while (lines.Next(&w)) {
        const std::string& k = w[0];
        const int ln = lines.number;
        if (k == "point" || k == "line") {
            const size_t count = k == "point" ? 1 : 2;
            if (!Numbers(w, 1, &n) || !AddPoints(n, count, &run->points))
                return Fail(error, ln, k + " needs " + std::to_string(count) + " point(s)");
            run->segmentTypes.push_back(k == "point" ? 0 : 1);
            // Points and lines have no direction, but the 0 keeps both lists the same length. A
            // point followed by "arc 1" with three points gives types 0, 3, directions 0, 1 and 16
            // numbers in points.
            run->arcDirections.push_back(0);
        } else if (k == "arc") {
            int32_t dir = 0;
            if (w.size() < 2 || !ToInt(w[1], &dir) || (dir != 0 && dir != 1))
                return Fail(error, ln, "arc needs a direction 0 or 1");
            // The points start at word 2, after the direction; an arc takes 9 or 12 numbers.
            if (!Numbers(w, 2, &n) || !AddPoints(n, 3, &run->points))
                return Fail(error, ln, "arc needs three points");
            run->segmentTypes.push_back(3);
            run->arcDirections.push_back(dir);
        } else if (k == "pps") {
            int32_t type = 0, delay = 0;
            // The word count is tested first, as w[1] and w[5] are read right after. With 8 words,
            // n holds the six from X on: n[0] to n[2] are the position, n[3] is the delay again,
            // already taken as an integer, and n[4] and n[5] are the levels.
            if (w.size() != 8 || !ToInt(w[1], &type) || type < 0 || type > 3 ||
                !ToInt(w[5], &delay) || !Numbers(w, 2, &n))
                return Fail(error, ln, "pps needs TYPE(0..3) X Y Z DELAY L1 L2");
            run->ppsTypes.push_back(type);
            run->ppsPoints.insert(run->ppsPoints.end(), {n[0], n[1], n[2]});
            run->ppsDelays.push_back(delay);
            run->ppsLevels.insert(run->ppsLevels.end(), {n[4], n[5]});
        } else if (k == "run") {
            if (!Numbers(w, 1, &n) || n.size() != 3) return Fail(error, ln, "run needs A B C");
            for (int i = 0; i < 3; ++i) run->start[i] = n[static_cast<size_t>(i)];
        } else if (k == "timeout" && w.size() == 2) {
            if (!ToInt(w[1], &run->timeoutMs) || run->timeoutMs < 0 || run->timeoutMs > 600000)
                return Fail(error, ln, "timeout needs milliseconds 0..600000");
        } else {
            return Fail(error, ln, "unknown or malformed line '" + k + "'");
        }
    }
    // Trigger points alone do not make a run; at least one segment is needed.
    if (run->segmentTypes.empty()) return Fail(error, lines.number, "no point, line or arc");
    return true;
}

// Reads at most maxBytes. A larger file is refused, or with tail set only its last part is read,
// starting at a full line. On failure *error says why and *text is untouched.
bool ReadFileBounded(const std::string& path, size_t maxBytes, bool tail, std::string* text,
                     std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Only regular files pass: a pipe or device has no fixed size to test and could block the
    // read.
    if (!fs::is_regular_file(path, ec)) {
        *error = fs::exists(path, ec) ? path + " is not a regular file" : "cannot read " + path;
        return false;
    }
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        *error = "cannot read " + path;
        return false;
    }
    if (size > maxBytes && !tail) {
        *error = path + " is larger than " + std::to_string(maxBytes >> 20) + " MiB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    // For 6 bytes "ab\ncd\n" and a limit of 5, reading starts at byte 1.
    const uintmax_t from = size > maxBytes ? size - maxBytes : 0;
    in.seekg(static_cast<std::streamoff>(from));
    // The file may grow while it is read: never more than maxBytes.
    text->assign(static_cast<size_t>(size - from), '\0');
    in.read(text->data(), static_cast<std::streamsize>(text->size()));
    // Cuts the text to what was really read, in case the file shrank after its size was taken.
    text->resize(static_cast<size_t>(in.gcount()));
    // The cut usually falls inside a line, so everything up to the first newline goes: "b\ncd\n"
    // becomes "cd\n". Without a newline nothing is left.
    if (from > 0) {
        const size_t nl = text->find('\n');
        text->erase(0, nl == std::string::npos ? text->size() : nl + 1);
    }
    return true;
}

// Passes tail as false, so a file that is too large is refused rather than read from its middle.
bool ReadTextFile(const std::string& path, std::string* text, std::string* error) {
    return ReadFileBounded(path, kMaxTextFileBytes, false, text, error);
}

}  // namespace pvxctl
