/*
 * Turns finished results into three forms of text: an aligned table, JSON and CSV rows. The
 * table's cells are gathered as strings and padded once all of them are known; JSON is first built
 * as an ordered tree by the summary functions, which nest in one another, and then becomes text
 * through jsonText, which sends its doubles to jsonNumber; CSV rows are joined directly. With a
 * baseline, all three read a policy's paired figures by its index in the point's results, so both
 * lists must keep the same order. An interval that is not defined shows as "-" in the table, null
 * in JSON and empty fields in CSV.
 */
#include "output/Report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <locale>
#include <sstream>
#include <string_view>

#include "plan/Plan.h"

namespace minicasino::lab {

// Takes the digits and exponent from to_chars and only moves the point. For 916.010641603642 the
// text is "9.16010641603642e+02": 15 digits, exponent 2 and so point 3, which gives "916" + "." +
// "010641603642".
std::string jsonNumber(double value) {
    // JSON has no word for NaN or the infinities, and to_chars would write them without the 'e'
    // that the code below splits at.
    if (!std::isfinite(value)) {
        return "null";
    }
    // The shortest digits d.ddd and exponent x, as "-d.ddde+x".
    std::array<char, 32> buffer{};
    // The longest such text, like "-1.7976931348623157e+308", has 24 characters, so the buffer
    // always has room. to_chars ignores the locale, so the point is never a comma.
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const std::size_t e = text.find('e');
    const bool negative = text.front() == '-';
    const std::string_view mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    std::string digits;
    std::copy_if(mantissa.begin(), mantissa.end(), std::back_inserter(digits),
                 [](char c) { return c != '.'; });
    int exponent = 0;
    const std::string_view power = text.substr(e + 1);
    // from_chars reads a minus sign but refuses a plus, so a plus is stepped over; "+02" is read
    // as 2 and "-05" as -5.
    std::from_chars(power.data() + (power.front() == '+' ? 1 : 0), power.data() + power.size(), exponent);

    // The value is 0.digits times 10^point.
    const auto k = static_cast<int>(digits.size());
    // The mantissa d.ddd has one digit before its point and 0.digits has none, hence the one more:
    // 1.5 is "1.5e+00", digits "15", exponent 0 and point 1, since 0.15 times 10 is 1.5.
    const int point = exponent + 1;
    // With these two bounds 0.0001 (point -3) is still written out and 0.00001 (point -4) takes an
    // exponent; 10^14 (point 15) is written out and 10^15 (point 16) is not.
    constexpr int leastPoint = -3;
    constexpr int mostPoint = 15;
    std::string laid = negative ? "-" : "";
    if (k <= point && point <= mostPoint) {
        // A whole number: 1000 has the single digit "1" and point 4, so three zeros and ".0"
        // follow. Zero comes as "0e+00" with point 1 and gives "0.0", or "-0.0" with its sign
        // kept.
        laid += digits + std::string(static_cast<std::size_t>(point - k), '0') + ".0";
    } else if (0 < point && point <= mostPoint) {
        // The branch above took the case where all digits stand before the point, so here at least
        // one digit falls on each side of it.
        laid += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                digits.substr(static_cast<std::size_t>(point));
    } else if (leastPoint <= point && point <= 0) {
        // Here 0.0001, with point -3, gets three zeros between "0." and its "1".
        laid += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else {
        // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) about the
        // temporaries of "." + digits.substr(1).
        laid.append(digits, 0, 1);
        // A single digit gets no point: 10^15 becomes "1e+15", not "1.e+15".
        if (k > 1) {
            laid += '.';
            laid.append(digits, 1);
        }
        laid += exponent < 0 ? "e-" : "e+";
        // Pads the exponent to two digits, so that 0.00001 is "1e-05"; three-digit exponents stay
        // as they are.
        laid += std::abs(exponent) < 10 ? "0" : "";
        laid += std::to_string(std::abs(exponent));
    }
    return laid;
}

namespace {

// Walks the tree recursively and appends to one string. `depth` is the level of the line on which
// `value` starts: its members go one level deeper and its closing bracket returns to that level.
void writeJson(std::string& text, const nlohmann::ordered_json& value, int indent, int depth) {
    // An indent of 0 still breaks lines, only without leading spaces; a negative one puts
    // everything on a single line. The cast to an unsigned size below relies on this test.
    const bool pretty = indent >= 0;
    const auto newLine = [&](int level) {
        if (pretty) {
            text += '\n';
            text.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
        }
    };
    // Empty objects and arrays fall through to dump() at the end, which writes "{}" or "[]" with
    // no line break inside.
    if (value.is_object() && !value.empty()) {
        text += '{';
        const char* separator = "";
        for (const auto& [key, member] : value.items()) {
            text += separator;
            newLine(depth + 1);
            // Wrapping the key as a JSON string lets the library add the quotes and escape what
            // needs it.
            text += nlohmann::ordered_json(key).dump();
            text += pretty ? ": " : ":";
            writeJson(text, member, indent, depth + 1);
            separator = ",";
        }
        newLine(depth);
        text += '}';
    } else if (value.is_array() && !value.empty()) {
        text += '[';
        const char* separator = "";
        for (const nlohmann::ordered_json& element : value) {
            text += separator;
            newLine(depth + 1);
            writeJson(text, element, indent, depth + 1);
            separator = ",";
        }
        newLine(depth);
        text += ']';
    } else if (value.is_number_float()) {
        // Only floating-point numbers take this path. Integers go to dump(), so a count of 1000
        // stays "1000" while the double 1000 becomes "1000.0".
        text += jsonNumber(value.get<double>());
    } else {
        text += value.dump();
    }
}

}  // namespace

std::string jsonText(const nlohmann::ordered_json& document, int indent) {
    std::string text;
    writeJson(text, document, indent, 0);
    return text;
}

namespace {

// A machine's expectation as given and, when it lies outside the range that
// the machine pays as its mean, the exact mean that it pays instead:
// "0.3 (pays 0.600067138671875 on average)".
std::string expectationText(double given) {
    // A negative expectation hides the machine, so the number is given in brackets and no mean
    // payout is worked out for it.
    if (given < 0.0) {
        return "hidden (" + shortest(given) + ")";
    }
    // Both ends belong to the range, so a machine set exactly to its lowest or highest expectation
    // is shown without the extra note.
    if (given >= SlotMachine::lowestExpectation && given <= SlotMachine::highestExpectation) {
        return shortest(given);
    }
    return shortest(given) + " (pays " + shortest(machineMean(given)) + " on average)";
}

std::string intervalText(const std::optional<Interval>& interval, int decimals) {
    if (!interval) {
        return "-";
    }
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on
    // the same text built with operator+.
    std::string text = "[";
    text += fixed(interval->low, decimals);
    text += ", ";
    text += fixed(interval->high, decimals);
    text += ']';
    return text;
}

// `rows` in columns: the first `left` flush left, the others flush right,
// each at least as wide as its entry of `widths` and as its widest cell,
// plus a gap of two after a left-hand column's cells but the last one's and
// before a right-hand column's, so that no two cells touch.
void writeColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                  std::vector<std::size_t> widths, std::size_t left = 1) {
    constexpr std::size_t gap = 2;
    // Needs two passes, because the last row may still widen a column that the first row uses.
    // `widths` is indexed without a check and must have an entry for each cell of the longest row.
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            // The last left-hand column adds no gap because its right-hand neighbour brings one.
            // With `left` 2, a cell of five characters asks for 7 in column 0, 5 in column 1 and 7
            // in column 2.
            widths[column] = std::max(widths[column], row[column].size() + (column + 1 == left ? 0 : gap));
        }
    }
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            // The first pass made each width at least as large as its cells, so this unsigned
            // subtraction cannot wrap round.
            const std::string padding(widths[column] - row[column].size(), ' ');
            out << (column < left ? row[column] + padding : padding + row[column]);
        }
        out << '\n';
    }
}

}  // namespace

