// Scan and glue run files: small line-oriented text files (format in `pvxctl help files`).
// Pure parsing, no I/O beyond reading the text handed in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pvxctl {

// Largest run file, frame record or INI file pvxctl reads, and the part of a trace it reads.
constexpr size_t kMaxTextFileBytes = 16u << 20;
constexpr size_t kMaxTraceBytes = 64u << 20;

// Reads a regular file of at most maxBytes; with `tail` a longer one is read from its last
// maxBytes on (from the line that begins there). Anything else (a device, a FIFO: they may
// never end, a folder) is refused with *error set.
bool ReadFileBounded(const std::string& path, size_t maxBytes, bool tail, std::string* text,
                     std::string* error);

// A whole word as a finite double.
bool ToDouble(const std::string& s, double* v);
// A whole word as a 32-bit integer, decimal or 0x-prefixed hexadecimal.
bool ToInt(const std::string& s, int32_t* v);

struct ScanRun {
    int32_t axisMask = 1;  // 1 X, 2 Y, 4 Z
    int32_t mode = 100;    // 100 positions, 101 one value, 102 two values
    bool hasStart = false;
    double start[4] = {0, 0, 0, 0};  // element 0 unused; 1..3 = X, Y, Z (mm)
    bool hasTrigger = false;
    int32_t trigger[3] = {0, 0, 0};  // settings s1, s2, s3
    std::vector<double> levels;      // eight per trigger entry
    std::vector<double> values;      // mm
    int32_t waitMs = 0;              // time the run is given before `stop`
    bool stop = false;
};

struct GlueRun {
    std::vector<int32_t> segmentTypes;  // 0 point, 1 line, 3 arc
    std::vector<int32_t> arcDirections;
    std::vector<double> points;  // four per point: X, Y, Z, fourth axis (mm)
    std::vector<int32_t> ppsTypes;
    std::vector<double> ppsPoints;  // three per point
    std::vector<int32_t> ppsDelays;
    std::vector<double> ppsLevels;  // two per point
    double start[3] = {0, 0, 0};
    int32_t timeoutMs = 15000;
};

// Parse the file text; false with "line N: ..." in *error.
bool ParseScanRun(const std::string& text, ScanRun* run, std::string* error);
bool ParseGlueRun(const std::string& text, GlueRun* run, std::string* error);

// Reads a whole file; false with *error on failure.
bool ReadTextFile(const std::string& path, std::string* text, std::string* error);

// Description of both formats for the help text.
extern const char kRunFileHelp[];

}  // namespace pvxctl
