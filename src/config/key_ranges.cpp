#include "config/key_ranges.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "util/units.h"

namespace pvx {

namespace {

constexpr double kInf = HUGE_VAL;
// The host's resolution range: 1 nm per count keeps a 2 m travel inside int32 counts.
constexpr double kMinResolution = 1e-6;
constexpr double kMaxResolution = 1.0;
constexpr double kInt32Max = 2147483647.0;
constexpr double kUint16Max = 65535.0;

using F = IniFileId;
using K = KeyForm;
using R = RangeRule;

const std::vector<KeyRange> kRanges = {
    {F::kConfig, "PROBE", "PROBE_RETURN_POS", K::kFixed, R::kBounds, -kInf, kInf, nullptr, 0,
     "probe return distance, mm"},
    {F::kMotion, "RESOLUTION", "SCALE_RESOLUTION_", K::kPerAxis, R::kBounds, kMinResolution,
     kMaxResolution, nullptr, 0, "scale resolution, mm per count"},
    {F::kMotion, "LIMIT", "NEG_WORKING_LIMIT_", K::kPerAxis, R::kPosition, -kInf, kInf,
     "POS_WORKING_LIMIT_", 0, "negative working limit, mm, below the positive one"},
    {F::kMotion, "LIMIT", "POS_WORKING_LIMIT_", K::kPerAxis, R::kPosition, -kInf, kInf, nullptr, 0,
     "positive working limit, mm"},
    {F::kMotion, "SET_POSITION_SPEED", "SET_POTION_DRIVESPEED_", K::kPerAxis, R::kSpeed, 0, kInf,
     nullptr, 0, "positioning drive speed, mm/s"},
    {F::kMotion, "SET_POSITION_SPEED", "SET_POTION_STARTSPEED_", K::kPerAxis, R::kSpeed, 0, kInf,
     nullptr, 0, "positioning start speed, mm/s"},
    {F::kMotion, "JOG_SPEED", "JOG_DRIVESPEED_", K::kPerAxisGear, R::kSpeed, 0, kInf, nullptr, 2,
     "jog drive speed of a gear, mm/s (16 bits in the gear tables)"},
    {F::kMotion, "JOG_SPEED", "JOG_STARTSPEED_", K::kPerAxisGear, R::kSpeed, 0, kInf, nullptr, 2,
     "jog start speed of a gear, mm/s (16 bits in the gear tables)"},
    {F::kMotion, "GLUEDISPENSER", "DISPENSER_STARTSPEED", K::kFixed, R::kSpeed, 0, kInf, nullptr, 0,
     "dispenser start speed, mm/s"},
    {F::kMotion, "GLUEDISPENSER", "DISPENSER_DRIVESPEED", K::kFixed, R::kSpeed, 0, kInf, nullptr, 0,
     "dispenser drive speed, mm/s"},
    {F::kMotion, "ROCKER_SPEED", "ROCKER_HSTARTSPEED_", K::kNumbered, R::kSpeed, 0, kInf, nullptr,
     1, "rocker speed, mm/s (16 bits in the rocker table)"},
    {F::kMotion, "ROCKER_SPEED", "ROCKER_HDRIVESPEED_", K::kNumbered, R::kSpeed, 0, kInf, nullptr,
     1, "rocker speed, mm/s (16 bits in the rocker table)"},
    {F::kMotion, "ROCKER_SPEED", "ROCKER_LSTARTSPEED_", K::kNumbered, R::kSpeed, 0, kInf, nullptr,
     1, "rocker speed, mm/s (16 bits in the rocker table)"},
    {F::kMotion, "ROCKER_SPEED", "ROCKER_LDRIVESPEED_", K::kNumbered, R::kSpeed, 0, kInf, nullptr,
     1, "rocker speed, mm/s (16 bits in the rocker table)"},
};

std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

}  // namespace

const std::vector<KeyRange>& KeyRanges() {
    return kRanges;
}

const KeyRange* FindKeyRange(const char* key) {
    if (key == nullptr) return nullptr;
    for (const KeyRange& row : kRanges) {
        if (std::strcmp(row.key, key) == 0) return &row;
    }
    return nullptr;
}

void RangeCheck::Fail(const std::string& name, double value, const std::string& why) {
    failures_.push_back(name + " = " + Number(value) + " " + why);
}

bool RangeCheck::Check(const char* key, const std::string& name, double value, double resolution,
                       double divisor, int32_t isUseRocker) {
    const KeyRange* row = FindKeyRange(key);
    return row == nullptr || Check(*row, name, value, resolution, divisor, isUseRocker);
}

bool RangeCheck::Check(const KeyRange& row, const std::string& name, double value,
                       double resolution, double divisor, int32_t isUseRocker) {
    if (!std::isfinite(value)) {
        Fail(name, value, "is not a finite number");
        return false;
    }
    if (value < row.min || value > row.max) {
        Fail(name, value, "is outside " + Number(row.min) + ".." + Number(row.max));
        return false;
    }
    if (row.rule == RangeRule::kPosition) {
        int32_t counts = 0;
        if (!MmToCounts(value, resolution, &counts)) {
            Fail(name, value, "gives no int32 count with the resolution " + Number(resolution));
            return false;
        }
    } else if (row.rule == RangeRule::kSpeed) {
        const double fieldMax = row.narrowWithRocker != 0 && row.narrowWithRocker == isUseRocker
                                    ? kUint16Max
                                    : kInt32Max;
        const double units = std::trunc(value / divisor);
        if (!(divisor > 0) || !std::isfinite(units) || units > fieldMax) {
            Fail(name, value,
                 "gives more controller units than its frame field holds (" + Number(fieldMax) +
                     ")");
            return false;
        }
    }
    return true;
}

bool RangeCheck::CheckOrder(const std::string& lowerName, double lower,
                            const std::string& upperName, double upper) {
    if (lower < upper) return true;
    Fail(lowerName, lower, "is not below " + upperName + " = " + Number(upper));
    return false;
}

}  // namespace pvx
