// Order statistics of the bench figures.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    // For 20 values, p = 50 picks index 10, the upper middle; p = 100 gives 20, which the clamp
    // lowers to 19, the maximum.
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * double(v.size())));
    return v[i];
}

inline double Mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    // Without the empty check, 0 / 0 would give NaN.
    return v.empty() ? 0.0 : s / double(v.size());
}

}  // namespace bench
