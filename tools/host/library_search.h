// Where a tool finds the PVX library when none is named: relative to its own executable first,
// so that a moved install or an unpacked kit loads the library that came with it, then the
// folder fixed when the tool was built.
#pragma once
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace pvxhost {

struct LibrarySearch {
    std::string found;               // the first candidate that is a file; empty when none is
    std::vector<std::string> tried;  // every candidate, in the order looked at
};

// exeDir: the executable's folder. relDirs: folders relative to it ("../lib", "."), each
// searched for every one of names; installedDir (may be empty): the configured folder, last.
inline LibrarySearch FindLibrary(const std::string& exeDir, const std::vector<std::string>& relDirs,
                                 const std::vector<std::string>& names,
                                 const std::string& installedDir) {
    namespace fs = std::filesystem;
    LibrarySearch s;
    auto consider = [&](const fs::path& p) {
        const std::string path = p.lexically_normal().string();
        for (const std::string& t : s.tried) {
            if (t == path) return;
        }
        s.tried.push_back(path);
        std::error_code ec;
        if (s.found.empty() && fs::is_regular_file(path, ec)) s.found = path;
    };
    for (const std::string& dir : relDirs) {
        for (const std::string& name : names) consider(fs::path(exeDir) / dir / name);
    }
    if (!installedDir.empty()) {
        for (const std::string& name : names) consider(fs::path(installedDir) / name);
    }
    return s;
}

// "A, B or C": the places looked at, for the message when none holds the library.
inline std::string LookedIn(const LibrarySearch& s) {
    std::string text;
    for (size_t i = 0; i < s.tried.size(); ++i) {
        if (i > 0) text += i + 1 == s.tried.size() ? " or " : ", ";
        text += s.tried[i];
    }
    return text;
}

}  // namespace pvxhost
