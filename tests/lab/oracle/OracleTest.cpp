// The lab's files and table compared with the oracle's account of the same
// experiments: run by run with runs.csv, figure by figure with summary.json,
// curves.csv and the table.

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <locale>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <minicasino/lab.h>
#include "LabRun.h"
#include "Oracle.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Case {
    std::string name;
    oracle::Settings settings;
    int threads = 1;
};

// Chosen to reach every branch: given machines with A and with B the better,
// hidden ones, a mean clamped at either end and equal means, seeds that wrap past 2^32, a partial last block,
// one run with a curve thinned to a thousand points, one whose thompson plays
// one machine past 2048 plays of a payout, and the parameters at their edges
// and between (the last two are ucb1's c and thompson's prior).
const std::array cases = {
    Case{"GivenABetter", {300, 4294967200U, 1.2, 1.1, 1000, 60, 0.25, 7, 0.5, 2.5}, 3},
    Case{"GivenBBetter", {200, 12345, 1.1, 6.0, 0, 80, 0.0, 0, 0.0, 1.0}, 2},
    Case{"HiddenBoth", {257, 777, -1.0, -0.5, -50, 40, 1.0, 3, 7.25, 0.5}, 4},
    Case{"HiddenAGivenB", {130, 99, -1.0, 1.1, 1000, 50, 0.1, 50}, 5},
    Case{"EqualMeans", {65, 5, 0.3, 0.5, 10, 30, 0.5, 2}, 1},
    Case{"OneRunLongCurve", {1, 3690, 1.2, 1.1, 1000, 1500, 0.1, 20}, 1},
    Case{"OneRunManyPlays", {1, 41, 1.1, 1.1, 1000, 8000, 0.1, 20, 2.0, 1.5}, 1},
};

std::string shortest(double value) {
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), end};
}

// The fields of a CSV row, empty ones included.
std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> found(1);
    for (const char c : row) {
        if (c == ',') {
            found.emplace_back();
        } else {
            found.back() += c;
        }
    }
    return found;
}

// A number as the lab prints it, read in the classic locale (libc++ has no
// std::from_chars for doubles).
double number(const std::string& text) {
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    double value = 0.0;
    stream >> value;
    EXPECT_TRUE(!stream.fail() && stream.peek() == std::char_traits<char>::eof())
        << "not a number: '" << text << "'";
    return value;
}

// The lab merges each block's regrets into the totals by Welford's update, and
// the oracle sums them in one pass, so their regret figures round apart by a
// few units in the last place. Every figure is therefore compared to within
// 1e-12 of its size, far below the least change a wrong definition makes.
bool near(double actual, double expected, double size) {
    return std::abs(actual - expected) <= 1e-12 * std::abs(size);
}

void expectNear(double actual, double expected, const std::string& what) {
    EXPECT_TRUE(near(actual, expected, expected))
        << what << ": " << shortest(actual) << ", not " << shortest(expected);
}

// Whether [low, high] is `expected` as near() has it, give or take what the
// lab's t quantile may differ from the true one, which the oracle works out:
// 1.3e-8 of the half-width.
bool intervalNear(double low, double high, const oracle::Interval& expected) {
    const double size = std::max(std::abs(expected.low), std::abs(expected.high));
    const double quantile = 1.3e-8 * (expected.high - expected.low) / 2.0;
    const auto close = [&](double actual, double wanted) {
        return std::abs(actual - wanted) <= 1e-12 * size + quantile;
    };
    return close(low, expected.low) && close(high, expected.high);
}

void expectInterval(double low, double high, const oracle::Interval& expected, const std::string& what) {
    EXPECT_TRUE(intervalNear(low, high, expected))
        << what << ": [" << shortest(low) << ", " << shortest(high) << "], not [" << shortest(expected.low)
        << ", " << shortest(expected.high) << "]";
}

void expectJsonInterval(const Json& actual, const std::optional<oracle::Interval>& expected,
                        const std::string& what) {
    if (!expected) {
        EXPECT_TRUE(actual.is_null()) << what << ": " << actual;
        return;
    }
    ASSERT_TRUE(actual.is_array() && actual.size() == 2) << what << ": " << actual;
    expectInterval(actual[0].get<double>(), actual[1].get<double>(), *expected, what);
}

// What the lab printed and wrote.
struct Outcome {
    labtest::Outcome printed;
    std::string runs;
    std::string curves;
    Json summary;
};

Outcome runTheLab(const Case& row, const fs::path& folder) {
    const oracle::Settings& s = row.settings;
    std::vector<std::string> args = {"--policy", "all",          "--threads", std::to_string(row.threads),
                                     "--out",    folder.string()};
    const auto option = [&args](const char* name, std::string value) {
        args.emplace_back(name);
        args.push_back(std::move(value));
    };
    option("--runs", std::to_string(s.runs));
    option("--first-seed", std::to_string(s.firstSeed));
    option("--exp-a", shortest(s.expA));
    option("--exp-b", shortest(s.expB));
    option("--money", std::to_string(s.money));
    option("--plays", std::to_string(s.plays));
    option("--epsilon", shortest(s.epsilon));
    option("--explore", std::to_string(s.explore));
    option("--param", "ucb1.c=" + shortest(s.c));
    option("--param", "thompson.prior=" + shortest(s.prior));
    Outcome outcome;
    outcome.printed = labtest::runLab(args);
    outcome.runs = labtest::contents(folder / "runs.csv");
    outcome.curves = labtest::contents(folder / "curves.csv");
    outcome.summary = Json::parse(labtest::contents(folder / "summary.json"), nullptr, false);
    return outcome;
}

