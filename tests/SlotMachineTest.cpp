#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "MiniCasino.h"
#include "PlatformRandom.h"
#include "ReferenceModel.h"

namespace {

// Makes the generator's next value `value`.
void nextValueIs(int value) { platform::srand(reference::seedBefore(value)); }

TEST(RandDouble, ScalesTheEndsToExactlyZeroAndOne) {
    nextValueIs(0);
    EXPECT_EQ(randDouble(), 0.0);
    nextValueIs(platform::randMax);
    EXPECT_EQ(randDouble(), 1.0);
}

TEST(RandDouble, DividesByRandMax) {
    nextValueIs(16384);
    EXPECT_EQ(randDouble(), 16384 / 32767.0);
}

struct Bound {
    double exp;
    int value;
    int payout;
    friend void PrintTo(const Bound& bound, std::ostream* os) {
        *os << "exp " << bound.exp << ", value " << bound.value << " pays " << bound.payout;
    }
};

class SlotMachineBound : public testing::TestWithParam<Bound> {};

// Each tier's first and last generator value, for the run's two expectations.
constexpr Bound tierEnds[] = {
    {1.2, 0, 0},     {1.2, 19660, 0},   {1.2, 19661, 1},   {1.2, 31128, 1},   {1.2, 31129, 5},
    {1.2, 32560, 5}, {1.2, 32561, 100}, {1.2, 32767, 100}, {1.1, 19660, 0},   {1.1, 19661, 1},
    {1.1, 31128, 1}, {1.1, 31129, 5},   {1.1, 32594, 5},   {1.1, 32595, 100}, {1.1, 32767, 100},
};
// Names a case by its expectation, value and payout, such as Exp1_2Value19660Pays0.
std::string boundName(const testing::TestParamInfo<Bound>& info) {
    std::ostringstream name;
    name << "Exp" << info.param.exp << "Value" << info.param.value << "Pays" << info.param.payout;
    std::string text = name.str();
    std::replace(text.begin(), text.end(), '.', '_');
    return text;
}
INSTANTIATE_TEST_SUITE_P(TierEnds, SlotMachineBound, testing::ValuesIn(tierEnds), boundName);

TEST_P(SlotMachineBound, PaysTheTierOfTheDraw) {
    const Bound& bound = GetParam();
    SlotMachine machine(bound.exp);
    nextValueIs(bound.value);
    EXPECT_EQ(machine.play(), bound.payout);
}

TEST(SlotMachine, TakesExactlyOneDrawPerPlay) {
    SlotMachine machine(1.2);
    platform::srand(3690);
    reference::Sequence sequence(3690);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(machine.play(), reference::payout(reference::tiersFor1_2, sequence.next())) << "play " << i;
    }
}

constexpr std::array<int, 4> payouts = {0, 1, 5, 100};

struct TierCounts {
    std::string name;
    double exp;
    std::array<int, 4> counts;  // of the 32768 generator values paying 0, 1, 5 and 100
    friend void PrintTo(const TierCounts& row, std::ostream* os) { *os << "exp " << row.exp; }
};

class SlotMachineTiers : public testing::TestWithParam<TierCounts> {};

INSTANTIATE_TEST_SUITE_P(
    Expectations, SlotMachineTiers,
    testing::Values(TierCounts{"Run_1_2", 1.2, {19661, 11468, 1432, 207}},
                    TierCounts{"Run_1_1", 1.1, {19661, 11468, 1466, 173}},
                    // pFive is exactly 1.0: only a draw of exactly 1.0 pays 100.
                    TierCounts{"Lowest_0_6", 0.6, {19661, 11468, 1638, 1}},
                    // pFive times 32767 rounds down to 32703 exactly, though the
                    // draw 32703 / 32767 lies below pFive: it pays 5.
                    TierCounts{"RoundedBound", 0.7855525376140472, {19661, 11468, 1575, 64}},
                    // pFive is exactly 0.95: nothing pays 5.
                    TierCounts{"Highest_5_35", 5.35, {19661, 11468, 0, 1639}},
                    // pFive above 1: nothing pays 100.
                    TierCounts{"BelowRange", 0.0, {19661, 11468, 1639, 0}},
                    // pFive below 0.95: nothing pays 5.
                    TierCounts{"AboveRange", 6.0, {19661, 11468, 0, 1639}},
                    // A NaN pFive fails its comparison.
                    TierCounts{"NaN", std::numeric_limits<double>::quiet_NaN(), {19661, 11468, 0, 1639}}),
    [](const testing::TestParamInfo<TierCounts>& info) { return info.param.name; });

// How many of the 32768 generator values pay 0, 1, 5 and 100 on `machine`,
// found by playing it once on each.
std::array<int, 4> tierCountsByPlay(const SlotMachine& machine) {
    std::array<int, 4> counts{};
    for (int value = 0; value <= platform::randMax; ++value) {
        nextValueIs(value);
        const int paid = machine.play();
        const auto* tier = std::find(payouts.begin(), payouts.end(), paid);
        EXPECT_NE(tier, payouts.end()) << "value " << value << " paid " << paid;
        if (tier != payouts.end()) {
            ++counts[static_cast<std::size_t>(tier - payouts.begin())];
        }
    }
    return counts;
}

