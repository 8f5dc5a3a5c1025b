// Unit conversions of the motion object (mm to counts, doubles to int32). Pure: no OS calls.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pvx {

// ---- double to int32

// trunc(v) as int32, saturating at the int32 range (infinities too); NaN gives 0.
inline int32_t SaturateToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// trunc(v) as int32; false, and *out untouched, for a value that is not finite or whose
// truncation lies outside the int32 range.
inline bool TruncToInt32(double v, int32_t* out) {
    if (!std::isfinite(v)) return false;
    const double t = std::trunc(v);
    if (t < -2147483648.0 || t > 2147483647.0) return false;
    *out = static_cast<int32_t>(t);
    return true;
}

// ---- mm to counts: trunc(mm / resolution)

// A resolution every conversion may divide by: positive and finite.
inline bool UsableResolution(double resolution) {
    return resolution > 0.0 && std::isfinite(resolution);
}

// Saturating; 0 when the resolution is zero or not finite, or mm is NaN. A negative
// resolution (a reversed scale) divides, as in every other conversion.
inline int32_t MmToCounts(double mm, double resolution) {
    if (resolution == 0.0 || !std::isfinite(resolution)) return 0;
    return SaturateToInt32(mm / resolution);
}

// Checked; false, and *out untouched, for a zero or non-finite resolution or a quotient that
// TruncToInt32 refuses. A negative resolution divides.
inline bool MmToCounts(double mm, double resolution, int32_t* out) {
    if (!std::isfinite(resolution) || resolution == 0.0) return false;
    return TruncToInt32(mm / resolution, out);
}

// Saturating form of the working limits, the jog distances and the probe return position:
// a zero resolution or a quotient that is not finite (an infinite limit, say) gives 0.
inline int32_t MmToCountsSigned(double mm, double resolution) {
    if (resolution == 0.0) return 0;
    const double q = mm / resolution;
    return std::isfinite(q) ? SaturateToInt32(q) : 0;
}

// ---- configuration values

// value / divisor truncated toward zero into an int32, saturated at its range (an infinite
// value too). False, and *out untouched, when the divisor is 0 or not finite or the value
// is NaN: a zero resolution never divides. A negative divisor divides.
inline bool ToControllerUnits(double value, double divisor, int32_t* out) {
    if (divisor == 0.0 || !std::isfinite(divisor) || std::isnan(value)) return false;
    *out = SaturateToInt32(value / divisor);
    return true;
}

// A double through a single-precision float, as jog and rocker speeds are stored (values
// beyond the float range become +/-infinity).
inline double ThroughFloat(double value) {
    if (std::isnan(value)) return value;
    if (value > static_cast<double>(FLT_MAX)) return HUGE_VAL;
    if (value < -static_cast<double>(FLT_MAX)) return -HUGE_VAL;
    return static_cast<double>(static_cast<float>(value));
}

}  // namespace pvx
