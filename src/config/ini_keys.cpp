/*
 * Holds the constant table that ties the ini keys to their defaults, limits and MotionConfig
 * members, with the functions that look up a row, build key names and judge values. A reader walks
 * the rows from IniKeys in order, gets the name of each key from IniKeyName, and hands the value
 * with its resolution or divisor to RangeCheck::Check; CheckOrder compares two values once both
 * are known. The table is built at compile time and never changes. The only state that grows is
 * the failure list inside each RangeCheck, so one object gathers every rejected value of a load
 * instead of stopping at the first.
 */
#include "config/ini_keys.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "util/units.h"

namespace pvx {

namespace {

// As a bound this rejects no finite value. Infinite values do not slip through, because Check
// tests for finiteness before it compares with the bounds.
constexpr double kInf = HUGE_VAL;
constexpr double kAny = 1, kNone = 0;  // adviseMin > adviseMax: any value
// The host's resolution range: 1 nm per count keeps a 2 m travel inside int32 counts.
constexpr double kMinResolution = 1e-6;
// Together with the minimum this serves both as advice and as the load limit of SCALE_RESOLUTION_.
// Zero and negative resolutions fall outside, which matters because positions and speeds are
// divided by the resolution.
constexpr double kMaxResolution = 1.0;
// Largest unit count for a speed whose field is not narrowed to 16 bits.
constexpr double kInt32Max = 2147483647.0;
// Largest unit count for a speed row whose narrowWithRocker equals the current IS_USEROCKER value.
constexpr double kUint16Max = 65535.0;

using F = IniFileId;
using T = IniType;
using R = RangeRule;
using E = Encoding;
using Res = ResolutionOf;
using MC = MotionConfig;

// The blocks read index by index.
constexpr int kAxisBlock = 1, kGearBlock = 2, kRockerBlock = 3, kStepBlock = 4;

// Starts a row with the columns that every key needs. The other columns keep their IniKey
// defaults: a fixed name, plain encoding, no load check, no loop and no target. The chained calls
// in the table each return a changed copy, so a later call wins over an earlier one that sets the
// same column; Gears relies on this when it replaces the form set by Indexed.
constexpr IniKey Key(F file, const char* section, const char* key, T type, int bufferChars,
                     const char* def) {
    IniKey k;
    k.file = file;
    k.section = section;
    k.key = key;
    k.type = type;
    k.bufferChars = bufferChars;
    k.def = def;
    return k;
}
// Integer rows pass 0 for the buffer size because bufferChars counts only for the types read as
// text. The default is still given as text.
constexpr IniKey Int(F file, const char* section, const char* key, const char* def) {
    return Key(file, section, key, T::kInt, 0, def);
}

// Both ends are allowed values. With infinite ends, as PROBE_RETURN_POS uses, only the test for a
// finite number remains.
constexpr LoadRange Bounds(double min, double max) {
    return {R::kBounds, min, max, nullptr, 0, false};
}
// The millimetre value itself has no bounds here; what limits it is the int32 count it gives with
// the axis resolution. below names the row that must hold the larger value, or is null when this
// row starts no comparison.
constexpr LoadRange Position(const char* below) {
    return {R::kPosition, -kInf, kInf, below, 0, false};
}
// The minimum of 0 rejects negative speeds, so Check has to compare the converted units with an
// upper limit only. The jog speeds pass 2 and the rocker speeds pass 1, so each group is narrowed
// to 16 bits under a different IS_USEROCKER value; 0 means never narrowed.
constexpr LoadRange Speed(int32_t narrowWithRocker = 0) {
    return {R::kSpeed, 0, kInf, nullptr, narrowWithRocker, false};
}

// Row order carries meaning. SCALE_RESOLUTION_ stands before the limits and speeds that are
// converted with it, and the axis block before the jog, dispenser, rocker and step rows. Rows of
// one block must stay adjacent, since a row with another loop number splits it. HOME_MACHINE_AXIS_
// appears twice, with defaults 0 and 1, and the later row decides. JOG_LINE_ appears twice to fill
// both jogAccLine and jogDecLine. PerAxis starts at 1, so element 0 keeps its constructor value;
// rocker entry 0 is converted with resolution[0], which is 0.0004.
constexpr IniKey kKeys[] = {
    // ---- LX9_Config.ini
    Int(F::kConfig, "LX9", "IS_USELX9", "0").To(Field<&MC::controllerInUse>()).Advise(0, 1),
    Int(F::kConfig, "SOFTWARE", "USE_SOFTWARE", "0").To(Field<&MC::softwareSpeeds>()).Advise(0, 1),
    Int(F::kConfig, "ASIX", "IS_USE_PVXCOMPENSATION", "0")
        .To(Field<&MC::compensationOn>())
        .Advise(kAny, kNone),
    Int(F::kConfig, "ASIX", "COMPENSATE_PLUSE", "20")
        .To(Field<&MC::compensationPulses>())
        .Advise(kAny, kNone),
    Int(F::kConfig, "ASIX", "IS_HARD_LIMIT", "7").To(Field<&MC::hardLimitAxes>()).Advise(0, 15),
    Int(F::kConfig, "ASIX", "ISENABLE_AXIS", "7").To(Field<&MC::enabledAxes>()).Advise(0, 15),
    Int(F::kConfig, "ASIX", "ISHAVE_AXISPATTERN", "15").To(Field<&MC::scaleAxes>()).Advise(0, 15),
    Int(F::kConfig, "ASIX", "AXIS_HOMEDIRECTION", "15")
        .To(Field<&MC::homeDirectionAxes>())
        .Advise(0, 15),
    Int(F::kConfig, "ASIX", "IS_USEMANUALRUNIN", "0")
        .To(Field<&MC::manualRunIn>())
        .Advise(kAny, kNone),
    Int(F::kConfig, "FUNCTION", "IS_USEEXTERNALTRIGGER", "1")
        .To(Field<&MC::externalTrigger>())
        .Advise(0, 255),
    Int(F::kConfig, "FUNCTION", "IS_USESIXRINGEIGHTAREA", "0")
        .To(Field<&MC::sixRingEightAreaMode>())
        .Advise(0, 2),
    Int(F::kConfig, "FUNCTION", "IS_USETWENTYSIXLIGHT", "0")
        .To(Field<&MC::twentySixLightMode>())
        .Advise(0, 2),
    Int(F::kConfig, "FUNCTION", "IS_LIGHTTYPE", "1")
        .To(Field<&MC::functionLightType>())
        .Advise(0, 255),
    Int(F::kConfig, "FUNCTION", "IS_COLLECT_POS", "0")
        .To(Field<&MC::collectPositions>())
        .Advise(0, 255),
    Int(F::kConfig, "FUNCTION", "IS_LIGHT_DEBUG", "0").To(Field<&MC::lightDebug>()).Advise(0, 255),
    Int(F::kConfig, "IO", "IS_IO_FUNTION", "0").To(Field<&MC::inputThreadOn>()).Advise(0, 1),
    Int(F::kConfig, "IO", "IS_START_INPUT", "0").To(Field<&MC::footSwitchWatched>()).Advise(0, 1),
    Int(F::kConfig, "IO", "START_INPUT_PORT", "1")
        .To(Field<&MC::footSwitchPattern>())
        .Advise(0, 65535),
    Int(F::kConfig, "PROBE", "IS_PROBE", "0").To(Field<&MC::probeWatchOn>()).Advise(0, 1),
    Int(F::kConfig, "PROBE", "PROBE_All_AXIS", "3")
        .To(Field<&MC::probeAllAxes>())
        .Advise(kAny, kNone),
    Int(F::kConfig, "PROBE", "PROBE_RETURN_SPEED", "40")
        .To(Field<&MC::probeReturnSpeed>())
        .As(E::kTimes50)
        .Advise(0, 42949672),
    Key(F::kConfig, "PROBE", "PROBE_RETURN_POS", T::kReal, 50, "10.0")
        .To(Field<&MC::probeReturnDistance>())
        .Advise(0, 1000)
        .Checked(Bounds(-kInf, kInf)),
    Int(F::kConfig, "ROCKER", "IS_USEROCKER", "0").To(Field<&MC::rockerTableMode>()).Advise(0, 2),
    Int(F::kConfig, "ROCKER", "IS_CLOSEROCKER", "0").To(Field<&MC::rockerClosed>()).Advise(0, 1),
    Int(F::kConfig, "IPADDRESS", "IS_USENUM", "0").To(Field<&MC::boardCount>()).Advise(0, 4),
    Int(F::kConfig, "LIGHTCONTROL", "IS_LIGHTTYPE", "1")
        .To(Field<&MC::boardLightType>())
        .Advise(0, 255),
    Int(F::kConfig, "FOURTHSPEED", "IS_USEFOURTHSPEED", "1")
        .To(Field<&MC::fourthAxisSpeedForAll>())
        .Advise(0, 1),
    Int(F::kConfig, "LIGHTCONTROL", "IS_OKGLINT", "0")
        .To(Field<&MC::footSwitchLightPlate>())
        .Advise(0, 1),
    Int(F::kConfig, "LIGHTCONTROL", "IS_ETIPORT", "0")
        .To(Field<&MC::lightPlateOutput>())
        .Advise(0, 255),
    Int(F::kConfig, "DEVICE", "DEVICE_TYPE", "1").To(Field<&MC::deviceType>()).Advise(0, 3),
    Int(F::kConfig, "DEVICE", "USE_AXISNUM", "0").To(Field<&MC::plcJobJogAxis>()).Advise(0, 8),
    Int(F::kConfig, "JOYSTICK", "JOY_STICK_TYPE", "0").To(Field<&MC::joystickType>()).Advise(0, 1),
    // The addresses fill boardAddress and boardKind8.
    Key(F::kConfig, "IPADDRESS", "IP_ADDRESS_", T::kText, 50, "192.168.0.1")
        .Indexed(0, 3, 0)
        .As(E::kBoardAddress)
        .Advise(kAny, kNone),
    Int(F::kConfig, "LX9COM", "COMPORT", "0").To(Field<&MC::controllerPort>()).Advise(1, 255),
    Int(F::kConfig, "CAPTURE", "IS_CAPTURE", "0").As(E::kElsewhere).Advise(0, 1),
    Key(F::kConfig, "CAPTURE", "CAPTURE_PATH", T::kText, 260, "")
        .As(E::kElsewhere)
        .Advise(kAny, kNone),
    Int(F::kConfig, "CAPTURE", "CAPTURE_MB", "16").As(E::kElsewhere).Advise(1, 4096),

    // ---- LX9_Motion.ini
    Int(F::kMotion, "MOTORTYPE", "SERVOMOTOR", "1").To(Field<&MC::servoAxes>()).Advise(0, 255),
    // Per axis, all keys of axis 1 first.
    Int(F::kMotion, "PRECISION", "PRECISION_COUNT_", "14000")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::settleToleranceCounts>())
        .Advise(0, 2147483647),
    Int(F::kMotion, "PRECISION", "PRECISION_TIME_", "14000")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::precisionTime>())
        .Advise(kAny, kNone),
    Key(F::kMotion, "RESOLUTION", "SCALE_RESOLUTION_", T::kReal, 50, "0.0004")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::resolution>())
        .Advise(kMinResolution, kMaxResolution)
        .Checked({R::kBounds, kMinResolution, kMaxResolution, nullptr, 0, true}),
    Key(F::kMotion, "LIMIT", "NEG_WORKING_LIMIT_", T::kReal, 50, "-40")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::negativeWorkLimit>())
        .Advise(-100000, 100000)
        .Checked(Position("POS_WORKING_LIMIT_")),
    Key(F::kMotion, "LIMIT", "POS_WORKING_LIMIT_", T::kReal, 50, "160")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::positiveWorkLimit>())
        .Advise(-100000, 100000)
        .Checked(Position(nullptr)),
    Int(F::kMotion, "HOME", "HOME_TIME_", "1500")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::homeTime>())
        .Advise(0, 2147483647),
    Int(F::kMotion, "HOME", "HOME_ADD_JOGCHOICE_", "100")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::homeApproachChoice>())
        .Advise(0, 4),
    Int(F::kMotion, "HOME", "HOME_DEC_JOGCHOICE_", "100")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::homeIndexSearchChoice>())
        .Advise(0, 4),
    Int(F::kMotion, "SET_POSITION_SPEED", "SET_POSITION_COUNT_", "10")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::settlePassesMax>())
        .Advise(1, 100000),
    Int(F::kMotion, "SET_POSITION_SPEED", "SET_POTION_DRIVESPEED_", "100")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::positionDriveSpeed>())
        .Units(50, Res::kIndex)
        .Advise(1, 2000)
        .Checked(Speed()),
    Int(F::kMotion, "SET_POSITION_SPEED", "SET_POTION_LINE_", "100")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::positionLine>())
        .Advise(0, 65535),
    Int(F::kMotion, "SET_POSITION_SPEED", "SET_POTION_STARTSPEED_", "100")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::positionStartSpeed>())
        .Units(500, Res::kIndex)
        .Advise(0, 2000)
        .Checked(Speed()),
    Int(F::kMotion, "SET_POSITION_SPEED", "SET_POTION_BUFFER_", "105")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::positionBuffer>())
        .Advise(0, 65535),
    Int(F::kMotion, "LOG", "LOG_IS_OPEN_", "0")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::logEnabled>())
        .Advise(0, 1),
    Int(F::kMotion, "HOME", "HOME_MACHINE_AXIS_", "0")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::homingAxis>())
        .Read(Repeat::kSuperseded),
    Int(F::kMotion, "HOME", "HOME_POS_AXIS_", "0")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::homePosAxis>())
        .Advise(kAny, kNone),
    Int(F::kMotion, "JOG_SPEED", "JOG_STOP_MODE_", "0")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::jogStopMode>())
        .Advise(0, 255),
    Int(F::kMotion, "SET_POSITION_SPEED", "SPEED_ADJUSTMENT_", "1")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::speedAdjustment>())
        .Advise(0, 255),
    Int(F::kMotion, "SET_POSITION_SPEED", "SPEED_RUNMAX_", "150")
        .PerAxis(kAxisBlock)
        .To(Field<&MC::speedRunMax>())
        .Advise(kAny, kNone),
    // Jog gears: gear by gear, and inside that axis by axis.
    Key(F::kMotion, "JOG_SPEED", "JOG_DRIVESPEED_", T::kReal32, 10, "10")
        .Gears(kGearBlock)
        .To(Field<&MC::jogDriveSpeed>())
        .Units(50, Res::kIndex)
        .Advise(0, 2000)
        .Checked(Speed(2)),
    Key(F::kMotion, "JOG_SPEED", "JOG_STARTSPEED_", T::kReal32, 10, "10")
        .Gears(kGearBlock)
        .To(Field<&MC::jogStartSpeed>())
        .Units(50, Res::kIndex)
        .Advise(0, 2000)
        .Checked(Speed(2)),
    Int(F::kMotion, "JOG_SPEED", "JOG_LINE_", "10")
        .Gears(kGearBlock)
        .To(Field<&MC::jogAccLine>())
        .Advise(0, 65535),
    Int(F::kMotion, "JOG_SPEED", "JOG_LINE_", "10")
        .Gears(kGearBlock)
        .To(Field<&MC::jogDecLine>())
        .Read(Repeat::kAgain),
    // Fixed keys.
    Int(F::kMotion, "HOME", "HOME_MACHINE_AXIS_", "1")
        .PerAxis(0)
        .To(Field<&MC::homingAxis>())
        .Advise(0, 1),
    Int(F::kMotion, "HOME", "IS_HOME_ENC_POS", "0")
        .To(Field<&MC::homeEncoderPos>())
        .Advise(kAny, kNone),
    Int(F::kMotion, "HOME", "IS_HOME_PRF_POS", "1")
        .To(Field<&MC::homeProfilePos>())
        .Advise(kAny, kNone),
    Int(F::kMotion, "SET_XYZ", "SET_XYZ_RESERVE", "2")
        .To(Field<&MC::positionReserve>())
        .Advise(0, 255),
    Int(F::kMotion, "SETPOSITION", "SETPOSITION_DELAY", "1")
        .To(Field<&MC::positionDelay>())
        .Advise(0, 255),
    Int(F::kMotion, "SETPOSITION", "SETPPSITION_PRECISION", "1")
        .To(Field<&MC::positionPrecision>())
        .Advise(0, 255),
    Int(F::kMotion, "SETPOSITION", "SETPOSITION_NUMBER", "1")
        .To(Field<&MC::settlePassesGood>())
        .Advise(1, 100000),
    Int(F::kMotion, "COMPORT", "IS_COM_PORT_A", "0").To(Field<&MC::mcuBoardA>()).Advise(0, 1),
    Int(F::kMotion, "COMPORT", "COM_PORT_A", "0").To(Field<&MC::mcuPortA>()).Advise(0, 255),
    Int(F::kMotion, "COMPORT", "IS_COM_PORT_B", "0").To(Field<&MC::mcuBoardB>()).Advise(0, 1),
    Int(F::kMotion, "COMPORT", "COM_PORT_B", "0").To(Field<&MC::mcuPortB>()).Advise(0, 255),
    Int(F::kMotion, "GLUEDISPENSER", "DISPENSER_STARTSPEED", "0")
        .To(Field<&MC::dispenserStartSpeed>())
        .Units(500, Res::kAxis1)
        .Advise(kAny, kNone)
        .Checked(Speed()),
    Int(F::kMotion, "GLUEDISPENSER", "DISPENSER_DRIVESPEED", "0")
        .To(Field<&MC::dispenserDriveSpeed>())
        .Units(50, Res::kAxis1)
        .Advise(kAny, kNone)
        .Checked(Speed()),
    Int(F::kMotion, "GLUEDISPENSER", "DISPENSER_ACCSPEED", "0")
        .To(Field<&MC::dispenserAccSpeed>())
        .Advise(kAny, kNone),
    // Element 0 of the log switches: the motion log, switched at once.
    Int(F::kMotion, "LOG", "LOG_IS_OPEN_0", "0")
        .To(Field<&MC::logEnabled>())
        .Advise(0, 1)
        .Then(After::kSwitchMotionLog),
    Int(F::kMotion, "SET_SPEED", "SPEEDTYPE", "0").To(Field<&MC::hostSpeedsInMm>()).Advise(0, 1),
    // Rocker speeds, entry by entry; entry i is converted with resolution element i.
    Key(F::kMotion, "ROCKER_SPEED", "ROCKER_HSTARTSPEED_", T::kReal32, 10, "5")
        .Indexed(0, 3, kRockerBlock)
        .To(Field<&MC::rockerHighStartSpeed>())
        .Units(50, Res::kIndex)
        .Advise(0, 2000)
        .Checked(Speed(1)),
    Key(F::kMotion, "ROCKER_SPEED", "ROCKER_HDRIVESPEED_", T::kReal32, 10, "20")
        .Indexed(0, 3, kRockerBlock)
        .To(Field<&MC::rockerHighDriveSpeed>())
        .Units(50, Res::kIndex)
        .Advise(0, 2000)
        .Checked(Speed(1)),
    Key(F::kMotion, "ROCKER_SPEED", "ROCKER_LSTARTSPEED_", T::kReal32, 10, "2")
        .Indexed(0, 3, kRockerBlock)
        .To(Field<&MC::rockerLowStartSpeed>())
        .Units(50, Res::kIndex)
        .Advise(0, 2000)
        .Checked(Speed(1)),
    Key(F::kMotion, "ROCKER_SPEED", "ROCKER_LDRIVESPEED_", T::kReal32, 10, "10")
        .Indexed(0, 3, kRockerBlock)
        .To(Field<&MC::rockerLowDriveSpeed>())
        .Units(50, Res::kIndex)
        .Advise(0, 2000)
        .Checked(Speed(1)),
    Key(F::kMotion, "ROCKER_SPEED", "ROCKER_ASPEED_", T::kIntViaText, 10, "100")
        .Indexed(0, 3, kRockerBlock)
        .To(Field<&MC::rockerHighAcc>())
        .Advise(0, 65535),
    Key(F::kMotion, "ROCKER_SPEED", "ROCKER_DSPEED_", T::kIntViaText, 10, "100")
        .Indexed(0, 3, kRockerBlock)
        .To(Field<&MC::rockerLowAcc>())
        .Advise(0, 65535),
    // Step-motor positions, entry by entry.
    Int(F::kMotion, "STEPMOTORPOSITIONINIT", "StepPositionLSpeed_", "1")
        .Indexed(0, 9, kStepBlock)
        .To(Field<&MC::stepLowSpeed>())
        .Units(50, Res::kAxis1)
        .Advise(kAny, kNone),
    Int(F::kMotion, "STEPMOTORPOSITIONINIT", "StepPositionHSpeed_", "1")
        .Indexed(0, 9, kStepBlock)
        .To(Field<&MC::stepHighSpeed>())
        .Units(50, Res::kAxis1)
        .Advise(kAny, kNone),
    Int(F::kMotion, "STEPMOTORPOSITIONINIT", "StepPositionLoad_", "1")
        .Indexed(0, 9, kStepBlock)
        .To(Field<&MC::stepLoad>())
        .Units(1, Res::kAxis1)
        .Advise(kAny, kNone),
    Int(F::kMotion, "STEPMOTORPOSITIONINIT", "StepPositionAcc_", "1")
        .Indexed(0, 9, kStepBlock)
        .To(Field<&MC::stepAcc>())
        .Advise(kAny, kNone),
    Int(F::kMotion, "SIXEIGHTSUBAREA", "SIXEIGHT_SUBARE_", "0")
        .Indexed(0, 7, 0)
        .To(Field<&MC::sixEightSectorMap>())
        .Advise(0, 8),
};

