// Loaders of LX9_Config.ini and LX9_Motion.ini: every key of config/ini_keys.h in reading
// order, speeds converted to controller units with the axis resolutions. They fill a copy of
// the snapshot in use, which no other thread sees until it is installed.
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "config/ini_keys.h"
#include "log/log_file.h"
#include "machine/texts.h"
#include "motion/motion.h"
#include "platform/ini.h"
#include "platform/ini_file.h"
#include "platform/ini_parse.h"
#include "platform/paths.h"

namespace pvx {

namespace {

// Reads one file with the private-profile rules.
class IniReader {
  public:
    explicit IniReader(const std::string& path) : path_(path) {}
    int32_t Int(const char* section, const std::string& key, int def) const {
        return platform::IniGetInt(section, key.c_str(), def, path_);
    }
    std::string Text(const char* section, const std::string& key, const char* def,
                     int bufferChars) const {
        return platform::IniGetString(section, key.c_str(), def, bufferChars, path_);
    }

  private:
    std::string path_;
};

// member = value / divisor in controller units; a zero or non-finite divisor keeps the member.
void StoreUnits(int32_t& member, double value, double divisor, const std::string& what, int index) {
    int32_t units = 0;
    if (ToControllerUnits(value, divisor, &units)) {
        member = units;
    } else {
        PVX_MLOG("[Load_LX9_Motion_Inifile] %s_%d not converted, resolution %g\n", what.c_str(),
                 index, divisor);
    }
}

// False after the log line and event 500 when the file does not exist, or cannot be read as
// a profile (a folder, no permission, empty, no section at all): either way no key of it can
// be read. The event carries the missing-file text, the only one there is for the file.
bool IniFileFound(Motion& m, const std::string& path, const char* loader, const char* name,
                  const char* missingText) {
    std::string bytes;
    if (!platform::FileExists(path)) {
        PVX_MLOG("[%s] %s file no find\n", loader, name);
    } else if (!platform::ReadIniFileBytes(path, &bytes)) {
        PVX_MLOG("[%s] %s cannot be read\n", loader, name);
    } else if (!platform::ini::HasSection(bytes)) {
        PVX_MLOG("[%s] %s holds no section\n", loader, name);
    } else {
        return true;
    }
    m.RaiseEvent(kErrorEvent, missingText);
    return false;
}

// "8:address" names a kind-8 board; the flag is only ever set here.
void StoreBoardAddress(const std::string& text, int i, MotionConfig& config) {
    if (i < 0 || i >= static_cast<int>(std::size(config.boardAddress))) return;
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.compare(0, colon, "8") == 0) {
        config.boardKind8[i] = 1;
    }
    config.boardAddress[i] = colon == std::string::npos ? text : text.substr(colon + 1);
}

void SwitchMotionLog(const MotionConfig& config) {
    if (CLogFile* log = g_MotionLog.load()) log->SetEnabled(config.logEnabled[0] == 1);
}

// Reads the rows of one file in table order into config, noting values outside their ranges.
class KeyLoader {
  public:
    KeyLoader(const IniReader& ini, MotionConfig& config, RangeCheck& check)
        : ini_(ini), config_(config), check_(check) {}

    void ReadFile(IniFileId file) {
        const std::span<const IniKey> rows = IniKeys();
        for (size_t i = 0; i < rows.size();) {
            size_t end = i + 1;
            if (rows[i].loop != 0) {
                while (end < rows.size() && rows[end].loop == rows[i].loop) ++end;
            }
            if (rows[i].file == file) ReadBlock(rows.subspan(i, end - i));
            i = end;
        }
    }

  private:
    // The rows of one block index by index (a row read alone is a block of one).
    void ReadBlock(std::span<const IniKey> block) {
        const IniKey& first = block.front();
        if (first.form == KeyForm::kFixed) {
            for (const IniKey& row : block) Read(block, row, 0, 0);
        } else if (first.form == KeyForm::kGear) {
            for (int g = first.first; g <= first.last; ++g) {
                for (int n = 1; n <= 4; ++n) {
                    for (const IniKey& row : block) Read(block, row, g, n);
                }
            }
        } else {
            for (int i = first.first; i <= first.last; ++i) {
                for (const IniKey& row : block) Read(block, row, i, 0);
            }
        }
    }

