// pvxctl: the virtual machine: sim.
#include "cmd_common.h"
#include "vm.h"

namespace pvxctl {

int CmdSim(Session& s, const Args& a, bool) {
    const int rc = SimCommand(s, a.pos);
    return rc < 0 ? Usage(s, a, "bad arguments") : rc;
}

}  // namespace pvxctl
