// Configuration of the motion object, one field per ini key of LX9_Config.ini and
// LX9_Motion.ini, named for what it holds; the loader names the key of each field. Per-axis
// arrays are indexed by the axis number 1..4; element 0 keeps the constructor value. Jog
// tables are indexed [axis][gear].
#pragma once
#include <cstdint>
#include <string>

#include "util/units.h"

namespace pvx {

struct MotionConfig {
    MotionConfig();

    // ---- LX9_Config.ini
    int32_t controllerInUse = 0;
    int32_t softwareSpeeds = 0;
    int32_t compensationOn = 0;
    int32_t compensationPulses = 20;
    int32_t hardLimitAxes = 7;
    int32_t enabledAxes = 7;
    int32_t scaleAxes = 15;
    int32_t homeDirectionAxes = 15;
    int32_t manualRunIn = 0;
    int32_t externalTrigger = 1;
    int32_t sixRingEightAreaMode = 0;
    int32_t twentySixLightMode = 0;
    int32_t functionLightType = 1;  // [FUNCTION] IS_LIGHTTYPE
    int32_t collectPositions = 0;
    int32_t lightDebug = 0;
    int32_t inputThreadOn = 0;  // [IO] IS_IO_FUNTION
    int32_t footSwitchWatched = 0;
    int32_t footSwitchPattern = 1;
    int32_t probeWatchOn = 0;  // [PROBE] IS_PROBE
    int32_t probeAllAxes = 3;
    int32_t probeReturnSpeed = 40;  // stored times 50 by the loader
    double probeReturnDistance = 10.0;
    int32_t rockerTableMode = 0;
    int32_t rockerClosed = 0;
    int32_t boardCount = 0;
    int32_t boardLightType = 1;  // [LIGHTCONTROL] IS_LIGHTTYPE
    int32_t fourthAxisSpeedForAll = 0;
    int32_t footSwitchLightPlate = 0;
    int32_t lightPlateOutput = 1;
    int32_t deviceType = 0;
    int32_t plcJobJogAxis = 1;
    int32_t joystickType = 0;
    int32_t controllerPort = 2;
    // IP_ADDRESS_0..3: the address, and 1 once "8:<address>" named a kind-8 board.
    std::string boardAddress[4] = {"192.168.0.1", "192.168.0.1", "192.168.0.1", "192.168.0.1"};
    int32_t boardKind8[4] = {};

    // ---- LX9_Motion.ini
    int32_t servoAxes = 0;
    int32_t settleToleranceCounts[5];
    int32_t precisionTime[5];
    double resolution[5];
    double negativeWorkLimit[5];
    double positiveWorkLimit[5];
    int32_t homeTime[5];
    int32_t homeApproachChoice[5];
    int32_t homeIndexSearchChoice[5];
    int32_t settlePassesMax[5];
    int32_t positionDriveSpeed[5];
    int32_t positionLine[5];
    int32_t positionStartSpeed[5];
    int32_t positionBuffer[5];
    int32_t logEnabled[5];
    int32_t homingAxis[5];
    int32_t homePosAxis[5];
    int32_t jogStopMode[5];
    int32_t speedAdjustment[5];
    int32_t speedRunMax[5];
    int32_t jogDriveSpeed[5][5];
    int32_t jogStartSpeed[5][5];
    int32_t jogAccLine[5][5];
    int32_t jogDecLine[5][5];
    int32_t jogAccCurve[5][5];
    int32_t jogDecCurve[5][5];
    int32_t autoFocusSpeed = 1;
    int32_t homeEncoderPos = 0;
    int32_t homeProfilePos = 1;
    int32_t positionReserve = 0;
    int32_t positionDelay = 0;
    int32_t positionPrecision = 0;
    int32_t settlePassesGood = 5;
    int32_t mcuBoardA = 0;
    int32_t mcuPortA = 0;
    int32_t mcuBoardB = 0;
    int32_t mcuPortB = 0;
    int32_t dispenserStartSpeed = 1;
    int32_t dispenserDriveSpeed = 1;
    int32_t dispenserAccSpeed = 1;
    int32_t hostSpeedsInMm = 0;
    int32_t rockerHighStartSpeed[4];
    int32_t rockerHighDriveSpeed[4];
    int32_t rockerLowStartSpeed[4];
    int32_t rockerLowDriveSpeed[4];
    int32_t rockerHighAcc[4];
    int32_t rockerLowAcc[4];
    int32_t stepLowSpeed[10];
    int32_t stepHighSpeed[10];
    int32_t stepLoad[10];
    int32_t stepAcc[10];
    int32_t sixEightSectorMap[8];
};

// Conversions of the loaders, independent of the process locale.
// atof rules: leading blanks, optional sign, digits with one optional '.', an optional
// exponent (e/E, optional sign, digits); parsing stops at the first other character, and
// text without a number gives 0. Overflow gives +/-HUGE_VAL.
double ConfigAtof(const std::string& text);
// atoi rules: leading blanks, optional sign, digits; saturates at the int32 range.
int32_t ConfigAtoi(const std::string& text);
// ToControllerUnits and ThroughFloat: util/units.h.

}  // namespace pvx
