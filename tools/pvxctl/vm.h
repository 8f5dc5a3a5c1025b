// The tool's own virtual machine. The Linux build has one (vm_posix.cpp); the Windows build
// talks to real hardware only (vm_none.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session.h"

namespace pvxctl {

// Starts the virtual machine with the tool's configuration and that many network light
// boards; null with *error set when it
// cannot start or this build has none.
std::shared_ptr<pvxsim::VirtualMachine> StartOwnMachine(int lightBoards, std::string* error);
// Its base folder (Config/, Log/).
std::string MachineBaseDir(const pvxsim::VirtualMachine& vm);
// `sim WHAT ...` on the session's virtual machine; an Exit code, or -1 with *wrong naming
// the argument that is wrong and its range.
int SimCommand(Session& s, const std::vector<std::string>& pos, std::string* wrong);
// What the session's virtual machine replayed of a capture ("matched N frames, ..."); empty
// without a replay. *divergences: frames the capture did not hold.
std::string ReplayReport(Session& s, uint64_t* divergences);
// Arguments of `sim`, for the help text.
extern const char kSimUsage[];
extern const char kSimSummary[];

}  // namespace pvxctl
