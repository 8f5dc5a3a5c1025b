/*
 * Fills the configuration arrays with starting values through two overloads of one helper, which
 * take the array size from the argument, so a fill covers index 0 as well as the axis entries. The
 * fills do not depend on each other; order matters just where one element is overwritten after its
 * array was filled.
 */
#include "device/motion_config.h"

namespace pvx {

namespace {
// T is deduced from both the array and the value, so a literal must have exactly the element type:
// 160.0 for a double array, not 160.
template <typename T, size_t N>
void Fill(T (&a)[N], T v) {
    for (T& e : a) e = v;
}
template <typename T, size_t N, size_t M>
void Fill(T (&a)[N][M], T v) {
    for (auto& row : a) Fill(row, v);
}
}  // namespace

// Constructor values, replaced by the configuration load of every start-up.
MotionConfig::MotionConfig() {
    Fill(PRECISION_COUNT, 5);
    Fill(PRECISION_TIME, 350);
    Fill(m_Scale_Resolution, 0.0004);
    Fill(m_N_Work_Limit, -40.0);
    Fill(m_P_Work_Limit, 160.0);
    Fill(HOME_TIME, 1500);
    Fill(HOME_ADD_JOGCHOICE, 4);
    Fill(HOME_DEC_JOGCHOICE, 3);
    Fill(m_SetPotion_Count, 200);
    // Controller units: at 0.0004 mm per count, 20 reads back as 20 * 0.0004 * 50 = 0.4 mm/s.
    Fill(m_SetPotion_DriveSpeed, 20);
    Fill(m_SetPotion_Line, 150);
    Fill(m_SetPotion_StartSpeed, 20);
    Fill(m_SetPotion_Buffer, 40);
    Fill(m_LogIsOpen, 0);
    Fill(HOME_MACHINE_AXIS, 1);
    // Must stay after the fill, which would set entry 4 back to 1.
    HOME_MACHINE_AXIS[4] = 0;
    Fill(HOME_POS_AXIS, 0);
    Fill(JOG_STOP_MODE, 0);
    Fill(m_Speed_Adjustment, 1);
    Fill(SPEED_RUNMAX, 150);
    Fill(m_Jog_DriveSpeed, 10);
    Fill(m_Jog_StartSpeed, 10);
    Fill(m_Jog_AccLine, 5);
    Fill(m_Jog_DecLine, 5);
    Fill(m_Jog_AccCurve, 0);
    Fill(m_Jog_DecCurve, 0);
    Fill(m_Rocker_HStartSpeed, 5);
    Fill(m_Rocker_HDriveSpeed, 20);
    Fill(m_Rocker_LStartSpeed, 2);
    Fill(m_Rocker_LDriveSpeed, 10);
    Fill(m_Rocker_ASpeed, 100);
    Fill(m_Rocker_DSpeed, 100);
    Fill(StepPositionLSpeed, 0);
    Fill(StepPositionHSpeed, 0);
    Fill(StepPositionLoad, 0);
    Fill(StepPositionAcc, 0);
    Fill(SIXEIGHT_SUBARE, 0);
}

}  // namespace pvx
