// Child processes in tests: run a shell command, capture what it prints and how it ended.
#pragma once
#include <chrono>
#include <string>

namespace pvx::test {

// Runs `command` with /bin/sh -c and appends its standard output to *out (redirect standard
// error inside the command to capture it too). Standard input is /dev/null unless the command
// redirects it, and the child inherits no descriptor beyond 0-2, so it holds none of the
// test's ptys or sockets open. Returns the exit status; -1 when it could not start, ended by
// a signal, or ran past `timeout`: then its whole process group is killed, and the call still
// returns once the output pipe is closed or timeout + 5 s passed.
int RunShell(const std::string& command, std::string* out,
             std::chrono::milliseconds timeout = std::chrono::minutes(10));

}  // namespace pvx::test
