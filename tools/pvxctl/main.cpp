// pvxctl: the service tool. Loads PVX as a host does and drives the machine, by default on a
// virtual machine of its own, with --config on real hardware.
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "console/console.h"
#include "os.h"
#include "session.h"

namespace {

const char kUsage[] =
    "usage: pvxctl [--lib PATH] [--config DIR] [--json] [--home yes|no|cancel] COMMAND [ARGS]\n"
    "       pvxctl help    (commands, run files, exit codes)";

int UsageError(const std::string& what) {
    std::cerr << "pvxctl: " << what << "\n" << kUsage << std::endl;
    return pvxctl::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pvxctl;
    os::InitTerminalCharset();
    Options options;
    options.libPath = PVX_LIBRARY_PATH;
    std::string connect;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.size() < 2 || a[0] != '-') break;
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            std::cout << HelpText() << std::flush;
            return kExitOk;
        } else if (a == "--connect" && hasValue) {
            connect = argv[++i];
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--lib" || a == "--config" || a == "--home") {
            if (!hasValue) return UsageError(a + " needs a value");
            const std::string v = argv[++i];
            if (a == "--lib") {
                options.libPath = v;
            } else if (a == "--config") {
                options.configDir = v;
            } else if (v == "yes") {
                options.home = HomeChoice::Yes;
            } else if (v == "no") {
                options.home = HomeChoice::No;
            } else if (v == "cancel") {
                options.home = HomeChoice::Cancel;
            } else {
                return UsageError("--home takes yes, no or cancel");
            }
        } else {
            return UsageError("unknown option " + a);
        }
    }
    if (i >= argc) return UsageError("no command given");
    const std::vector<std::string> words(argv + i, argv + argc);
    const std::string& cmd = words[0];
    if (!connect.empty()) return console::Forward(connect, options, words);
    if (cmd == "console") return console::Run(options, {words.begin() + 1, words.end()});
    if (cmd == "help") {
        std::cout << HelpText(words.size() > 1 ? words[1] : "") << std::endl;
        return kExitOk;
    }
    if (!IsCommand(cmd)) return UsageError("unknown command '" + cmd + "'");
    if (cmd == "demo" && !options.configDir.empty())
        return UsageError("demo runs on the virtual machine only (leave out --config)");
    if ((cmd == "demo" || cmd == "shell") && words.size() > 1)
        return UsageError(cmd + " takes no arguments");

    Out out(options.json);
    Session session(options, out);
    os::InstallInterruptHandler();
    int rc = session.Open();
    if (rc != kExitOk) return rc;
    if (cmd == "shell") {
        rc = RunShell(session, std::cin);
    } else if (cmd == "demo") {
        rc = RunDemo(session);
    } else {
        rc = RunCommand(session, words, false);
    }
    session.Close();
    return rc;
}
