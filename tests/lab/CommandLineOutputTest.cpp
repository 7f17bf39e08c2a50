// What a run of the lab's command line writes: the table, the JSON summary
// and the output folder, the same for any number of threads; the policies'
// settings; and a policy of one's own beside the built-in ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "BuiltIn.h"
#include "CommandLineRun.h"
#include "Scratch.h"
#include "ScratchFolder.h"
#include "output/OutputFolder.h"

namespace {

namespace fs = std::filesystem;

using cltest::contents;
using cltest::lab;
using cltest::lines;
using cltest::Outcome;

// The option may be repeated, and each use may hold a comma-separated list. The lists join in
// order, and a name given twice is run once, where it first stands: ucb1, always-b, ucb1 gives two
// rows, four lines with the settings and the header.
TEST(LabCommandLine, TableHasTheSettingsAHeaderAndARowPerPolicyInOrder) {
    const Outcome outcome =
        lab({"--policy", "ucb1", "--policy", "always-b,ucb1", "--runs", "1", "--plays", "6"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const std::vector<std::string> table = lines(outcome.out);
    ASSERT_EQ(table.size(), 4U) << outcome.out;
    // rfind from position 0 can match only at the start, so this asks whether the line begins with
    // the text.
    EXPECT_EQ(table[0].rfind("1 runs per policy from seed 0, machine A 1.2, machine B 1.1, 1000 coins, 6", 0),
              0U);
    // Compared whole, so a changed column width shows here as well as a changed title.
    EXPECT_EQ(
        table[1],
        "policy                  runs  mean bankroll          95% interval       sd     min     p05  median"
        "     p95     max  mean regret        95% interval  best share");
    EXPECT_EQ(table[2].rfind("ucb1 ", 0), 0U);
    EXPECT_EQ(table[3].rfind("always-b ", 0), 0U);
    // With one run the spread and the intervals are not defined.
    EXPECT_NE(table[2].find(" - "), std::string::npos);
}

// The cells of a table's line, split where two spaces or more stand, each
// with the column just past its last character.
std::vector<std::pair<std::string, std::size_t>> cells(const std::string& line) {
    std::vector<std::pair<std::string, std::size_t>> found;
    std::size_t start = line.find_first_not_of(' ');
    while (start != std::string::npos) {
        // A single space stays inside a cell, since titles such as "mean bankroll" hold one. For
        // "ab  c" the cells are "ab", ending at 2, and "c", ending at 5.
        std::size_t end = line.find("  ", start);
        // The last cell has no gap after it and runs to the end of the line.
        end = end == std::string::npos ? line.size() : end;
        found.emplace_back(line.substr(start, end - start), end);
        start = line.find_first_not_of(' ', end);
    }
    return found;
}

// Compares where each figure ends with where its title ends, which holds for figures wider than
// the titles only if a column grows to its widest cell.
TEST(LabCommandLine, TableWidensItsColumnsToFitWideNumbers) {
    // Bankrolls near the smallest int: every figure of the bankroll is eleven
    // or more characters long.
    const Outcome outcome = lab({"--policy", "always-b,thompson", "--runs", "3", "--money", "-2147482928"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> table = lines(outcome.out);
    ASSERT_EQ(table.size(), 4U) << outcome.out;
    const auto header = cells(table[1]);
    ASSERT_EQ(header.size(), 13U) << table[1];
    for (std::size_t row = 2; row < table.size(); ++row) {
        const auto found = cells(table[row]);
        // Two figures that ran together, or stood one space apart, would be read as one cell and
        // fail this count; the indexing below relies on it too.
        ASSERT_EQ(found.size(), header.size()) << table[row];
        EXPECT_EQ(found[1].first, "3");
        // Cell 5 is the min column. With 720 plays a final bankroll lies between -2147482928 - 720
        // = -2147483648 and -2147482928 + 99 * 720 = -2147411648, so whatever the runs draw, it
        // starts with these digits.
        EXPECT_EQ(found[5].first.rfind("-21474", 0), 0U) << found[5].first;
        // Flush right under its header, but for the policy's name.
        for (std::size_t column = 1; column < header.size(); ++column) {
            EXPECT_EQ(found[column].second, header[column].second)
                << header[column].first << ": " << table[row];
        }
    }
}

// An expectation beyond what a machine can pay is echoed with the average it does pay: 0.3 and 0
// give the lower end, 7 the upper. 0.6 and 5.35 are echoed bare. A negative value means a hidden
// machine, so 0 is clamped while -1 is not.
TEST(LabCommandLine, SettingsSayHowAClampedMachinePays) {
    struct Case {
        const char* given;
        const char* echoed;
    };
    // Each text runs on to its comma, so a bare value also shows that no average in brackets
    // follows it.
    for (const Case& each :
         {Case{"0.3", "machine A 0.3 (pays 0.600067138671875 on average), "}, Case{"0.6", "machine A 0.6, "},
          Case{"5.35", "machine A 5.35, "}, Case{"7", "machine A 7 (pays 5.351806640625 on average), "},
          Case{"0", "machine A 0 (pays 0.600067138671875 on average), "},
          Case{"-1", "machine A hidden (-1), "}}) {
        const Outcome outcome = lab({"--exp-a", each.given, "--runs", "1", "--plays", "1"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        // at(0) throws if nothing was printed, where [0] would read past the end.
        EXPECT_NE(lines(outcome.out).at(0).find(each.echoed), std::string::npos) << outcome.out;
    }
    const Outcome machineB = lab({"--exp-b", "9.5", "--runs", "1", "--plays", "1"});
    EXPECT_NE(machineB.out.find("machine B 9.5 (pays 5.351806640625 on average), "), std::string::npos)
        << machineB.out;
}

// The keys of a JSON object, in the order they stand.
std::vector<std::string> keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> found;
    for (const auto& item : object.items()) {
        found.push_back(item.key());
    }
    return found;
}

TEST(LabCommandLine, JsonKeepsItsKeysInOrder) {
    const Outcome outcome = lab({"--json", "--policy", "all", "--runs", "20", "--plays", "30"});
    ASSERT_EQ(outcome.status, 0);
    // ordered_json keeps the keys as they stand in the text; plain nlohmann::json would sort them
    // and hide a change of order.
    const auto summary = nlohmann::ordered_json::parse(outcome.out);
    using Keys = std::vector<std::string>;
    EXPECT_EQ(keys(summary), (Keys{"generator", "experiment", "policies"}));
    // The adjacent literals join into one JSON text, with the version macro between the quotes
    // that the raw literals leave open.
    EXPECT_EQ(summary["generator"],
              nlohmann::ordered_json::parse(R"({"name": "minicasino-lab", "version": ")" MINICASINO_VERSION
                                            R"(", "schema": 2})"));
    EXPECT_EQ(keys(summary["experiment"]), (Keys{"runs", "first_seed", "exp_a", "exp_b", "money", "plays"}));
    // Before "::" the lookup skips functions, so lab here is the namespace alias from BuiltIn.h,
    // while lab(...) above is the function from CommandLineRun.h.
    ASSERT_EQ(summary["policies"].size(), lab::builtInPolicies().size());
    const auto& first = summary["policies"][0];
    EXPECT_EQ(first["name"], "always-a");
    EXPECT_EQ(keys(first),
              (Keys{"name", "parameters", "final_bankroll", "pseudo_regret", "best_machine_share"}));
    // Every declared setting with its value, as a number; none for always-a.
    EXPECT_EQ(first["parameters"], nlohmann::ordered_json::object());
    for (std::size_t i = 0; i < lab::builtInPolicies().size(); ++i) {
        const lab::PolicyEntry& entry = lab::builtInPolicies()[i];
        const auto& parameters = summary["policies"][i]["parameters"];
        EXPECT_EQ(summary["policies"][i]["name"], entry.name);
        // Equal counts, with every declared key checked below, leave no room for an undeclared
        // key.
        ASSERT_EQ(parameters.size(), entry.settings.size()) << entry.name;
        for (const lab::Setting& setting : entry.settings) {
            // A whole value must still be written as a float: thompson.prior, 1 in the table, has
            // to stand as 1.0 here, or the parser would read an integer.
            EXPECT_TRUE(parameters[setting.key].is_number_float()) << setting.key;
            EXPECT_EQ(parameters[setting.key], setting.value) << setting.key;
        }
    }
    EXPECT_EQ(keys(first["final_bankroll"]),
              (Keys{"mean", "sd", "ci95", "min", "p05", "median", "p95", "max"}));
    EXPECT_EQ(keys(first["pseudo_regret"]), (Keys{"mean", "ci95"}));
    // Twenty runs have two middle values, whose average could end in a half; the median is still
    // written as a whole number.
    EXPECT_TRUE(first["final_bankroll"]["median"].is_number_integer());
    EXPECT_TRUE(summary["experiment"]["runs"].is_number_integer());
}

// The keys stay in place with null as their value, since JSON has no NaN; the table shows "-" for
// the same figures.
TEST(LabCommandLine, JsonLeavesTheSpreadOfOneRunNull) {
    const auto summary = nlohmann::ordered_json::parse(lab({"--json", "--runs", "1"}).out);
    const auto& bankroll = summary["policies"][0]["final_bankroll"];
    EXPECT_TRUE(bankroll["sd"].is_null());
    EXPECT_TRUE(bankroll["ci95"].is_null());
    EXPECT_TRUE(summary["policies"][0]["pseudo_regret"]["ci95"].is_null());
}

TEST(LabCommandLine, OutWritesThreeWholeFilesWithLfLineEnds) {
    // Two levels below the scratch path, so missing parents have to be made as well.
    const fs::path folder = scratch("out") / "made" / "if-missing";
    const Outcome outcome = lab({"--json", "--out", folder.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // contents reads in binary, so the file and standard output must agree byte for byte.
    EXPECT_EQ(contents(folder / "summary.json"), outcome.out);

    const std::string runs = contents(folder / "runs.csv");
    EXPECT_EQ(runs.find('\r'), std::string::npos);
    const std::vector<std::string> rows = lines(runs);
    // The default 10000 runs and the header. Seeds start at 0, so seed s stands in row s + 1, as
    // 3690 does in row 3691 below.
    ASSERT_EQ(rows.size(), 10001U);
    EXPECT_EQ(rows[0],
              "policy,run,seed,built_exp_a,built_exp_b,plays_a,plays_b,final_bankroll,pseudo_regret");
    // The program's own run: seed 3690 ends at the program's line.
    EXPECT_EQ(rows[3691], "always-a,3690,3690,1.2,1.1,720,0,1036,0");

    const std::vector<std::string> curve = lines(contents(folder / "curves.csv"));
    // The default 720 plays and the header; plays count from 1, so row 720 is the last play.
    // Machine A is the better one at the default settings, so always playing it has no regret and
    // an interval of no width.
    ASSERT_EQ(curve.size(), 721U);
    EXPECT_EQ(curve[0], "policy,play,mean_pseudo_regret,ci95_low,ci95_high");
    EXPECT_EQ(curve[720], "always-a,720,0,0,0");

    // Besides the lock's dot-file, only the lab's files, and nothing left
    // beside the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no set order. Once sorted, the lock's name comes first, as '.'
    // sorts before letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{lab::lockFileName, "curves.csv", "runs.csv", "summary.json"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator()), 1);
}

// A path below a plain file can't be made into a folder. That is status 1, a failed run, not the 2
// of a refused command line; no table is printed and the file keeps its bytes.
TEST(LabCommandLine, AnOutFolderThatCannotBeMadeFailsWithOneLine) {
    const fs::path file = scratch("not-a-folder");
    // In binary, so that it reads back the same on Windows.
    std::ofstream(file, std::ios::binary) << "a file, not a folder\n";
    const Outcome outcome = lab({"--out", (file / "below").string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(lines(outcome.err).size(), 1U) << outcome.err;
    EXPECT_EQ(contents(file), "a file, not a folder\n");
}

// 333 runs don't divide evenly by 2, 5 or 16 threads, so uneven shares of the work are covered
// too. A result that depended on which thread finished first would change the bytes.
TEST(LabCommandLine, ResultsDoNotDependOnTheThreads) {
    const auto everything = [](const std::string& threads) {
        const fs::path folder = scratch("threads-" + threads);
        const Outcome outcome = lab({"--policy", "all", "--runs", "333", "--plays", "90", "--exp-a", "-1",
                                     "--exp-b", "-1", "--threads", threads, "--out", folder.string()});
        // EXPECT, not ASSERT: ASSERT returns without a value, which a lambda that returns a string
        // can't do.
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return outcome.out + contents(folder / "summary.json") + contents(folder / "runs.csv") +
               contents(folder / "curves.csv");
    };
    const std::string one = everything("1");
    for (const char* several : {"2", "5", "16"}) {
        // EXPECT_TRUE on the comparison keeps a failure from printing all the files' text.
        EXPECT_TRUE(everything(several) == one) << several << " threads differ from one";
    }
}

TEST(LabCommandLine, ParamSetsAPolicysSettingAndTheShorthandsStandForTheirs) {
    // The same options follow every call's own, so two results can differ only through the
    // arguments given. Only the policies are returned, with their parameters and figures.
    const auto run = [](std::vector<std::string> args) {
        args.insert(args.end(), {"--json", "--runs", "50", "--plays", "100"});
        const Outcome outcome = lab(args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return nlohmann::ordered_json::parse(outcome.out)["policies"];
    };
    const auto changed = run({"--policy", "ucb1", "--param", "ucb1.c=0.5"});
    EXPECT_EQ(changed[0]["parameters"], nlohmann::ordered_json::parse(R"({"c": 0.5})"));
    // The changed regret shows that the value reaches the policy's play and is not merely echoed.
    EXPECT_NE(changed[0]["pseudo_regret"], run({"--policy", "ucb1"})[0]["pseudo_regret"]);
    EXPECT_EQ(run({"--policy", "epsilon-greedy", "--epsilon", "0.3"}),
              run({"--policy", "epsilon-greedy", "--param", "epsilon-greedy.epsilon=0.3"}));
    EXPECT_EQ(run({"--policy", "explore-then-commit", "--explore", "7"}),
              run({"--policy", "explore-then-commit", "--param", "explore-then-commit.explore=7"}));

    // Settings follow in the order of the policies, those left at their defaults included;
    // always-a has none and adds nothing.
    const std::vector<std::string> table = lines(
        lab({"--policy", "ucb1,always-a,thompson", "--param", "ucb1.c=0.5", "--runs", "2", "--plays", "9"})
            .out);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0],
              "2 runs per policy from seed 0, machine A 1.2, machine B 1.1, 1000 coins, 9 one-coin plays, "
              "ucb1.c 0.5, "
              "thompson.prior 1");
}

// Machine A on every play, as always-a, but written against the public
// interface alone.
class OnlyA final : public lab::Policy {
public:
    // The choice uses no chance, so there is nothing to seed.
    void start(std::uint32_t /*seed*/) override {}
    lab::Machine choose(const lab::History& /*seen*/) override { return lab::Machine::A; }
};

// The entry's settings are left out, so it declares none and its JSON parameters are an empty
// object. make builds a new policy at each call.
const lab::PolicyEntry onlyA{"only-a", "machine A, written outside the lab",
                             [](const lab::Parameters&) { return std::make_unique<OnlyA>(); }};

// The rows of runs.csv without the policy's name.
std::vector<std::string> runsWithoutName(const fs::path& folder) {
    std::vector<std::string> rows = lines(contents(folder / "runs.csv"));
    for (std::string& row : rows) {
        // The comma stays: "only-a,0,0" becomes ",0,0". The header loses its first title in the
        // same way.
        row.erase(0, row.find(','));
    }
    return rows;
}

TEST(LabUserPolicy, RunsAsTheSameBuiltInPolicyDoes) {
    const ScratchFolder folder("user-policy");
    const fs::path own = folder.path() / "own";
    const fs::path builtIn = folder.path() / "built-in";
    const std::vector<std::string> args = {"--runs",  "300", "--exp-a",   "-1",
                                           "--exp-b", "-1",  "--threads", "3"};
    std::vector<std::string> ownArgs = args;
    ownArgs.insert(ownArgs.end(), {"--policy", "only-a", "--out", own.string()});
    std::vector<std::string> builtInArgs = args;
    builtInArgs.insert(builtInArgs.end(), {"--policy", "always-a", "--out", builtIn.string()});
    ASSERT_EQ(lab(ownArgs, {onlyA}).status, 0);
    ASSERT_EQ(lab(builtInArgs).status, 0);
    const std::vector<std::string> rows = runsWithoutName(own);
    // The header and 300 runs. Two files that could not be read would give equal empty lists, and
    // this count rules that out.
    EXPECT_EQ(rows.size(), 301U);
    EXPECT_EQ(rows, runsWithoutName(builtIn));
}

TEST(LabUserPolicy, IsListedInTheHelpAndRunByAll) {
    const Outcome help = lab({"--help"}, {onlyA});
    EXPECT_NE(help.out.find("only-a"), std::string::npos);
    EXPECT_NE(help.out.find(onlyA.summary), std::string::npos);
    const Outcome all = lab({"--policy", "all", "--runs", "2", "--plays", "5", "--json"}, {onlyA});
    ASSERT_EQ(all.status, 0) << all.err;
    const auto policies = nlohmann::ordered_json::parse(all.out)["policies"];
    // The added policy comes after all the built-in ones, and "all" includes it.
    ASSERT_EQ(policies.size(), lab::builtInPolicies().size() + 1);
    EXPECT_EQ(policies.back()["name"], "only-a");
    EXPECT_EQ(policies.back()["parameters"], nlohmann::ordered_json::object());
}

// A name is refused if a built-in policy or an earlier entry has it, if it is the word "all", if
// it is empty, or if it holds the comma that parts a list. "no-make" is a usable name, refused for
// its null make alone.
TEST(LabUserPolicy, ANameThatClashesOrAnEntryWithoutMakeIsRefusedWithOneLine) {
    for (const char* name : {"ucb1", "all", "", "a,b", "only-a", "no-make"}) {
        lab::PolicyEntry clashing = onlyA;
        clashing.name = name;
        if (clashing.name == "no-make") {
            clashing.make = nullptr;
        }
        // The run doesn't ask for the second entry, so entries are checked whether or not they are
        // to be run.
        const Outcome outcome = lab({"--runs", "1"}, {onlyA, clashing});
        EXPECT_EQ(outcome.status, 2) << name;
        EXPECT_EQ(outcome.out, "") << name;
        EXPECT_EQ(lines(outcome.err).size(), 1U) << outcome.err;
        // The quotes make the empty name testable: the message must hold ''.
        EXPECT_NE(outcome.err.find("'" + std::string(name) + "'"), std::string::npos) << outcome.err;
    }
}

}  // namespace
