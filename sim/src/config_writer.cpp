/*
 * Keeps the contents of two ini files in memory as ordered section/key/value entries and writes
 * them as text under the Config folder. The constructor fills in defaults through the same setters
 * a caller uses afterwards, so a later set replaces a default where it stands. Set keeps the
 * entries of a section next to each other, and Text depends on that to print each section header
 * once. Setters touch memory only; Write brings the current entries to disk.
 */
#include "pvxsim/config_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace pvxsim {
namespace {

// Letter case is ignored, so "Limit" matches "LIMIT". The size test comes first because this form
// of std::equal reads as many characters from b as a has.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char can hold for bytes
               // above 0x7F; hence the cast.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Axis(const char* prefix, int n) {
    return prefix + std::to_string(n);
}

}  // namespace

// New keys are appended as they come, so the order of the calls here becomes the order of sections
// and keys in the files.
ConfigWriter::ConfigWriter(int com_port) {
    // LX9_Config.ini: controller in use on COM<n>, no boards, no optional threads.
    SetConfig("LX9", "IS_USELX9", "1");
    SetConfig("ASIX", "ISHAVE_AXISPATTERN", "15");
    SetConfig("IO", "IS_IO_FUNTION", "0");
    SetConfig("PROBE", "IS_PROBE", "0");
    SetConfig("ROCKER", "IS_USEROCKER", "0");
    SetConfig("IPADDRESS", "IS_USENUM", "0");
    SetConfig("DEVICE", "DEVICE_TYPE", "1");
    SetConfig("JOYSTICK", "JOY_STICK_TYPE", "0");
    SetComPort(com_port);

    // LX9_Motion.ini: 0.0004 mm per count, 100 mm/s positioning, homing of axes 1-3.
    SetMotion("MOTORTYPE", "SERVOMOTOR", "7");
    for (int n = 1; n <= 4; ++n) SetMotion("PRECISION", Axis("PRECISION_COUNT_", n), "5");
    SetResolution(0.0004);
    for (int n = 1; n <= 4; ++n) {
        SetMotion("LIMIT", Axis("NEG_WORKING_LIMIT_", n), "-40");
        SetMotion("LIMIT", Axis("POS_WORKING_LIMIT_", n), "160");
    }
    for (int n = 1; n <= 4; ++n) {
        SetMotion("HOME", Axis("HOME_TIME_", n), "1500");
        SetMotion("HOME", Axis("HOME_ADD_JOGCHOICE_", n), "4");
        SetMotion("HOME", Axis("HOME_DEC_JOGCHOICE_", n), "3");
        SetMotion("HOME", Axis("HOME_MACHINE_AXIS_", n), n <= 3 ? "1" : "0");
    }
    for (int n = 1; n <= 4; ++n) {
        SetMotion("SET_POSITION_SPEED", Axis("SET_POSITION_COUNT_", n), "10");
        SetMotion("SET_POSITION_SPEED", Axis("SET_POTION_DRIVESPEED_", n), "100");
        SetMotion("SET_POSITION_SPEED", Axis("SET_POTION_LINE_", n), "100");
        SetMotion("SET_POSITION_SPEED", Axis("SET_POTION_STARTSPEED_", n), "100");
        SetMotion("SET_POSITION_SPEED", Axis("SET_POTION_BUFFER_", n), "105");
        SetMotion("SET_POSITION_SPEED", Axis("SPEED_ADJUSTMENT_", n), "1");
    }
    // Indexed by gear, fastest first: g = 2 and n = 3 give JOG_DRIVESPEED_GEAR2_3=20. Gears count
    // from 0, axes from 1.
    const char* drive[5] = {"50", "40", "20", "10", "5"};
    for (int g = 0; g < 5; ++g) {
        const std::string gear = "GEAR" + std::to_string(g) + "_";
        for (int n = 1; n <= 4; ++n) {
            // The joined string is a temporary that lives until the end of the statement, so its
            // c_str() stays valid while Axis copies it.
            SetMotion("JOG_SPEED", Axis(("JOG_DRIVESPEED_" + gear).c_str(), n), drive[g]);
            SetMotion("JOG_SPEED", Axis(("JOG_STARTSPEED_" + gear).c_str(), n), "5");
            SetMotion("JOG_SPEED", Axis(("JOG_LINE_" + gear).c_str(), n), "10");
        }
    }
    for (int n = 1; n <= 4; ++n) SetMotion("JOG_SPEED", Axis("JOG_STOP_MODE_", n), "0");
    SetMotion("SETPOSITION", "SETPOSITION_NUMBER", "1");
    SetMotion("LOG", "LOG_IS_OPEN_0", "1");
}

