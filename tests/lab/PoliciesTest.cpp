#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "BuiltIn.h"
#include "core/PortableMath.h"
#include "run/Experiment.h"

namespace {

using lab::Machine;

constexpr Machine A = Machine::A;
constexpr Machine B = Machine::B;

using Settings = std::map<std::string, double, std::less<>>;

// The built-in policy `name` with `settings` instead of their defaults,
// started with `seed`.
std::unique_ptr<lab::Policy> started(std::string_view name, const Settings& settings = {},
                                     std::uint32_t seed = 1) {
    lab::Experiment experiment;
    experiment.overrides[std::string(name)] = settings;
    const lab::PolicyEntry& entry = builtIn(name);
    std::unique_ptr<lab::Policy> policy = entry.make(lab::policyParameters(experiment, entry));
    EXPECT_TRUE(policy) << name;
    policy->start(seed);
    return policy;
}

// The choices of `policy` over plays in which machine A always pays `payoutA`
// and B always pays `payoutB`.
std::vector<Machine> choices(lab::Policy& policy, int plays, int payoutA, int payoutB) {
    lab::History seen;
    std::vector<Machine> chosen;
    for (int i = 0; i < plays; ++i) {
        const Machine machine = policy.choose(seen);
        seen.record(machine, machine == A ? payoutA : payoutB);
        chosen.push_back(machine);
    }
    return chosen;
}

TEST(Policies, TheBuiltInsMakeAPolicyEachAndDeclareTheirSettings) {
    using Declared = std::vector<std::pair<std::string, double>>;
    const std::vector<std::pair<std::string, Declared>> expected = {
        {"always-a", {}},
        {"always-b", {}},
        {"uniform", {}},
        {"epsilon-greedy", {{"epsilon", 0.1}}},
        {"explore-then-commit", {{"explore", 50.0}}},
        {"ucb1", {{"c", 2.0}}},
        {"thompson", {{"prior", 1.0}}},
    };
    std::vector<std::pair<std::string, Declared>> found;
    for (const lab::PolicyEntry& entry : lab::builtInPolicies()) {
        const lab::Parameters parameters = lab::policyParameters({}, entry);
        found.emplace_back(entry.name, parameters.values());
        EXPECT_TRUE(entry.make(parameters)) << entry.name;
        EXPECT_FALSE(entry.summary.empty()) << entry.name;
    }
    EXPECT_EQ(found, expected);
}

TEST(Policies, ParametersGiveADeclaredKeyAndRefuseAnyOther) {
    const lab::Parameters declared({{"epsilon", 0.25}, {"tau", 3.0}});
    EXPECT_EQ(declared.number("epsilon"), 0.25);
    EXPECT_EQ(declared.number("tau"), 3.0);
    const std::tuple<lab::Parameters, const char*, const char*> refused[] = {
        {declared, "epsilom", "the policy has no setting 'epsilom'; its settings are epsilon, tau"},
        {declared, "Tau", "the policy has no setting 'Tau'; its settings are epsilon, tau"},
        {lab::Parameters(), "c", "the policy has no setting 'c'; it has none"},
    };
    for (const auto& [parameters, key, message] : refused) {
        try {
            (void)parameters.number(key);
            ADD_FAILURE() << key << ": not refused";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

TEST(Policies, AFactoryThatReadsAKeyItDoesNotDeclareFailsItsRun) {
    // The mistyped key that a fallback would have hidden.
    const lab::PolicyEntry mistyped{"mistyped",
                                    "reads epsilom",
                                    [](const lab::Parameters& parameters) {
                                        (void)parameters.number("epsilom");
                                        return builtIn("always-a").make(parameters);
                                    },
                                    {{"epsilon", 0.1, "the chance of a random machine"}}};
    lab::Experiment experiment;
    experiment.runs = 2;
    EXPECT_THROW(lab::runPolicy(experiment, mistyped, {}), std::out_of_range);
}

TEST(Policies, AChecksRefusalSaysWhyAndTheOldStringCheckKeepsItsMeaning) {
    EXPECT_TRUE(lab::SettingCheck::accept().accepted());
    const lab::SettingCheck odd = lab::SettingCheck::refuse("must be odd");
    EXPECT_FALSE(odd.accepted());
    EXPECT_EQ(odd.problem(), "must be odd");
    EXPECT_THROW((void)lab::SettingCheck::refuse(""), std::invalid_argument);

    // A check written for 1.2, which returns the problem or an empty string,
    // and a factory that reads its setting with a fallback.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const lab::PolicyEntry old{"old",
                               "a policy written for 1.2",
                               [](const lab::Parameters& parameters) {
                                   (void)parameters.number("n", 1.0);
                                   return builtIn("always-a").make(parameters);
                               },
                               {{"n", 1.0, "an odd number", [](double value) {
                                     return std::fmod(value, 2.0) == 1.0 ? std::string() : "must be odd";
                                 }}}};
    EXPECT_EQ(lab::Parameters().number("n", 7.0), 7.0);
#pragma GCC diagnostic pop
    EXPECT_TRUE(old.settings.front().check(3.0).accepted());
    EXPECT_EQ(old.settings.front().check(4.0).problem(), "must be odd");
    lab::Experiment experiment;
    experiment.runs = 2;
    EXPECT_EQ(lab::runPolicy(experiment, old, {}).parameters.values().front().second, 1.0);
    experiment.overrides["old"]["n"] = 4.0;
    try {
        lab::runPolicy(experiment, old, {});
        ADD_FAILURE() << "4 not refused";
    } catch (const lab::SettingError& error) {
        EXPECT_STREQ(error.what(), "old.n: must be odd, not 4");
    }
}

TEST(Policies, ExploreThenCommitAlternatesThenCommitsToTheBetterMean) {
    // B pays more in the exploring plays; A would pay more afterwards, but the
    // policy has committed.
    const auto policy = started("explore-then-commit", {{"explore", 3}});
    lab::History seen;
    std::vector<Machine> chosen;
    for (int i = 0; i < 10; ++i) {
        const Machine machine = policy->choose(seen);
        seen.record(machine, i < 6 ? (machine == A ? 0 : 1) : (machine == A ? 100 : 0));
        chosen.push_back(machine);
    }
    EXPECT_EQ(chosen, (std::vector<Machine>{A, B, A, B, A, B, B, B, B, B}));
}

// A choice that is a tie: the policy, its settings, the plays in which A
// always pays `payoutA` and B `payoutB`, and the play (from 0) that ties.
struct Tie {
    std::string_view policy;
    Settings parameters;
    int plays;
    int payoutA;
    int payoutB;
    int tied;
};

TEST(Policies, TiesGoToEitherMachineByThePolicysChance) {
    const Tie ties[] = {
        {"epsilon-greedy", {{"epsilon", 0.0}}, 1, 0, 0, 0},     // neither played
        {"epsilon-greedy", {{"epsilon", 0.0}}, 3, 5, 5, 2},     // equal means
        {"explore-then-commit", {{"explore", 0}}, 1, 0, 0, 0},  // commits with nothing seen
        {"explore-then-commit", {{"explore", 2}}, 5, 1, 1, 4},  // equal means seen
        {"ucb1", {}, 1, 0, 0, 0},                               // neither played
        {"ucb1", {}, 3, 1, 1, 2},                               // equal bounds
    };
    for (const Tie& tie : ties) {
        int onA = 0;
        constexpr int seeds = 1000;
        for (std::uint32_t seed = 0; seed < seeds; ++seed) {
            const auto chosen =
                choices(*started(tie.policy, tie.parameters, seed), tie.plays, tie.payoutA, tie.payoutB);
            onA += chosen[static_cast<std::size_t>(tie.tied)] == A ? 1 : 0;
        }
        // Half of them, within about five standard deviations (16).
        EXPECT_NEAR(onA, seeds / 2, 80) << tie.policy << " at play " << tie.tied;
    }
}

TEST(Policies, ExploreThenCommitAlternatesThenCommitsForGoodOnATie) {
    const auto chosen = choices(*started("explore-then-commit", {{"explore", 2}}, 5), 9, 1, 1);
    EXPECT_EQ(std::vector<Machine>(chosen.begin(), chosen.begin() + 4), (std::vector<Machine>{A, B, A, B}));
    EXPECT_EQ(std::count(chosen.begin() + 4, chosen.end(), chosen[4]), 5);
}

TEST(Policies, Ucb1PlaysEachMachineOnceFirst) {
    for (std::uint32_t seed = 0; seed < 20; ++seed) {
        const auto chosen = choices(*started("ucb1", {}, seed), 2, 0, 100);
        EXPECT_NE(chosen[0], chosen[1]) << "seed " << seed;
    }
}

// Two machines' records and a weight c for which ucb1's bounds are close.
struct CloseBounds {
    double c;
    lab::MachineRecord a;
    lab::MachineRecord b;
};

// ucb1's bound of `record` after `plays` plays in all, worked out from its
// definition.
double ucb1Bound(double c, const lab::MachineRecord& record, int plays) {
    const auto n = static_cast<double>(record.plays);
    return static_cast<double>(record.won) / n / 100.0 + std::sqrt(c * lab::portableLog(plays) / n);
}

// ucb1 decides each choice by its bounds to the last bit, also where they
// differ in that bit alone, are equal, or overflow or underflow, on either
// side of 8192 plays in all.
TEST(Policies, Ucb1ChoosesByItsBoundsToTheLastBit) {
    std::vector<CloseBounds> cases = {
        // Both bounds infinite, and both 0 (c ln t / n below the least
        // double): equal, though the plays differ.
        {std::numeric_limits<double>::max(), {2, 0, {}}, {3, 0, {}}},
        {std::numeric_limits<double>::denorm_min(), {2, 0, {}}, {3, 0, {}}},
    };
    // For each pair of records, the weights around the one at which the
    // bounds cross: the less-played machine has the lower mean.
    const std::pair<lab::MachineRecord, lab::MachineRecord> crossing[] = {
        {{3, 5, {}}, {40, 2000, {}}},
        {{100, 90, {}}, {700, 3500, {}}},
        {{1, 0, {}}, {8000, 8000, {}}},
        {{200, 0, {}}, {9000, 45000, {}}},
    };
    for (const auto& [a, b] : crossing) {
        const double apart =
            static_cast<double>(b.won) / b.plays / 100.0 - static_cast<double>(a.won) / a.plays / 100.0;
        const double roots =
            1.0 / std::sqrt(static_cast<double>(a.plays)) - 1.0 / std::sqrt(static_cast<double>(b.plays));
        const double crossed = apart * apart / (roots * roots) / lab::portableLog(a.plays + b.plays);
        double c = crossed;
        for (int step = 0; step < 64; ++step) {
            c = std::nextafter(c, 0.0);
        }
        for (int step = 0; step < 128; ++step, c = std::nextafter(c, 2 * crossed)) {
            cases.push_back({c, a, b});
        }
        // And further off, where the estimates are a little more apart than
        // the last bits.
        for (const double off : {-1e-9, -1e-11, -1e-12, 1e-12, 1e-11, 1e-9}) {
            cases.push_back({crossed * (1 + off), a, b});
        }
    }
    int onEither[3] = {};  // ties, A's bound above, B's above
    for (const CloseBounds& close : cases) {
        lab::History seen;
        seen.a = close.a;
        seen.b = close.b;
        const double a = ucb1Bound(close.c, seen.a, seen.plays());
        const double b = ucb1Bound(close.c, seen.b, seen.plays());
        const std::uint32_t seed = 5;
        lab::Chance chance;
        chance.seed(seed);
        const Machine expected = a == b ? chance.choice() : a > b ? A : B;
        EXPECT_EQ(started("ucb1", {{"c", close.c}}, seed)->choose(seen), expected)
            << "c " << close.c << ", A " << close.a.plays << " plays, B " << close.b.plays << " plays";
        ++onEither[a == b ? 0 : a > b ? 1 : 2];
    }
    // Every kind of choice was made.
    EXPECT_GT(onEither[0], 2);
    EXPECT_GT(onEither[1], 20);
    EXPECT_GT(onEither[2], 20);
}

TEST(Policies, GreedyChoicesGoToAnUnplayedMachineThenTheHigherMean) {
    // epsilon 0 never explores: first either machine, then the one not yet
    // played, then whichever pays more.
    for (const auto& [payoutA, payoutB, better] : {std::tuple{0, 1, B}, std::tuple{1, 0, A}}) {
        const auto chosen = choices(*started("epsilon-greedy", {{"epsilon", 0.0}}), 5, payoutA, payoutB);
        EXPECT_NE(chosen[0], chosen[1]);
        EXPECT_EQ(std::vector<Machine>(chosen.begin() + 2, chosen.end()),
                  (std::vector<Machine>{better, better, better}));
    }
}

TEST(Policies, EpsilonGreedyExploresOnlyWithItsChance) {
    const auto count = [](double epsilon) {
        const auto chosen = choices(*started("epsilon-greedy", {{"epsilon", epsilon}}), 10000, 100, 0);
        return std::count(chosen.begin(), chosen.end(), B);
    };
    EXPECT_EQ(count(0.0), 1);  // only the first play of B, which had not been played
    // Half of the explorations pick B.
    EXPECT_NEAR(static_cast<double>(count(1.0)), 5000.0, 300.0);
    EXPECT_NEAR(static_cast<double>(count(0.2)), 1000.0, 150.0);
}

TEST(Policies, OwnChanceRepeatsForTheSameSeedOnly) {
    for (const std::string_view name : {"uniform", "epsilon-greedy", "ucb1", "thompson"}) {
        const Settings parameters = name == "epsilon-greedy" ? Settings{{"epsilon", 0.5}} : Settings{};
        const auto first = choices(*started(name, parameters, 7), 200, 1, 1);
        const auto again = choices(*started(name, parameters, 7), 200, 1, 1);
        const auto other = choices(*started(name, parameters, 8), 200, 1, 1);
        EXPECT_EQ(first, again) << name;
        EXPECT_NE(first, other) << name;
    }
}

// start() begins a run afresh, whatever the policy learned or decided in a
// run before: explore-then-commit forgets its commitment.
TEST(Policies, StartingAgainForgetsTheRunBefore) {
    for (const std::string_view name : {"epsilon-greedy", "explore-then-commit", "ucb1", "thompson"}) {
        const Settings parameters = name == "explore-then-commit" ? Settings{{"explore", 2}} : Settings{};
        const std::unique_ptr<lab::Policy> policy = started(name, parameters, 7);
        const auto first = choices(*policy, 50, 1, 0);
        policy->start(7);
        EXPECT_EQ(choices(*policy, 50, 1, 0), first) << name;
    }
}

// A casino rigged so that one machine is far better than the other.
struct Rigged {
    std::string_view policy;
    double expA;
    double expB;
};

class LearningPolicy : public testing::TestWithParam<Rigged> {};

INSTANTIATE_TEST_SUITE_P(
    Rigged, LearningPolicy, testing::ValuesIn([] {
        std::vector<Rigged> rows;
        for (const std::string_view policy : {"epsilon-greedy", "explore-then-commit", "ucb1", "thompson"}) {
            rows.push_back({policy, 5.0, 0.6});
            rows.push_back({policy, 0.6, 5.0});
        }
        return rows;
    }()),
    [](const testing::TestParamInfo<Rigged>& info) {
        std::string name(info.param.policy);
        std::replace(name.begin(), name.end(), '-', '_');
        return name + (info.param.expA > info.param.expB ? "_BetterA" : "_BetterB");
    });

TEST_P(LearningPolicy, EndsUpMostlyOnTheBetterMachine) {
    lab::Experiment experiment;
    experiment.runs = 100;
    experiment.expA = GetParam().expA;
    experiment.expB = GetParam().expB;
    const lab::PolicyResult result = lab::runPolicy(experiment, builtIn(GetParam().policy), {});
    // Playing at random gives a share of 0.5, within about 0.002 here.
    EXPECT_GT(result.bestMachineShare, 0.55);
}

}  // namespace