std::vector<oracle::PolicyFigures> oracleFigures(const oracle::Settings& settings) {
    std::vector<oracle::PolicyFigures> all;
    for (const std::string_view policy : oracle::policyNames()) {
        all.push_back(oracle::figures(settings, policy));
    }
    return all;
}

// Reports the first row that differs, if any, and whether the counts differ.
void expectSameRows(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                    const std::string& file) {
    EXPECT_EQ(actual.size(), expected.size()) << file << "'s rows";
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << file << " line " << i + 2 << ":\n  " << actual[i] << "\nnot\n  " << expected[i];
            return;
        }
    }
}

void expectRuns(const Outcome& lab, const std::vector<oracle::PolicyFigures>& figures) {
    std::vector<std::string> expected;
    for (std::size_t p = 0; p < figures.size(); ++p) {
        for (std::size_t i = 0; i < figures[p].runs.size(); ++i) {
            const oracle::Run& run = figures[p].runs[i];
            std::string row(oracle::policyNames()[p]);
            for (const std::string& field :
                 {std::to_string(i), std::to_string(run.seed), shortest(run.builtA), shortest(run.builtB),
                  std::to_string(run.playsA), std::to_string(run.playsB), std::to_string(run.finalBankroll),
                  shortest(run.regret)}) {
                row += "," + field;
            }
            expected.push_back(row);
        }
    }
    std::vector<std::string> actual = labtest::lines(lab.runs);
    ASSERT_FALSE(actual.empty());
    actual.erase(actual.begin());  // the header
    expectSameRows(actual, expected, "runs.csv");
}

void expectSummary(const Outcome& lab, const oracle::Settings& settings,
                   const std::vector<oracle::PolicyFigures>& figures) {
    const Json& summary = lab.summary;
    ASSERT_FALSE(summary.is_discarded()) << "summary.json is not JSON";
    const Json& experiment = summary["experiment"];
    EXPECT_EQ(experiment["runs"], settings.runs);
    EXPECT_EQ(experiment["first_seed"], settings.firstSeed);
    EXPECT_EQ(experiment["exp_a"], settings.expA);
    EXPECT_EQ(experiment["exp_b"], settings.expB);
    EXPECT_EQ(experiment["money"], settings.money);
    EXPECT_EQ(experiment["plays"], settings.plays);
    // Each policy's settings, every one it declares.
    const std::array<Json, 7> parameters = {
        Json::object(),
        Json::object(),
        Json::object(),
        Json{{"epsilon", settings.epsilon}},
        Json{{"explore", static_cast<double>(settings.explore)}},
        Json{{"c", settings.c}},
        Json{{"prior", settings.prior}},
    };

    ASSERT_EQ(summary["policies"].size(), figures.size());
    for (std::size_t p = 0; p < figures.size(); ++p) {
        const Json& policy = summary["policies"][p];
        const oracle::PolicyFigures& expected = figures[p];
        const std::string name(oracle::policyNames()[p]);
        EXPECT_EQ(policy["name"], name);
        EXPECT_EQ(policy["parameters"], parameters.at(p)) << name;
        const Json& bankroll = policy["final_bankroll"];
        expectNear(bankroll["mean"].get<double>(), expected.bankroll.mean, name + " bankroll mean");
        if (expected.bankroll.sd) {
            expectNear(bankroll["sd"].get<double>(), *expected.bankroll.sd, name + " bankroll sd");
        } else {
            EXPECT_TRUE(bankroll["sd"].is_null()) << name;
        }
        expectJsonInterval(bankroll["ci95"], expected.bankroll.ci95, name + " bankroll ci95");
        EXPECT_EQ(bankroll["min"], expected.min) << name;
        EXPECT_EQ(bankroll["p05"], expected.p05) << name;
        EXPECT_EQ(bankroll["median"], expected.median) << name;
        EXPECT_EQ(bankroll["p95"], expected.p95) << name;
        EXPECT_EQ(bankroll["max"], expected.max) << name;
        expectNear(policy["pseudo_regret"]["mean"].get<double>(), expected.regret.mean,
                   name + " regret mean");
        expectJsonInterval(policy["pseudo_regret"]["ci95"], expected.regret.ci95, name + " regret ci95");
        expectNear(policy["best_machine_share"].get<double>(), expected.bestShare, name + " best share");
    }
}

