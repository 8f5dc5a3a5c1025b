#include "console/console.h"

#include <iostream>

namespace pvxctl::console {

int Run(const Options&, const std::vector<std::string>&) {
    std::cerr << "pvxctl: the console is not part of this build" << std::endl;
    return kExitUsage;
}

int Forward(const std::string&, const Options&, const std::vector<std::string>&) {
    std::cerr << "pvxctl: the console is not part of this build" << std::endl;
    return kExitUsage;
}

}  // namespace pvxctl::console
