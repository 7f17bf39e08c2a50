#include "Experiment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "GamblerAgent.h"
#include "MiniCasino.h"
#include "ReferenceModel.h"

namespace {

// Every run of `policy`, in run order.
std::vector<lab::RunResult> everyRun(const lab::Experiment& experiment, std::string_view policy) {
    std::vector<lab::RunResult> runs;
    lab::RunOptions options;
    options.threads = 3;
    options.onRun = [&runs](const lab::RunResult& run) { runs.push_back(run); };
    lab::runPolicy(experiment, policy, options);
    return runs;
}

struct AgentRun {
    int plays;
    int money;
};

class AlwaysOneMachine : public testing::TestWithParam<AgentRun> {};

INSTANTIATE_TEST_SUITE_P(Runs, AlwaysOneMachine, testing::Values(AgentRun{720, 1000}, AgentRun{6, 0}),
                         [](const testing::TestParamInfo<AgentRun>& info) {
                             return std::to_string(info.param.plays) + "Plays";
                         });

// Seeds from near the top of the 32-bit range, so that they wrap to 0.
lab::Experiment wrappingSeeds(const AgentRun& row) {
    lab::Experiment experiment;
    experiment.runs = 400;
    experiment.firstSeed = 4294967000U;
    experiment.plays = row.plays;
    experiment.money = row.money;
    return experiment;
}

TEST_P(AlwaysOneMachine, AlwaysAEndsWhereTheGamblerAgentEnds) {
    const lab::Experiment experiment = wrappingSeeds(GetParam());
    for (const lab::RunResult& run : everyRun(experiment, "always-a")) {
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
    policy.start(result.seed);
    lab::History seen;
    int money = experiment.money;
    for (int play = 0; play < experiment.plays; ++play) {
        const lab::Machine machine = policy.choose(seen);
        std::istringstream reply(casino.play(machine == lab::Machine::A ? "A" : "B"));
        int payout = -1;
        reply >> payout;
        money += payout - 1;
        seen.record(machine, payout);
    }
    result.playsA = seen.a.plays;
    result.playsB = seen.b.plays;
    result.finalBankroll = money;
    return result;
}

TEST(Experiment, RunsPlayAsTheTextRequestsDo) {
    lab::Experiment experiment;
    experiment.firstSeed = 4294967100U;  // wraps to 0 on the way
    experiment.plays = 300;
    for (const double hidden : {1.0, -1.0}) {
        experiment.expA = 1.2 * hidden;
        experiment.expB = 1.1 * hidden;
        for (const std::string_view name : lab::policyNames()) {
            const auto typed = lab::makePolicy(name, {});
            const auto text = lab::makePolicy(name, {});
            for (int run = 0; run < 300; ++run) {
                const lab::RunResult played = lab::playRun(experiment, *typed, run, {}, nullptr);
                const lab::RunResult expected = runThroughText(experiment, *text, run);
                ASSERT_EQ(played.finalBankroll, expected.finalBankroll) << name << ", run " << run;
                ASSERT_EQ(played.playsA, expected.playsA) << name << ", run " << run;
                ASSERT_EQ(played.playsB, expected.playsB) << name << ", run " << run;
            }
        }
    }
}

TEST(Experiment, WorksOutHiddenExpectationsAsTheCasinoDrawsThem) {
    const std::uint32_t seed = 3690;
    reference::Sequence sequence(seed);
    const double first = sequence.next() / 32767.0 + 0.6;
    const double second = sequence.next() / 32767.0 + 0.6;
    struct Row {
        double expA, expB, builtA, builtB;
    };
    for (const Row& row : {Row{1.2, 1.1, 1.2, 1.1}, Row{-1.0, 1.1, first, 1.1}, Row{1.2, -0.5, 1.2, first},
                           Row{-1.0, -1.0, first, second}, Row{-0.0, 0.0, -0.0, 0.0}}) {
        const lab::BuiltExpectations built = lab::builtExpectations(row.expA, row.expB, seed);
        EXPECT_EQ(built.a, row.builtA) << row.expA << ", " << row.expB;
        EXPECT_EQ(built.b, row.builtB) << row.expA << ", " << row.expB;
    }
}

TEST(Experiment, MeansAreTheExpectationsClampedAsTheMachinesPay) {
    EXPECT_EQ(lab::machineMean(1.2), 1.2);
    EXPECT_EQ(lab::machineMean(0.0), 0.6);
    EXPECT_EQ(lab::machineMean(-0.0), 0.6);
    EXPECT_EQ(lab::machineMean(6.0), 5.35);
}

TEST(Experiment, PseudoRegretCountsThePlaysOnTheWorseMachine) {
    lab::Experiment experiment;
    experiment.runs = 3;
    const lab::RunResult onWorse = everyRun(experiment, "always-b").back();
    EXPECT_EQ(onWorse.pseudoRegret, (1.2 - 1.1) * 720);
    EXPECT_EQ(onWorse.bestMachinePlays, 0);
    EXPECT_EQ(everyRun(experiment, "always-a").back().pseudoRegret, 0.0);
    // Both below 0.6, so both pay 0.6 on average: neither is worse.
    experiment.expA = 0.3;
    experiment.expB = 0.5;
    const lab::RunResult equal = everyRun(experiment, "always-b").back();
    EXPECT_EQ(equal.pseudoRegret, 0.0);
    EXPECT_EQ(equal.bestMachinePlays, 720);
}

TEST(Experiment, TakesTheCurveAtEveryPlayOrAtAThousandSpreadOverThem) {
    EXPECT_EQ(lab::curvePlays(3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(lab::curvePlays(1000).size(), 1000U);
    EXPECT_EQ(lab::curvePlays(1000).back(), 1000);
    // ceil(k * plays / 1000) for k from 1 to 1000.
    const std::vector<int> spread = lab::curvePlays(2500);
    ASSERT_EQ(spread.size(), 1000U);
    EXPECT_EQ(spread[0], 3);
    EXPECT_EQ(spread[1], 5);
    EXPECT_EQ(spread.back(), 2500);
    const std::vector<int> justOver = lab::curvePlays(1001);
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
    const lab::PolicyResult result = lab::runPolicy(experiment, "thompson", options);
    ASSERT_EQ(result.curve.size(), 50U);
    EXPECT_EQ(result.curve.back().play, 50);
    EXPECT_EQ(result.curve.back().mean, result.pseudoRegret.mean());
    EXPECT_EQ(result.curve.back().ci95->low, result.pseudoRegret.ci95()->low);
}

}  // namespace
