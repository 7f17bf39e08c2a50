#include "PortableMath.h"

#include <cmath>
#include <limits>

namespace minicasino::lab {

double portableLog(double x) {
    if (std::isnan(x) || x < 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (x == 0.0) {
        return -std::numeric_limits<double>::infinity();
    }
    if (std::isinf(x)) {
        return x;
    }
    // x = m * 2^e exactly, with m in [sqrt(1/2), sqrt(2)); frexp and the
    // doubling are exact on every platform, subnormals included.
    int e = 0;
    double m = std::frexp(x, &e);
    constexpr double sqrtHalf = 0.70710678118654752440;
    if (m < sqrtHalf) {
        m *= 2.0;
        --e;
    }
    // ln m = 2 atanh(s) = 2s (1 + s^2/3 + s^4/5 + ...) with s = (m - 1) / (m + 1).
    // |s| < 0.172 makes s^2 < 0.0295, so the terms up to s^26/27 leave out
    // less than 2^-66 of the sum.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double series = 0.0;
    for (int k = 27; k >= 3; k -= 2) {
        series = (series + 1.0 / k) * s2;
    }
    const double lnM = 2.0 * s + 2.0 * s * series;
    // ln 2 in two parts: the high part has few enough bits that e * high is
    // exact for every exponent a double can have.
    constexpr double ln2High = 0.693147180369123816490;  // 0x1.62e42fee00000p-1
    constexpr double ln2Low = 1.90821492927058770002e-10;
    const auto exponent = static_cast<double>(e);
    return exponent * ln2High + (lnM + exponent * ln2Low);
}

}  // namespace minicasino::lab