// Formats a value for the failure texts. Ten significant digits are just enough to print
// 2147483647 in full, while short fractions stay short: 0.0004 prints as 0.0004 and 1e-6 as 1e-06.
// The longest result of this format is far below 40 characters.
std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

}  // namespace

// The span refers to the table itself, which has static storage, so it and pointers to its rows
// stay valid for the whole run.
std::span<const IniKey> IniKeys() {
    return kKeys;
}

// Compares the file and the key text as written in the row, not a finished name: PRECISION_COUNT_
// is found, PRECISION_COUNT_1 is not. The section takes no part in the match. The result points
// into the table and must not be freed.
const IniKey* FindIniKey(IniFileId file, const char* key) {
    // strcmp must not be given a null pointer.
    if (key == nullptr) return nullptr;
    const IniKey* found = nullptr;
    for (const IniKey& row : kKeys) {
        // Rows marked kAgain are passed over, so JOG_LINE_ gives the row that fills jogAccLine and
        // not the one for jogDecLine.
        if (row.file == file && std::strcmp(row.key, key) == 0 && row.repeat != Repeat::kAgain) {
            // The search goes on after a match so that the last one wins. HOME_MACHINE_AXIS_
            // therefore gives the later row with default 1, whose value is kept, and not the
            // superseded one.
            found = &row;
        }
    }
    return found;
}

