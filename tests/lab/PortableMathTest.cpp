/*
 * Holds the lab's own logarithm and exponential against std::log and std::exp, and the quick
 * bounds on the exponential against the lab's exponential itself. Finite results are compared by
 * their distance in representable doubles, so one tolerance fits results of very different size.
 * Hand-picked arguments cover the edges, and seeded random ones cover the stretches between.
 * Zeros, infinities and NaN have tests of their own, since a distance in bit patterns says nothing
 * useful there.
 */
#include "core/PortableMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace lab = minicasino::lab;

namespace {

// How many doubles lie between a and b, both finite and of the same sign.
std::int64_t ulpsBetween(double a, double b) {
    // Doubles of one sign are ordered as their bit patterns read as integers, so neighbours differ
    // by 1: 1.0 and std::nextafter(1.0, 2.0) give 1. With opposite signs the subtraction could
    // overflow, even for 0.0 against -0.0. The copy through memcpy reads the bits without breaking
    // the aliasing rules.
    std::int64_t bitsA = 0;
    std::int64_t bitsB = 0;
    std::memcpy(&bitsA, &a, sizeof a);
    std::memcpy(&bitsB, &b, sizeof b);
    return bitsA > bitsB ? bitsA - bitsB : bitsB - bitsA;
}

// The standard library's results need not be correctly rounded either, so demanding equal bits
// would tie the tests to one library.
constexpr std::int64_t tolerance = 2;

TEST(PortableLog, AgreesWithTheStandardLogAtTheEdgesOfItsRanges) {
    // The two values near 0.7071 are the neighbouring doubles on either side of the square root of
    // 1/2. The neighbours of 1 have logarithms close to zero, where a small absolute error is a
    // large relative one. The list also takes in the largest double, the smallest normal one and
    // the smallest subnormal one.
    const double values[] = {1.0,
                             2.0,
                             0.5,
                             0.7071067811865475,
                             0.7071067811865476,
                             1.4142135623730951,
                             std::nextafter(1.0, 2.0),
                             std::nextafter(1.0, 0.0),
                             3.0,
                             10.0,
                             720.0,
                             1e300,
                             1e-300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             0x1.0p-53};
    for (const double x : values) {
        const double expected = std::log(x);
        // The logarithm of 1 is zero, and EXPECT_EQ takes 0.0 and -0.0 as equal, which a distance
        // in bits would not.
        if (expected == 0.0) {
            EXPECT_EQ(lab::portableLog(x), 0.0) << x;
        } else {
            EXPECT_LE(ulpsBetween(lab::portableLog(x), expected), tolerance) << "log " << x;
        }
    }
}

TEST(PortableLog, AgreesWithTheStandardLogOverManyMagnitudes) {
    // The standard fixes this engine's output for a given seed, but not that of its distributions.
    // Scaling the raw bits by hand therefore draws the same arguments on every platform.
    std::mt19937_64 engine(2026);
    for (int i = 0; i < 200000; ++i) {
        // Mantissa and exponent drawn apart, so that every scale is covered.
        const double mantissa = 1.0 + static_cast<double>(engine() >> 11U) * 0x1.0p-53;
        // Exponents run from -1000 to 999, which keeps x finite and normal. The draw is a
        // statement of its own, so its order after the mantissa's is fixed.
        const int exponent = static_cast<int>(engine() % 2000U) - 1000;
        const double x = std::ldexp(mantissa, exponent);
        // ASSERT ends the test at the first bad argument, where EXPECT could print thousands of
        // failures.
        ASSERT_LE(ulpsBetween(lab::portableLog(x), std::log(x)), tolerance) << "log " << x;
    }
    // The whole numbers that ucb1 takes the logarithm of.
    for (int t = 2; t < 100000; ++t) {
        const auto x = static_cast<double>(t);
        ASSERT_LE(ulpsBetween(lab::portableLog(x), std::log(x)), tolerance) << "log " << t;
    }
}

TEST(PortableLog, GivesTheStandardSpecialValues) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(lab::portableLog(0.0), -infinity);
    EXPECT_EQ(lab::portableLog(-0.0), -infinity);
    EXPECT_EQ(lab::portableLog(infinity), infinity);
    // NaN compares unequal even to itself, so these cases need isnan. Negative arguments give NaN,
    // but -0.0 above counts as zero and gives minus infinity.
    EXPECT_TRUE(std::isnan(lab::portableLog(-1.0)));
    EXPECT_TRUE(std::isnan(lab::portableLog(-infinity)));
    EXPECT_TRUE(std::isnan(lab::portableLog(std::numeric_limits<double>::quiet_NaN())));
}