// A key already present keeps its position and its first spelling; only the value is replaced.
// This linear search is what keeps a key from appearing twice in a section.
ConfigWriter& ConfigWriter::Set(IniFile file, const std::string& section, const std::string& key,
                                const std::string& value) {
    auto& v = Entries(file);
    for (auto& e : v) {
        if (SameName(e.section, section) && SameName(e.key, key)) {
            e.value = value;
            return *this;
        }
    }
    // New keys go after the last key of their section, so each section stays in one block.
    auto last = std::find_if(v.rbegin(), v.rend(),
                             [&](const Entry& e) { return SameName(e.section, section); });
    Entry ne{section, key, value};
    // base() of a reverse iterator points one past the element found, so the insert lands right
    // behind it. With sections A, B, B, C and a new B key, the match is index 2 and the entry goes
    // in at index 3, before C. An unknown section starts at the end.
    if (last == v.rend())
        v.push_back(ne);
    else
        v.insert(last.base(), ne);
    return *this;
}

ConfigWriter& ConfigWriter::Set(IniFile file, const std::string& section, const std::string& key,
                                long long value) {
    return Set(file, section, key, std::to_string(value));
}

// Removing a key that is not there does nothing. When the last key of a section goes, its header
// disappears too, because Text derives headers from the entries.
ConfigWriter& ConfigWriter::Remove(IniFile file, const std::string& section,
                                   const std::string& key) {
    auto& v = Entries(file);
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const Entry& e) {
                               return SameName(e.section, section) && SameName(e.key, key);
                           }),
            v.end());
    return *this;
}

// Sets a flag that Write looks at. The entries stay, so Get and Text still work and Omit(file,
// false) brings the file back at the next Write.
ConfigWriter& ConfigWriter::Omit(IniFile file, bool omit) {
    (file == IniFile::Config ? omit_config_ : omit_motion_) = omit;
    return *this;
}

ConfigWriter& ConfigWriter::SetComPort(int n) {
    return SetConfig("LX9COM", "COMPORT", std::to_string(n));
}

// Address keys count from 0. A shorter list given later lowers the count but leaves the earlier
// higher-numbered keys: after three addresses and then one, IP_ADDRESS_1 and IP_ADDRESS_2 are
// still in the file.
ConfigWriter& ConfigWriter::SetLightBoards(const std::vector<std::string>& addresses) {
    SetConfig("IPADDRESS", "IS_USENUM", std::to_string(addresses.size()));
    for (size_t i = 0; i < addresses.size() && i < 4; ++i)
        SetConfig("IPADDRESS", "IP_ADDRESS_" + std::to_string(i), addresses[i]);
    return *this;
}

// Anything other than 'B' or 'b' selects board A.
ConfigWriter& ConfigWriter::SetMcuBoard(char which, int com_port) {
    const std::string w(1, which == 'B' || which == 'b' ? 'B' : 'A');
    SetMotion("COMPORT", "IS_COM_PORT_" + w, "1");
    SetMotion("COMPORT", "COM_PORT_" + w, std::to_string(com_port));
    return *this;
}

ConfigWriter& ConfigWriter::SetResolution(double mm_per_count) {
    char b[32];
    // Up to ten significant digits without trailing zeros: 0.0004 stays "0.0004", while values
    // below 0.0001 switch to exponent form, such as "5e-05".
    std::snprintf(b, sizeof b, "%.10g", mm_per_count);
    for (int n = 1; n <= 4; ++n) SetMotion("RESOLUTION", Axis("SCALE_RESOLUTION_", n), b);
    return *this;
}

// An absent key gives an empty string, the same result as a key stored with an empty value.
std::string ConfigWriter::Get(IniFile file, const std::string& section,
                              const std::string& key) const {
    for (const auto& e : Entries(file))
        if (SameName(e.section, section) && SameName(e.key, key)) return e.value;
    return {};
}

std::string ConfigWriter::Text(IniFile file) const {
    std::string out, section;
    bool first = true;
    for (const auto& e : Entries(file)) {
        // The first flag is needed because section starts out empty: a leading entry with an empty
        // section name would compare equal and get no header. It also keeps a blank line from
        // opening the file.
        if (first || !SameName(e.section, section)) {
            if (!first) out += "\r\n";
            out += "[" + e.section + "]\r\n";
            section = e.section;
            first = false;
        }
        out += e.key + "=" + e.value + "\r\n";
    }
    return out;
}

// The files are handled one after the other, so a failure on the second leaves the first already
// replaced.
bool ConfigWriter::Write(const std::string& base_dir, std::string* error) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = fs::path(base_dir) / "Config";
    fs::create_directories(dir, ec);
    if (ec) {
        if (error) *error = "create " + dir.string() + ": " + ec.message();
        return false;
    }
    const std::pair<IniFile, const char*> files[] = {{IniFile::Config, "LX9_Config.ini"},
                                                     {IniFile::Motion, "LX9_Motion.ini"}};
    for (const auto& [f, name] : files) {
        const fs::path p = dir / name;
        if (f == IniFile::Config ? omit_config_ : omit_motion_) {
            // Deletes what an earlier Write left behind, so that an omitted file is absent rather
            // than stale. Removing a file that does not exist is not an error.
            fs::remove(p, ec);
            continue;
        }
        // Binary mode keeps the "\r\n" from Text unchanged on every platform.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        const std::string text = Text(f);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // A failed open puts the stream in a failed state and the write then does nothing, so an
        // open error is reported here as well.
        if (!out) {
            if (error) *error = "write " + p.string();
            return false;
        }
    }
    return true;
}

}  // namespace pvxsim