// Appends the numbers to the key text without checking them against first and last; the caller
// keeps index within the row's range. A fixed key ignores both numbers, and an indexed key ignores
// axis. PRECISION_COUNT_ with index 2 becomes PRECISION_COUNT_2.
std::string IniKeyName(const IniKey& row, int index, int axis) {
    switch (row.form) {
        case KeyForm::kFixed:
            return row.key;
        case KeyForm::kIndexed:
            return row.key + std::to_string(index);
        case KeyForm::kGear:
            // The gear comes first and the axis last: JOG_DRIVESPEED_ with index 2 and axis 3
            // becomes JOG_DRIVESPEED_GEAR2_3. The explicit std::string is needed because two plain
            // character pointers cannot be added.
            return std::string(row.key) + "GEAR" + std::to_string(index) + "_" +
                   std::to_string(axis);
    }
    // Reached only if form holds none of the listed values. The switch has no default, so a
    // compiler can warn when a new KeyForm is not handled above.
    return row.key;
}

std::string IniKeyStem(const IniKey& row) {
    std::string stem = row.key;
    // Removes one underscore at most, so IP_ADDRESS_ becomes IP_ADDRESS and IS_PROBE stays as it
    // is. The empty test comes first because back() on an empty string is undefined.
    if (!stem.empty() && stem.back() == '_') stem.pop_back();
    return stem;
}

