// pvxctl.exe has no service console: both entry points say so.
#include <iostream>

#include "console/console.h"

namespace pvxctl::console {

int Run(const Options&, const std::vector<std::string>&) {
    std::cerr << "pvxctl: the service console is part of the Linux build only" << std::endl;
    return kExitUsage;
}

int Forward(const std::string&, const Options&, const std::vector<std::string>&) {
    std::cerr << "pvxctl: the service console is part of the Linux build only" << std::endl;
    return kExitUsage;
}

}  // namespace pvxctl::console