namespace {

bool isSwept(const std::vector<std::string>& sweptKeys, std::string_view key) {
    return std::find(sweptKeys.begin(), sweptKeys.end(), key) != sweptKeys.end();
}

// The first line of the table: the experiment's settings and the policies'
// own, each swept one shown as such.
std::string settingsLine(const Experiment& experiment, const std::vector<PolicyResult>& results,
                         const std::vector<std::string>& sweptKeys) {
    // The experiment passed in is a single point's, so its value for a swept key would be true of
    // that point alone; "(swept)" takes its place. The count of runs does not go through here, as
    // it cannot be swept.
    const auto setting = [&sweptKeys](std::string_view key, const std::string& text) {
        return isSwept(sweptKeys, key) ? std::string("(swept)") : text;
    };
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << experiment.runs << " runs per policy from seed "
         << setting("first-seed", std::to_string(experiment.firstSeed)) << ", machine A "
         << setting("exp-a", expectationText(experiment.expA)) << ", machine B "
         << setting("exp-b", expectationText(experiment.expB)) << ", "
         << setting("money", std::to_string(experiment.money)) << " coins, "
         << setting("plays", std::to_string(experiment.plays)) << " one-coin plays";
    for (const PolicyResult& result : results) {
        for (const auto& [key, value] : result.parameters.values()) {
            // This is the NAME.KEY form in which a sweep names a policy's setting, so the same
            // string serves for the lookup among the swept keys and for display.
            const std::string name = result.name + '.' + key;
            text << ", " << name << ' ' << setting(name, shortest(value));
        }
    }
    text << "\n";
    return text.str();
}

std::string differenceText(const DifferenceSummary& difference) {
    return fixed(difference.mean, 3) + " " + intervalText(difference.ci95, 3);
}

}  // namespace

