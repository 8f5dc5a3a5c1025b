// Reading the $PVX_TRACE file in tests: every line starts with a time stamp "[s.mmm] ".
#pragma once
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace pvxtest {

// The file's text with the time stamp removed from the front of each line.
inline std::string TraceTextWithoutStamps(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 1 && line[0] == '[' && line[1] >= '0' && line[1] <= '9') {
            size_t end = line.find("] ");
            if (end != std::string::npos) line.erase(0, end + 2);
        }
        out += line + "\n";
    }
    return out;
}

// A fresh, empty file named by $PVX_TRACE for the test's lifetime, in a private folder.
class ScopedTraceFile {
  public:
    ScopedTraceFile() : path_(dir_ / "trace.txt") {
        std::ofstream(path_, std::ios::binary).close();
        setenv("PVX_TRACE", path_.c_str(), 1);
    }
    ~ScopedTraceFile() { unsetenv("PVX_TRACE"); }
    ScopedTraceFile(const ScopedTraceFile&) = delete;
    ScopedTraceFile& operator=(const ScopedTraceFile&) = delete;
    const std::string& Path() const { return path_; }

  private:
    pvx::test::TempDir dir_{"pvx-trace"};
    std::string path_;
};

}  // namespace pvxtest
