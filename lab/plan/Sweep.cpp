/*
 * Reads the text of a sweep into a key and a list of values kept as decimal text, and crosses
 * several sweeps into numbered points. parseSweep splits the text at '=', asks the caller's kindOf
 * what the key takes, and hands the rest to listValues or rangeValues. Ranges are worked out on
 * strings of digits rather than doubles, so that the last value is exactly LAST and no rounding
 * shows in the texts. Refusals on the way are thrown as SweepError, with the sweep's text quoted
 * in front. SweepPoints then takes the parsed sweeps in order and turns a point's index back into
 * one value per sweep.
 */
#include "plan/Sweep.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numeric>
#include <set>
#include <utility>

#include "core/Decimal.h"

namespace minicasino::lab::detail {

namespace {

// Exact decimal arithmetic on the few operations a range needs. A magnitude
// is a string of decimal digits, most significant first, without leading
// zeros; zero is "0". Divisors and factors are below maxSweepValues, so every
// carry and remainder fits an int64_t.

std::string stripped(const std::string& digits) {
    // An empty string has no such digit either and becomes "0", so a result is never left without
    // digits.
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

bool isZero(const std::string& magnitude) { return magnitude == "0"; }

// Negative, zero or positive as a is below, equal to or above b. The longer string is the larger
// number only because neither has leading zeros; at equal length the order of the characters is
// the order of the numbers.
int compare(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// a times 10^places.
std::string shifted(const std::string& a, int places) {
    return isZero(a) ? a : a + std::string(static_cast<std::size_t>(places), '0');
}

// Adds digit by digit from the right, building the sum backwards. The loop runs on while a carry
// is left: 95 + 7 gives 2, then 0, then the carry 1, reversed to "102".
std::string added(const std::string& a, const std::string& b) {
    std::string sum;
    int carry = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry != 0; ++i) {
        int digit = carry;
        if (i < a.size()) {
            digit += a[a.size() - 1 - i] - '0';
        }
        if (i < b.size()) {
            digit += b[b.size() - 1 - i] - '0';
        }
        sum.push_back(static_cast<char>('0' + digit % 10));
        carry = digit / 10;
    }
    std::reverse(sum.begin(), sum.end());
    return stripped(sum);
}

// a - b for a >= b.
std::string subtracted(const std::string& a, const std::string& b) {
    std::string difference;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int digit = a[a.size() - 1 - i] - '0' - borrow;
        if (i < b.size()) {
            digit -= b[b.size() - 1 - i] - '0';
        }
        // A digit below zero takes ten from the next place. With a >= b the last borrow is 0;
        // otherwise it would be lost and the result wrong.
        borrow = digit < 0 ? 1 : 0;
        difference.push_back(static_cast<char>('0' + digit + 10 * borrow));
    }
    std::reverse(difference.begin(), difference.end());
    return stripped(difference);
}

// Long multiplication from the right with the whole factor at once, so the carry can have several
// digits, which the second loop writes out. A factor of 0 gives a row of zeros that stripped()
// makes "0". The factor must not be negative.
std::string multiplied(const std::string& a, std::int64_t factor) {
    std::string product;
    std::int64_t carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        const std::int64_t value = (a[i] - '0') * factor + carry;
        product.push_back(static_cast<char>('0' + value % 10));
        carry = value / 10;
    }
    for (; carry != 0; carry /= 10) {
        product.push_back(static_cast<char>('0' + carry % 10));
    }
    std::reverse(product.begin(), product.end());
    return stripped(product);
}

// Takes the remainder after each digit, so the number itself never has to fit an integer: for "17"
// and 5 the rest is 1, then 17 % 5 = 2.
std::int64_t remainder(const std::string& a, std::int64_t divisor) {
    return std::accumulate(a.begin(), a.end(), std::int64_t{0}, [divisor](std::int64_t rest, char digit) {
        return (rest * 10 + (digit - '0')) % divisor;
    });
}

// Long division, dropping the final remainder: "125" by 4 gives the digits 0, 3, 1 and so "31". As
// rest stays below the divisor, each step yields a single digit. Callers that need an exact
// quotient first shift the number by the places that stepPlaces found.
std::string divided(const std::string& a, std::int64_t divisor) {
    std::string quotient;
    std::int64_t rest = 0;
    for (const char digit : a) {
        rest = rest * 10 + (digit - '0');
        quotient.push_back(static_cast<char>('0' + rest / divisor));
        rest %= divisor;
    }
    return stripped(quotient);
}

// A signed whole number: a sign and a magnitude; zero is never negative.
struct Whole {
    bool negative = false;
    std::string magnitude = "0";
};

Whole plus(const Whole& a, const Whole& b) {
    if (a.negative == b.negative) {
        return {a.negative, added(a.magnitude, b.magnitude)};
    }
    // With unlike signs the smaller magnitude is taken from the larger, as subtracted() requires,
    // and the larger one's sign wins. Equal magnitudes return the default zero, which keeps zero
    // from being negative.
    const int order = compare(a.magnitude, b.magnitude);
    if (order == 0) {
        return {};
    }
    return order > 0 ? Whole{a.negative, subtracted(a.magnitude, b.magnitude)}
                     : Whole{b.negative, subtracted(b.magnitude, a.magnitude)};
}

Whole minus(const Whole& a, const Whole& b) {
    // Adds b with its sign turned, except that a zero b stays non-negative.
    return plus(a, {!b.negative && !isZero(b.magnitude), b.magnitude});
}

// A decimal as written: coefficient times 10^-places, places >= 0 (an
// exponent folded in), trailing zeros kept, so that "1.50" has 2 places.
struct Decimal {
    Whole coefficient;
    int places = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `text` as the decimal it writes exactly; none for any other text.
std::optional<Decimal> exactDecimal(std::string_view text) {
    const std::optional<ExactDecimal> exact = readExactDecimal(text);
    if (!exact) {
        return std::nullopt;
    }
    return Decimal{{exact->negative, exact->magnitude}, exact->places};
}

// An optional sign and then at least one digit; a point or an exponent is refused, even where the
// number written is whole, as in "2.0".
bool isWholeText(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// `value` times 10^-places as a plain decimal without trailing zeros after
// the point.
std::string decimalText(const Whole& value, int places) {
    std::string digits = value.magnitude;
    if (places > 0) {
        const auto point = static_cast<std::size_t>(places);
        // Pads with zeros so that one digit is left before the point: 5 with 3 places becomes
        // "0005" and then "0.005".
        if (digits.size() <= point) {
            digits.insert(0, point + 1 - digits.size(), '0');
        }
        digits.insert(digits.size() - point, 1, '.');
        // The point stops the erasing, so zeros before it survive: 200 with 2 places goes from
        // "2.00" to "2." and then to "2". Without places this is skipped, and "100" keeps its
        // zeros.
        digits.erase(digits.find_last_not_of('0') + 1);
        if (digits.back() == '.') {
            digits.pop_back();
        }
    }
    return (value.negative ? "-" : "") + digits;
}

// Digits beyond the ends' places that a step may need.
constexpr int maxExtraPlaces = 9;

// `text` in single quotes. Built by appending: g++ 12 at -O3 warns falsely
// (-Wrestrict) on a text put before a std::string with operator+.
std::string quote(std::string_view text) {
    std::string quoted = "'";
    quoted += text;
    quoted += '\'';
    return quoted;
}

// The two forms of a sweep, for a message about one that is neither.
constexpr const char* sweepForms = "a sweep is KEY=V1,V2,... or KEY=FIRST:LAST:COUNT";

// Throws the errors of one sweep, each starting with that sweep's quoted text. Because the call
// never returns, code after it may rely on the condition that was checked.
class Refusal {
public:
    explicit Refusal(std::string_view text) : quoted(quote(text) + ": ") {}
    [[noreturn]] void operator()(const std::string& why) const { throw SweepError(quoted + why); }

private:
    std::string quoted;
};

// Splits at the commas and keeps each value as it was written, so "1.50" stays "1.50", whereas a
// range's values lose such zeros. Repeated values are kept.
std::vector<std::string> listValues(std::string_view list, SweepKind kind, const Refusal& refuse) {
    std::vector<std::string> values;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view value = list.substr(start, comma - start);
        // Catches an empty list, two commas in a row and a trailing comma, after which start
        // equals the list's size and one more, empty value is read.
        if (value.empty()) {
            refuse("a value is empty");
        }
        if (kind == SweepKind::wholeNumber ? !isWholeText(value) : !exactDecimal(value)) {
            refuse(quote(value) + " is not " +
                   (kind == SweepKind::wholeNumber ? "a whole number" : "a decimal number") + "; " +
                   sweepForms);
        }
        // Checked before the value is added, so a list of exactly maxSweepValues passes.
        if (static_cast<std::int64_t>(values.size()) == maxSweepValues) {
            refuse("more than " + std::to_string(maxSweepValues) + " values");
        }
        values.emplace_back(value);
        if (comma == list.size()) {
            return values;
        }
        start = comma + 1;
    }
}

// Spans of more digits than this get no suggested COUNT: the search's work
// grows with them.
constexpr std::size_t maxSuggestedSpanDigits = 100;

// Whether `intervals` divides span * 10^places exactly.
bool divides(const std::string& span, std::int64_t intervals, int places) {
    // Works on the remainder alone: appending a zero to the span multiplies its rest by ten, so
    // the long number is never built. For 10 and 4 intervals the rest is 2, then 20 % 4 = 0, so
    // one place is enough.
    std::int64_t rest = remainder(span, intervals);
    for (int place = 0; place < places && rest != 0; ++place) {
        rest = rest * 10 % intervals;
    }
    return rest == 0;
}

// The COUNTs nearest to `count`, below and above it, from `least` to
// maxSweepValues, whose intervals divide span * 10^places; as a phrase that
// follows a refusal, or empty if there are none.
std::string nearestCounts(const std::string& span, std::int64_t count, std::int64_t least, int places) {
    if (span.size() > maxSuggestedSpanDigits) {
        return {};
    }
    // A step is refused only for a span other than zero, so `least` is 2 here and below - 1 never
    // reaches 0 as a divisor. For whole numbers, a span of 10 and a COUNT of 4, the search finds 3
    // (2 intervals) below and 6 (5 intervals) above, if the limit allows it.
    std::int64_t below = count - 1;
    while (below >= least && !divides(span, below - 1, places)) {
        --below;
    }
    std::int64_t above = count + 1;
    while (above <= maxSweepValues && !divides(span, above - 1, places)) {
        ++above;
    }
    std::vector<std::string> counts;
    if (below >= least) {
        counts.push_back(std::to_string(below));
    }
    if (above <= maxSweepValues) {
        counts.push_back(std::to_string(above));
    }
    if (counts.empty()) {
        return {};
    }
    return counts.size() == 1 ? "; COUNT " + counts.front() + " works"
                              : "; COUNT " + counts.front() + " or " + counts.back() + " works";
}

// The places beyond the ends' that the step span / (count - 1) has; refuses
// a step of more than maxExtraPlaces, or of any for whole numbers, naming the
// nearest COUNTs that work.
int stepPlaces(const std::string& span, std::int64_t count, std::int64_t least, SweepKind kind,
               const Refusal& refuse) {
    const std::int64_t intervals = count - 1;
    const int allowed = kind == SweepKind::wholeNumber ? 0 : maxExtraPlaces;
    int extra = 0;
    // Long division past the last digit, one place per turn until nothing is left. Span 1 with
    // COUNT 5 has rests 1, 2, 0, hence 2 places for 0.25; with COUNT 4 the rest stays 1 for ever,
    // and the limit ends the loop.
    for (std::int64_t rest = remainder(span, intervals); rest != 0; rest = rest * 10 % intervals) {
        if (++extra > maxExtraPlaces) {
            refuse("the step (LAST - FIRST) / (COUNT - 1) is not a decimal with at most " +
                   std::to_string(maxExtraPlaces) + " more places than FIRST and LAST" +
                   nearestCounts(span, count, least, allowed));
        }
    }
    // Reached only by whole-number sweeps, since the loop has already refused more than
    // maxExtraPlaces. The step terminates here, so the message can show it, such as 2.5 for
    // 0:10:5.
    if (extra > allowed) {
        refuse("the values must be whole numbers, and the step is " +
               decimalText({false, divided(shifted(span, extra), intervals)}, extra) +
               nearestCounts(span, count, least, allowed));
    }
    return extra;
}

std::vector<std::string> rangeValues(std::string_view range, SweepKind kind, const Refusal& refuse) {
    const std::size_t firstColon = range.find(':');
    const std::size_t lastColon = range.rfind(':');
    // Demands exactly two colons: the first test catches a single one, the second a third between
    // the outer two.
    if (firstColon == lastColon || range.find(':', firstColon + 1) != lastColon) {
        refuse(sweepForms);
    }
    const std::string_view firstText = range.substr(0, firstColon);
    const std::string_view lastText = range.substr(firstColon + 1, lastColon - firstColon - 1);
    const std::string_view countText = range.substr(lastColon + 1);
    const auto readEnd = [&](std::string_view text, const char* name) {
        const std::optional<Decimal> end = exactDecimal(text);
        if (!end || (kind == SweepKind::wholeNumber && !isWholeText(text))) {
            refuse(std::string(name) + " '" + std::string(text) + "' is not " +
                   (kind == SweepKind::wholeNumber ? "a whole number" : "a decimal number"));
        }
        return *end;
    };
    const Decimal first = readEnd(firstText, "FIRST");
    const Decimal last = readEnd(lastText, "LAST");

    // Brings both ends to the same number of places so that they subtract as whole numbers: 0.5
    // and 2 become 5 and 20 with one place, a span of 15.
    const int places = std::max(first.places, last.places);
    const Whole from{first.coefficient.negative, shifted(first.coefficient.magnitude, places - first.places)};
    const Whole to{last.coefficient.negative, shifted(last.coefficient.magnitude, places - last.places)};
    const Whole span = minus(to, from);

    std::int64_t count = 0;
    const bool countIsWhole = !countText.empty() && std::all_of(countText.begin(), countText.end(), isDigit);
    // The length limit keeps stoll within range. A longer or malformed COUNT leaves count at 0,
    // which the check below refuses.
    if (countIsWhole && countText.size() <= 7) {
        count = std::stoll(std::string(countText));
    }
    // A single value is allowed only where both ends are equal; otherwise there must be at least
    // one interval to divide the span by.
    const std::int64_t least = isZero(span.magnitude) ? 1 : 2;
    if (count < least || count > maxSweepValues) {
        refuse("COUNT must be a whole number from " + std::to_string(least) + " to " +
               std::to_string(maxSweepValues) + (least == 2 ? " unless FIRST equals LAST" : "") + ", not '" +
               std::string(countText) + "'");
    }
    if (count == 1) {
        return {decimalText(from, places)};
    }

    const std::int64_t intervals = count - 1;
    const int extra = stepPlaces(span.magnitude, count, least, kind, refuse);
    const std::string step = divided(shifted(span.magnitude, extra), intervals);
    // The start needs the step's extra places too, so that both count in the same unit.
    const Whole start{from.negative, shifted(from.magnitude, extra)};
    std::vector<std::string> values;
    values.reserve(static_cast<std::size_t>(count));
    // Each value is start plus i times the step, all exact, so the last one is LAST. For 0:1:5
    // extra is 2 and the step 25, giving 0, 25, 50, 75, 100 and thus 0, 0.25, 0.5, 0.75, 1. A
    // falling range has negative offsets, save the zero one at i = 0.
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string offset = multiplied(step, i);
        values.push_back(
            decimalText(plus(start, {span.negative && !isZero(offset), offset}), places + extra));
    }
    return values;
}

}  // namespace

