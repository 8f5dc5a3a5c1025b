// The service console: one machine session kept open, served as a page on a loopback address,
// and the client side that lets one-shot commands act on that open session.
#pragma once
#include <string>
#include <vector>

#include "session.h"

namespace pvxctl::console {

// `pvxctl console [--listen ADDR:PORT]`: opens the session and serves until interrupted.
// `args` are the words after "console". Returns an Exit code.
int Run(const Options& options, const std::vector<std::string>& args);

// `pvxctl --connect ADDR:PORT COMMAND [ARGS]`: sends the command to a running console and
// prints its answer as the command itself would. Returns an Exit code.
int Forward(const std::string& address, const Options& options,
            const std::vector<std::string>& words);

}  // namespace pvxctl::console
