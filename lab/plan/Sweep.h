#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Sweeps: one setting of the experiment or of a policy taking several values
// in turn, and the points that several sweeps make together.
//
// Values are decimal texts, worked out exactly, so that each reads as a
// double exactly as the same text given to the setting's own option does: the
// 4th value of 0.6:1.6:11 is the text "0.9", whose double is not
// 0.6 + 3 * 0.1 in binary.

namespace minicasino::lab::detail {

// A sweep that cannot be used; what() says why in one sentence that quotes
// the sweep as written.
class SweepError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// What a key takes: any number, or whole numbers only (money, plays, seeds).
enum class SweepKind { number, wholeNumber };

// Says what `key` takes, or none if the caller knows no such key.
using SweepKeyKind = std::function<std::optional<SweepKind>(std::string_view key)>;

// One sweep: a key and its values in the order given.
struct Sweep {
    std::string key;
    std::vector<std::string> values;
};

// The most values one sweep may take.
constexpr std::int64_t maxSweepValues = 1'000'000;

// The most points that the sweeps of one experiment may make together.
constexpr std::int64_t maxSweepPoints = 1'000'000;

// Why `key`, which has no kind, cannot be swept: a phrase that follows the
// quoted key, such as "is no setting that can be swept".
using SweepKeyRefusal = std::function<std::string(std::string_view key)>;

// Reads `KEY=V1,V2,...` or `KEY=FIRST:LAST:COUNT`.
// - A listed value is a decimal number ([sign] digits [. digits], or . digits,
//   with an optional exponent e[sign]digits), kept as written, so that it reads
//   as the same text given to the key's own option does.
// - A range gives COUNT values from FIRST to LAST inclusive (either may be the
//   larger), evenly spaced: FIRST + i * (LAST - FIRST) / (COUNT - 1), worked
//   out in decimal and written as plain decimals without trailing zeros after
//   the point ("1" for 1.0). The step must be a decimal with at most 9 more
//   places after the point than FIRST and LAST have as written. COUNT is a
//   whole number from 2 (from 1 when FIRST equals LAST) to maxSweepValues.
// - A key of SweepKind::wholeNumber takes whole numbers only: the listed values,
//   the ends and every value of a range are [sign] digits.
// Throws SweepError for an unknown key (`kindOf` gives none; the message says
// why as `whyNot` gives it, else that the key is no setting that can be
// swept), a missing '=', an empty key or value, a text that is no such number
// (naming both forms when a listed value or the shape of a range is at fault),
// and the ranges above that cannot be made. A range refused for its step names
// the nearest COUNTs below and above that give a step it takes, where there
// are such COUNTs up to maxSweepValues (none are sought for a span
// LAST - FIRST of more than 100 digits).
Sweep parseSweep(std::string_view text, const SweepKeyKind& kindOf, const SweepKeyRefusal& whyNot = {});

// One swept key's value at a point.
struct SweptValue {
    std::string_view key;
    std::string_view value;
};

// The points of several sweeps: every combination of their values, the last
// sweep varying fastest. Without sweeps there is one point, which sets
// nothing.
class SweepPoints {
public:
    SweepPoints() = default;
    // The points of `sweeps`, added in turn as add() adds one.
    explicit SweepPoints(std::vector<Sweep> sweeps);

    // Adds a sweep, which varies faster than those before it. Throws
    // SweepError, and adds nothing, if its key is swept already, it has no
    // values, or the points would be more than maxSweepPoints: that message
    // gives the count of points, worked out exactly, and the limit.
    void add(Sweep sweep);

    [[nodiscard]] const std::vector<Sweep>& sweeps() const { return all; }
    [[nodiscard]] std::int64_t size() const { return points; }
    // The swept keys, in the sweeps' order.
    [[nodiscard]] std::vector<std::string> keys() const;
    // The settings of point `index` (0 <= index < size()), one for each sweep
    // in the sweeps' order. They refer to this object's texts.
    [[nodiscard]] std::vector<SweptValue> point(std::int64_t index) const;

private:
    std::vector<Sweep> all;
    std::int64_t points = 1;
};

}  // namespace minicasino::lab::detail