// Checks the key before the values, as its kind decides which values are allowed. A ':' anywhere
// after the first '=' makes it a range, anything else a list. whyNot, where given, words the
// refusal of a key that kindOf does not know.
Sweep parseSweep(std::string_view text, const SweepKeyKind& kindOf, const SweepKeyRefusal& whyNot) {
    const Refusal refuse(text);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        refuse("a sweep is KEY=V1,V2,... or KEY=FIRST:LAST:COUNT");
    }
    Sweep sweep;
    sweep.key = std::string(text.substr(0, equals));
    if (sweep.key.empty()) {
        refuse("the key is empty");
    }
    const std::optional<SweepKind> kind = kindOf(sweep.key);
    if (!kind) {
        refuse(quote(sweep.key) + " " + (whyNot ? whyNot(sweep.key) : "is no setting that can be swept"));
    }
    const std::string_view values = text.substr(equals + 1);
    sweep.values = values.find(':') == std::string_view::npos ? listValues(values, *kind, refuse)
                                                              : rangeValues(values, *kind, refuse);
    return sweep;
}

// Goes through add(), so the same checks hold for sweeps given together as for one added later.
SweepPoints::SweepPoints(std::vector<Sweep> sweeps) {
    for (Sweep& sweep : sweeps) {
        add(std::move(sweep));
    }
}

