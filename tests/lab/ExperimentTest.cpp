/*
 * Checks the experiment runner against independent ways of getting the same numbers. Single runs
 * are replayed through the casino and its agent, or through the casino's text replies, and must
 * match exactly for equal seeds. Other tests compare regret with an exact product, with the same
 * policy on swapped machines, and with the last point of the curve. The rest feed in settings that
 * must be refused. Most tests fill an Experiment, hand it with a built-in policy to runPolicy, and
 * read either the summary or the single runs gathered by everyRun.
 */
#include "run/Experiment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BuiltIn.h"
#include "GamblerAgent.h"
#include "MiniCasino.h"

namespace {

// Every run of `policy`, in run order.
std::vector<lab::RunResult> everyRun(const lab::Experiment& experiment, std::string_view policy) {
    std::vector<lab::RunResult> runs;
    lab::RunOptions options;
    options.threads = 3;
    // The callback appends without a lock although three threads are asked for, so it relies on
    // runPolicy calling it for one run at a time and in run order. Tests that take back() as the
    // last run need that order too.
    options.onRun = [&runs](const lab::RunResult& run) { runs.push_back(run); };
    lab::runPolicy(experiment, builtIn(policy), options);
    return runs;
}

struct AgentRun {
    // A multiple of 6, because the tests hand plays / 6 to the agent: 720 gives 120 and 6 gives 1,
    // with no remainder lost.
    int plays;
    int money;
};

// Runs each test below once for a long game with money in hand and once for the shortest game,
// starting from a bankroll of 0.
class AlwaysOneMachine : public testing::TestWithParam<AgentRun> {};

INSTANTIATE_TEST_SUITE_P(Runs, AlwaysOneMachine, testing::Values(AgentRun{720, 1000}, AgentRun{6, 0}),
                         [](const testing::TestParamInfo<AgentRun>& info) {
                             // GoogleTest needs a distinct suffix for each parameter, so no two
                             // rows may have the same number of plays.
                             return std::to_string(info.param.plays) + "Plays";
                         });

// Seeds from near the top of the 32-bit range, so that they wrap to 0.
lab::Experiment wrappingSeeds(const AgentRun& row) {
    lab::Experiment experiment;
    experiment.runs = 400;
    // 2^32 is 4294967296, so run 296 gets seed 0 and the last run, 399, gets seed 103.
    experiment.firstSeed = 4294967000U;
    experiment.plays = row.plays;
    experiment.money = row.money;
    return experiment;
}

// Replays each run with a new casino built from the run's own seed, so one differing draw shows up
// as a different final bankroll.
TEST_P(AlwaysOneMachine, AlwaysAEndsWhereTheGamblerAgentEnds) {
    const lab::Experiment experiment = wrappingSeeds(GetParam());
    for (const lab::RunResult& run : everyRun(experiment, "always-a")) {
        // The sum is taken in 32 bits, as unsigned arithmetic wraps: run 295 has seed 4294967295
        // and run 296 has seed 0.
        ASSERT_EQ(run.seed,
                  static_cast<std::uint32_t>(experiment.firstSeed + static_cast<std::uint32_t>(run.run)));
        MiniCasino casino(experiment.expA, experiment.expB, run.seed);
        GamblerAgent agent(&casino, experiment.money, experiment.plays / 6);
        ASSERT_EQ(run.finalBankroll, agent.gamble()) << "seed " << run.seed;
        ASSERT_EQ(run.playsA, experiment.plays);
    }
}

TEST_P(AlwaysOneMachine, AlwaysBEndsWhereTheAgentEndsOnSwappedMachines) {
    const lab::Experiment experiment = wrappingSeeds(GetParam());
    for (const lab::RunResult& run : everyRun(experiment, "always-b")) {
        // The agent is the same as in the test above, so passing expB first makes the machine it
        // plays pay as B does. The match also needs a play on B to use the same random draws as a
        // play on A.
        MiniCasino swapped(experiment.expB, experiment.expA, run.seed);
        GamblerAgent agent(&swapped, experiment.money, experiment.plays / 6);
        ASSERT_EQ(run.finalBankroll, agent.gamble()) << "seed " << run.seed;
        ASSERT_EQ(run.playsB, experiment.plays);
    }
}

// Run `run` of `experiment` played through the casino's text requests, each
// reply read back as the program's agent reads it.
lab::RunResult runThroughText(const lab::Experiment& experiment, lab::Policy& policy, int run) {
    lab::RunResult result;
    result.seed = experiment.firstSeed + static_cast<std::uint32_t>(run);
    MiniCasino casino(experiment.expA, experiment.expB, result.seed);
    // The caller uses one policy object for all its runs, so start must clear whatever the
    // previous run left in it.
    policy.start(result.seed);
    lab::History seen;
    int money = experiment.money;
    for (int play = 0; play < experiment.plays; ++play) {
        const lab::Machine machine = policy.choose(seen);
        std::istringstream reply(casino.play(machine == lab::Machine::A ? "A" : "B"));
        // An empty reply leaves the -1 in place, which would take 2 from the bankroll instead of
        // passing for a payout of 0.
        int payout = -1;
        reply >> payout;
        // Each play costs 1: a payout of 0 lowers the bankroll by 1, and a payout of 1 leaves it
        // as it was.
        money += payout - 1;
        seen.record(machine, payout);
    }
    // The caller compares just these two counts and the bankroll; the regret fields are not worked
    // out here.
    result.playsA = seen.a.plays;
    result.playsB = seen.b.plays;
    result.finalBankroll = money;
    return result;
}

// Plays every built-in policy with its default parameters both ways, 300 runs for each sign of the
// expectations. Seeds reach 0 at run 196.
TEST(Experiment, RunsPlayAsTheTextRequestsDo) {
    lab::Experiment experiment;
    experiment.firstSeed = 4294967100U;  // wraps to 0 on the way
    experiment.plays = 300;
    for (const double hidden : {1.0, -1.0}) {
        experiment.expA = 1.2 * hidden;
        experiment.expB = 1.1 * hidden;
        for (const lab::PolicyEntry& entry : lab::builtInPolicies()) {
            // Two separate objects, so that the random state and counts of one way of playing
            // cannot leak into the other.
            const auto typed = entry.make(lab::policyParameters({}, entry));
            const auto text = entry.make(lab::policyParameters({}, entry));
            for (int run = 0; run < 300; ++run) {
                const lab::RunResult played = lab::playRun(experiment, *typed, run, {}, nullptr);
                const lab::RunResult expected = runThroughText(experiment, *text, run);
                ASSERT_EQ(played.finalBankroll, expected.finalBankroll) << entry.name << ", run " << run;
                ASSERT_EQ(played.playsA, expected.playsA) << entry.name << ", run " << run;
                ASSERT_EQ(played.playsB, expected.playsB) << entry.name << ", run " << run;
            }
        }
    }
}

TEST(Experiment, PseudoRegretIsTheExactGapTimesThePlaysOnTheWorseMachine) {
    lab::Experiment experiment;
    experiment.runs = 200;
    // The default machines pay 1.2001953125 and 1.10162353515625 on average.
    for (const lab::RunResult& onWorse : everyRun(experiment, "always-b")) {
        // Exact equality holds because the gap is 1615 / 16384, which a double stores without
        // rounding, and so is the product, 70.9716796875.
        ASSERT_EQ(onWorse.pseudoRegret, 720 * 0.09857177734375) << "run " << onWorse.run;
        ASSERT_EQ(onWorse.bestMachinePlays, 0);
    }
    EXPECT_EQ(everyRun(experiment, "always-a").back().pseudoRegret, 0.0);
    // Both below 0.6, so both pay the same: neither is worse.
    experiment.expA = 0.3;
    experiment.expB = 0.5;
    const lab::RunResult equal = everyRun(experiment, "always-b").back();
    EXPECT_EQ(equal.pseudoRegret, 0.0);
    // With equal machines both count as the best, so all 720 plays on B are best-machine plays.
    EXPECT_EQ(equal.bestMachinePlays, 720);
}

// A policy's mean pseudo-regret on the default machines and on the same
// machines swapped, and the standard error of their difference.
struct Swapped {
    double meanRegret;
    double meanRegretSwapped;
    double standardError;
};

// Runs the policy 3000 times in each order with the same seeds and parameters. The variance of the
// difference is the sum of both variances over the runs: two deviations of 10 give 200 / 3000, a
// standard error of about 0.26.
Swapped onSwappedMachines(std::string_view policy,
                          const std::map<std::string, double, std::less<>>& parameters) {
    lab::Experiment experiment;
    experiment.runs = 3000;
    experiment.overrides[std::string(policy)] = parameters;
    lab::RunOptions options;
    options.threads = 4;
    const lab::RunningStats regret = lab::runPolicy(experiment, builtIn(policy), options).pseudoRegret;
    std::swap(experiment.expA, experiment.expB);
    const lab::RunningStats swapped = lab::runPolicy(experiment, builtIn(policy), options).pseudoRegret;
    const double variance = (*regret.sd() * *regret.sd() + *swapped.sd() * *swapped.sd()) / experiment.runs;
    return {regret.mean(), swapped.mean(), std::sqrt(variance)};
}

// A policy that leaned towards A when its choice is tied would have less regret while A is the
// better machine and more after the swap. The zero settings are tried as well as the defaults.
TEST(Experiment, SwappingTheMachinesLeavesASymmetricPolicysRegretAsItWas) {
    const struct {
        std::string_view policy;
        std::map<std::string, double, std::less<>> parameters;
    } symmetric[] = {{"uniform", {}},
                     {"epsilon-greedy", {}},
                     {"epsilon-greedy", {{"epsilon", 0.0}}},
                     {"explore-then-commit", {{"explore", 0.0}}},
                     {"explore-then-commit", {}},
                     {"ucb1", {}},
                     {"thompson", {}}};
    for (const auto& [policy, parameters] : symmetric) {
        const Swapped found = onSwappedMachines(policy, parameters);
        // Within five standard errors of the difference.
        EXPECT_NEAR(found.meanRegret, found.meanRegretSwapped, 5.0 * found.standardError)
            << policy << (parameters.empty() ? "" : " with its setting changed");
    }
}

TEST(Experiment, TakesTheCurveAtEveryPlayOrAtAThousandSpreadOverThem) {
    EXPECT_EQ(lab::curvePlays(3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(lab::curvePlays(1000).size(), 1000U);
    EXPECT_EQ(lab::curvePlays(1000).back(), 1000);
    // ceil(k * plays / 1000) for k from 1 to 1000.
    const std::vector<int> spread = lab::curvePlays(2500);
    ASSERT_EQ(spread.size(), 1000U);
    // For k = 1 the formula gives 2.5, rounded up to 3; for k = 2 it gives exactly 5.
    EXPECT_EQ(spread[0], 3);
    EXPECT_EQ(spread[1], 5);
    EXPECT_EQ(spread.back(), 2500);
    const std::vector<int> justOver = lab::curvePlays(1001);
    // 1001 / 1000 rounds up to 2, so play 1 is the one left out, while k = 1000 still lands on the
    // last play.
    EXPECT_EQ(justOver.front(), 2);
    EXPECT_EQ(justOver.back(), 1001);
}

TEST(Experiment, CurveEndsAtTheRunsPseudoRegret) {
    lab::Experiment experiment;
    experiment.runs = 130;
    experiment.plays = 50;
    experiment.expA = -1.0;
    experiment.expB = -1.0;
    lab::RunOptions options;
    options.curve = true;
    const lab::PolicyResult result = lab::runPolicy(experiment, builtIn("thompson"), options);
    ASSERT_EQ(result.curve.size(), 50U);
    EXPECT_EQ(result.curve.back().play, 50);
    // Compared without tolerance, so the curve's last point must be summed from the same values in
    // a way that rounds alike.
    EXPECT_EQ(result.curve.back().mean, result.pseudoRegret.mean());
    EXPECT_EQ(result.curve.back().ci95->low, result.pseudoRegret.ci95()->low);
}

// What runPolicy must refuse, and the setting that its error names.
struct Refused {
    std::string name;
    std::string setting;
    // A plain function pointer, so the lambdas in the table can capture nothing and change only
    // what they are passed.
    void (*spoil)(lab::Experiment&, lab::RunOptions&);
};

// The bankroll cases depend on the default 720 plays. From -2147483000, losing 1 a play would end
// at -2147483720, below the 32-bit minimum of -2147483648; 2147476500 leaves room for a gain of
// 7147, less than 10 a play.
TEST(Experiment, RunPolicyRefusesWhatCannotBeRunNamingTheSetting) {
    const Refused cases[] = {
        {"NoRuns", "runs", [](lab::Experiment& e, lab::RunOptions&) { e.runs = 0; }},
        {"NoPlays", "plays", [](lab::Experiment& e, lab::RunOptions&) { e.plays = -3; }},
        {"NaN", "exp-a", [](lab::Experiment& e, lab::RunOptions&) { e.expA = std::nan(""); }},
        {"Infinite", "exp-b", [](lab::Experiment& e, lab::RunOptions&) { e.expB = -HUGE_VAL; }},
        {"BankrollPast32Bits", "money", [](lab::Experiment& e, lab::RunOptions&) { e.money = 2147476500; }},
        {"BankrollBelow32Bits", "money", [](lab::Experiment& e, lab::RunOptions&) { e.money = -2147483000; }},
        {"NoThreads", "threads", [](lab::Experiment&, lab::RunOptions& o) { o.threads = 0; }},
        {"UndeclaredKey", "ucb1.C",
         [](lab::Experiment& e, lab::RunOptions&) { e.overrides["ucb1"]["C"] = 1; }},
        {"RefusedValue", "ucb1.c",
         [](lab::Experiment& e, lab::RunOptions&) { e.overrides["ucb1"]["c"] = -1; }},
        {"ValueNotFinite", "ucb1.c",
         [](lab::Experiment& e, lab::RunOptions&) { e.overrides["ucb1"]["c"] = HUGE_VAL; }},
    };
    for (const Refused& each : cases) {
        // Built anew for each case, so that one spoiled setting cannot cause the refusal expected
        // of the next.
        lab::Experiment experiment;
        experiment.runs = 2;
        lab::RunOptions options;
        each.spoil(experiment, options);
        try {
            lab::runPolicy(experiment, builtIn("ucb1"), options);
            ADD_FAILURE() << each.name << ": not refused";
        } catch (const lab::SettingError& error) {
            EXPECT_EQ(error.setting(), each.setting) << each.name;
            // rfind from position 0 can match only at the start, so this checks that the message
            // begins with the setting's name.
            EXPECT_EQ(std::string(error.what()).rfind(each.setting + ": ", 0), 0U) << error.what();
        }
    }
}

TEST(Experiment, RunPolicyRefusesAnEntryThatMakesNoPolicy) {
    lab::Experiment experiment;
    experiment.runs = 2;
    const lab::PolicyEntry noMake{"no-make", "an entry without make", nullptr};
    EXPECT_THROW(lab::runPolicy(experiment, noMake, {}), lab::SettingError);
    // This entry has a make to call, so the fault shows only once it returns an empty pointer, and
    // the error expected is a different one.
    const lab::PolicyEntry makesNone{"makes-none", "an entry whose make makes nothing",
                                     [](const lab::Parameters&) { return std::unique_ptr<lab::Policy>(); }};
    EXPECT_THROW(lab::runPolicy(experiment, makesNone, {}), std::runtime_error);
}

}  // namespace
