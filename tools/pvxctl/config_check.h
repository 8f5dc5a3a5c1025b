// `pvxctl config check [DIR]`: both INI files of a machine folder against the keys the
// library reads: missing files, unknown keys, values out of range, the effective values.
#pragma once
#include <string>
#include <vector>

namespace pvxctl {

struct ConfigFinding {
    std::string level;  // "error" or "warning"
    std::string file;   // LX9_Config.ini / LX9_Motion.ini
    std::string where;  // "[SECTION] KEY" or empty
    std::string text;
};

struct ConfigValue {
    std::string file, section, key, value;
    bool fromFile = false;  // false: the library's default
};

struct ConfigReport {
    std::vector<ConfigFinding> findings;
    std::vector<ConfigValue> values;
    bool Ok() const;  // no finding of level "error"
};

// Checks DIR/Config/LX9_Config.ini and DIR/Config/LX9_Motion.ini.
ConfigReport CheckConfig(const std::string& dir);

}  // namespace pvxctl
