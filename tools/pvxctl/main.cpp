// pvxctl: the service tool. Loads PVX as a host does and drives the machine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/pvx_host.h"

namespace {

int32_t OnEvent(int32_t type, int32_t subType, int32_t code, char* text, int32_t*) {
    std::printf("event: code=%d type=%d subType=%d text=\"%s\"\n", code, type, subType,
                code == 9 ? (text[0] ? "1" : "0") : text);
    return 0;
}

int Demo(pvxhost::Library& lib) {
    int32_t major = 0, minor = 0, info = 0;
    lib.PVX_GET_INTERFACE_VERSION(&major, &minor);
    std::printf("interface version %d.%d\n", major, minor);
    int32_t rc = lib.PVX_STARTUP(nullptr, true);
    std::printf("PVX_STARTUP(offline) = %d\n", rc);
    lib.PVX_SET_EVENT_CALLBACK(&OnEvent);
    lib.PVX_GET_MACHINE_INFO(&info);
    std::printf("machine info %d\n", info);
    std::printf("PVX_MOTION_STARTUP = %d (offline: no motion object)\n",
                lib.PVX_MOTION_STARTUP(false));
    std::printf("PVX_SHUTDOWM = %d\n", lib.PVX_SHUTDOWM());
    return 0;
}

void Usage() {
    std::fprintf(stderr, "usage: pvxctl [--lib PATH] demo\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string libPath = PVX_LIBRARY_PATH;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--lib") == 0 && i + 1 < argc) {
            libPath = argv[++i];
        } else {
            Usage();
            return 2;
        }
    }
    if (i >= argc) {
        Usage();
        return 2;
    }
    std::string cmd = argv[i];
    pvxhost::Library lib;
    if (!lib.Open(libPath)) {
        std::fprintf(stderr, "pvxctl: %s\n", lib.error().c_str());
        return 1;
    }
    if (cmd == "demo") return Demo(lib);
    std::fprintf(stderr, "pvxctl: unknown command '%s'\n", cmd.c_str());
    Usage();
    return 2;
}
