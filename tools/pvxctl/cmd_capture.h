// The field-capture commands (cmd_capture.cpp).
#pragma once
#include <string>
#include <vector>

#include "cmd_common.h"

namespace pvxctl {

int CmdCapture(Session& s, const Args& a, bool shell);
int CmdReplay(Session& s, const Args& a, bool shell);
// `decode --file CAPTURE` (cmd_diagnostics.cpp hands capture files here).
int DecodeCapture(Session& s, const Args& a);
// The demo session's command lines (demo.cpp).
std::vector<std::string> DemoCommands();

}  // namespace pvxctl
