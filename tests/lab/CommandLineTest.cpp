/*
 * Runs the lab's command line in-process on two tables of arguments, one to be refused and one to
 * be accepted, and checks the status and both output streams. Each row is a test of its own: its
 * struct carries the arguments and the text expected, the instantiation names the test after the
 * row, and the TEST_P body reads the row through GetParam. Refused rows must also leave no output
 * folder behind, while accepted ones must echo their settings in the table's first line. Separate
 * tests cover the rounding of a number and the help and version texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "BuiltIn.h"
#include "CommandLineRun.h"
#include "Scratch.h"

namespace {

namespace fs = std::filesystem;

using cltest::lab;
using cltest::lines;
using cltest::Outcome;

// One command line to be refused. A row may stop after `named`; `line` is then empty and the first
// line of the message is only searched for `named`.
struct BadInput {
    // Names both the test and its scratch folder, so it must be unique in the table and made of
    // letters and digits, as GoogleTest asks of a parameter's name.
    std::string name;
    std::vector<std::string> args;
    std::string named;   // what the message must name
    std::string line{};  // the whole message, where the lab words it itself
};

// Holds no state; it ties the row type to the suite's name, which the instantiation and the TEST_P
// must share.
class LabBadInput : public testing::TestWithParam<BadInput> {};

// Some rows turn on sums. With 720 plays, 2147476500 + 99 * 720 = 2147547780 is past the largest
// int, and -2147483000 - 720 = -2147483720 is below the smallest. In the swept case 10 plays fit,
// but 2147400000 + 99 * 2000 = 2147598000 does not, so the message names plays=2000. The range
// 0.5:1.5:3 means 0.5, 1 and 1.5, and only its last point is refused. The range 0.6:1.6:7 has a
// step of 1/6, which no finite decimal gives. Two sweeps of 1000000 points multiply to
// 1000000000000.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, LabBadInput,
    testing::Values(
        BadInput{"UnknownOption", {"--bogus"}, "--bogus", "unknown option '--bogus'"},
        BadInput{"UnknownOptionNearAKnownOne",
                 {"--polcy", "ucb1"},
                 "--polcy",
                 "unknown option '--polcy'; did you mean '--policy'?"},
        BadInput{"UnknownOptionWithItsValue",
                 {"--plyas=30"},
                 "--plyas",
                 "unknown option '--plyas'; did you mean '--plays'?"},
        BadInput{"StrayValue", {"--runs", "3", "4"}, "'4'"},
        BadInput{"GivenTwice",
                 {"--runs", "2", "--runs", "3"},
                 "--runs",
                 "--runs is given more than once ('2', '3'); give it once"},
        BadInput{"MissingValueBeforeAnOption",
                 {"--runs", "--plays", "5"},
                 "--runs",
                 "--runs needs a value (N), but the option '--plays' follows it"},
        BadInput{"MissingPolicyBeforeAnOption",
                 {"--policy", "--runs", "5"},
                 "--policy",
                 "--policy needs a value (NAME), but the option '--runs' follows it"},
        BadInput{"PolicyListTakesTheNextOption",
                 {"--policy", ",", "--runs", "100"},
                 "--policy",
                 "--policy: the list ends with ',', so it took the option '--runs' as one of its "
                 "values; drop that ','"},
        BadInput{"EmptyOut", {"--out", ""}, "--out", "--out: must name a folder, not be empty"},
        BadInput{"UnknownPolicy", {"--policy", "greedy"}, "thompson"},
        BadInput{"UnknownPolicyInAList", {"--policy", "ucb1,greedy"}, "greedy"},
        BadInput{"MissingValueAtTheEnd", {"--runs"}, "--runs", "--runs needs a value (N)"},
        BadInput{"NonNumericValue", {"--plays", "many"}, "--plays"},
        BadInput{"NoRuns", {"--runs", "0"}, "--runs"}, BadInput{"NoPlays", {"--plays", "0"}, "--plays"},
        BadInput{"NoThreads", {"--threads", "0"}, "--threads"},
        BadInput{"NegativeExplore", {"--explore", "-1"}, "--explore"},
        BadInput{"EpsilonAboveOne", {"--epsilon", "1.5"}, "--epsilon"},
        BadInput{"NegativeEpsilon", {"--epsilon", "-0.1"}, "--epsilon"},
        BadInput{"NaNExpectation", {"--exp-a", "nan"}, "--exp-a"},
        BadInput{"ExpectationThatRoundsToZero",
                 {"--exp-a", "1e-400"},
                 "--exp-a",
                 "--exp-a: '1e-400' is too small for a double: it is not 0, but would be read as 0"},
        BadInput{"ExploreOfAPolicyNotRun",
                 {"--policy", "ucb1", "--explore", "3"},
                 "--explore",
                 "--explore: sets a setting of the policy 'explore-then-commit', which is not run"},
        BadInput{"EpsilonOfAPolicyNotRun",
                 {"--epsilon", "0.2"},
                 "--epsilon",
                 "--epsilon: sets a setting of the policy 'epsilon-greedy', which is not run"},
        BadInput{"InfiniteExpectation", {"--exp-b", "-inf"}, "--exp-b"},
        BadInput{"NegativeSeed", {"--first-seed", "-1"}, "--first-seed"},
        BadInput{"SeedPast32Bits", {"--first-seed", "4294967296"}, "--first-seed"},
        BadInput{"BankrollAboveInt32", {"--money", "2147476500"}, "--money"},
        BadInput{"BankrollBelowInt32", {"--money", "-2147483000"}, "--money"},
        BadInput{"MoneyPast32Bits", {"--money", "2147483648"}, "--money"},
        BadInput{"ParamWithoutValue", {"--policy", "ucb1", "--param", "ucb1.c"}, "NAME.KEY=VALUE"},
        BadInput{"ParamWithoutKey", {"--policy", "ucb1", "--param", "ucb1=3"}, "NAME.KEY=VALUE"},
        BadInput{"ParamOfAnUnknownPolicy", {"--param", "greedy.epsilon=0.2"}, "greedy"},
        BadInput{"ParamOfAPolicyNotRun", {"--policy", "ucb1", "--param", "thompson.prior=2"}, "thompson"},
        BadInput{"ParamUndeclaredKey", {"--policy", "ucb1", "--param", "ucb1.C=3"}, "ucb1.C"},
        BadInput{"ParamOfAPolicyWithoutSettings",
                 {"--policy", "all", "--param", "uniform.epsilon=0.2"},
                 "uniform.epsilon"},
        BadInput{"ParamNotANumber", {"--policy", "all", "--param", "ucb1.c=two"}, "ucb1.c"},
        BadInput{"ParamNaN", {"--policy", "ucb1", "--param", "ucb1.c=nan"}, "ucb1.c"},
        BadInput{"ParamThatRoundsToZero",
                 {"--policy", "all", "--param", "thompson.prior=1e-400"},
                 "--param thompson.prior",
                 "--param thompson.prior: '1e-400' is too small for a double: it is not 0, but would be read "
                 "as 0"},
        BadInput{"ParamNegativeC", {"--policy", "ucb1", "--param", "ucb1.c=-1"}, "ucb1.c"},
        BadInput{"ParamPriorNotAboveZero",
                 {"--policy", "thompson", "--param", "thompson.prior=0"},
                 "thompson.prior"},
        // Above 0, as the prior's own check asks, but not finite.
        BadInput{"ParamInfinitePrior",
                 {"--policy", "thompson", "--param", "thompson.prior=inf"},
                 "thompson.prior"},
        BadInput{"ParamEpsilonAboveOne",
                 {"--policy", "epsilon-greedy", "--param", "epsilon-greedy.epsilon=1.5"},
                 "epsilon-greedy.epsilon"},
        BadInput{"ParamFractionalExplore",
                 {"--policy", "explore-then-commit", "--param", "explore-then-commit.explore=2.5"},
                 "explore-then-commit.explore"},
        BadInput{"ParamTwice", {"--policy", "ucb1", "--param", "ucb1.c=1", "--param", "ucb1.c=3"}, "ucb1.c"},
        BadInput{"ParamAndItsShorthand",
                 {"--policy", "all", "--epsilon", "0.2", "--param", "epsilon-greedy.epsilon=0.3"},
                 "--epsilon"},
        BadInput{"SweptAndSetByItsOption",
                 {"--exp-b", "1", "--sweep", "exp-b=0.8,0.9"},
                 "--sweep",
                 "--sweep: 'exp-b' is swept and also set by --exp-b"},
        BadInput{"SweptAndSetByParam",
                 {"--policy", "ucb1", "--param", "ucb1.c=1", "--sweep", "ucb1.c=1,2"},
                 "--param ucb1.c"},
        BadInput{"SweptAndSetByShorthand",
                 {"--policy", "all", "--epsilon", "0.2", "--sweep", "epsilon-greedy.epsilon=0.1,0.3"},
                 "--epsilon"},
        BadInput{"SweptAndSetByTheOtherShorthand",
                 {"--policy", "all", "--explore", "4", "--sweep", "explore-then-commit.explore=1,2"},
                 "--sweep",
                 "--sweep: 'explore-then-commit.explore' is swept and also set by --explore"},
        BadInput{"SweptTwice", {"--sweep", "plays=10,20", "--sweep", "plays=30"}, "swept twice"},
        BadInput{"SweptKeyUnknown", {"--sweep", "runs=10,20"}, "'runs'"},
        BadInput{"SweptKeyOfAPolicyNotRun",
                 {"--policy", "uniform", "--sweep", "ucb1.c=1,2"},
                 "'ucb1.c'",
                 "--sweep: 'ucb1.c=1,2': 'ucb1.c' sets the policy 'ucb1', which is not run"},
        BadInput{"SweptValueOfNeitherForm",
                 {"--sweep", "exp-b=0.6-1.6"},
                 "--sweep",
                 "--sweep: 'exp-b=0.6-1.6': '0.6-1.6' is not a decimal number; a sweep is KEY=V1,V2,... or "
                 "KEY=FIRST:LAST:COUNT"},
        BadInput{
            "SweptPointsPastTheLimit",
            {"--sweep", "money=1:1000000:1000000", "--sweep", "first-seed=0:999999:1000000"},
            "--sweep",
            "--sweep: the sweeps make 1000000000000 points, more than the 1000000 an experiment may have"},
        BadInput{"SweptValueItsOptionRefuses",
                 {"--sweep", "plays=10,0"},
                 "--sweep plays",
                 "--sweep plays: must be a whole number from 1 to 2147483647, not '0'"},
        BadInput{"SweptValueThePolicyRefuses",
                 {"--policy", "epsilon-greedy", "--sweep", "epsilon-greedy.epsilon=0.5:1.5:3"},
                 "--sweep epsilon-greedy.epsilon"},
        // Beyond every double, and so small that it rounds to 0.
        BadInput{"SweptValueNoDoubleHolds",
                 {"--policy", "ucb1", "--sweep", "ucb1.c=1,1e400"},
                 "--sweep ucb1.c",
                 "--sweep ucb1.c: must be a number, not '1e400'"},
        BadInput{"SweptValueThatRoundsToZero",
                 {"--policy", "ucb1", "--sweep", "ucb1.c=1e-400,1"},
                 "--sweep ucb1.c",
                 "--sweep ucb1.c: '1e-400' is too small for a double: it is not 0, but would be read as 0"},
        BadInput{"SweptPointThatOverflows",
                 {"--money", "2147400000", "--sweep", "plays=10,2000"},
                 "--money",
                 "--money: a bankroll of 2147400000 with 2000 plays could leave a signed 32-bit integer (at "
                 "plays=2000)"},
        BadInput{"SweptRangeStepTooFine", {"--sweep", "exp-b=0.6:1.6:7"}, "--sweep"},
        BadInput{"BaselineNotRun", {"--policy", "ucb1,uniform", "--baseline", "thompson"}, "--baseline"}),
    [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

// Every refusal has one shape: status 2, nothing on standard output, one line that says what is
// wrong and one that points to --help. A row that needs more lines, or that is refused only once
// the run has begun to write, fails here.
TEST_P(LabBadInput, NamesTheOptionAndPointsToHelp) {
    // The path is only a name at this point; the last check relies on nothing having made it.
    const fs::path folder = scratch(GetParam().name);
    std::vector<std::string> args = GetParam().args;
    // Ahead of the case's own, so that an option it leaves without a value
    // stays the last; a case about --out has its own.
    const bool withFolder = std::find(args.begin(), args.end(), "--out") == args.end();
    // A row without --out gets one, so that the last check has a folder the lab was asked to
    // write. The row's arguments are a copy, as GetParam returns a const reference.
    if (withFolder) {
        args.insert(args.begin(), {"--out", folder.string()});
    }
    const Outcome outcome = lab(args);
    EXPECT_EQ(outcome.status, 2);
    // A program that reads the table or the JSON from a pipe must not receive part of a result
    // before the refusal.
    EXPECT_EQ(outcome.out, "");
    const std::vector<std::string> message = lines(outcome.err);
    // ASSERT, because both lines are indexed below.
    ASSERT_EQ(message.size(), 2U) << outcome.err;
    EXPECT_NE(message[0].find(GetParam().named), std::string::npos) << message[0];
    // Both checks apply to a row with a whole line: `named` must be found in it and the line must
    // match to the character, suggestions and quoted values included.
    if (!GetParam().line.empty()) {
        EXPECT_EQ(message[0], GetParam().line);
    }
    EXPECT_NE(message[1].find("--help"), std::string::npos) << message[1];
    // The arguments are refused before the output folder is made. For a row with its own --out the
    // folder was never passed, so this holds there without testing the lab.
    EXPECT_FALSE(fs::exists(folder));
}

// The edges of what the help allows, each echoed in the table's first line.
struct GoodInput {
    // Becomes the test's name, so it follows the same rule as the name in BadInput.
    std::string name;
    std::vector<std::string> args;
    // Compared in full, so it must include the settings of the policy run, or end at "plays" when
    // that policy has none.
    std::string echo;  // the table's first line
};

// Stateless like LabBadInput; a suite of its own lets its rows have another type and another body.
class LabGoodInput : public testing::TestWithParam<GoodInput> {};

// The rows sit on the limits that LabBadInput steps over: epsilon 0 and 1 against -0.1 and 1.5,
// explore 0 against -1, one run and one play against none, and seed 4294967295 against 4294967296.
// That largest seed is taken with three runs, so the limit is on the first seed alone, not on the
// first seed plus the runs. HiddenMachines shows that any negative expectation hides a machine, as
// -0.5 does, and that the value is echoed as given. The wording keeps its plural for one: "1
// runs", "1 one-coin plays".
INSTANTIATE_TEST_SUITE_P(
    CommandLine, LabGoodInput,
    testing::Values(
        GoodInput{
            "EpsilonZero",
            {"--policy", "epsilon-greedy", "--runs", "3", "--plays", "6", "--epsilon", "0"},
            "3 runs per policy from seed 0, machine A 1.2, machine B 1.1, 1000 coins, 6 one-coin plays, "
            "epsilon-greedy.epsilon 0"},
        GoodInput{
            "EpsilonOne",
            {"--policy", "epsilon-greedy", "--runs", "3", "--plays", "6", "--epsilon", "1"},
            "3 runs per policy from seed 0, machine A 1.2, machine B 1.1, 1000 coins, 6 one-coin plays, "
            "epsilon-greedy.epsilon 1"},
        GoodInput{
            "ExploreZero",
            {"--policy", "explore-then-commit", "--runs", "3", "--plays", "6", "--explore", "0"},
            "3 runs per policy from seed 0, machine A 1.2, machine B 1.1, 1000 coins, 6 one-coin plays, "
            "explore-then-commit.explore 0"},
        GoodInput{
            "LargestFirstSeed",
            {"--runs", "3", "--plays", "6", "--first-seed", "4294967295"},
            "3 runs per policy from seed 4294967295, machine A 1.2, machine B 1.1, 1000 coins, 6 one-coin "
            "plays"},
        GoodInput{
            "OneRun",
            {"--runs", "1", "--plays", "6"},
            "1 runs per policy from seed 0, machine A 1.2, machine B 1.1, 1000 coins, 6 one-coin plays"},
        GoodInput{
            "OnePlay",
            {"--runs", "3", "--plays", "1"},
            "3 runs per policy from seed 0, machine A 1.2, machine B 1.1, 1000 coins, 1 one-coin plays"},
        GoodInput{
            "HiddenMachines",
            {"--runs", "3", "--plays", "6", "--exp-a", "-1", "--exp-b", "-0.5"},
            "3 runs per policy from seed 0, machine A hidden (-1), machine B hidden (-0.5), 1000 coins, 6 "
            "one-coin plays"},
        // 2147412367 + 99 * 720 is the largest int; -2147482928 - 720 the
        // smallest.
        GoodInput{
            "HighestBankroll",
            {"--runs", "1", "--money", "2147412367"},
            "1 runs per policy from seed 0, machine A 1.2, machine B 1.1, 2147412367 coins, 720 one-coin "
            "plays"},
        GoodInput{
            "LowestBankroll",
            {"--runs", "1", "--money", "-2147482928"},
            "1 runs per policy from seed 0, machine A 1.2, machine B 1.1, -2147482928 coins, 720 one-coin "
            "plays"}),
    [](const testing::TestParamInfo<GoodInput>& info) { return info.param.name; });

TEST_P(LabGoodInput, RunsAndEchoesTheSettings) {
    const Outcome outcome = lab(GetParam().args);
    EXPECT_EQ(outcome.status, 0);
    // A value on a limit draws no warning, and no progress is shown, as standard error is not a
    // terminal here.
    EXPECT_EQ(outcome.err, "");
    const std::vector<std::string> table = lines(outcome.out);
    // The settings, the header and one row, since every case runs a single policy, the default one
    // where none is named.
    ASSERT_EQ(table.size(), 3U) << outcome.out;
    EXPECT_EQ(table[0], GetParam().echo);
}

// A reader that kept only 17 significant digits would see 1.0000000000000001, which is below the
// halfway point, and give 1. The last digits decide it, so they must all count.
TEST(LabCommandLine, ReadsAnExpectationAsTheNearestDouble) {
    // Just above the halfway point 1 + 2^-53: the next double up, not 1.
    const Outcome outcome = lab({"--json", "--runs", "1", "--exp-a", "1.0000000000000001110223024625157"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The doubles next to 1 are 2^-52 apart, about 2.2e-16, so the next one up prints as
    // 1.0000000000000002. The comma in the text searched for makes sure that the number ends
    // there.
    EXPECT_NE(outcome.out.find("\"exp_a\": 1.0000000000000002,"), std::string::npos) << outcome.out;
}

// Both options print to standard output and end with status 0, without a table.
TEST(LabCommandLine, HelpAndVersionSucceed) {
    const Outcome version = lab({"--version"});
    EXPECT_EQ(version.status, 0);
    // The macro is a string literal that joins its neighbours, so the whole output is one line
    // with the version and nothing else.
    EXPECT_EQ(version.out, "minicasino-lab " MINICASINO_VERSION "\n");

    const Outcome help = lab({"--help"});
    EXPECT_EQ(help.status, 0);
    // Besides the options, the list holds pieces of the help's layout: the three statuses must
    // each start a line, indented by two spaces and followed by two, with 0 directly under its
    // heading.
    for (const char* documented : {"--policy",         "--runs",
                                   "--first-seed",     "--exp-a",
                                   "--exp-b",          "--money",
                                   "--plays",          "--epsilon",
                                   "--explore",        "--threads",
                                   "--json",           "--out",
                                   "--quiet",          "--version",
                                   "hardware threads", "pseudo-regret of a run",
                                   "Examples:",        "Exit status:\n  0  ",
                                   "\n  1  ",          "\n  2  "}) {
        EXPECT_NE(help.out.find(documented), std::string::npos) << documented;
    }
    // ends_with, not find: the pointer to the manual page must be the last line, with one line end
    // after it.
    EXPECT_TRUE(help.out.ends_with("man minicasino-lab (FILES).\n")) << help.out;
    // The loop goes over the policies themselves, so one added to the lab is checked here without
    // a change to this test. Its name, its summary and its settings must all be in the help.
    for (const lab::PolicyEntry& policy : lab::builtInPolicies()) {
        EXPECT_NE(help.out.find(policy.name), std::string::npos) << policy.name;
        EXPECT_NE(help.out.find(policy.summary), std::string::npos) << policy.name;
        for (const lab::Setting& setting : policy.settings) {
            // A setting is looked for as NAME.KEY, such as ucb1.c, the form in which --param and
            // --sweep take it; the key alone could match other text by chance.
            EXPECT_NE(help.out.find(policy.name + "." + setting.key), std::string::npos) << setting.key;
        }
    }
}

}  // namespace