    // The resolution a row's units or counts use: its axis (the element of its index), or
    // axis 1.
    double Resolution(const IniKey& row, int element) const {
        const int n = row.resolution == ResolutionOf::kAxis1 ? 1 : element;
        return n >= 0 && n < static_cast<int>(std::size(config_.resolution)) ? config_.resolution[n]
                                                                             : 0.0;
    }

    // One key: index is the table index or the gear, axis the axis of a gear key.
    void Read(std::span<const IniKey> block, const IniKey& row, int index, int axis) {
        if (row.encoding == Encoding::kElsewhere) return;
        const std::string name = IniKeyName(row, index, axis);
        if (row.encoding == Encoding::kBoardAddress) {
            StoreBoardAddress(ini_.Text(row.section, name, row.def, row.bufferChars), index,
                              config_);
            return;
        }
        // Element of the member: the axis for gear keys ([axis][gear]), else the index.
        const int element = row.form == KeyForm::kGear ? axis : index;
        const int gear = row.form == KeyForm::kGear ? index : 0;
        int32_t whole = 0;
        double value = 0;
        switch (row.type) {
            case IniType::kInt:
                whole = ini_.Int(row.section, name, ConfigAtoi(row.def));
                value = whole;
                break;
            case IniType::kIntViaText:
                whole = ConfigAtoi(ini_.Text(row.section, name, row.def, row.bufferChars));
                value = whole;
                break;
            case IniType::kReal:
            case IniType::kReal32:
                value = ConfigAtof(ini_.Text(row.section, name, row.def, row.bufferChars));
                if (row.type == IniType::kReal32) value = ThroughFloat(value);
                break;
            case IniType::kText:
                return;
        }
        const double resolution = Resolution(row, element);
        const double divisor = row.unitFactor * resolution;
        if (!check_.Check(row, name, value, resolution, divisor, config_.rockerTableMode) &&
            row.range.defaultWhenOutside) {
            value = ConfigAtof(row.def);
        }
        Store(row, element, gear, whole, value, divisor);
        CheckBelow(block, row, name, element, value);
        if (row.after == After::kSwitchMotionLog) SwitchMotionLog(config_);
    }

    void Store(const IniKey& row, int element, int gear, int32_t whole, double value,
               double divisor) {
        if (double* real = row.target.reals ? row.target.reals(config_, element, gear) : nullptr) {
            *real = value;
            return;
        }
        int32_t* member = row.target.ints ? row.target.ints(config_, element, gear) : nullptr;
        if (member == nullptr) return;
        switch (row.encoding) {
            case Encoding::kTimes50:
                // The product wraps like the 32-bit original.
                *member = static_cast<int32_t>(static_cast<uint32_t>(whole) * 50u);
                break;
            case Encoding::kUnits:
                StoreUnits(*member, value, divisor, IniKeyStem(row),
                           row.form == KeyForm::kFixed ? 1 : element);
                break;
            default:
                *member = whole;
                break;
        }
    }

    // A value that an earlier row of the block must stay below: both finite, they are compared.
    void CheckBelow(std::span<const IniKey> block, const IniKey& row, const std::string& name,
                    int element, double value) {
        for (const IniKey& lower : block) {
            if (&lower == &row) break;
            if (lower.range.below == nullptr || std::string(lower.range.below) != row.key ||
                lower.target.reals == nullptr) {
                continue;
            }
            const double* low = lower.target.reals(config_, element, 0);
            if (low != nullptr && std::isfinite(*low) && std::isfinite(value)) {
                check_.CheckOrder(IniKeyName(lower, element), *low, name, value);
            }
        }
    }