void writeTable(std::ostream& out, const std::vector<std::string>& sweptKeys,
                const std::vector<PointResults>& points, const std::optional<std::string>& baseline) {
    // Built in the classic locale, which groups no digits, then written whole.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // Needs at least one point. The first one can speak for all of them because the settings that
    // differ between points are shown as swept.
    text << settingsLine(points.front().experiment, points.front().results, sweptKeys);

    // The least widths, which fit the usual figures; a wider cell widens its
    // column.
    std::vector<std::size_t> widths(sweptKeys.size(), 0);
    // These widths, the titles and each row's cells are matched by position only. A new column
    // must be added at the same place in all three lists.
    const std::initializer_list<std::size_t> leastWidths{20, 8, 15, 22, 9, 8, 8, 8, 8, 8, 13, 20, 12};
    widths.insert(widths.end(), leastWidths);
    std::vector<std::string> header(sweptKeys);
    const std::initializer_list<std::string> titles{
        "policy", "runs", "mean bankroll", "95% interval", "sd",           "min",       "p05",
        "median", "p95",  "max",           "mean regret",  "95% interval", "best share"};
    header.insert(header.end(), titles);
    if (baseline) {
        header.push_back("regret - " + *baseline + " [95%]");
        // Added together with its title, so that there are still as many widths as columns.
        widths.push_back(32);
    }
    std::vector<std::vector<std::string>> rows{header};
    for (const PointResults& point : points) {
        for (std::size_t index = 0; index < point.results.size(); ++index) {
            const PolicyResult& result = point.results[index];
            const BankrollSummary& bankroll = result.bankroll;
            std::vector<std::string> row;
            // Shows the swept values as the text held in the point, where the JSON and CSV output
            // read them as numbers first.
            std::transform(point.settings.begin(), point.settings.end(), std::back_inserter(row),
                           [](const auto& setting) { return setting.second; });
            const std::initializer_list<std::string> cells{result.name,
                                                           std::to_string(point.experiment.runs),
                                                           fixed(bankroll.mean, 2),
                                                           intervalText(bankroll.ci95, 2),
                                                           bankroll.sd ? fixed(*bankroll.sd, 2) : "-",
                                                           std::to_string(bankroll.min),
                                                           std::to_string(bankroll.p05),
                                                           std::to_string(bankroll.median),
                                                           std::to_string(bankroll.p95),
                                                           std::to_string(bankroll.max),
                                                           fixed(result.pseudoRegret.mean(), 3),
                                                           intervalText(result.pseudoRegret.ci95(), 3),
                                                           fixed(result.bestMachineShare, 4)};
            row.insert(row.end(), cells);
            if (baseline) {
                const std::optional<PairedSummary>& paired = point.paired[index];
                // The column exists whenever a baseline is set, so a policy without paired figures
                // gets a "-" to fill its place.
                row.push_back(paired ? differenceText(paired->regretDifference) : "-");
            }
            rows.push_back(std::move(row));
        }
    }
    // The swept columns and the policy's name after them are flush left: with two swept keys that
    // makes three. The figures that follow are flush right.
    writeColumns(text, rows, widths, sweptKeys.size() + 1);
    out << text.str();
}