void expectCurves(const Outcome& lab, const oracle::Settings& settings,
                  const std::vector<oracle::PolicyFigures>& figures) {
    const std::vector<int> plays = oracle::curvePlays(settings.plays);
    const std::vector<std::string> rows = labtest::lines(lab.curves);
    ASSERT_EQ(rows.size(), 1 + figures.size() * plays.size());
    std::size_t line = 1;
    for (std::size_t p = 0; p < figures.size(); ++p) {
        for (std::size_t point = 0; point < plays.size(); ++point, ++line) {
            const std::vector<std::string> row = fields(rows[line]);
            const oracle::Spread& expected = figures[p].curve[point];
            const auto within = [](const std::string& text, double value, double size) {
                return !text.empty() && near(number(text), value, size);
            };
            bool same = row.size() == 5 && row[0] == oracle::policyNames()[p] &&
                        row[1] == std::to_string(plays[point]) &&
                        within(row[2], expected.mean, expected.mean);
            if (same && expected.ci95) {
                same = !row[3].empty() && !row[4].empty() &&
                       intervalNear(number(row[3]), number(row[4]), *expected.ci95);
            } else if (same) {
                same = row[3].empty() && row[4].empty();
            }
            if (!same) {
                ADD_FAILURE() << "curves.csv line " << line + 1 << ": " << rows[line] << "\nnot "
                              << oracle::policyNames()[p] << "," << plays[point] << ","
                              << shortest(expected.mean) << ","
                              << (expected.ci95 ? shortest(expected.ci95->low) : "") << ","
                              << (expected.ci95 ? shortest(expected.ci95->high) : "");
                return;  // one line is enough to show a fault
            }
        }
    }
}

// A table cell: a number printed with `decimals` digits after the point, or
// '-' where it is not defined.
struct Cell {
    std::optional<double> value;
    int decimals = 0;
};

void addInterval(std::vector<Cell>& cells, const std::optional<oracle::Interval>& interval, int decimals) {
    if (interval) {
        cells.push_back({interval->low, decimals});
        cells.push_back({interval->high, decimals});
    } else {
        cells.push_back({std::nullopt, 0});
    }
}

void expectTable(const Outcome& lab, const oracle::Settings& settings,
                 const std::vector<oracle::PolicyFigures>& figures) {
    const std::vector<std::string> table = labtest::lines(lab.printed.out);
    ASSERT_EQ(table.size(), 2 + figures.size()) << lab.printed.out;
    for (std::size_t p = 0; p < figures.size(); ++p) {
        const oracle::PolicyFigures& f = figures[p];
        std::vector<Cell> cells = {{settings.runs, 0}, {f.bankroll.mean, 2}};
        addInterval(cells, f.bankroll.ci95, 2);
        cells.push_back({f.bankroll.sd, 2});
        for (const int whole : {f.min, f.p05, f.median, f.p95, f.max}) {
            cells.push_back({whole, 0});
        }
        cells.push_back({f.regret.mean, 3});
        addInterval(cells, f.regret.ci95, 3);
        cells.push_back({f.bestShare, 4});

        const std::string& line = table[2 + p];
        std::istringstream words(line);
        std::string name;
        words >> name;
        EXPECT_EQ(name, oracle::policyNames()[p]) << line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            std::string word;
            words >> word;
            std::erase_if(word, [](char ch) { return ch == '[' || ch == ']' || ch == ','; });
            const std::string where = line + "\n  cell " + std::to_string(c + 1);
            if (!cells[c].value) {
                EXPECT_EQ(word, "-") << where;
                continue;
            }
            // Correctly rounded to the printed digits, so within half a unit
            // of the last one (and the regret's few units in the last place).
            const double expected = *cells[c].value;
            const double halfUnit = 0.5 * std::pow(10.0, -cells[c].decimals);
            EXPECT_LE(std::abs(number(word) - expected), halfUnit * (1 + 1e-9) + 1e-12 * std::abs(expected))
                << where << ": " << word << ", not " << shortest(expected);
        }
        std::string rest;
        EXPECT_FALSE(words >> rest) << line;
    }
}

class Oracle : public testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Experiments, Oracle, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST_P(Oracle, TheLabComputesWhatItsDefinitionsSay) {
    const ScratchFolder folder("lab-oracle");
    const Outcome lab = runTheLab(GetParam(), folder.path());
    ASSERT_EQ(lab.printed.status, 0) << lab.printed.err;
    EXPECT_EQ(lab.printed.err, "");
    const std::vector<oracle::PolicyFigures> figures = oracleFigures(GetParam().settings);
    expectRuns(lab, figures);
    expectSummary(lab, GetParam().settings, figures);
    expectCurves(lab, GetParam().settings, figures);
    expectTable(lab, GetParam().settings, figures);
}

// The oracle takes the policies' random numbers from lab::Chance, whose
// distributions are tested on their own; what fixes every uniform number is
// its source, the top 53 bits of the standard engine's output from the seed.
TEST(OracleChance, UniformIsTheTop53BitsOfTheStandardEngine) {
    for (const std::uint32_t seed : {0U, 3690U, 4294967295U}) {
        lab::Chance chance;
        chance.seed(seed);
        std::mt19937_64 engine(seed);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(chance.uniform(), static_cast<double>(engine() >> 11U) / 9007199254740992.0)
                << "seed " << seed << ", number " << i;
        }
    }
}

}  // namespace
