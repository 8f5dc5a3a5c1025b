// The commands of pvxctl, shared by the command line, the shell and the demo.
#pragma once
#include <istream>
#include <string>
#include <vector>

#include "session.h"

namespace pvxctl {

// Runs one command (words[0] is its name). In the shell, jogs keep going until `stop` and a
// few shell-only commands exist. Starts the machine first when the command needs it.
// Returns an Exit code.
int RunCommand(Session& session, const std::vector<std::string>& words, bool shell);
bool IsCommand(const std::string& name);
// Splits a command line into words ("double quotes" group; '#' starts a comment).
std::vector<std::string> SplitWords(const std::string& line);
// Reads commands from `in` until end of input, `quit` or Ctrl-C. Returns the exit code of the
// first command that failed, else 0.
int RunShell(Session& session, std::istream& in);
// The scripted session on the virtual machine.
int RunDemo(Session& session);
// The full help text, or the help of one command / of the run files ("files").
std::string HelpText(const std::string& topic = "");
// The help of a topic (empty: everything); false with an error text for an unknown topic.
bool HelpTopic(const std::string& topic, std::string* text);
// "yes" / "no" / "cancel".
bool ParseHome(const std::string& value, HomeChoice* home);
// "a,b,c" to its non-empty items.
std::vector<std::string> SplitList(const std::string& text);
// Commands that need no library session (decode, config, counters), and running one.
bool IsOffline(const std::string& name);
int RunOffline(const Options& options, const std::vector<std::string>& words);
// --version: pvxctl's version and the interface version of the library it would load.
std::string VersionText(const Options& options);

}  // namespace pvxctl
