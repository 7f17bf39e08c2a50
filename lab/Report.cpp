/*
 * Turns finished experiment results into output: an aligned table for people, a JSON summary, and
 * comma-separated rows for single runs and for curve points. Numbers become text through two
 * helpers that ignore the locale: one keeps the exact value and serves the rows, the other rounds
 * to a set number of decimals and serves the table's figures. The JSON takes the numbers
 * unrounded. A statistic that is absent shows as "-" in the table, as null in the JSON and as
 * empty fields in a curve row. Nothing is kept between calls.
 */
#include "Report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <locale>
#include <sstream>

namespace minicasino::lab {

// The fewest digits that read back as exactly the same double, so 0.1 gives "0.1" and no precision
// is lost.
std::string shortest(double value) {
    // The longest such text, as in -2.2250738585072014e-308, has 24 characters.
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // to_chars writes no terminating null, so `end` must bound the text.
    return {buffer.data(), end};
}

std::string fixed(double value, int decimals) {
    // The largest double has 309 digits before the point; with a sign and the point, that leaves
    // room for 89 decimals.
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, decimals);
    return {buffer.data(), end};
}

namespace {

// A machine's expectation as given and, when it lies outside the range that
// the machine pays as its mean, the exact mean that it pays instead:
// "0.3 (pays 0.600067138671875 on average)".
std::string expectationText(double given) {
    // Any negative value counts as hidden, whatever its size. It is tested before the range, so no
    // mean is worked out for it.
    if (given < 0.0) {
        return "hidden (" + shortest(given) + ")";
    }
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

// `rows` in columns: the first flush left, the others flush right, each at
// least as wide as its entry of `widths` and as its widest cell, plus a gap
// of two before a right-hand column's cells, so that no two cells touch.
void writeColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                  std::vector<std::size_t> widths) {
    // `widths` is a copy that grows here, and it needs an entry for every cell of the longest row.
    constexpr std::size_t gap = 2;
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            // With a width of 8, "min" needs 3 + 2 = 5 and changes nothing, while a cell of 9
            // characters widens the column to 11.
            widths[column] = std::max(widths[column], row[column].size() + (column == 0 ? 0 : gap));
        }
    }
    // A second pass, because the widths are final only once every row has been measured. The
    // unsigned subtraction below relies on that: a cell wider than its column would wrap round to
    // a huge padding.
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            const std::string padding(widths[column] - row[column].size(), ' ');
            out << (column == 0 ? row[column] + padding : padding + row[column]);
        }
        out << '\n';
    }
}

}  // namespace

void writeTable(std::ostream& out, const Experiment& experiment, const std::vector<PolicyResult>& results) {
    // Built in the classic locale, which groups no digits, then written whole.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << experiment.runs << " runs per policy from seed " << experiment.firstSeed << ", machine A "
         << expectationText(experiment.expA) << ", machine B " << expectationText(experiment.expB) << ", "
         << experiment.money << " coins, " << experiment.plays << " one-coin plays";
    for (const PolicyResult& result : results) {
        // A policy without parameters adds nothing to the line; the others add ", name.key value"
        // for each one.
        for (const auto& [key, value] : result.parameters.values()) {
            text << ", " << result.name << '.' << key << ' ' << shortest(value);
        }
    }
    text << "\n";

    // The least widths, which fit the usual figures; a wider cell widens its
    // column.
    const std::vector<std::size_t> widths{20, 8, 15, 22, 9, 8, 8, 8, 8, 8, 13, 20, 12};
    std::vector<std::vector<std::string>> rows{{"policy", "runs", "mean bankroll", "95% interval", "sd",
                                                "min", "p05", "median", "p95", "max", "mean regret",
                                                "95% interval", "best share"}};
    for (const PolicyResult& result : results) {
        const BankrollSummary& bankroll = result.bankroll;
        rows.push_back({result.name, std::to_string(experiment.runs), fixed(bankroll.mean, 2),
                        intervalText(bankroll.ci95, 2), bankroll.sd ? fixed(*bankroll.sd, 2) : "-",
                        std::to_string(bankroll.min), std::to_string(bankroll.p05),
                        std::to_string(bankroll.median), std::to_string(bankroll.p95),
                        std::to_string(bankroll.max), fixed(result.pseudoRegret.mean(), 3),
                        intervalText(result.pseudoRegret.ci95(), 3), fixed(result.bestMachineShare, 4)});
    }
    writeColumns(text, rows, widths);
    out << text.str();
}

namespace {

// Null rather than a missing key, so every policy's entry has the same keys.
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
    // An ordered_json keeps its keys in the order they are inserted, so the order of these
    // statements is the order in the output.
    nlohmann::ordered_json summary;
    summary["generator"] = {{"name", "minicasino-lab"}, {"version", version}, {"schema", schemaVersion}};
    summary["experiment"] = {{"runs", experiment.runs},   {"first_seed", experiment.firstSeed},
                             {"exp_a", experiment.expA},  {"exp_b", experiment.expB},
                             {"money", experiment.money}, {"plays", experiment.plays}};
    // Made an array explicitly, so that no results give [] and not null.
    nlohmann::ordered_json policies = nlohmann::ordered_json::array();
    for (const PolicyResult& result : results) {
        const BankrollSummary& bankroll = result.bankroll;
        // Likewise {} for a policy without parameters.
        nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
        for (const auto& [key, value] : result.parameters.values()) {
            parameters[key] = value;
        }
        // A braced list becomes an object only while each of its items is a pair that starts with
        // a string; any other item would turn the whole list into an array.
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

// One line of nine fields, the policy first. Nothing is quoted, so a policy name must hold no
// comma or line break.
std::string runsRow(std::string_view policy, const RunResult& run) {
    std::string row(policy);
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

void writeCurveRows(std::ostream& out, const PolicyResult& result) {
    for (const CurvePoint& point : result.curve) {
        // The play is made text first, so that the locale of `out` cannot group its digits.
        out << result.name << ',' << std::to_string(point.play) << ',' << shortest(point.mean) << ',';
        if (point.ci95) {
            out << shortest(point.ci95->low) << ',' << shortest(point.ci95->high);
        } else {
            // With the comma already written after the mean, this leaves both bounds empty and
            // keeps five fields: a mean of 12.5 at play 100 ends in "100,12.5,,".
            out << ',';
        }
        out << '\n';
    }
}

}  // namespace minicasino::lab