// Adds one line in the form "name = value why", for example "SCALE_RESOLUTION_1 = 2 is outside
// 1e-06..1". Entries are never removed, so after one failure Passed stays false for the life of
// the object, even if the caller goes on with a default value.
void RangeCheck::Fail(const std::string& name, double value, const std::string& why) {
    failures_.push_back(name + " = " + Number(value) + " " + why);
}

// Runs from the general tests to the specific ones and stops at the first that fails, so a call
// adds one entry at most. It only judges: the value is not changed, and the defaultWhenOutside and
// below columns are left for the caller to act on. resolution matters only to kPosition rows,
// divisor and isUseRocker only to kSpeed rows.
bool RangeCheck::Check(const IniKey& row, const std::string& name, double value, double resolution,
                       double divisor, int32_t isUseRocker) {
    const LoadRange& range = row.range;
    // Rows without a rule pass before any test, even with a value that is not finite.
    if (range.rule == RangeRule::kNone) return true;
    // Must come before the bounds. A NaN compares false with both ends and would pass, and so
    // would an infinity against the infinite bounds of a position row.
    if (!std::isfinite(value)) {
        Fail(name, value, "is not a finite number");
        return false;
    }
    if (value < range.min || value > range.max) {
        Fail(name, value, "is outside " + Number(range.min) + ".." + Number(range.max));
        return false;
    }
    if (range.rule == RangeRule::kPosition) {
        int32_t counts = 0;
        // Only the success of the conversion counts here; the count itself is dropped. At 0.0004
        // mm per count, a limit of 160 mm is about 400000 counts and fits easily.
        if (!MmToCounts(value, resolution, &counts)) {
            Fail(name, value, "gives no int32 count with the resolution " + Number(resolution));
            return false;
        }
    } else if (range.rule == RangeRule::kSpeed) {
        // The test against 0 keeps ordinary rows wide: without it, a row with narrowWithRocker 0
        // would match an isUseRocker of 0 and be held to 16 bits. For a jog speed of 2000 with
        // factor 50 and resolution 0.0004 the divisor is 0.02, giving about 100000 units. That is
        // refused when isUseRocker is 2 and accepted otherwise.
        const double fieldMax = range.narrowWithRocker != 0 && range.narrowWithRocker == isUseRocker
                                    ? kUint16Max
                                    : kInt32Max;
        // The fraction is dropped before the comparison, so 65535.9 units still count as 65535 and
        // fit the narrow field.
        const double units = std::trunc(value / divisor);
        // Written as a negated comparison so that a NaN divisor fails along with zero and negative
        // ones. The finiteness test catches a quotient that overflowed, for instance with an
        // extremely small divisor.
        if (!(divisor > 0) || !std::isfinite(units) || units > fieldMax) {
            Fail(name, value,
                 "gives more controller units than its frame field holds (" + Number(fieldMax) +
                     ")");
            return false;
        }
    }
    return true;
}

// Strict comparison: equal values fail, since they leave no room between the limits, and a NaN on
// either side fails too. The entry is filed under the lower key and quotes the upper one, as in
// "NEG_WORKING_LIMIT_1 = 200 is not below POS_WORKING_LIMIT_1 = 160". Both values must have been
// read already; in the table the positive limit comes after the negative one.
bool RangeCheck::CheckOrder(const std::string& lowerName, double lower,
                            const std::string& upperName, double upper) {
    if (lower < upper) return true;
    Fail(lowerName, lower, "is not below " + upperName + " = " + Number(upper));
    return false;
}

}  // namespace pvx
