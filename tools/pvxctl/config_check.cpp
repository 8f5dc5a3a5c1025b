#include "config_check.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "ini.h"
#include "output.h"

namespace pvxctl {
namespace {

enum class Type { Int, Text49, Text9, Text };

struct KeySpec {
    int file;  // 0 LX9_Config.ini, 1 LX9_Motion.ini
    const char* section;
    const char* key;  // %d: the index
    int first, last;  // index range, or 0, -1 for a key without index
    Type type;
    const char* def;
    double min, max;  // allowed range of numbers (min > max: no range)
};

constexpr double kAny = 1, kNone = 0;  // min > max: any value
#define ANY kAny, kNone

// Every key the library reads, in reading order, with the values that make sense.
const KeySpec kKeys[] = {
    {0, "LX9", "IS_USELX9", 0, -1, Type::Int, "0", 0, 1},
    {0, "SOFTWARE", "USE_SOFTWARE", 0, -1, Type::Int, "0", 0, 1},
    {0, "ASIX", "IS_USE_PVXCOMPENSATION", 0, -1, Type::Int, "0", ANY},
    {0, "ASIX", "COMPENSATE_PLUSE", 0, -1, Type::Int, "20", ANY},
    {0, "ASIX", "IS_HARD_LIMIT", 0, -1, Type::Int, "7", 0, 15},
    {0, "ASIX", "ISENABLE_AXIS", 0, -1, Type::Int, "7", 0, 15},
    {0, "ASIX", "ISHAVE_AXISPATTERN", 0, -1, Type::Int, "15", 0, 15},
    {0, "ASIX", "AXIS_HOMEDIRECTION", 0, -1, Type::Int, "15", 0, 15},
    {0, "ASIX", "IS_USEMANUALRUNIN", 0, -1, Type::Int, "0", ANY},
    {0, "FUNCTION", "IS_USEEXTERNALTRIGGER", 0, -1, Type::Int, "1", 0, 255},
    {0, "FUNCTION", "IS_USESIXRINGEIGHTAREA", 0, -1, Type::Int, "0", 0, 2},
    {0, "FUNCTION", "IS_USETWENTYSIXLIGHT", 0, -1, Type::Int, "0", 0, 2},
    {0, "FUNCTION", "IS_LIGHTTYPE", 0, -1, Type::Int, "1", 0, 255},
    {0, "FUNCTION", "IS_COLLECT_POS", 0, -1, Type::Int, "0", 0, 255},
    {0, "FUNCTION", "IS_LIGHT_DEBUG", 0, -1, Type::Int, "0", 0, 255},
    {0, "IO", "IS_IO_FUNTION", 0, -1, Type::Int, "0", 0, 1},
    {0, "IO", "IS_START_INPUT", 0, -1, Type::Int, "0", 0, 1},
    {0, "IO", "START_INPUT_PORT", 0, -1, Type::Int, "1", 0, 65535},
    {0, "PROBE", "IS_PROBE", 0, -1, Type::Int, "0", 0, 1},
    {0, "PROBE", "PROBE_All_AXIS", 0, -1, Type::Int, "3", ANY},
    {0, "PROBE", "PROBE_RETURN_SPEED", 0, -1, Type::Int, "40", 0, 42949672},
    {0, "PROBE", "PROBE_RETURN_POS", 0, -1, Type::Text49, "10.0", 0, 1000},
    {0, "ROCKER", "IS_USEROCKER", 0, -1, Type::Int, "0", 0, 2},
    {0, "ROCKER", "IS_CLOSEROCKER", 0, -1, Type::Int, "0", 0, 1},
    {0, "IPADDRESS", "IS_USENUM", 0, -1, Type::Int, "0", 0, 4},
    {0, "LIGHTCONTROL", "IS_LIGHTTYPE", 0, -1, Type::Int, "1", 0, 255},
    {0, "FOURTHSPEED", "IS_USEFOURTHSPEED", 0, -1, Type::Int, "1", 0, 1},
    {0, "LIGHTCONTROL", "IS_OKGLINT", 0, -1, Type::Int, "0", 0, 1},
    {0, "LIGHTCONTROL", "IS_ETIPORT", 0, -1, Type::Int, "0", 0, 255},
    {0, "DEVICE", "DEVICE_TYPE", 0, -1, Type::Int, "1", 0, 3},
    {0, "DEVICE", "USE_AXISNUM", 0, -1, Type::Int, "0", 0, 8},
    {0, "JOYSTICK", "JOY_STICK_TYPE", 0, -1, Type::Int, "0", 0, 1},
    {0, "IPADDRESS", "IP_ADDRESS_%d", 0, 3, Type::Text, "192.168.0.1", ANY},
    {0, "LX9COM", "COMPORT", 0, -1, Type::Int, "0", 1, 255},
    {0, "CAPTURE", "IS_CAPTURE", 0, -1, Type::Int, "0", 0, 1},
    {0, "CAPTURE", "CAPTURE_PATH", 0, -1, Type::Text, "", ANY},
    {0, "CAPTURE", "CAPTURE_MB", 0, -1, Type::Int, "16", 1, 4096},
    {1, "MOTORTYPE", "SERVOMOTOR", 0, -1, Type::Int, "1", 0, 255},
    {1, "PRECISION", "PRECISION_COUNT_%d", 1, 4, Type::Int, "14000", 0, 2147483647},
    {1, "PRECISION", "PRECISION_TIME_%d", 1, 4, Type::Int, "14000", ANY},
    {1, "RESOLUTION", "SCALE_RESOLUTION_%d", 1, 4, Type::Text49, "0.0004", 1e-6, 1},
    {1, "LIMIT", "NEG_WORKING_LIMIT_%d", 1, 4, Type::Text49, "-40", -100000, 100000},
    {1, "LIMIT", "POS_WORKING_LIMIT_%d", 1, 4, Type::Text49, "160", -100000, 100000},
    {1, "HOME", "HOME_TIME_%d", 1, 4, Type::Int, "1500", 0, 2147483647},
    {1, "HOME", "HOME_ADD_JOGCHOICE_%d", 1, 4, Type::Int, "100", 0, 4},
    {1, "HOME", "HOME_DEC_JOGCHOICE_%d", 1, 4, Type::Int, "100", 0, 4},
    {1, "SET_POSITION_SPEED", "SET_POSITION_COUNT_%d", 1, 4, Type::Int, "10", 1, 100000},
    {1, "SET_POSITION_SPEED", "SET_POTION_DRIVESPEED_%d", 1, 4, Type::Int, "100", 1, 2000},
    {1, "SET_POSITION_SPEED", "SET_POTION_LINE_%d", 1, 4, Type::Int, "100", 0, 65535},
    {1, "SET_POSITION_SPEED", "SET_POTION_STARTSPEED_%d", 1, 4, Type::Int, "100", 0, 2000},
    {1, "SET_POSITION_SPEED", "SET_POTION_BUFFER_%d", 1, 4, Type::Int, "105", 0, 65535},
    {1, "LOG", "LOG_IS_OPEN_%d", 1, 4, Type::Int, "0", 0, 1},
    {1, "HOME", "HOME_POS_AXIS_%d", 1, 4, Type::Int, "0", ANY},
    {1, "JOG_SPEED", "JOG_STOP_MODE_%d", 1, 4, Type::Int, "0", 0, 255},
    {1, "SET_POSITION_SPEED", "SPEED_ADJUSTMENT_%d", 1, 4, Type::Int, "1", 0, 255},
    {1, "SET_POSITION_SPEED", "SPEED_RUNMAX_%d", 1, 4, Type::Int, "150", ANY},
    {1, "JOG_SPEED", "JOG_DRIVESPEED_GEAR%d", 0, 4, Type::Text9, "10", 0, 2000},
    {1, "JOG_SPEED", "JOG_STARTSPEED_GEAR%d", 0, 4, Type::Text9, "10", 0, 2000},
    {1, "JOG_SPEED", "JOG_LINE_GEAR%d", 0, 4, Type::Int, "10", 0, 65535},
    {1, "HOME", "HOME_MACHINE_AXIS_%d", 1, 4, Type::Int, "1", 0, 1},
    {1, "HOME", "IS_HOME_ENC_POS", 0, -1, Type::Int, "0", ANY},
    {1, "HOME", "IS_HOME_PRF_POS", 0, -1, Type::Int, "1", ANY},
    {1, "SET_XYZ", "SET_XYZ_RESERVE", 0, -1, Type::Int, "2", 0, 255},
    {1, "SETPOSITION", "SETPOSITION_DELAY", 0, -1, Type::Int, "1", 0, 255},
    {1, "SETPOSITION", "SETPPSITION_PRECISION", 0, -1, Type::Int, "1", 0, 255},
    {1, "SETPOSITION", "SETPOSITION_NUMBER", 0, -1, Type::Int, "1", 1, 100000},
    {1, "COMPORT", "IS_COM_PORT_A", 0, -1, Type::Int, "0", 0, 1},
    {1, "COMPORT", "COM_PORT_A", 0, -1, Type::Int, "0", 0, 255},
    {1, "COMPORT", "IS_COM_PORT_B", 0, -1, Type::Int, "0", 0, 1},
    {1, "COMPORT", "COM_PORT_B", 0, -1, Type::Int, "0", 0, 255},
    {1, "GLUEDISPENSER", "DISPENSER_STARTSPEED", 0, -1, Type::Int, "0", ANY},
    {1, "GLUEDISPENSER", "DISPENSER_DRIVESPEED", 0, -1, Type::Int, "0", ANY},
    {1, "GLUEDISPENSER", "DISPENSER_ACCSPEED", 0, -1, Type::Int, "0", ANY},
    {1, "LOG", "LOG_IS_OPEN_0", 0, -1, Type::Int, "0", 0, 1},
    {1, "SET_SPEED", "SPEEDTYPE", 0, -1, Type::Int, "0", 0, 1},
    {1, "ROCKER_SPEED", "ROCKER_HSTARTSPEED_%d", 0, 3, Type::Text9, "5", 0, 2000},
    {1, "ROCKER_SPEED", "ROCKER_HDRIVESPEED_%d", 0, 3, Type::Text9, "20", 0, 2000},
    {1, "ROCKER_SPEED", "ROCKER_LSTARTSPEED_%d", 0, 3, Type::Text9, "2", 0, 2000},
    {1, "ROCKER_SPEED", "ROCKER_LDRIVESPEED_%d", 0, 3, Type::Text9, "10", 0, 2000},
    {1, "ROCKER_SPEED", "ROCKER_ASPEED_%d", 0, 3, Type::Int, "100", 0, 65535},
    {1, "ROCKER_SPEED", "ROCKER_DSPEED_%d", 0, 3, Type::Int, "100", 0, 65535},
    {1, "STEPMOTORPOSITIONINIT", "StepPositionLSpeed_%d", 0, 9, Type::Int, "1", ANY},
    {1, "STEPMOTORPOSITIONINIT", "StepPositionHSpeed_%d", 0, 9, Type::Int, "1", ANY},
    {1, "STEPMOTORPOSITIONINIT", "StepPositionLoad_%d", 0, 9, Type::Int, "1", ANY},
    {1, "STEPMOTORPOSITIONINIT", "StepPositionAcc_%d", 0, 9, Type::Int, "1", ANY},
    {1, "SIXEIGHTSUBAREA", "SIXEIGHT_SUBARE_%d", 0, 7, Type::Int, "0", 0, 8},
};
#undef ANY

const char* const kFiles[2] = {"LX9_Config.ini", "LX9_Motion.ini"};

struct Key {
    const KeySpec* spec;
    std::string name;
};

// The key names of one spec; jog gear keys carry the gear and the axis.
std::vector<Key> Expand(const KeySpec& k) {
    std::vector<Key> keys;
    const std::string pattern = k.key;
    if (k.last < k.first) return {{&k, pattern}};
    const bool gear = pattern.find("GEAR%d") != std::string::npos;
    for (int i = k.first; i <= k.last; ++i) {
        for (int n = 1; n <= (gear ? 4 : 1); ++n) {
            std::string name = Format(k.key, i);
            if (gear) name += Format("_%d", n);
            keys.push_back({&k, name});
        }
    }
    return keys;
}

std::string Trimmed(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t");
    const size_t e = text.find_last_not_of(" \t");
    return b == std::string::npos ? "" : text.substr(b, e - b + 1);
}

// The whole text is one number (a whole one when `whole`).
bool IsNumber(const std::string& text, bool whole) {
    const std::string t = Trimmed(text);
    if (t.empty()) return false;
    if (whole) {
        const size_t digits = t[0] == '+' || t[0] == '-' ? 1 : 0;
        return t.size() > digits && t.find_first_not_of("0123456789", digits) == std::string::npos;
    }
    char* end = nullptr;
    std::strtod(t.c_str(), &end);
    return end != t.c_str() && *end == '\0';
}

bool IsIpAddress(const std::string& text) {
    std::string a = text;
    const size_t colon = a.find(':');
    if (colon != std::string::npos) a = a.substr(colon + 1);
    while (!a.empty() && a.front() == ' ') a.erase(0, 1);
    while (!a.empty() && a.back() == ' ') a.pop_back();
    int parts = 0;
    size_t i = 0;
    while (i <= a.size()) {
        size_t j = a.find('.', i);
        if (j == std::string::npos) j = a.size();
        const std::string p = a.substr(i, j - i);
        if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(p) > 255)
            return false;
        ++parts;
        i = j + 1;
    }
    return parts == 4;
}

}  // namespace

