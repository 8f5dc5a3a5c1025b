// Small helpers of the Linux programs that start Windows programs under Wine.
#pragma once
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace winetest {

// Z:\ path of a Linux path, as Wine maps the root.
inline std::string WinPath(const std::string& p) {
    std::string w = "Z:" + p;
    std::replace(w.begin(), w.end(), '/', '\\');
    return w;
}

inline std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// Marks every open descriptor of this process close-on-exec, so programs started from here
// hold none of the virtual machine's ptys or sockets: an unplugged controller must hang up
// its pty for the program under Wine, not stay open through an inherited descriptor. For the
// Wine bench, which streams its host's output through popen; tests use pvx::test::RunShell.
inline void CloseOnExecAll() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(e.path().filename().c_str());
        if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

}  // namespace winetest
