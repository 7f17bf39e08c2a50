#include "core/PortableMath.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>

namespace minicasino::lab {

namespace {

// 1 / (first - step i) for i from 0 while the divisor is at least 1, each
// the correctly rounded quotient, as a division at run time would give it.
template <std::size_t count>
constexpr std::array<double, count> inverses(std::size_t first, std::size_t step) {
    std::array<double, count> table{};
    for (std::size_t i = 0; i < count; ++i) {
        table[i] = 1.0 / static_cast<double>(first - step * i);
    }
    return table;
}

// 1/27, 1/25, ..., 1/3.
constexpr std::array<double, 13> oddInverses = inverses<13>(27, 2);

// ln 2 in two parts: the high part has few enough bits that k * high is exact
// for every whole k whose size a double's exponent can have.
constexpr double ln2High = 0.693147180369123816490;  // 0x1.62e42fee00000p-1
constexpr double ln2Low = 1.90821492927058770002e-10;

// 2^k for a whole k from -1022 to 1023, built from its bits.
double powerOfTwo(int k) { return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52U); }

// 1/17, 1/16, ..., 1/1: e^r = 1 + r (1 + r/2 (1 + r/3 (1 + ...))).
constexpr std::array<double, 17> factorialRatios = inverses<17>(17, 1);

// x = k ln 2 + r with k whole and |r| <= ln 2 / 2 (a little more from the
// rounding): k ln2High is exact, and x - k ln2High loses nothing.
struct Reduced {
    double k;
    double r;
};

Reduced reduced(double x) {
    constexpr double log2E = 1.44269504088896340736;
    const double k = std::floor(x * log2E + 0.5);
    return {k, (x - k * ln2High) - k * ln2Low};
}

// 1/6!, 1/5!, ..., 1/0!: e^r's series to r^6, for Horner's rule.
constexpr std::array<double, 7> sixthPowerSeries = {1.0 / 720, 1.0 / 120, 1.0 / 24, 1.0 / 6, 0.5, 1.0, 1.0};

// What std::frexp gives for a positive finite x, read from its bits: m in
// [1/2, 1) and e with x = m * 2^e. A subnormal x is first scaled by 2^64.
double mantissa(double x, int& e) {
    auto bits = std::bit_cast<std::uint64_t>(x);
    int offset = 0;
    if ((bits >> 52U) == 0) {
        bits = std::bit_cast<std::uint64_t>(x * 0x1.0p64);
        offset = 64;
    }
    e = static_cast<int>(bits >> 52U) - 1022 - offset;
    return std::bit_cast<double>((bits & 0x000fffffffffffffU) | 0x3fe0000000000000U);
}

}  // namespace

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
    // x = m * 2^e exactly, with m in [sqrt(1/2), sqrt(2)); taken from the
    // bits, and the doubling, are exact on every platform, subnormals included.
    int e = 0;
    double m = mantissa(x, e);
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
    const double series = std::accumulate(oddInverses.begin(), oddInverses.end(), 0.0,
                                          [s2](double sum, double inverse) { return (sum + inverse) * s2; });
    const double lnM = 2.0 * s + 2.0 * s * series;
    const auto exponent = static_cast<double>(e);
    return exponent * ln2High + (lnM + exponent * ln2Low);
}

double portableExp(double x) {
    if (std::isnan(x)) {
        return x;
    }
    // Beyond these e^x is above the largest double, or below half the
    // smallest subnormal.
    if (x > 709.79) {
        return std::numeric_limits<double>::infinity();
    }
    if (x < -745.2) {
        return 0.0;
    }
    const Reduced reduction = reduced(x);
    const double k = reduction.k;
    const double r = reduction.r;
    // e^r by its Taylor series to r^17 / 17!: with |r| < 0.35 the terms left
    // out are below 2^-70 of the sum.
    const double series =
        std::accumulate(factorialRatios.begin(), factorialRatios.end(), 1.0,
                        [r](double sum, double inverse) { return 1.0 + sum * r * inverse; });
    // Times 2^k, in two steps when 2^k itself would be subnormal; only the
    // last product rounds.
    const int power = static_cast<int>(k);
    if (power < -1020) {
        return series * powerOfTwo(power + 600) * powerOfTwo(-600);
    }
    if (power > 1023) {
        return series * 2.0 * powerOfTwo(power - 1);
    }
    return series * powerOfTwo(power);
}

// With the same k and r as portableExp, e^r's series stops at r^6: for
// |r| < 0.3466 the terms left out are below 1.25e-7, and e^r is above 0.707,
// so the sum is within 1.8e-7 of e^r, and of portableExp's sum, relatively;
// the bounds lie 2^-20 on either side of it. 2^k is a normal double for x
// from -700 to 700, so the scaling is exact.
ExpBounds portableExpBounds(double x) {
    const Reduced reduction = reduced(x);
    const double k = reduction.k;
    const double r = reduction.r;
    const double series =
        std::accumulate(sixthPowerSeries.begin() + 1, sixthPowerSeries.end(), sixthPowerSeries[0],
                        [r](double sum, double coefficient) { return sum * r + coefficient; });
    const double near = series * powerOfTwo(static_cast<int>(k));
    constexpr double margin = 0x1p-20;
    return {near * (1.0 - margin), near * (1.0 + margin)};
}

}  // namespace minicasino::lab
