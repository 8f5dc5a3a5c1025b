// Loaders of LX9_Config.ini and LX9_Motion.ini: every key in reading order, speeds converted
// to controller units with the axis resolutions.
//
// A second start-up reloads while worker threads read the members; a member is written only
// when its value changes, so an unchanged reload writes nothing they could race with.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

#include "config/key_ranges.h"
#include "log/log_file.h"
#include "machine/texts.h"
#include "motion/motion.h"
#include "platform/ini.h"
#include "platform/ini_file.h"
#include "platform/ini_parse.h"
#include "platform/paths.h"

namespace pvx {

namespace {

constexpr double kDefaultResolution = 0.0004;

template <typename T>
void Store(T& member, T value) {
    if (LoadShared(member) != value) StoreShared(member, value);
}

template <typename T>
void Store(std::atomic<T>& member, T value) {
    if (member.load() != value) member.store(value);
}

void Store(std::string& member, const std::string& value) {
    if (member != value) member = value;
}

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
    double Atof(const char* section, const std::string& key, const char* def,
                int bufferChars) const {
        return ConfigAtof(Text(section, key, def, bufferChars));
    }

  private:
    std::string path_;
};

std::string Key(const char* prefix, int i) {
    return prefix + std::to_string(i);
}
std::string GearKey(const char* prefix, int gear, int axis) {
    return std::string(prefix) + "GEAR" + std::to_string(gear) + "_" + std::to_string(axis);
}

// member = value / divisor in controller units; a zero or non-finite divisor keeps the member.
void StoreUnits(int32_t& member, double value, double divisor, const char* what, int index) {
    int32_t units = 0;
    if (ToControllerUnits(value, divisor, &units)) {
        Store(member, units);
    } else {
        PVX_MLOG("[Load_LX9_Motion_Inifile] %s_%d not converted, resolution %g\n", what, index,
                 divisor);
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

// [IPADDRESS] IP_ADDRESS_0..3: "8:address" names a kind-8 board.
void ReadBoardAddresses(const IniReader& ini, MotionConfig& config) {
    for (int i = 0; i < 4; ++i) {
        // The kind-8 flag is only ever set here.
        const std::string text = ini.Text("IPADDRESS", Key("IP_ADDRESS_", i), "192.168.0.1", 50);
        const size_t colon = text.find(':');
        if (colon != std::string::npos && text.compare(0, colon, "8") == 0) {
            Store(config.boardKind8[i], int32_t{1});
        }
        Store(config.boardAddress[i], colon == std::string::npos ? text : text.substr(colon + 1));
    }
}

// A value read with its key range checked (key_ranges.h): reads and checks in one step.
double Checked(RangeCheck& check, const char* keyText, const std::string& name, double value,
               double resolution = 1, double divisor = 1, int32_t isUseRocker = 0) {
    check.Check(keyText, name, value, resolution, divisor, isUseRocker);
    return value;
}

// [PRECISION], [RESOLUTION], [LIMIT], [HOME], [SET_POSITION_SPEED], [LOG], [JOG_SPEED] keys of
// axes 1..4. A resolution outside its range fails the load; the conversions after it use the
// default so that nothing divides by it.
void ReadAxisKeys(const IniReader& ini, MotionConfig& config, RangeCheck& check) {
    for (int n = 1; n <= 4; ++n) {
        Store(config.PRECISION_COUNT[n], ini.Int("PRECISION", Key("PRECISION_COUNT_", n), 14000));
        Store(config.PRECISION_TIME[n], ini.Int("PRECISION", Key("PRECISION_TIME_", n), 14000));
        const std::string resKey = Key("SCALE_RESOLUTION_", n);
        double res = ini.Atof("RESOLUTION", resKey, "0.0004", 50);
        if (!check.Check("SCALE_RESOLUTION_", resKey, res)) res = kDefaultResolution;
        Store(config.m_Scale_Resolution[n], res);
        const std::string negKey = Key("NEG_WORKING_LIMIT_", n);
        const std::string posKey = Key("POS_WORKING_LIMIT_", n);
        const double neg =
            Checked(check, "NEG_WORKING_LIMIT_", negKey, ini.Atof("LIMIT", negKey, "-40", 50), res);
        const double pos =
            Checked(check, "POS_WORKING_LIMIT_", posKey, ini.Atof("LIMIT", posKey, "160", 50), res);
        if (std::isfinite(neg) && std::isfinite(pos)) check.CheckOrder(negKey, neg, posKey, pos);
        Store(config.m_N_Work_Limit[n], neg);
        Store(config.m_P_Work_Limit[n], pos);
        Store(config.HOME_TIME[n], ini.Int("HOME", Key("HOME_TIME_", n), 1500));
        Store(config.HOME_ADD_JOGCHOICE[n], ini.Int("HOME", Key("HOME_ADD_JOGCHOICE_", n), 100));
        Store(config.HOME_DEC_JOGCHOICE[n], ini.Int("HOME", Key("HOME_DEC_JOGCHOICE_", n), 100));
        Store(config.SET_POSITION_COUNT[n],
              ini.Int("SET_POSITION_SPEED", Key("SET_POSITION_COUNT_", n), 10));
        const std::string driveKey = Key("SET_POTION_DRIVESPEED_", n);
        StoreUnits(config.SET_POSITION_DRIVESPEED[n],
                   Checked(check, "SET_POTION_DRIVESPEED_", driveKey,
                           ini.Int("SET_POSITION_SPEED", driveKey, 100), 1, res * 50),
                   res * 50, "SET_POTION_DRIVESPEED", n);
        Store(config.SET_POSITION_LINE[n],
              ini.Int("SET_POSITION_SPEED", Key("SET_POTION_LINE_", n), 100));
        const std::string startKey = Key("SET_POTION_STARTSPEED_", n);
        StoreUnits(config.SET_POSITION_STARTSPEED[n],
                   Checked(check, "SET_POTION_STARTSPEED_", startKey,
                           ini.Int("SET_POSITION_SPEED", startKey, 100), 1, res * 500),
                   res * 500, "SET_POTION_STARTSPEED", n);
        Store(config.SET_POSITION_BUFFER[n],
              ini.Int("SET_POSITION_SPEED", Key("SET_POTION_BUFFER_", n), 105));
        Store(config.m_LogIsOpen[n], ini.Int("LOG", Key("LOG_IS_OPEN_", n), 0));
        Store(config.HOME_MACHINE_AXIS[n], ini.Int("HOME", Key("HOME_MACHINE_AXIS_", n), 0));
        Store(config.HOME_POS_AXIS[n], ini.Int("HOME", Key("HOME_POS_AXIS_", n), 0));
        Store(config.JOG_STOP_MODE[n], ini.Int("JOG_SPEED", Key("JOG_STOP_MODE_", n), 0));
        Store(config.m_Speed_Adjustment[n],
              ini.Int("SET_POSITION_SPEED", Key("SPEED_ADJUSTMENT_", n), 1));
        Store(config.SPEED_RUNMAX[n], ini.Int("SET_POSITION_SPEED", Key("SPEED_RUNMAX_", n), 150));
    }
}

// The jog gear tables, converted with the axis resolutions read before.
void ReadJogTables(const IniReader& ini, MotionConfig& config, RangeCheck& check) {
    for (int g = 0; g <= 4; ++g) {
        for (int n = 1; n <= 4; ++n) {
            const double div = config.m_Scale_Resolution[n] * 50;
            auto speed = [&](const char* prefix) {
                const std::string key = GearKey(prefix, g, n);
                return Checked(check, prefix, key,
                               ThroughFloat(ini.Atof("JOG_SPEED", key, "10", 10)), 1, div,
                               config.IS_USEROCKER);
            };
            StoreUnits(config.m_Jog_DriveSpeed[n][g], speed("JOG_DRIVESPEED_"), div,
                       "JOG_DRIVESPEED", n);
            StoreUnits(config.m_Jog_StartSpeed[n][g], speed("JOG_STARTSPEED_"), div,
                       "JOG_STARTSPEED", n);
            Store(config.m_Jog_AccLine[n][g], ini.Int("JOG_SPEED", GearKey("JOG_LINE_", g, n), 10));
            Store(config.m_Jog_DecLine[n][g], ini.Int("JOG_SPEED", GearKey("JOG_LINE_", g, n), 10));
        }
    }
    Store(config.m_Jog_Auto_Focus, config.m_Jog_DriveSpeed[3][4]);
}

// The homing, positioning and COM port keys.
void ReadHomingAndPositioningKeys(const IniReader& ini, MotionConfig& config) {
    // Read a second time with default 1: these values are the ones kept.
    for (int n = 1; n <= 4; ++n) {
        Store(config.HOME_MACHINE_AXIS[n], ini.Int("HOME", Key("HOME_MACHINE_AXIS_", n), 1));
    }
    Store(config.IS_HOME_ENC_POS, ini.Int("HOME", "IS_HOME_ENC_POS", 0));
    Store(config.IS_HOME_PRF_POS, ini.Int("HOME", "IS_HOME_PRF_POS", 1));
    Store(config.SET_XYZ_RESERVE, ini.Int("SET_XYZ", "SET_XYZ_RESERVE", 2));
    Store(config.SETPOSITION_DELAY, ini.Int("SETPOSITION", "SETPOSITION_DELAY", 1));
    Store(config.SETPPSITION_PRECISION, ini.Int("SETPOSITION", "SETPPSITION_PRECISION", 1));
    Store(config.SETPOSITION_NUMBER, ini.Int("SETPOSITION", "SETPOSITION_NUMBER", 1));
    Store(config.IS_COM_PORT_A, ini.Int("COMPORT", "IS_COM_PORT_A", 0));
    Store(config.COM_PORT_A, ini.Int("COMPORT", "COM_PORT_A", 0));
    Store(config.IS_COM_PORT_B, ini.Int("COMPORT", "IS_COM_PORT_B", 0));
    Store(config.COM_PORT_B, ini.Int("COMPORT", "COM_PORT_B", 0));
}

// The dispenser speeds, the motion log switch (applied at once) and the speed type.
void ReadDispenserAndLogKeys(const IniReader& ini, MotionConfig& config, RangeCheck& check) {
    const double res1 = config.m_Scale_Resolution[1];
    auto speed = [&](const char* key, double divisor) {
        return Checked(check, key, key, ini.Int("GLUEDISPENSER", key, 0), 1, divisor);
    };
    StoreUnits(config.DISPENSER_STARTSPEED, speed("DISPENSER_STARTSPEED", res1 * 500), res1 * 500,
               "DISPENSER_STARTSPEED", 1);
    StoreUnits(config.DISPENSER_DRIVESPEED, speed("DISPENSER_DRIVESPEED", res1 * 50), res1 * 50,
               "DISPENSER_DRIVESPEED", 1);
    Store(config.DISPENSER_ACCSPEED, ini.Int("GLUEDISPENSER", "DISPENSER_ACCSPEED", 0));
    Store(config.m_LogIsOpen[0], ini.Int("LOG", "LOG_IS_OPEN_0", 0));
    if (CLogFile* log = g_MotionLog.load()) log->SetEnabled(config.m_LogIsOpen[0] == 1);
    Store(config.SPEEDTYPE, ini.Int("SET_SPEED", "SPEEDTYPE", 0));
}

// The rocker speed tables, entries 0..3.
void ReadRockerSpeeds(const IniReader& ini, MotionConfig& config, RangeCheck& check) {
    for (int i = 0; i < 4; ++i) {
        // Entry i is converted with resolution element i: element 0 is the constructor's.
        const double div = 50 * config.m_Scale_Resolution[i];
        auto speed = [&](const char* prefix, const char* def) {
            const std::string key = Key(prefix, i);
            return Checked(check, prefix, key, ThroughFloat(ini.Atof("ROCKER_SPEED", key, def, 10)),
                           1, div, config.IS_USEROCKER);
        };
        StoreUnits(config.m_Rocker_HStartSpeed[i], speed("ROCKER_HSTARTSPEED_", "5"), div,
                   "ROCKER_HSTARTSPEED", i);
        StoreUnits(config.m_Rocker_HDriveSpeed[i], speed("ROCKER_HDRIVESPEED_", "20"), div,
                   "ROCKER_HDRIVESPEED", i);
        StoreUnits(config.m_Rocker_LStartSpeed[i], speed("ROCKER_LSTARTSPEED_", "2"), div,
                   "ROCKER_LSTARTSPEED", i);
        StoreUnits(config.m_Rocker_LDriveSpeed[i], speed("ROCKER_LDRIVESPEED_", "10"), div,
                   "ROCKER_LDRIVESPEED", i);
        Store(config.m_Rocker_ASpeed[i],
              ConfigAtoi(ini.Text("ROCKER_SPEED", Key("ROCKER_ASPEED_", i), "100", 10)));
        Store(config.m_Rocker_DSpeed[i],
              ConfigAtoi(ini.Text("ROCKER_SPEED", Key("ROCKER_DSPEED_", i), "100", 10)));
    }
}

// 0 when every checked value was in range; else 1 after one log line per value outside.
int32_t RangesPassed(const RangeCheck& check, const char* logPrefix) {
    for (const std::string& failure : check.Failures()) {
        PVX_MLOG("%s %s\n", logPrefix, failure.c_str());
    }
    return check.Passed() ? PVX_STATUS_OK : PVX_STATUS_FAILED;
}

// The step-motor positioning tables and the six-ring sub-areas.
void ReadStepMotorAndSubAreaKeys(const IniReader& ini, MotionConfig& config) {
    const double res1 = config.m_Scale_Resolution[1];
    for (int i = 0; i < 10; ++i) {
        StoreUnits(config.StepPositionLSpeed[i],
                   ini.Int("STEPMOTORPOSITIONINIT", Key("StepPositionLSpeed_", i), 1), res1 * 50,
                   "StepPositionLSpeed", i);
        StoreUnits(config.StepPositionHSpeed[i],
                   ini.Int("STEPMOTORPOSITIONINIT", Key("StepPositionHSpeed_", i), 1), res1 * 50,
                   "StepPositionHSpeed", i);
        StoreUnits(config.StepPositionLoad[i],
                   ini.Int("STEPMOTORPOSITIONINIT", Key("StepPositionLoad_", i), 1), res1,
                   "StepPositionLoad", i);
        Store(config.StepPositionAcc[i],
              ini.Int("STEPMOTORPOSITIONINIT", Key("StepPositionAcc_", i), 1));
    }
    for (int i = 0; i < 8; ++i) {
        Store(config.SIXEIGHT_SUBARE[i], ini.Int("SIXEIGHTSUBAREA", Key("SIXEIGHT_SUBARE_", i), 0));
    }
}

}  // namespace

int32_t Motion::Load_LX9_Config_Inifile(const std::string& path, MotionConfig& config) {
    if (!IniFileFound(*this, path, "Load_LX9_Config_Inifile", "LX9_Config.ini",
                      texts::kTextConfigIniMissing)) {
        return PVX_STATUS_FAILED;
    }
    const IniReader ini(path);
    Store(config.IS_USELX9, ini.Int("LX9", "IS_USELX9", 0));
    Store(config.USE_SOFTWARE, ini.Int("SOFTWARE", "USE_SOFTWARE", 0));
    Store(config.IS_USE_PVXCOMPENSATION, ini.Int("ASIX", "IS_USE_PVXCOMPENSATION", 0));
    Store(config.COMPENSATE_PLUSE, ini.Int("ASIX", "COMPENSATE_PLUSE", 20));
    Store(config.IS_HARD_LIMIT, ini.Int("ASIX", "IS_HARD_LIMIT", 7));
    Store(config.ISENABLE_AXIS, ini.Int("ASIX", "ISENABLE_AXIS", 7));
    Store(config.ISHAVE_AXISPATTERN, ini.Int("ASIX", "ISHAVE_AXISPATTERN", 15));
    Store(config.AXIS_HOMEDIRECTION, ini.Int("ASIX", "AXIS_HOMEDIRECTION", 15));
    Store(config.IS_USEMANUALRUNIN, ini.Int("ASIX", "IS_USEMANUALRUNIN", 0));
    Store(config.IS_USEEXTERNALTRIGGER, ini.Int("FUNCTION", "IS_USEEXTERNALTRIGGER", 1));
    Store(config.IS_USESIXRINGEIGHTAREA, ini.Int("FUNCTION", "IS_USESIXRINGEIGHTAREA", 0));
    Store(config.IS_USETWENTYSIXLIGHT, ini.Int("FUNCTION", "IS_USETWENTYSIXLIGHT", 0));
    Store(config.IS_LIGHTTYPE_FUNCTION, ini.Int("FUNCTION", "IS_LIGHTTYPE", 1));
    Store(config.IS_COLLECT_POS, ini.Int("FUNCTION", "IS_COLLECT_POS", 0));
    Store(config.IS_LIGHT_DEBUG, ini.Int("FUNCTION", "IS_LIGHT_DEBUG", 0));
    Store(config.m_IsIOFuntion, ini.Int("IO", "IS_IO_FUNTION", 0));
    Store(config.IS_START_INPUT, ini.Int("IO", "IS_START_INPUT", 0));
    Store(config.START_INPUT_PORT, ini.Int("IO", "START_INPUT_PORT", 1));
    Store(config.m_IsProbe, ini.Int("PROBE", "IS_PROBE", 0));
    Store(config.PROBE_All_AXIS, ini.Int("PROBE", "PROBE_All_AXIS", 3));
    // Stored times 50; the product wraps like the 32-bit original.
    const int32_t returnSpeed = ini.Int("PROBE", "PROBE_RETURN_SPEED", 40);
    Store(config.PROBE_RETURN_SPEED,
          static_cast<int32_t>(static_cast<uint32_t>(returnSpeed) * 50u));
    RangeCheck check;
    Store(config.PROBE_RETURN_POS, Checked(check, "PROBE_RETURN_POS", "PROBE_RETURN_POS",
                                           ini.Atof("PROBE", "PROBE_RETURN_POS", "10.0", 50)));
    Store(config.IS_USEROCKER, ini.Int("ROCKER", "IS_USEROCKER", 0));
    Store(config.IS_CLOSEROCKER, ini.Int("ROCKER", "IS_CLOSEROCKER", 0));
    Store(config.IS_USENUM, ini.Int("IPADDRESS", "IS_USENUM", 0));
    Store(config.IS_LIGHTTYPE_LIGHTCONTROL, ini.Int("LIGHTCONTROL", "IS_LIGHTTYPE", 1));
    Store(config.IS_USEFOURTHSPEED, ini.Int("FOURTHSPEED", "IS_USEFOURTHSPEED", 1));
    Store(config.IS_OKGLINT, ini.Int("LIGHTCONTROL", "IS_OKGLINT", 0));
    Store(config.IS_ETIPORT, ini.Int("LIGHTCONTROL", "IS_ETIPORT", 0));
    Store(config.DEVICE_TYPE, ini.Int("DEVICE", "DEVICE_TYPE", 1));
    Store(config.USE_AXISNUM, ini.Int("DEVICE", "USE_AXISNUM", 0));
    Store(config.JOY_STICK_TYPE, ini.Int("JOYSTICK", "JOY_STICK_TYPE", 0));
    ReadBoardAddresses(ini, config);
    Store(config.COMPORT, ini.Int("LX9COM", "COMPORT", 0));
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
    Store(config.SERVOMOTOR, ini.Int("MOTORTYPE", "SERVOMOTOR", 1));
    ReadAxisKeys(ini, config, check);
    ReadJogTables(ini, config, check);
    ReadHomingAndPositioningKeys(ini, config);
    ReadDispenserAndLogKeys(ini, config, check);
    ReadRockerSpeeds(ini, config, check);
    ReadStepMotorAndSubAreaKeys(ini, config);
    return RangesPassed(check, "[Load_LX9_Motion_Inifile]");
}

MotionCore::ConfigSnapshot Motion::Config() const {
    std::lock_guard<std::mutex> lk(configLock_);
    return config_;
}

void Motion::UseConfig(const MotionConfig& config) {
    settings_.Seed(config);
    ReplaceConfig(config);
}

void Motion::ReplaceConfig(const MotionConfig& config) {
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
    link_.ForgetReplies(!read || next.IS_USELX9 == 1);
    if (!read) return PVX_STATUS_FAILED;
    UseConfig(next);
    boards_.UseBoardTable(next);
    // Status replies whose counts lie outside this machine's travel are made up: refused.
    PlausibleCounts plausible;
    plausible.active = true;
    plausible.scaleMask = next.ISHAVE_AXISPATTERN;
    for (int n = 1; n <= 4; ++n) {
        SetAxisWindow(&plausible, n, next.m_N_Work_Limit[n], next.m_P_Work_Limit[n],
                      next.m_Scale_Resolution[n]);
    }
    link_.SetPlausibleCounts(plausible);
    return PVX_STATUS_OK;
}

}  // namespace pvx
