#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers read from text and written as text the same way on every platform,
// whatever the locale.

namespace minicasino::lab {

// The whole of `text` as a decimal number (an optional sign, digits with an
// optional point, an optional exponent; or inf, infinity, nan), rounded to the
// nearest double, ties to even. None for any other text, for a magnitude too
// large for a double, and for a number that is not zero but rounds to zero; a
// smaller one than the normal doubles that rounds to a subnormal stands.
std::optional<double> readDecimal(std::string_view text);

// Whether `text` is a decimal number ([sign] digits [. digits] or [sign]
// . digits, then an optional e[sign]digits) that is not zero but rounds to
// zero as a double, which readDecimal refuses.
bool roundsToZero(std::string_view text);

// The whole of `text` as a decimal integer with an optional sign; none for
// any other text or one outside 64 bits.
std::optional<std::int64_t> readInteger(std::string_view text);

// A decimal number exactly as written: magnitude times 10^-places, the
// magnitude's decimal digits most significant first without leading zeros
// ("0" for zero, which is never negative), trailing zeros after the point
// kept, so that "1.50" has 2 places and "15e-1" 1.
struct ExactDecimal {
    bool negative = false;
    std::string magnitude = "0";
    int places = 0;
};

// The most that the exponent of an ExactDecimal's text may be in size, which
// bounds its digits.
inline constexpr int maxExactExponent = 1000;

// The whole of `text` as [sign] digits [. digits] or [sign] . digits, then an
// optional e[sign]digits of at most maxExactExponent in size, exactly; none
// for any other text.
std::optional<ExactDecimal> readExactDecimal(std::string_view text);

// `value` in the shortest form that reads back exactly.
std::string shortest(double value);
// `value` with `decimals` digits after the point, correctly rounded.
std::string fixed(double value, int decimals);

}  // namespace minicasino::lab
