/*
 * Wraps environment, directory and file queries in POSIX calls, reporting failure through return
 * values.
 */
#include "platform/paths.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pvx::platform {

const char kPathSeparator = '/';

std::string GetEnv(const char* name) {
    const char* v = getenv(name);
    return v ? std::string(v) : std::string();
}

std::string BaseDir() {
    std::string env = GetEnv("PVX_BASE_DIR");
    if (!env.empty()) {
        while (env.size() > 1 && env.back() == '/') env.pop_back();
        return env;
    }
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return ".";
    // readlink writes no terminator, so the length has to come from n.
    std::string exe(buf, static_cast<size_t>(n));
    size_t cut = exe.rfind('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return exe.substr(0, cut);
}

std::FILE* OpenForAppend(const std::string& path) {
    return std::fopen(path.c_str(), "ab");
}

bool MakeDir(const std::string& path, bool* created) {
    if (created) *created = false;
    if (mkdir(path.c_str(), 0777) == 0) {
        if (created) *created = true;
        return true;
    }
    struct stat st {};
    // An existing directory, or a link to one, counts as success with *created false; an existing
    // plain file does not. errno is tested before stat can overwrite it.
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // Directories count as existing too.
    return stat(path.c_str(), &st) == 0;
}

}  // namespace pvx::platform
