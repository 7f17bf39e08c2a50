/*
 * Checks that paired statistics of a policy against a baseline are built from the difference
 * within each run, policy minus baseline, for both bankroll and regret. A fixed table of five
 * pairs feeds most of the expectations, whole or cut into stretches that are then merged. The
 * expected figures come from separate accumulators or plain arithmetic, and many are compared
 * exactly, so a change in rounding or in the order of the sums can fail a test.
 */
#include "run/Paired.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/Statistics.h"

namespace lab = minicasino::lab;

namespace {

struct Pair {
    lab::RunOutcome policy;
    lab::RunOutcome baseline;
};

// Bankroll differences 3, -2, 0, 5 and 0; regret differences -1.5, 0.5, 0,
// -2 and 0.25. Two runs are higher, two tie, one is lower.
const std::vector<Pair> five = {
    {{1003, 1.0}, {1000, 2.5}}, {{998, 3.0}, {1000, 2.5}}, {{1000, 4.0}, {1000, 4.0}},
    {{-5, 0.0}, {-10, 2.0}},    {{7, 0.5}, {7, 0.25}},
};

// Accumulates the pairs of the half-open range from `from` up to but not including `to`. Equal
// bounds give empty statistics, which the merging test relies on.
lab::PairedStats fed(std::size_t from, std::size_t to) {
    lab::PairedStats stats;
    for (std::size_t i = from; i < to; ++i) {
        stats.add(five[i].policy, five[i].baseline);
    }
    return stats;
}

TEST(PairedStats, SummarisesTheRunByRunDifferences) {
    lab::RunningStats bankroll;
    lab::RunningStats regret;
    for (const double value : {3.0, -2.0, 0.0, 5.0, 0.0}) {
        bankroll.add(value);
    }
    // The values stand in the same order as in `five`, because the regret mean is compared bit for
    // bit and a running mean can round differently in another order.
    for (const double value : {-1.5, 0.5, 0.0, -2.0, 0.25}) {
        regret.add(value);
    }
    const auto summary = fed(0, five.size()).summary();
    ASSERT_TRUE(summary);
    // The bankrolls' mean is their exact sum over the count, and the
    // interval lies about it.
    const double mean = 6.0 / 5.0;
    const lab::Interval interval = lab::meanInterval(mean, *bankroll.sd(), 5);
    EXPECT_EQ(summary->bankrollDifference.mean, mean);
    EXPECT_EQ(summary->bankrollDifference.ci95->low, interval.low);
    EXPECT_EQ(summary->bankrollDifference.ci95->high, interval.high);
    EXPECT_EQ(summary->regretDifference.mean, regret.mean());
    EXPECT_EQ(summary->regretDifference.ci95->low, regret.ci95()->low);
    EXPECT_EQ(summary->regretDifference.ci95->high, regret.ci95()->high);
    EXPECT_EQ(summary->betterShare, 3.0 / 5.0);  // (2 + 2 halves) of 5
}

TEST(PairedStats, MergedStretchesGiveTheSameAsOneStream) {
    const auto whole = fed(0, five.size()).summary();
    // The split runs from 0 to 5 inclusive, so the first or the second stretch is empty at the
    // ends.
    for (std::size_t split = 0; split <= five.size(); ++split) {
        lab::PairedStats first = fed(0, split);
        first.merge(fed(split, five.size()));
        const auto merged = first.summary();
        ASSERT_TRUE(merged);
        EXPECT_EQ(first.count(), 5) << split;
        EXPECT_EQ(merged->bankrollDifference.mean, whole->bankrollDifference.mean) << split;
        // Merging may round the spread differently from adding one by one, so this alone is
        // compared within a few last bits.
        EXPECT_DOUBLE_EQ(merged->regretDifference.ci95->high, whole->regretDifference.ci95->high) << split;
        EXPECT_EQ(merged->betterShare, whole->betterShare) << split;
    }
}

TEST(PairedStats, DifferencesThatSumToZeroHaveAMeanOfExactlyZero) {
    // A running mean of these differences ends at -2.2e-16, not 0.
    lab::PairedStats stats;
    for (const int difference : {-5, -9, 9, 5}) {
        stats.add({1000 + difference, 0.0}, {1000, 0.0});
    }
    const auto summary = stats.summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->bankrollDifference.mean, 0.0);
    // Negative zero equals 0.0, so the line above would let it pass.
    EXPECT_FALSE(std::signbit(summary->bankrollDifference.mean));
    EXPECT_EQ(summary->bankrollDifference.ci95->low, -summary->bankrollDifference.ci95->high);
}

TEST(PairedStats, HasNoIntervalForOneRunAndNoSummaryForNone) {
    lab::PairedStats stats;
    EXPECT_FALSE(stats.summary());
    stats.add({1000, 1.0}, {1000, 1.0});
    const auto summary = stats.summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->bankrollDifference.mean, 0.0);
    EXPECT_FALSE(summary->bankrollDifference.ci95);
    EXPECT_FALSE(summary->regretDifference.ci95);
    // The only run is a tie, which counts as half a win: 0.5 of 1.
    EXPECT_EQ(summary->betterShare, 0.5);
}

TEST(PairedStats, TakesTheWidestBankrollsWithoutOverflow) {
    constexpr int least = std::numeric_limits<int>::min();
    constexpr int most = std::numeric_limits<int>::max();
    lab::PairedStats stats;
    stats.add({most, 0.0}, {least, 0.0});
    stats.add({least, 0.0}, {most, 0.0});
    stats.add({least, 0.0}, {most, 0.0});
    const auto summary = stats.summary();
    // Each difference is 4294967295 in size, beyond an int. One positive and two negative leave
    // -4294967295 over three runs.
    EXPECT_EQ(summary->bankrollDifference.mean, -(4294967295.0 / 3.0));
    EXPECT_EQ(summary->betterShare, 1.0 / 3.0);
}

}  // namespace
