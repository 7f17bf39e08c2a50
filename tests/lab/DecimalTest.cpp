#include "core/Decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace lab = minicasino::lab;

namespace {

struct Hard {
    const char* text;
    std::uint64_t bits;  // of the nearest double, worked out in exact rational arithmetic
};

// Decimals at or next to the halfway point between two doubles, where reading
// through a wider type first rounds twice.
constexpr Hard hardCases[] = {
    // 1 + 2^-53 is halfway between 1 and the next double; this is just above.
    {"1.0000000000000001110223024625157", 0x3FF0000000000001},
    // Exactly 1 + 2^-53: the tie goes to the even neighbour, 1.
    {"1.00000000000000011102230246251565404236316680908203125", 0x3FF0000000000000},
    // Just below it.
    {"1.0000000000000001110223024625156", 0x3FF0000000000000},
    // Exactly 1 + 3 * 2^-53: the tie goes up, to the even 1 + 2^-51.
    {"1.00000000000000033306690738754696212708950042724609375", 0x3FF0000000000002},
    // 2^53 + 1, halfway, to the even 2^53; and a hair above it, up.
    {"9007199254740993", 0x4340000000000000},
    {"9007199254740993.0000000000000001", 0x4340000000000001},
    {"0.1", 0x3FB999999999999A},
    {"+0.97", 0x3FEF0A3D70A3D70A},
    {"-1.2", 0xBFF3333333333333},
    // The largest subnormal, and the extremes.
    {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFF},
    {"4.9406564584124654e-324", 0x0000000000000001},
    {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFF},
    // Below the normal doubles, subnormals, which stand as they round: to
    // the least one from just above half of it, and from 4e-324.
    {"1e-310", 0x000012688B70E62B},
    {"2.4703282292062328e-324", 0x0000000000000001},
    {"4e-324", 0x0000000000000001},
    {"-4e-324", 0x8000000000000001},
    // Zero itself, with any exponent, is no number too small.
    {"0e-400", 0x0000000000000000},
    {"-0.0e-400", 0x8000000000000000},
};

TEST(ReadDecimal, GivesTheNearestDoubleOfHardCases) {
    for (const Hard& hard : hardCases) {
        const std::optional<double> value = lab::readDecimal(hard.text);
        ASSERT_TRUE(value) << hard.text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*value), hard.bits)
            << hard.text << " read as " << std::hexfloat << *value;
    }
}

TEST(ReadDecimal, TakesInfinitiesAndNaNButNothingElse) {
    EXPECT_EQ(lab::readDecimal("-inf"), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(lab::readDecimal("nan").value_or(0.0)));
    for (const char* refused : {"", "+", "-", "+-1", "1.5x", " 1", "1 ", "0x1p3", "1,5", "1e400", "--1"}) {
        EXPECT_FALSE(lab::readDecimal(refused)) << "'" << refused << "'";
    }
}

TEST(ReadDecimal, RefusesANonZeroNumberThatRoundsToZero) {
    // Just below half of the least subnormal, and further below.
    for (const char* tiny : {"2.4703282292062327e-324", "2.4e-324", "1e-400", "-1e-400", "1e-99999"}) {
        EXPECT_FALSE(lab::readDecimal(tiny)) << "'" << tiny << "'";
        EXPECT_TRUE(lab::roundsToZero(tiny)) << "'" << tiny << "'";
    }
    // Leading zeros move the first digit, not the exponent's sign; neither
    // a huge number nor a text that is no number rounds to zero, nor do zero
    // and the least subnormal.
    for (const char* tiny : {".00000000001e-314", "0000.01e-322", "+1E-324", "100e-326", "0.1e-323"}) {
        EXPECT_TRUE(lab::roundsToZero(tiny)) << "'" << tiny << "'";
    }
    for (const char* other : {"1e400", "0.1e400", "100000e-326", "0", "0e-400", "-0.000e-99999",
                              "4.9406564584124654e-324", "1e-400x", "e-400", "1e-", "x", "", "."}) {
        EXPECT_FALSE(lab::roundsToZero(other)) << "'" << other << "'";
    }
}

TEST(ReadExactDecimal, KeepsTheDigitsAndPlacesAsWrittenWithTheExponentFoldedIn) {
    struct Exact {
        const char* text;
        bool negative;
        const char* magnitude;
        int places;
    };
    for (const Exact& each :
         {Exact{"1.50", false, "150", 2}, Exact{"-007.25", true, "725", 2}, Exact{"15e-1", false, "15", 1},
          Exact{"2E3", false, "2000", 0}, Exact{".5", false, "5", 1}, Exact{"+5.", false, "5", 0},
          Exact{"-0.00", false, "0", 2}, Exact{"1e-1000", false, "1", 1000}}) {
        const std::optional<lab::ExactDecimal> read = lab::readExactDecimal(each.text);
        ASSERT_TRUE(read) << "'" << each.text << "'";
        EXPECT_EQ(read->negative, each.negative) << "'" << each.text << "'";
        EXPECT_EQ(read->magnitude, each.magnitude) << "'" << each.text << "'";
        EXPECT_EQ(read->places, each.places) << "'" << each.text << "'";
    }
    // Beyond the exponent's bound, and texts that are no such decimal
    // (readDecimal's inf and nan among them).
    for (const char* refused :
         {"1e1001", "1e-1001", "", ".", "-", "1e", "1e+", "+-1", "1.2.3", "inf", "nan", " 1"}) {
        EXPECT_FALSE(lab::readExactDecimal(refused)) << "'" << refused << "'";
    }
}

TEST(ReadInteger, ReadsDecimalDigitsOnlyWithinSixtyFourBits) {
    EXPECT_EQ(lab::readInteger("010"), 10);
    EXPECT_EQ(lab::readInteger("+7"), 7);
    EXPECT_EQ(lab::readInteger("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    for (const char* refused : {"", "+", "0x10", "1e3", "1.0", " 1", "9223372036854775808", "1,000", "+-1"}) {
        EXPECT_FALSE(lab::readInteger(refused)) << "'" << refused << "'";
    }
}

}  // namespace
