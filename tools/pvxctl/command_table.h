// The table of pvxctl's commands (command_table.cpp): name, usage, summary, options and handler.
#pragma once
#include <string>
#include <vector>

#include "cmd_common.h"

namespace pvxctl {

struct Command {
    const char* name;
    const char* usage;  // arguments after the name
    const char* summary;
    bool needsStart;                     // the machine is started first
    bool shellOnly;                      // only inside `pvxctl shell`
    std::vector<std::string> valueOpts;  // options that take a value
    std::vector<std::string> flagOpts;   // options without a value
    Handler run;
};

// Every command, in the order of the help.
const std::vector<Command>& Commands();
// The command of that name, or null.
const Command* Find(const std::string& name);

}  // namespace pvxctl
