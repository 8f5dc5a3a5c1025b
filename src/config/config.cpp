/*
 * Gives the motion settings their start values and turns configuration text into numbers. The
 * arrays of MotionConfig have no initialisers in the class, so the constructor must fill each one.
 * The two conversions find the number's characters themselves, so neither the process locale nor
 * trailing text affects the result.
 */
#include "config/config.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace pvx {

namespace {
// T is deduced from both the array and the value, so a double array needs 160.0, not 160, to
// compile. The two-dimensional form fills row by row through this one.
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
    Fill(SET_POSITION_COUNT, 200);
    Fill(SET_POSITION_DRIVESPEED, 20);
    Fill(SET_POSITION_LINE, 150);
    Fill(SET_POSITION_STARTSPEED, 20);
    Fill(SET_POSITION_BUFFER, 40);
    Fill(m_LogIsOpen, 0);
    Fill(HOME_MACHINE_AXIS, 1);
    // Must follow the Fill, which would set axis 4 back to 1.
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

namespace pvx {

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

// Finds the extent of the number first, then hands it to from_chars. The sign is kept apart, since
// from_chars accepts no "+". "-1.5e2x" gives -150.
double ConfigAtof(const std::string& text) {
    size_t i = 0, n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t begin = i;
    size_t digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) ++i, ++digits;
    }
    // A lone sign or "." ends here as 0.
    if (digits == 0) return 0.0;
    size_t end = i;
    bool negativeExponent = false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // j looks ahead, and end moves only if exponent digits follow: "2e+" gives 2, "2e3" gives
        // 2000.
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        if (j < n && IsDigit(text[j])) {
            while (j < n && IsDigit(text[j])) ++j;
            end = j;
        } else {
            negativeExponent = false;
        }
    }
    double v = 0.0;
    auto r = std::from_chars(text.data() + begin, text.data() + end, v, std::chars_format::general);
    // from_chars leaves v unchanged in this case, so it is set by hand: "1e400" gives HUGE_VAL,
    // "1e-400" gives 0.
    if (r.ec == std::errc::result_out_of_range) {
        v = negativeExponent ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc()) {
        v = 0.0;
    }
    return negative ? -v : v;
}

int32_t ConfigAtoi(const std::string& text) {
    size_t i = 0, n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t acc = 0;
    // The negative limit is one larger, 2147483648; INT32_MIN is widened before the negation
    // because the result does not fit in 32 bits.
    const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
    for (; i < n && IsDigit(text[i]); ++i) {
        acc = acc * 10 + (text[i] - '0');
        // Checked after each digit, so acc stays far inside the int64 range however long the text
        // is; "-3000000000" gives -2147483648.
        if (acc > limit) {
            acc = limit;
            break;
        }
    }
    return static_cast<int32_t>(negative ? -acc : acc);
}

}  // namespace pvx
