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

// `value` in the shortest form that reads back exactly.
std::string shortest(double value);
// `value` with `decimals` digits after the point, correctly rounded.
std::string fixed(double value, int decimals);

}  // namespace minicasino::lab
