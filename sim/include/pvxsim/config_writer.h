// Writes Config/LX9_Config.ini and Config/LX9_Motion.ini for the virtual machine: a minimal
// default set (controller in use on COM<n>, motion log on, resolutions 0.0004 mm, homing of
// axes 1-3) plus section/key/value overrides. Files end lines with CR LF.
// Thread rules: not thread-safe; a test fixture fills it on one thread.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace pvxsim {

enum class IniFile { Config, Motion };  // LX9_Config.ini, LX9_Motion.ini

class ConfigWriter {
  public:
    // Defaults for a controller on COM<com_port>.
    explicit ConfigWriter(int com_port = 5);

    // Sets (adds or replaces) a key; section and key compare case-insensitively.
    ConfigWriter& Set(IniFile file, const std::string& section, const std::string& key,
                      const std::string& value);
    ConfigWriter& Set(IniFile file, const std::string& section, const std::string& key,
                      long long value);
    ConfigWriter& SetConfig(const std::string& section, const std::string& key,
                            const std::string& value) {
        return Set(IniFile::Config, section, key, value);
    }
    ConfigWriter& SetMotion(const std::string& section, const std::string& key,
                            const std::string& value) {
        return Set(IniFile::Motion, section, key, value);
    }
    // Removes a key so the library falls back to its default.
    ConfigWriter& Remove(IniFile file, const std::string& section, const std::string& key);
    // Leaves the file out of Write (tests of a missing file); Omit(file, false) restores it.
    ConfigWriter& Omit(IniFile file, bool omit = true);

    // Convenience: COMPORT, the network boards (IS_USENUM, IP_ADDRESS_i), MCU boards.
    ConfigWriter& SetComPort(int n);
    ConfigWriter& SetLightBoards(const std::vector<std::string>& addresses);
    ConfigWriter& SetMcuBoard(char which, int com_port);  // which = 'A' or 'B'
    ConfigWriter& SetResolution(double mm_per_count);     // all four axes

    // Value of a key, empty when not set.
    std::string Get(IniFile file, const std::string& section, const std::string& key) const;
    // The file's text (CR LF).
    std::string Text(IniFile file) const;
    // Writes base_dir/Config/<file> (creates Config/). False with *error on failure.
    bool Write(const std::string& base_dir, std::string* error = nullptr) const;

  private:
    struct Entry {
        std::string section, key, value;
    };
    std::vector<Entry> config_, motion_;
    bool omit_config_ = false, omit_motion_ = false;
    std::vector<Entry>& Entries(IniFile f) { return f == IniFile::Config ? config_ : motion_; }
    const std::vector<Entry>& Entries(IniFile f) const {
        return f == IniFile::Config ? config_ : motion_;
    }
};

}  // namespace pvxsim
