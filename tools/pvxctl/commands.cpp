/*
 * Turns a command line, or words already split, into one run of a table command and an exit code.
 * RunShell splits each line with SplitWords and hands the words to RunCommand, which finds the
 * table entry, sorts the words into options and positions and calls the handler; RunOffline does
 * this for a single command with a session of its own. The Session carries the event marks, the
 * error switch and the state from one command to the next, so RunCommand sets them before the
 * handler runs and judges the outcome afterwards.
 */
#include "commands.h"

#include <iostream>
#include <set>

#include "command_table.h"
#include "os.h"

namespace pvxctl {
namespace {

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s) return true;
    return false;
}

}  // namespace

bool IsCommand(const std::string& name) {
    return Find(name) != nullptr;
}

// An unknown word returns false and leaves *h as it was.
bool ParseHome(const std::string& v, HomeChoice* h) {
    if (v == "yes") {
        *h = HomeChoice::Yes;
    } else if (v == "no") {
        *h = HomeChoice::No;
    } else if (v == "cancel") {
        *h = HomeChoice::Cancel;
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::string cur;
    // The added comma closes the last item, so "a,,b" gives a and b, and an empty text gives no
    // items.
    for (char c : text + ",") {
        if (c != ',') {
            cur += c;
            continue;
        }
        if (!cur.empty()) items.push_back(cur);
        cur.clear();
    }
    return items;
}

bool IsOffline(const std::string& name) {
    return name == "decode" || name == "config" || name == "counters" || name == "errors" ||
           name == "capture" || name == "replay";
}

int RunOffline(const Options& options, const std::vector<std::string>& words) {
    Out out(options.json);
    out.SetDocuments(!options.jsonLines);
    Session session(options, out);
    const int rc = RunCommand(session, words, false);
    out.EndDocument(words.empty() ? "" : words[0], rc);
    return rc;
}

std::string VersionText(const Options& options) {
    const std::string path = options.libPath.empty() ? DefaultLibraryPath() : options.libPath;
    std::string s = std::string("pvxctl ") + PVX_PRODUCT_VERSION;
    pvxhost::Library lib;
    int32_t major = 0, minor = 0;
    if (lib.Open(path) && lib.PVX_GET_INTERFACE_VERSION(&major, &minor) == 0) {
        s += Format(", interface %d.%d (%s)", major, minor, path.c_str());
    } else {
        s += ", interface unknown: the library " + path + " does not load";
    }
    return s + "\n(`pvxctl version` adds the machine information and the firmware version)";
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            // An opening quote already counts as a word, so "" yields an empty word. In mid-word
            // it joins on: a"b c"d becomes the single word ab cd.
            quoted = inWord = true;
        } else if (c == '#' && !inWord) {
            // Only at the start of a word: a#1 keeps its #, while in "a #1" the rest of the line
            // is dropped.
            break;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inWord) words.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    // Closes the last word, also when its quote was never closed.
    if (inWord) words.push_back(cur);
    return words;
}

int RunCommand(Session& session, const std::vector<std::string>& words, bool shell) {
    if (words.empty()) return kExitOk;
    const Command* c = Find(words[0]);
    if (c == nullptr) {
        session.out().Error("unknown command '" + words[0] + "' (try `pvxctl help`)");
        return kExitUsage;
    }
    Args a;
    a.name = c->name;
    if (c->shellOnly && !shell) {
        session.out().Error(a.name + ": only inside `pvxctl shell`");
        return kExitUsage;
    }
    for (size_t i = 1; i < words.size(); ++i) {
        std::string w = words[i];
        // An option needs two dashes and at least one more character, so -5 and a bare -- go to
        // the positions.
        if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
            const size_t eq = w.find('=');
            if (eq != std::string::npos && Contains(c->valueOpts, w.substr(0, eq))) {
                // Cut at the first '=', so --k=a=b gives --k the value a=b.
                a.opts[w.substr(0, eq)] = w.substr(eq + 1);
            } else if (Contains(c->flagOpts, w)) {
                a.opts[w] = "";
            } else if (Contains(c->valueOpts, w) && i + 1 < words.size()) {
                // Takes the next word whatever it looks like, even one that begins with --; ++i
                // keeps the loop from reading it again.
                a.opts[w] = words[++i];
            } else {
                return Usage(
                    session, a,
                    Contains(c->valueOpts, w) ? w + " needs a value" : "unknown option " + w);
            }
        } else {
            a.pos.push_back(w);
        }
    }
    // The old mark is saved before it is overwritten. The new one must be taken before the handler
    // runs, because ErrorsSince below starts from it.
    session.previousCommandMark = session.commandMark;
    session.commandMark = session.EventCount();
    // An error event during the command makes it fail, whatever the library returned; not
    // for commands that only watch or read files.
    static const std::set<std::string> watchOnly = {
        "sim", "help", "sleep", "wait-event", "events", "decode", "config", "counters", "errors"};
    session.errorsFailCommand = watchOnly.count(a.name) == 0;
    // Handlers check their arguments first, then start the machine when they need it. They
    // update the session state they change; a command that fails leaves it as it was.
    const SessionState before = session.state;
    int rc = c->run(session, a, shell);
    session.FlushRepeats();
    // A handler that failed by itself keeps its own exit code; only a success is turned into
    // kExitFailed.
    if (rc == kExitOk && session.errorsFailCommand) {
        const auto errors = session.ErrorsSince(session.commandMark);
        if (!errors.empty()) {
            std::string what;
            for (const auto& e : errors)
                what += (what.empty() ? "" : "; ") + e.text +
                        (e.count > 1 ? Format(" (%d times)", e.count) : "");
            session.out().Error(a.name + " failed: event 500: " + what);
            rc = kExitFailed;
        }
    }
    // Comes after the event check, so a success that an error event turned into a failure is
    // rolled back too.
    if (rc != kExitOk) session.state = before;
    return rc;
}

int RunShell(Session& session, std::istream& in) {
    const bool tty = os::StdinIsTerminal();
    // Input from a pipe or a file does not show in the output, so each command line is printed
    // ahead of its result, except with JSON.
    const bool echo = !tty && !session.out().json();
    int result = kExitOk;
    std::string line;
    for (;;) {
        if (tty) {
            std::cout << "pvx> " << std::flush;
        }
        if (!std::getline(in, line)) break;
        const auto words = SplitWords(line);
        if (words.empty()) continue;
        if (echo) session.out().Line("pvx> " + line);
        if (words[0] == "quit" || words[0] == "exit") break;
        if (words[0] == "shell" || words[0] == "demo") {
            session.out().Error(words[0] + ": not inside the shell");
            // A refused line counts as a usage failure, but reading goes on.
            if (result == kExitOk) result = kExitUsage;
            continue;
        }
        const int rc = RunCommand(session, words, true);
        session.out().EndDocument(words[0], rc);
        // The first failure stays: the codes 0, 2, 1 return 2.
        if (rc != kExitOk && result == kExitOk) result = rc;
        if (os::InterruptRequested()) {
            // Ctrl-C ends the running command (at the prompt it ends the shell).
            os::ClearInterrupt();
            // Without a terminal there is no prompt to go back to, so the remaining lines are not
            // run.
            if (!tty) break;
        }
    }
    if (tty) std::cout << std::endl;
    return result;
}

}  // namespace pvxctl
