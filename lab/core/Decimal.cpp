#include "core/Decimal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <system_error>
#include <version>

#if !(defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L)
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
// newlocale and strtod_l on POSIX, _create_locale and _strtod_l on Windows.
#include <locale.h>
#endif

namespace minicasino::lab {
namespace {

// `text` without a leading '+', which from_chars does not take; none for a
// sign after it.
std::optional<std::string_view> withoutPlus(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<double> readDecimal(std::string_view text) {
    const std::optional<std::string_view> number = withoutPlus(text);
    if (!number) {
        return std::nullopt;
    }
    const char* const first = number->data();
    double value = 0.0;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    // The standard library's from_chars for double (libstdc++ has it since
    // GCC 11), correctly rounded by its definition.
    const char* const last = first + number->size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
#else
    // A standard library without from_chars for double (libc++ 14): strtod in
    // the "C" locale, which the C libraries under these builds (glibc,
    // Microsoft's UCRT) round correctly. strtod also takes leading white
    // space and hexadecimal numbers, which from_chars refuses: so does this.
    if (std::isspace(static_cast<unsigned char>(*first)) != 0 ||
        number->find_first_of("xX") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string copy(*number);
    char* end = nullptr;
    errno = 0;
#ifdef _WIN32
    static const _locale_t classic = _create_locale(LC_ALL, "C");
    value = _strtod_l(copy.c_str(), &end, classic);
#else
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    value = strtod_l(copy.c_str(), &end, classic);
#endif
    // ERANGE with a huge result is an overflow, and with a zero one a number
    // that is not zero but rounds to it: both refused, as from_chars refuses
    // them. With a tiny result that is not zero, a subnormal, the rounded
    // value stands, as it does from from_chars.
    if (end != copy.c_str() + copy.size() || (errno == ERANGE && (value == 0.0 || std::abs(value) > 1.0))) {
        return std::nullopt;
    }
#endif
    return value;
}

namespace {

bool isDigitAt(std::string_view text, std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// The digits [. digits] at `at`, read past: whether there are any, whether
// one is not 0, and the power of ten just above the first that is not 0 (the
// value lies in [10^(order - 1), 10^order)).
struct Mantissa {
    bool digits = false;
    bool nonZero = false;
    std::int64_t order = 0;
};

Mantissa readMantissa(std::string_view text, std::size_t& at) {
    Mantissa mantissa;
    for (; isDigitAt(text, at); ++at) {
        mantissa.digits = true;
        mantissa.nonZero = mantissa.nonZero || text[at] != '0';
        mantissa.order += mantissa.nonZero ? 1 : 0;
    }
    if (at < text.size() && text[at] == '.') {
        for (++at; isDigitAt(text, at); ++at) {
            mantissa.digits = true;
            mantissa.nonZero = mantissa.nonZero || text[at] != '0';
            mantissa.order -= mantissa.nonZero ? 0 : 1;
        }
    }
    return mantissa;
}

// An optional e[sign]digits at `at`, read past: its value, held within
// +-10^9 (far past any double's exponent), 0 if there is none, or none if it
// is malformed.
std::optional<std::int64_t> readExponent(std::string_view text, std::size_t& at) {
    if (at == text.size() || (text[at] != 'e' && text[at] != 'E')) {
        return 0;
    }
    ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    if (!isDigitAt(text, at)) {
        return std::nullopt;
    }
    std::int64_t exponent = 0;
    for (; isDigitAt(text, at); ++at) {
        exponent = std::min<std::int64_t>(exponent * 10 + (text[at] - '0'), 1'000'000'000);
    }
    return negative ? -exponent : exponent;
}

}  // namespace

bool roundsToZero(std::string_view text) {
    std::size_t at = !text.empty() && (text.front() == '+' || text.front() == '-') ? 1 : 0;
    const Mantissa mantissa = readMantissa(text, at);
    const std::optional<std::int64_t> exponent = readExponent(text, at);
    // Only a number below 1 in size, whose first digit lies at a negative
    // power, can round to zero rather than overflow.
    return mantissa.digits && exponent && at == text.size() && mantissa.nonZero &&
           mantissa.order + *exponent <= 0 && !readDecimal(text);
}

std::optional<ExactDecimal> readExactDecimal(std::string_view text) {
    std::size_t at = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        ++at;
    }
    std::string digits;
    int places = 0;
    for (; isDigitAt(text, at); ++at) {
        digits.push_back(text[at]);
    }
    if (at < text.size() && text[at] == '.') {
        for (++at; isDigitAt(text, at); ++at) {
            digits.push_back(text[at]);
            ++places;
        }
    }
    const std::optional<std::int64_t> exponent = readExponent(text, at);
    if (digits.empty() || !exponent || at != text.size() || *exponent > maxExactExponent ||
        *exponent < -maxExactExponent) {
        return std::nullopt;
    }
    places -= static_cast<int>(*exponent);
    const std::size_t first = digits.find_first_not_of('0');
    ExactDecimal exact;
    if (first != std::string::npos) {
        exact.magnitude = digits.substr(first);
        exact.negative = negative;
        if (places < 0) {
            exact.magnitude.append(static_cast<std::size_t>(-places), '0');
        }
    }
    exact.places = std::max(places, 0);
    return exact;
}

std::optional<std::int64_t> readInteger(std::string_view text) {
    const std::optional<std::string_view> number = withoutPlus(text);
    if (!number) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const char* const last = number->data() + number->size();
    const auto [end, error] = std::from_chars(number->data(), last, value);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

std::string shortest(double value) {
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), end};
}

std::string fixed(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, decimals);
    return {buffer.data(), end};
}

}  // namespace minicasino::lab
