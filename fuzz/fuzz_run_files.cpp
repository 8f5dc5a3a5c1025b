// pvxctl's scan and glue run files, as a user writes them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pvxctl/runfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    pvxctl::ScanRun scan;
    if (pvxctl::ParseScanRun(text, &scan, &error) && scan.levels.size() % 8 != 0) __builtin_trap();
    pvxctl::GlueRun glue;
    if (pvxctl::ParseGlueRun(text, &glue, &error) && glue.points.size() % 4 != 0) __builtin_trap();
    return 0;
}
