// pvxctl: the service tool. Loads PVX as a host does and drives the machine, by default on a
// virtual machine of its own, with --config on real hardware.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "console/console.h"
#include "os.h"
#include "session.h"

namespace {

// Turns the command line into one run of one command and an exit code. CLI11 takes the options it
// knows; what remains is the command and its arguments. The checks then go from cheap to costly,
// so usage errors, help, version, forwarded, console and offline commands return before a Session
// exists. The remaining commands open the session, run, close it and print the held JSON document,
// in that order.
const char kUsage[] =
    "usage: pvxctl [--lib PATH] [--config DIR] [--port PORT] [--boards ADDR,...] [--json]\n"
    "              [--json-lines] [--progress] [--home yes|no|cancel] [--connect ADDR:PORT]\n"
    "              COMMAND [ARGS]\n"
    "       pvxctl help [COMMAND | files]";

int UsageError(const std::string& what) {
    std::cerr << "pvxctl: " << what << "\n" << kUsage << std::endl;
    return pvxctl::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pvxctl;
    os::InitTerminalCharset();
    Options options;
    bool help = false, version = false;
    std::string home, boards;
    CLI::App app{"pvxctl"};
    app.set_help_flag();
    app.allow_extras();  // the command and its own arguments
    app.add_flag("--help,-h", help);
    app.add_flag("--version", version);
    app.add_flag("--json", options.json);
    app.add_flag("--json-lines", options.jsonLines);
    app.add_flag("--progress", options.progress);
    app.add_option("--lib", options.libPath);
    app.add_option("--config", options.configDir);
    app.add_option("--port", options.port);
    app.add_option("--boards", boards);
    app.add_option("--home", home);
    app.add_option("--connect", options.connect);
    // A value option as the very last word is caught ahead of the parser, so "pvxctl scan --port"
    // reports "--port needs a value".
    const std::string last = argc > 1 ? argv[argc - 1] : "";
    for (const char* o : {"--lib", "--config", "--port", "--boards", "--home", "--connect"}) {
        if (last == o) return UsageError(last + " needs a value");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what());
    }
    std::vector<std::string> words = app.remaining();
    // Drops the first "--" only; a later one stays an argument of the command.
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--") {
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    // Both flags give JSON; SetDocuments below tells one document per command from one object per
    // line.
    if (options.jsonLines) options.json = true;
    if (!home.empty() && !ParseHome(home, &options.home))
        return UsageError("--home takes yes, no or cancel");
    if (!boards.empty()) options.boards = SplitList(boards);
    // Help comes before the command checks, so it works without a command, and it wins over
    // --version.
    if (help) {
        std::cout << HelpText() << std::flush;
        return kExitOk;
    }
    if (version) {
        std::cout << VersionText(options) << std::endl;
        return kExitOk;
    }
    if (words.empty()) return UsageError("no command given");
    const std::string& cmd = words[0];
    // allow_extras lets unknown options through as plain words, so one standing before the command
    // ends up here.
    if (cmd.size() > 1 && cmd[0] == '-') return UsageError("unknown option " + cmd);
    if (cmd == "help") {
        std::string text;
        const bool known = HelpTopic(words.size() > 1 ? words[1] : "", &text);
        (known ? std::cout : std::cerr) << text << std::endl;
        return known ? kExitOk : kExitUsage;
    }
    if (!IsCommand(cmd)) return UsageError("unknown command '" + cmd + "'");
    if (!options.port.empty() && options.configDir.empty())
        return UsageError("--port overrides a machine's files: give --config DIR");
    // Forwarding comes ahead of the console, demo and offline branches: their checks are not made
    // on this side for a forwarded command.
    if (!options.connect.empty()) return console::Forward(options.connect, options, words);
    if (cmd == "console")
        return console::Run(options, std::vector<std::string>(words.begin() + 1, words.end()));
    if (cmd == "demo" && !options.configDir.empty())
        return UsageError("demo runs on the virtual machine only (leave out --config)");
    if ((cmd == "demo" || cmd == "shell") && words.size() > 1)
        return UsageError(cmd + " takes no arguments");
    if (IsOffline(cmd)) return RunOffline(options, words);

    // Out is declared before the session that prints through it, so it is destroyed after it.
    Out out(options.json);
    out.SetDocuments(!options.jsonLines);
    Session session(options, out);
    // Installed before Open, so Ctrl-C while the session opens sets the interrupt flag instead of
    // ending the process.
    os::InstallInterruptHandler();
    int rc = session.Open();
    if (rc != kExitOk) {
        // A failed open still prints what was held; without this its JSON lines would be lost.
        out.EndDocument(cmd, rc);
        return rc;
    }
    if (cmd == "shell") {
        rc = RunShell(session, std::cin);
    } else if (cmd == "demo") {
        rc = RunDemo(session);
    } else {
        rc = RunCommand(session, words, false);
    }
    session.Close();
    // After the shutdown: its events belong to the command's document.
    out.EndDocument(cmd, rc);
    return rc;
}
