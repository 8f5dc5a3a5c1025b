/*
 * Gives a MotionConfig its starting values and turns ini text into numbers. The constructor fills
 * the array members declared without an initialiser; the scalars take theirs from the declaration.
 * ConfigAtof and ConfigAtoi share the blank and digit tests but no state. Both skip blanks, take
 * one sign, read as far as the number goes and ignore the rest, so malformed text yields a number
 * and not an error.
 */
#include "config/config.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace pvx {

namespace {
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
    Fill(settleToleranceCounts, 5);
    Fill(precisionTime, 350);
    Fill(resolution, 0.0004);
    Fill(negativeWorkLimit, -40.0);
    Fill(positiveWorkLimit, 160.0);
    Fill(homeTime, 1500);
    Fill(homeApproachChoice, 4);
    Fill(homeIndexSearchChoice, 3);
    Fill(settlePassesMax, 200);
    Fill(positionDriveSpeed, 20);
    Fill(positionLine, 150);
    Fill(positionStartSpeed, 20);
    Fill(positionBuffer, 40);
    Fill(logEnabled, 0);
    Fill(homingAxis, 1);
    // Must follow the Fill above, which sets element 4 to 1 as well.
    homingAxis[4] = 0;
    Fill(homePosAxis, 0);
    Fill(jogStopMode, 0);
    Fill(speedAdjustment, 1);
    Fill(speedRunMax, 150);
    Fill(jogDriveSpeed, 10);
    Fill(jogStartSpeed, 10);
    Fill(jogAccLine, 5);
    Fill(jogDecLine, 5);
    Fill(jogAccCurve, 0);
    Fill(jogDecCurve, 0);
    Fill(rockerHighStartSpeed, 5);
    Fill(rockerHighDriveSpeed, 20);
    Fill(rockerLowStartSpeed, 2);
    Fill(rockerLowDriveSpeed, 10);
    Fill(rockerHighAcc, 100);
    Fill(rockerLowAcc, 100);
    Fill(stepLowSpeed, 0);
    Fill(stepHighSpeed, 0);
    Fill(stepLoad, 0);
    Fill(stepAcc, 0);
    Fill(sixEightSectorMap, 0);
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

double ConfigAtof(const std::string& text) {
    size_t i = 0, n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // from_chars accepts no leading plus, so it gets the text after the sign.
    const size_t begin = i;
    size_t digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) ++i, ++digits;
    }
    // Without a digit nothing reaches from_chars, which would otherwise read "inf" and "nan" as
    // values.
    if (digits == 0) return 0.0;
    size_t end = i;
    bool negativeExponent = false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        if (j < n && IsDigit(text[j])) {
            while (j < n && IsDigit(text[j])) ++j;
            // Only an exponent with digits moves end, so "5e+" reads as 5.
            end = j;
        } else {
            negativeExponent = false;
        }
    }
    double v = 0.0;
    auto r = std::from_chars(text.data() + begin, text.data() + end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves v unchanged here, so the exponent's sign picks the result: 1e-999
        // gives 0, 1e999 gives HUGE_VAL.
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
    // The negative side reaches one further, so -2147483648 is kept. acc is at most limit before
    // each digit, so the next step cannot overflow int64.
    const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
    for (; i < n && IsDigit(text[i]); ++i) {
        acc = acc * 10 + (text[i] - '0');
        if (acc > limit) {
            acc = limit;
            break;
        }
    }
    return static_cast<int32_t>(negative ? -acc : acc);
}

}  // namespace pvx