    const IniReader& ini_;
    MotionConfig& config_;
    RangeCheck& check_;
};

// 0 when every checked value was in range; else 1 after one log line per value outside.
int32_t RangesPassed(const RangeCheck& check, const char* logPrefix) {
    for (const std::string& failure : check.Failures()) {
        PVX_MLOG("%s %s\n", logPrefix, failure.c_str());
    }
    return check.Passed() ? PVX_STATUS_OK : PVX_STATUS_FAILED;
}

}  // namespace

int32_t Motion::Load_LX9_Config_Inifile(const std::string& path, MotionConfig& config) {
    if (!IniFileFound(*this, path, "Load_LX9_Config_Inifile", "LX9_Config.ini",
                      texts::kTextConfigIniMissing)) {
        return PVX_STATUS_FAILED;
    }
    const IniReader ini(path);
    RangeCheck check;
    KeyLoader(ini, config, check).ReadFile(IniFileId::kConfig);
    return RangesPassed(check, "[Load_LX9_Config_Inifile]");
}

int32_t Motion::Load_LX9_Motion_Inifile(const std::string& path, MotionConfig& config) {
    bool created = false;
    platform::MakeDir(basePath_ + platform::kPathSeparator + "Log", &created);
    if (created) PVX_MLOG("[Load_LX9_Motion_Inifile] Create Log Directory\n");
    if (!IniFileFound(*this, path, "Load_LX9_Motion_Inifile", "LX9_Motion.ini",
                      texts::kTextMotionIniMissing)) {
        return PVX_STATUS_FAILED;
    }
    const IniReader ini(path);
    RangeCheck check;
    KeyLoader(ini, config, check).ReadFile(IniFileId::kMotion);
    // The auto-focus jog speed: gear 4 of axis 3, converted.
    config.autoFocusSpeed = config.jogDriveSpeed[3][4];
    return RangesPassed(check, "[Load_LX9_Motion_Inifile]");
}

MotionCore::ConfigSnapshot Motion::Config() const {
    std::lock_guard<std::mutex> lk(configLock_);
    return config_;
}

// The settings are seeded before the snapshot is swapped, so a thread that already sees the new
// configuration does not find settings from before it.
void Motion::UseConfig(const MotionConfig& config) {
    settings_.Seed(config);
    ReplaceConfig(config);
}

void Motion::ReplaceConfig(const MotionConfig& config) {
    // The full copy is made before taking the lock, so threads calling Config wait only for a
    // pointer swap.
    auto snapshot = std::make_shared<const MotionConfig>(config);
    std::lock_guard<std::mutex> lk(configLock_);
    config_ = std::move(snapshot);
}

int32_t Motion::ReloadConfig() {
    MotionConfig next = *Config();
    // Both files are read (and each failure reported) before the result is known.
    const int32_t configRead = Load_LX9_Config_Inifile(ConfigPath("LX9_Config.ini"), next);
    const int32_t motionRead = Load_LX9_Motion_Inifile(ConfigPath("LX9_Motion.ini"), next);
    const bool read = configRead == PVX_STATUS_OK && motionRead == PVX_STATUS_OK;
    // Replies from before this start-up are no answer to it: the readouts answer 1 until a
    // status reply comes, unless the configuration says there is no controller.
    link_.ForgetReplies(!read || next.controllerInUse == 1);
    if (!read) return PVX_STATUS_FAILED;
    UseConfig(next);
    boards_.UseBoardTable(next);
    // Status replies whose counts lie outside this machine's travel are made up: refused.
    PlausibleCounts plausible;
    plausible.active = true;
    plausible.scaleMask = next.scaleAxes;
    for (int n = 1; n <= 4; ++n) {
        SetAxisWindow(&plausible, n, next.negativeWorkLimit[n], next.positiveWorkLimit[n],
                      next.resolution[n]);
    }
    link_.SetPlausibleCounts(plausible);
    return PVX_STATUS_OK;
}

}  // namespace pvx
