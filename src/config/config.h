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
    int32_t IS_USELX9 = 0;
    int32_t USE_SOFTWARE = 0;
    int32_t IS_USE_PVXCOMPENSATION = 0;
    int32_t COMPENSATE_PLUSE = 20;
    int32_t IS_HARD_LIMIT = 7;
    int32_t ISENABLE_AXIS = 7;
    int32_t ISHAVE_AXISPATTERN = 15;
    int32_t AXIS_HOMEDIRECTION = 15;
    int32_t IS_USEMANUALRUNIN = 0;
    int32_t IS_USEEXTERNALTRIGGER = 1;
    int32_t IS_USESIXRINGEIGHTAREA = 0;
    int32_t IS_USETWENTYSIXLIGHT = 0;
    int32_t IS_LIGHTTYPE_FUNCTION = 1;  // [FUNCTION] IS_LIGHTTYPE
    int32_t IS_COLLECT_POS = 0;
    int32_t IS_LIGHT_DEBUG = 0;
    int32_t m_IsIOFuntion = 0;  // [IO] IS_IO_FUNTION
    int32_t IS_START_INPUT = 0;
    int32_t START_INPUT_PORT = 1;
    int32_t m_IsProbe = 0;  // [PROBE] IS_PROBE
    int32_t PROBE_All_AXIS = 3;
    int32_t PROBE_RETURN_SPEED = 40;  // stored times 50 by the loader
    double PROBE_RETURN_POS = 10.0;
    int32_t IS_USEROCKER = 0;
    int32_t IS_CLOSEROCKER = 0;
    int32_t IS_USENUM = 0;
    int32_t IS_LIGHTTYPE_LIGHTCONTROL = 1;  // [LIGHTCONTROL] IS_LIGHTTYPE
    int32_t IS_USEFOURTHSPEED = 0;
    int32_t IS_OKGLINT = 0;
    int32_t IS_ETIPORT = 1;
    int32_t DEVICE_TYPE = 0;
    int32_t USE_AXISNUM = 1;
    int32_t JOY_STICK_TYPE = 0;
    int32_t COMPORT = 2;
    // IP_ADDRESS_0..3: the address, and 1 once "8:<address>" named a kind-8 board.
    std::string boardAddress[4] = {"192.168.0.1", "192.168.0.1", "192.168.0.1", "192.168.0.1"};
    int32_t boardKind8[4] = {};

    // ---- LX9_Motion.ini
    int32_t SERVOMOTOR = 0;
    int32_t PRECISION_COUNT[5];
    int32_t PRECISION_TIME[5];
    double m_Scale_Resolution[5];
    double m_N_Work_Limit[5];
    double m_P_Work_Limit[5];
    int32_t HOME_TIME[5];
    int32_t HOME_ADD_JOGCHOICE[5];
    int32_t HOME_DEC_JOGCHOICE[5];
    int32_t SET_POSITION_COUNT[5];
    int32_t SET_POSITION_DRIVESPEED[5];
    int32_t SET_POSITION_LINE[5];
    int32_t SET_POSITION_STARTSPEED[5];
    int32_t SET_POSITION_BUFFER[5];
    int32_t m_LogIsOpen[5];
    int32_t HOME_MACHINE_AXIS[5];
    int32_t HOME_POS_AXIS[5];
    int32_t JOG_STOP_MODE[5];
    int32_t m_Speed_Adjustment[5];
    int32_t SPEED_RUNMAX[5];
    int32_t m_Jog_DriveSpeed[5][5];
    int32_t m_Jog_StartSpeed[5][5];
    int32_t m_Jog_AccLine[5][5];
    int32_t m_Jog_DecLine[5][5];
    int32_t m_Jog_AccCurve[5][5];
    int32_t m_Jog_DecCurve[5][5];
    int32_t m_Jog_Auto_Focus = 1;
    int32_t IS_HOME_ENC_POS = 0;
    int32_t IS_HOME_PRF_POS = 1;
    int32_t SET_XYZ_RESERVE = 0;
    int32_t SETPOSITION_DELAY = 0;
    int32_t SETPPSITION_PRECISION = 0;
    int32_t SETPOSITION_NUMBER = 5;
    int32_t IS_COM_PORT_A = 0;
    int32_t COM_PORT_A = 0;
    int32_t IS_COM_PORT_B = 0;
    int32_t COM_PORT_B = 0;
    int32_t DISPENSER_STARTSPEED = 1;
    int32_t DISPENSER_DRIVESPEED = 1;
    int32_t DISPENSER_ACCSPEED = 1;
    int32_t SPEEDTYPE = 0;
    int32_t m_Rocker_HStartSpeed[4];
    int32_t m_Rocker_HDriveSpeed[4];
    int32_t m_Rocker_LStartSpeed[4];
    int32_t m_Rocker_LDriveSpeed[4];
    int32_t m_Rocker_ASpeed[4];
    int32_t m_Rocker_DSpeed[4];
    int32_t StepPositionLSpeed[10];
    int32_t StepPositionHSpeed[10];
    int32_t StepPositionLoad[10];
    int32_t StepPositionAcc[10];
    int32_t SIXEIGHT_SUBARE[8];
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