// Makes all its checks before changing anything, so a refused sweep leaves the points as they
// were.
void SweepPoints::add(Sweep sweep) {
    if (std::any_of(all.begin(), all.end(),
                    [&sweep](const Sweep& added) { return added.key == sweep.key; })) {
        throw SweepError(quote(sweep.key) + " is swept twice");
    }
    const auto count = static_cast<std::int64_t>(sweep.values.size());
    // Has to come before the division by count below.
    if (count == 0) {
        throw SweepError(quote(sweep.key) + " has no values");
    }
    // Dividing the limit avoids a product that could overflow. Were the limit 1000, 400 points and
    // 3 new values would be refused, as 400 > 1000 / 3 = 333.
    if (points > maxSweepPoints / count) {
        // The count in decimal, which no fixed width bounds.
        std::string made = "1";
        for (const Sweep& added : all) {
            made = multiplied(made, static_cast<std::int64_t>(added.values.size()));
        }
        throw SweepError("the sweeps make " + multiplied(made, count) + " points, more than the " +
                         std::to_string(maxSweepPoints) + " an experiment may have");
    }
    points *= count;
    all.push_back(std::move(sweep));
}

// In the order the sweeps were added, which is also the order of the settings in point().
std::vector<std::string> SweepPoints::keys() const {
    std::vector<std::string> swept(all.size());
    std::transform(all.begin(), all.end(), swept.begin(), [](const Sweep& sweep) { return sweep.key; });
    return swept;
}

// Reads the index as a number whose digits are the positions in the sweeps, the last sweep being
// the lowest digit and so varying fastest. With sweeps of 2 and 3 values, index 4 gives 4 % 3 = 1
// for the second and then 1 % 2 = 1 for the first. The index must lie from 0 to below the number
// of points; it is not checked here. Without sweeps the result is empty.
std::vector<SweptValue> SweepPoints::point(std::int64_t index) const {
    std::vector<SweptValue> settings(all.size());
    for (std::size_t i = all.size(); i-- > 0;) {
        const auto count = static_cast<std::int64_t>(all[i].values.size());
        settings[i] = {all[i].key, all[i].values[static_cast<std::size_t>(index % count)]};
        index /= count;
    }
    return settings;
}

}  // namespace minicasino::lab::detail