bool ConfigReport::Ok() const {
    for (const auto& f : findings)
        if (f.level == "error") return false;
    return true;
}

ConfigReport CheckConfig(const std::string& dir) {
    namespace fs = std::filesystem;
    ConfigReport r;
    std::optional<ini::File> files[2];
    for (int f = 0; f < 2; ++f) {
        const std::string path = (fs::path(dir) / "Config" / kFiles[f]).string();
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            r.findings.push_back(
                {"error", kFiles[f], "",
                 "missing: " + path + " (the library raises event 500 and keeps built-in values)"});
            continue;
        }
        files[f] = ini::File::Load(path);
        if (!files[f]) {
            r.findings.push_back({"error", kFiles[f], "",
                                  "cannot be read: " + path + " (every key takes its default)"});
        }
    }
    std::vector<Key> known;
    for (const auto& k : kKeys) {
        for (auto& e : Expand(k)) known.push_back(e);
    }
    auto where = [](const std::string& s, const std::string& k) { return "[" + s + "] " + k; };
    for (int f = 0; f < 2; ++f) {
        if (!files[f]) continue;
        // Keys the library does not read, and keys that appear twice (the first one counts).
        for (size_t i = 0; i < files[f]->entries().size(); ++i) {
            const auto& e = files[f]->entries()[i];
            bool isKnown = false;
            for (const auto& k : known) {
                isKnown |= k.spec->file == f && ini::SameName(k.spec->section, e.section) &&
                           ini::SameName(k.name, e.key);
            }
            if (!isKnown) {
                r.findings.push_back(
                    {"warning", kFiles[f], where(e.section, e.key),
                     Format("line %d: unknown key, the library does not read it", e.line)});
            }
            for (size_t j = 0; j < i; ++j) {
                const auto& p = files[f]->entries()[j];
                if (ini::SameName(p.section, e.section) && ini::SameName(p.key, e.key)) {
                    r.findings.push_back(
                        {"warning", kFiles[f], where(e.section, e.key),
                         Format("line %d: repeated, the value of line %d counts", e.line, p.line)});
                    break;
                }
            }
        }
    }
    for (const auto& k : known) {
        const KeySpec& s = *k.spec;
        const auto& file = files[s.file];
        const auto raw = file ? file->Get(s.section, k.name) : std::nullopt;
        const bool fromFile = raw && !(raw->empty() && s.type == Type::Int);
        const std::string value = fromFile ? *raw : s.def;
        r.values.push_back({kFiles[s.file], s.section, k.name, value, fromFile});
        if (!fromFile) continue;
        const std::string at = where(s.section, k.name);
        double number = 0;
        switch (s.type) {
            case Type::Int:
                number = ini::ToInt(value);
                if (!IsNumber(value, true)) {
                    r.findings.push_back({"error", kFiles[s.file], at,
                                          Format("'%s' is not a whole number (read as %d)",
                                                 value.c_str(), ini::ToInt(value))});
                    continue;
                }
                break;
            case Type::Text49:
            case Type::Text9:
                number = ini::ToFloat(value, s.type == Type::Text9 ? 9 : 49);
                if (!IsNumber(value, false)) {
                    r.findings.push_back(
                        {"error", kFiles[s.file], at,
                         Format("'%s' is not a number (read as %g)", value.c_str(), number)});
                    continue;
                }
                if (!std::isfinite(number) || !std::isfinite(std::strtod(value.c_str(), nullptr))) {
                    r.findings.push_back(
                        {"error", kFiles[s.file], at, "'" + value + "' is not a finite number"});
                    continue;
                }
                break;
            case Type::Text:
                if (!IsIpAddress(value)) {
                    r.findings.push_back(
                        {"error", kFiles[s.file], at, "'" + value + "' is not [kind:]a.b.c.d"});
                }
                continue;
        }
        const bool zeroResolution = std::string(s.key) == "SCALE_RESOLUTION_%d" && number == 0;
        if (s.min <= s.max && !zeroResolution && (number < s.min || number > s.max)) {
            r.findings.push_back(
                {"error", kFiles[s.file], at,
                 Format("%s is outside %s..%s", value.c_str(), Format("%g", s.min).c_str(),
                        Format("%g", s.max).c_str())});
        }
        if (zeroResolution) {
            r.findings.push_back(
                {"error", kFiles[s.file], at, "0 is replaced by 0.0004 (logged by the library)"});
        }
    }
    // Working limits: the negative one below the positive one.
    if (files[1]) {
        for (int n = 1; n <= 4; ++n) {
            const double neg = files[1]->Float("LIMIT", Format("NEG_WORKING_LIMIT_%d", n), -40);
            const double pos = files[1]->Float("LIMIT", Format("POS_WORKING_LIMIT_%d", n), 160);
            if (neg >= pos) {
                r.findings.push_back({"error", kFiles[1], Format("[LIMIT] axis %d", n),
                                      "NEG_WORKING_LIMIT is not below POS_WORKING_LIMIT"});
            }
        }
    }
    return r;
}

}  // namespace pvxctl