TEST(PortableExp, AgreesWithTheStandardExpOverItsRange) {
    // Where the reduction to [-ln 2 / 2, ln 2 / 2] changes k, where the
    // result turns subnormal, and the ends of the range.
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             0.3465735902799726,
                             0.3465735902799727,
                             1e-300,
                             -1e-20,
                             0.5,
                             -0.5,
                             2.0,
                             10.0,
                             -10.0,
                             100.0,
                             -700.0,
                             -708.39,
                             -709.0,
                             -720.0,
                             -744.0,
                             709.0,
                             709.78};
    for (const double x : values) {
        // An exponential is never negative, so the distance in bits holds down to zero: 0.0 and
        // the smallest subnormal are 1 apart.
        ASSERT_LE(ulpsBetween(lab::portableExp(x), std::exp(x)), tolerance) << "exp " << x;
    }
    std::mt19937_64 engine(2027);
    for (int i = 0; i < 200000; ++i) {
        // The top 53 bits scaled by 2^-53 give a uniform number in [0, 1), so x runs from -745 to
        // about 709.7. That stays below the overflow near 709.78, and at the low end the result is
        // still the smallest subnormal rather than zero. A uniform 0.5 gives -17.65.
        const double x = -745.0 + static_cast<double>(engine() >> 11U) * 0x1.0p-53 * 1454.7;
        ASSERT_LE(ulpsBetween(lab::portableExp(x), std::exp(x)), tolerance) << "exp " << x;
    }
    // The small arguments that the gamma variates of shapes below 1 take.
    for (int i = 0; i < 200000; ++i) {
        // Arguments from -40 to 0, going on with the same engine: a uniform 0.25 gives -10.
        const double x = -static_cast<double>(engine() >> 11U) * 0x1.0p-53 * 40.0;
        ASSERT_LE(ulpsBetween(lab::portableExp(x), std::exp(x)), tolerance) << "exp " << x;
    }
}

// The bounds hold portableExp's result between them, and stay within about
// 2^-19 of each other, over their whole range and most densely where the
// ziggurat's wedges take them (down to -7).
TEST(PortableExp, BoundsHoldItsResult) {
    std::vector<double> values = {-700.0, -1.0, -0.5 * std::log(2.0), -0.0, 0.0, 0.5 * std::log(2.0),
                                  1.0,    700.0};
    std::mt19937_64 engine(2028);
    for (int i = 0; i < 200000; ++i) {
        // One draw serves both ranges: 0.5 adds 0 to the wide one and -3.5 to the dense one.
        const double uniform = static_cast<double>(engine() >> 11U) * 0x1.0p-53;
        values.push_back(-700.0 + uniform * 1400.0);
        values.push_back(-7.0 * uniform);
    }
    for (const double x : values) {
        const lab::ExpBounds bounds = lab::portableExpBounds(x);
        // The reference is portableExp and not std::exp, because the bounds promise to enclose the
        // lab's own result, rounding included.
        const double exact = lab::portableExp(x);
        ASSERT_LE(bounds.low, exact) << "exp " << x;
        ASSERT_GE(bounds.high, exact) << "exp " << x;
        // The ratio measures the gap relative to the result, so one limit fits both e^-700 and
        // e^700. The 2^-36 leaves a little room above 2^-19.
        ASSERT_LE(bounds.high / bounds.low, 1.0 + 0x1p-19 + 0x1p-36) << "exp " << x;
    }
}

TEST(PortableExp, GivesTheStandardSpecialValues) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(lab::portableExp(0.0), 1.0);
    EXPECT_EQ(lab::portableExp(-0.0), 1.0);
    // 709.8 lies just above the logarithm of the largest double, about 709.78, and -746 below lies
    // just under the point, about -745.13, where the result rounds to zero.
    EXPECT_EQ(lab::portableExp(709.8), infinity);
    EXPECT_EQ(lab::portableExp(1e300), infinity);
    EXPECT_EQ(lab::portableExp(infinity), infinity);
    EXPECT_EQ(lab::portableExp(-746.0), 0.0);
    EXPECT_EQ(lab::portableExp(-infinity), 0.0);
    EXPECT_TRUE(std::isnan(lab::portableExp(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