double meanOf(const std::array<int, 4>& counts) {
    return (counts[1] + 5.0 * counts[2] + 100.0 * counts[3]) / 32768.0;
}

TEST_P(SlotMachineTiers, CountsEveryGeneratorValue) {
    const TierCounts& row = GetParam();
    const SlotMachine machine(row.exp);
    const std::array<int, 4> counts = tierCountsByPlay(machine);
    EXPECT_EQ(counts, row.counts);
    EXPECT_EQ(machine.exactMean(), meanOf(counts));
}

TEST(SlotMachine, ExactMeanIsTheMeanPayoutOverEveryGeneratorValue) {
    // Expectations whose bound falls on or next to a draw, across the range
    // and outside it, and the infinities.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (const double exp :
         {0.6000001, 0.61, 0.75, 1.0, 1.05, 1.15, 1.6, 2.0, 3.3, 4.999, 5.3499999, 5.36, -1.0, 1e300,
          infinity, -infinity, 1.0 + 95.0 / 32767.0, 5.35 - 95.0 * 37 / 32767.0}) {
        const SlotMachine machine(exp);
        EXPECT_EQ(machine.exactMean(), meanOf(tierCountsByPlay(machine))) << "exp " << exp;
    }
}

TEST(SlotMachine, TheRunsMachinesPayAlmostTheirExpectations) {
    EXPECT_EQ(SlotMachine(1.2).exactMean(), 1.2001953125);
    EXPECT_EQ(SlotMachine(1.1).exactMean(), 1.10162353515625);
    EXPECT_EQ(SlotMachine(1.2).exactMean() - SlotMachine(1.1).exactMean(), 0.09857177734375);
}

// The rule that play() follows, written with the draw as a double: 0 below
// 0.6, 1 below 0.95, 5 below the machine's own bound, else 100.
int payoutOfTheDraw(double exp, int value) {
    const double draw = value / 32767.0;
    const double pFive = 0.95 + (5.35 - exp) / 95.0;
    if (draw < 0.6) {
        return 0;
    }
    if (draw < 0.95) {
        return 1;
    }
    return draw < pFive ? 5 : 100;
}

// Expectations whose 5-coin bound is exactly the draw of some generator
// value: the hidden expectations (value / 32767 + 0.6) that tie, as
// MiniCasinoTest finds them, and the doubles next to each.
std::vector<double> tiedExpectations() {
    std::vector<double> exps;
    for (int hidden = 0; hidden <= platform::randMax; ++hidden) {
        const double exp = hidden / 32767.0 + 0.6;
        const double pFive = 0.95 + (5.35 - exp) / 95.0;
        const int near = static_cast<int>(pFive * 32767.0);
        for (int draw = near - 1; draw <= std::min(near + 1, platform::randMax); ++draw) {
            if (draw / 32767.0 == pFive) {
                for (const double beside : {exp, std::nextafter(exp, 0.0), std::nextafter(exp, 10.0)}) {
                    exps.push_back(beside);
                }
            }
        }
    }
    return exps;
}

// play() and payoutFor on valueBounds() pay what the draw's rule pays, for
// every generator value and expectations at and around every edge: the ends
// of the known range and of the hidden one, the doubles beside them, the
// ties, outside the range, the infinities and a NaN.
TEST(SlotMachine, PaysTheRuleOfTheDrawForEveryValueAndExpectation) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    std::vector<double> exps;
    for (const double edge : {0.6, 1.6, 5.35}) {
        exps.insert(exps.end(), {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 10.0)});
    }
    exps.insert(exps.end(), {0.6 + 1.0 / 32767.0, 1.2, 1.1, 0.7855525376140472, 0.0, -0.0, -1.0, 6.0, 1e300,
                             -1e300, infinity, -infinity, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::denorm_min()});
    const std::vector<double> ties = tiedExpectations();
    ASSERT_EQ(ties.size(), 3U * 182U);
    exps.insert(exps.end(), ties.begin(), ties.end());
    for (const double exp : exps) {
        const SlotMachine machine(exp);
        const std::array<int, 3> bounds = machine.valueBounds();
        ASSERT_TRUE(0 <= bounds[0] && bounds[0] <= bounds[1] && bounds[1] <= bounds[2] && bounds[2] <= 32768)
            << "exp " << exp;
        int wrong = 0;
        for (int value = 0; value <= platform::randMax && wrong < 3; ++value) {
            const int expected = payoutOfTheDraw(exp, value);
            nextValueIs(value);
            const int played = machine.play();
            const int paid = SlotMachine::payoutFor(value, bounds);
            wrong += played != expected || paid != expected;
            EXPECT_EQ(played, expected) << "play, exp " << exp << ", value " << value;
            EXPECT_EQ(paid, expected) << "payoutFor, exp " << exp << ", value " << value;
        }
    }
}

}  // namespace
