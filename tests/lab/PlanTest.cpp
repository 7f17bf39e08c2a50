// The plan's builder as a front end other than the command line calls it:
// typed values, its defaults, and the kind and key of each refusal, which the
// command line's tests see only as its own words.

#include "plan/Plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lab = minicasino::lab;
namespace detail = minicasino::lab::detail;

namespace {

using Kind = detail::PlanError::Kind;

// The names of the plan's policies in the order the plan holds them, so that comparing them checks
// order and duplicates too.
std::vector<std::string> names(const detail::Plan& plan) {
    std::vector<std::string> found;
    for (const lab::PolicyEntry& policy : plan.policies) {
        found.push_back(policy.name);
    }
    return found;
}

TEST(LabPlan, WithoutCallsItRunsAlwaysAOnTheDefaultExperiment) {
    const detail::Plan plan = detail::PlanBuilder().build();
    EXPECT_EQ(names(plan), std::vector<std::string>{"always-a"});
    EXPECT_EQ(plan.experiment.runs, lab::Experiment{}.runs);
    // With nothing swept there is still one point, so code that walks the points needs no special
    // case.
    EXPECT_EQ(plan.sweep.size(), 1);
    EXPECT_FALSE(plan.baseline);
    EXPECT_FALSE(plan.threads);
    EXPECT_TRUE(plan.out.empty());
}

// "all" adds the built-in policies but skips ucb1, which is already there, and the later
// "thompson" adds nothing because "all" brought it. So ucb1 stays first, and an empty baseline
// name resolves to it.
TEST(LabPlan, RunsEachPolicyOnceWhereFirstNamedAndTheFirstIsTheBaselineWithoutAName) {
    detail::PlanBuilder builder;
    builder.addPolicy("ucb1").addPolicy("all").addPolicy("thompson").setBaseline("");
    const detail::Plan plan = builder.build();
    std::vector<std::string> expected{"ucb1"};
    for (const lab::PolicyEntry& entry : lab::builtInPolicies()) {
        if (entry.name != "ucb1") {
            expected.push_back(entry.name);
        }
    }
    EXPECT_EQ(names(plan), expected);
    EXPECT_EQ(plan.baseline, "ucb1");
}

// The sweep 0.1:0.3:3 gives three points, the first at 0.1 and the last at 0.3, while the fixed
// settings hold at each point looked at.
TEST(LabPlan, TypedSettingsAndASweepOfAPolicySettingReachEveryPoint) {
    detail::PlanBuilder builder;
    builder.addPolicy("epsilon-greedy").addPolicy("ucb1").setPlays(40).setPolicySetting("ucb1.c", 0.5);
    builder.addSweep("epsilon-greedy.epsilon=0.1:0.3:3").setThreads(2);
    const detail::Plan plan = builder.build();
    ASSERT_EQ(plan.sweep.size(), 3);
    EXPECT_EQ(plan.threads, 2);
    EXPECT_EQ(plan.experiment.plays, 40);
    // Only the two ends are compared, and exactly: the last point has to be 0.3 itself, not a sum
    // of steps that lands beside it.
    for (const auto& [index, epsilon] : {std::pair{0, 0.1}, std::pair{2, 0.3}}) {
        const lab::Experiment at = plan.experimentAt(index);
        EXPECT_EQ(at.overrides.at("epsilon-greedy").at("epsilon"), epsilon);
        EXPECT_EQ(at.overrides.at("ucb1").at("c"), 0.5);
    }
}

// After the refusals the runs are still the 5 set before, not 0 or the default, and the policy
// list is still empty, so the build falls back to always-a.
TEST(LabPlan, ARefusedCallLeavesTheBuilderAsItWas) {
    detail::PlanBuilder builder;
    builder.setRuns(5);
    EXPECT_THROW(builder.setRuns(0), detail::PlanError);
    EXPECT_THROW(builder.addPolicy("greedy"), detail::PlanError);
    const detail::Plan plan = builder.build();
    EXPECT_EQ(plan.experiment.runs, 5);
    EXPECT_EQ(names(plan), std::vector<std::string>{"always-a"});
}

// One row of the refusal table: the calls that lead to a refusal and what the error must report
// about it.
struct Refusal {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    std::string name;
    // May leave the builder in a state that only build() refuses; the calls need not throw
    // themselves.
    std::function<void(detail::PlanBuilder& builder)> calls;
    Kind kind;
    // The setting as the error names it, without dashes; empty where the refusal can be tied to no
    // known setting, as for the sweep of "nope".
    std::string key;
    // True where the error has to be marked as coming from a sweep, including a setting that is
    // both swept and set.
    bool inSweep = false;
};

class LabPlanRefuses : public testing::TestWithParam<Refusal> {};

// Runs a row's calls and then build() in one try block, so a row passes whether a setter or the
// build refuses. A row in which neither throws fails.
TEST_P(LabPlanRefuses, NamingTheSettingAndTheKind) {
    const Refusal& refusal = GetParam();
    try {
        detail::PlanBuilder builder;
        refusal.calls(builder);
        static_cast<void>(builder.build());
        // FAIL records the failure and returns from the test, so the handler below doesn't see it.
        FAIL() << "nothing refused";
    } catch (const detail::PlanError& error) {
        EXPECT_EQ(error.kind(), refusal.kind) << error.what();
        EXPECT_EQ(error.key(), refusal.key) << error.what();
        EXPECT_EQ(error.inSweep(), refusal.inSweep) << error.what();
        EXPECT_FALSE(error.problem().empty());
    }
}

// Each row breaks one rule, with otherwise valid calls before it where the rule needs them. The
// seed 1 << 32 is 4294967296, one more than 32 bits hold, and is shifted as a 64-bit value because
// an int can't be shifted that far. In the sweeps "0,10" and "10,2147476500" a single bad point is
// enough to refuse the whole plan.
INSTANTIATE_TEST_SUITE_P(
    Builder, LabPlanRefuses,
    testing::Values(
        Refusal{"NoRuns", [](detail::PlanBuilder& b) { b.setRuns(0); }, Kind::refused, "runs"},
        Refusal{"SeedPast32Bits", [](detail::PlanBuilder& b) { b.setFirstSeed(std::int64_t{1} << 32); },
                Kind::refused, "first-seed"},
        Refusal{"NaNExpectation", [](detail::PlanBuilder& b) { b.setExpA(std::nan("")); }, Kind::refused,
                "exp-a"},
        Refusal{"UnknownPolicy", [](detail::PlanBuilder& b) { b.addPolicy("greedy"); }, Kind::refused,
                "policy"},
        Refusal{"UnnamedFolder", [](detail::PlanBuilder& b) { b.setOut(""); }, Kind::refused, "out"},
        Refusal{"BankrollThatOverflows", [](detail::PlanBuilder& b) { b.setMoney(2147476500); },
                Kind::refused, "money"},
        Refusal{"SettingWithoutAPolicy", [](detail::PlanBuilder& b) { b.setPolicySetting("c", 1.0); },
                Kind::malformed, "c"},
        Refusal{"SettingOfAPolicyNotRun",
                [](detail::PlanBuilder& b) { b.addPolicy("ucb1").setPolicySetting("thompson.prior", 2.0); },
                Kind::notRun, "thompson.prior"},
        Refusal{"SettingGivenTwice",
                [](detail::PlanBuilder& b) {
                    // The typed and the text setter share one record of what was given, so using
                    // one after the other for the same key is still giving it twice, even with
                    // different values.
                    b.addPolicy("ucb1").setPolicySetting("ucb1.c", 1.0).setPolicySettingText("ucb1.c", "2");
                },
                Kind::givenTwice, "ucb1.c"},
        Refusal{"SettingThatIsNoNumber",
                [](detail::PlanBuilder& b) { b.addPolicy("ucb1").setPolicySettingText("ucb1.c", "two"); },
                Kind::refused, "ucb1.c"},
        Refusal{"SettingThePolicyRefuses",
                [](detail::PlanBuilder& b) {
                    // The key is declared and 2 is a number, so the refusal is about the value
                    // alone, unlike the undeclared key in the next row.
                    b.addPolicy("epsilon-greedy").setPolicySetting("epsilon-greedy.epsilon", 2);
                },
                Kind::refused, "epsilon-greedy.epsilon"},
        Refusal{"UndeclaredSetting",
                [](detail::PlanBuilder& b) { b.addPolicy("ucb1").setPolicySetting("ucb1.C", 1.0); },
                Kind::refused, "ucb1.C"},
        Refusal{"SweepOfNoSetting", [](detail::PlanBuilder& b) { b.addSweep("nope=1,2"); }, Kind::refused, "",
                true},
        Refusal{"SweptValueRefused", [](detail::PlanBuilder& b) { b.addSweep("plays=0,10"); }, Kind::refused,
                "plays", true},
        Refusal{"PointThatCannotRun", [](detail::PlanBuilder& b) { b.addSweep("money=10,2147476500"); },
                Kind::refused, "money", true},
        Refusal{"SweptAndSet", [](detail::PlanBuilder& b) { b.setExpB(1.0).addSweep("exp-b=1,2"); },
                Kind::sweptAndSet, "exp-b", true},
        Refusal{"PolicySettingSweptAndSet",
                [](detail::PlanBuilder& b) {
                    // The swept values include the one already set, 1, and the pair is refused all
                    // the same.
                    b.addPolicy("ucb1").setPolicySetting("ucb1.c", 1.0).addSweep("ucb1.c=1,2");
                },
                Kind::sweptAndSet, "ucb1.c", true},
        Refusal{"BaselineNotRun", [](detail::PlanBuilder& b) { b.addPolicy("ucb1").setBaseline("thompson"); },
                Kind::refused, "baseline"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// The refused names are "all", which addPolicy takes as the whole set, a built-in's name, a name
// with a comma and an empty one. The factory returns null throughout, so a plan can be built
// without a working policy.
TEST(LabPlan, RefusesAProgramsPolicyThatCannotStandBesideTheBuiltInOnes) {
    const auto make = [](const lab::Parameters&) -> std::unique_ptr<lab::Policy> { return nullptr; };
    for (const char* name : {"all", "ucb1", "a,b", ""}) {
        try {
            // The constructor itself has to throw, before any policy is chosen.
            detail::PlanBuilder builder({{name, "", make}});
            FAIL() << "'" << name << "' accepted";
        } catch (const detail::PlanError& error) {
            EXPECT_EQ(error.kind(), Kind::badEntry);
            // For a bad entry the full message is the problem alone, with nothing put before it.
            EXPECT_EQ(error.what(), error.problem());
        }
    }
    // An acceptable entry can be chosen by name, and runs alone: registering it adds neither
    // itself nor the built-in policies to the plan.
    detail::PlanBuilder builder({{"mine", "", make}});
    EXPECT_EQ(names(builder.addPolicy("mine").build()), std::vector<std::string>{"mine"});
}

}  // namespace
