// Reading the $PVX_TRACE file in tests: every line starts with a time stamp "[s.mmm] ".
#pragma once
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace pvxtest
