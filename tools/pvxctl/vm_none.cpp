// Builds without a virtual machine (Windows): pvxctl talks to real hardware only.
#include "vm.h"

namespace pvxctl {

const char kSimUsage[] = "...";
const char kSimSummary[] = "virtual machine only (not part of this build)";

// Without --config, Session::Open ends here with kExitEnvironment and this text as the reason.
std::shared_ptr<pvxsim::VirtualMachine> StartOwnMachine(int, std::string* error) {
    *error = "this build has no virtual machine: give --config DIR (and --port COMn)";
    return nullptr;
}

// The count is set even without a replay, so the caller can read it.
std::string ReplayReport(Session&, uint64_t* divergences) {
    *divergences = 0;
    return "";
}

std::string MachineBaseDir(const pvxsim::VirtualMachine&) {
    return "";
}

// Returns kExitUsage and not -1, because no argument is at fault and the last parameter stays
// unset.
int SimCommand(Session& s, const std::vector<std::string>&, std::string*) {
    s.out().Error("sim: only on the virtual machine, which this build does not have");
    return kExitUsage;
}

}  // namespace pvxctl