namespace {

// An undefined figure becomes an explicit null rather than a missing key, so the set of keys does
// not depend on the data.
nlohmann::ordered_json optionalNumber(const std::optional<double>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json intervalJson(const std::optional<Interval>& interval) {
    return interval ? nlohmann::ordered_json::array({interval->low, interval->high})
                    : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json summaryJson(const Experiment& experiment, const std::vector<PolicyResult>& results,
                                   std::string_view version) {
    nlohmann::ordered_json summary;
    // The JSON library makes an object of a braced list whose elements are all pairs led by a
    // string; that is how the nested braces here and below become keys and values.
    summary["generator"] = {{"name", "minicasino-lab"}, {"version", version}, {"schema", schemaVersion}};
    summary["experiment"] = {{"runs", experiment.runs},   {"first_seed", experiment.firstSeed},
                             {"exp_a", experiment.expA},  {"exp_b", experiment.expB},
                             {"money", experiment.money}, {"plays", experiment.plays}};
    nlohmann::ordered_json policies = nlohmann::ordered_json::array();
    for (const PolicyResult& result : results) {
        const BankrollSummary& bankroll = result.bankroll;
        // Starts as an empty object, so that a policy without settings gives {} and not the null
        // of a default-made value.
        nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
        for (const auto& [key, value] : result.parameters.values()) {
            parameters[key] = value;
        }
        policies.push_back(
            {{"name", result.name},
             {"parameters", std::move(parameters)},
             {"final_bankroll",
              {{"mean", bankroll.mean},
               {"sd", optionalNumber(bankroll.sd)},
               {"ci95", intervalJson(bankroll.ci95)},
               {"min", bankroll.min},
               {"p05", bankroll.p05},
               {"median", bankroll.median},
               {"p95", bankroll.p95},
               {"max", bankroll.max}}},
             {"pseudo_regret",
              {{"mean", result.pseudoRegret.mean()}, {"ci95", intervalJson(result.pseudoRegret.ci95())}}},
             {"best_machine_share", result.bestMachineShare}});
    }
    summary["policies"] = std::move(policies);
    return summary;
}

namespace {

nlohmann::ordered_json differenceJson(const DifferenceSummary& difference) {
    return {{"mean", difference.mean}, {"ci95", intervalJson(difference.ci95)}};
}

// Gives each swept value the JSON type of its setting, not of its spelling: "100" for plays
// becomes the integer 100, while "1" for exp-a becomes the double 1.0.
nlohmann::ordered_json settingsJson(const PointResults& point) {
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    for (const auto& [key, value] : point.settings) {
        const detail::SweptNumber number = detail::sweptNumber(key, value);
        settings[key] =
            number.whole ? nlohmann::ordered_json(number.integer) : nlohmann::ordered_json(number.number);
    }
    return settings;
}

}  // namespace

nlohmann::ordered_json summaryJson(const PointResults& point, const std::optional<std::string>& baseline,
                                   std::string_view version) {
    nlohmann::ordered_json summary = summaryJson(point.experiment, point.results, version);
    if (baseline) {
        for (std::size_t index = 0; index < point.results.size(); ++index) {
            const std::optional<PairedSummary>& paired = point.paired[index];
            // The base summary pushed one policy for each result in the same order, so `index`
            // finds the same policy in both. "paired" is added as the last key, and is null where
            // there are no paired figures.
            summary["policies"][index]["paired"] =
                paired
                    ? nlohmann::ordered_json{{"baseline", *baseline},
                                             {"bankroll_difference",
                                              differenceJson(paired->bankrollDifference)},
                                             {"regret_difference", differenceJson(paired->regretDifference)},
                                             {"better_share", paired->betterShare}}
                    : nlohmann::ordered_json(nullptr);
        }
    }
    return summary;
}

// Has summaryJson build every point whole and then takes its parts, so a point in a sweep and a
// single point share one layout.
nlohmann::ordered_json sweepJson(const std::vector<std::string>& sweptKeys,
                                 const std::vector<PointResults>& points,
                                 const std::optional<std::string>& baseline, std::string_view version) {
    nlohmann::ordered_json summary;
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const PointResults& point : points) {
        nlohmann::ordered_json one = summaryJson(point, baseline, version);
        // True for the first point only. The generator block depends on the version and constants,
        // not on the point, so one copy at the top serves the whole sweep. Without points the
        // summary holds just an empty "points".
        if (summary.empty()) {
            summary["generator"] = one["generator"];
            summary["sweep"] = {{"keys", sweptKeys}, {"points", points.size()}};
        }
        // `one` is dropped at the end of this turn, so its blocks are moved out instead of copied;
        // the generator has been read by then.
        all.push_back({{"settings", settingsJson(point)},
                       {"experiment", std::move(one["experiment"])},
                       {"policies", std::move(one["policies"])}});
    }
    summary["points"] = std::move(all);
    return summary;
}

nlohmann::ordered_json summaryJson(const detail::Plan& plan, const std::vector<PointResults>& points,
                                   std::string_view version) {
    // Without a sweep there is exactly one point to report, and the list must hold it.
    return plan.sweep.sweeps().empty() ? summaryJson(points.front(), plan.baseline, version)
                                       : sweepJson(plan.sweep.keys(), points, plan.baseline, version);
}

// The order of the names must match the order in which writeSweepRows joins its fields, and
// `paired` must be true exactly when that function is given a baseline; otherwise the columns
// shift.
std::string sweepHeader(const std::vector<std::string>& sweptKeys, bool paired) {
    std::string header;
    for (const std::string& key : sweptKeys) {
        header += key + ',';
    }
    header +=
        "policy,runs,final_bankroll_mean,final_bankroll_sd,final_bankroll_ci95_low,final_bankroll_ci95_high,"
        "final_bankroll_min,final_bankroll_p05,final_bankroll_median,final_bankroll_p95,final_bankroll_max,"
        "pseudo_regret_mean,pseudo_regret_ci95_low,pseudo_regret_ci95_high,best_machine_share";
    if (paired) {
        header +=
            ",paired_baseline,bankroll_difference_mean,bankroll_difference_ci95_low,bankroll_difference_ci95_"
            "high,"
            "regret_difference_mean,regret_difference_ci95_low,regret_difference_ci95_high,better_share";
    }
    return header;
}

namespace {

// An interval's two fields; empty where it is not defined.
std::string intervalFields(const std::optional<Interval>& interval) {
    // The lone comma stands for two empty fields, so the columns after an undefined interval keep
    // their places.
    return interval ? shortest(interval->low) + ',' + shortest(interval->high) : std::string(",");
}

}  // namespace

void writeSweepRows(std::ostream& out, const PointResults& point,
                    const std::optional<std::string>& baseline) {
    // The point's swept values, which lead each of its rows.
    std::string settings;
    for (const auto& [key, value] : point.settings) {
        const detail::SweptNumber number = detail::sweptNumber(key, value);
        // Writes the value as a number and not as it was typed, so a swept 0.50 appears as 0.5.
        settings += (number.whole ? std::to_string(number.integer) : shortest(number.number)) + ',';
    }
    for (std::size_t index = 0; index < point.results.size(); ++index) {
        const PolicyResult& result = point.results[index];
        const BankrollSummary& bankroll = result.bankroll;
        std::string row = settings;
        row += result.name + ',' + std::to_string(point.experiment.runs) + ',' + shortest(bankroll.mean) +
               ',' + (bankroll.sd ? shortest(*bankroll.sd) : std::string()) + ',' +
               intervalFields(bankroll.ci95);
        // Follows the header's order: min, p05, median, p95, max.
        for (const int figure : {bankroll.min, bankroll.p05, bankroll.median, bankroll.p95, bankroll.max}) {
            row += ',' + std::to_string(figure);
        }
        row += ',' + shortest(result.pseudoRegret.mean()) + ',' + intervalFields(result.pseudoRegret.ci95()) +
               ',' + shortest(result.bestMachineShare);
        if (baseline) {
            row += ',' + *baseline + ',';
            if (const std::optional<PairedSummary>& paired = point.paired[index]) {
                row += shortest(paired->bankrollDifference.mean) + ',' +
                       intervalFields(paired->bankrollDifference.ci95) + ',' +
                       shortest(paired->regretDifference.mean) + ',' +
                       intervalFields(paired->regretDifference.ci95) + ',' + shortest(paired->betterShare);
            } else {
                // Six commas after the one that follows the baseline's name make seven empty
                // fields: two means, two intervals of two fields each and the better share.
                row += ",,,,,,";
            }
        }
        out << row << '\n';
    }
}

std::string runsRow(std::string_view prefix, std::string_view policy, const RunResult& run) {
    // The policy's name follows the prefix directly, so a prefix that is not empty must bring its
    // own comma. The fields after it keep the order of runsHeader.
    std::string row(prefix);
    row += policy;
    for (const std::string& field :
         {std::to_string(run.run), std::to_string(run.seed), shortest(run.built.a), shortest(run.built.b),
          std::to_string(run.playsA), std::to_string(run.playsB), std::to_string(run.finalBankroll),
          shortest(run.pseudoRegret)}) {
        row += ',';
        row += field;
    }
    row += '\n';
    return row;
}

void writeCurveRows(std::ostream& out, const PolicyResult& result, std::string_view prefix) {
    for (const CurvePoint& point : result.curve) {
        // Numbers are turned into strings before they reach the stream, because a stream writing
        // an integer itself could group its digits by its locale.
        out << prefix << result.name << ',' << std::to_string(point.play) << ',' << shortest(point.mean)
            << ',' << intervalFields(point.ci95) << '\n';
    }
}

}  // namespace minicasino::lab
