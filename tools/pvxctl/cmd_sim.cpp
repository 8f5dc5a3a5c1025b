// pvxctl: the virtual machine: sim.
#include "cmd_common.h"
#include "vm.h"

namespace pvxctl {

int CmdSim(Session& s, const Args& a, bool) {
    std::string wrong;
    const int rc = SimCommand(s, a.pos, &wrong);
    return rc < 0 ? Usage(s, a, wrong) : rc;
}

}  // namespace pvxctl
