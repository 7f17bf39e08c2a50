#include "Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lab = minicasino::lab;

namespace {

// Mean 5; squared deviations add up to 32, so the sample sd is sqrt(32 / 7).
const std::vector<double> eight = {2, 4, 4, 4, 5, 5, 7, 9};

TEST(RunningStats, GivesTheMeanAndTheSampleStandardDeviation) {
    lab::RunningStats stats;
    for (const double value : eight) {
        stats.add(value);
    }
    EXPECT_EQ(stats.count(), 8);
    EXPECT_DOUBLE_EQ(stats.mean(), 5.0);
    ASSERT_TRUE(stats.sd());
    EXPECT_DOUBLE_EQ(*stats.sd(), std::sqrt(32.0 / 7.0));
    // Student's t for 7 degrees of freedom.
    const double half = 2.364624251593 * std::sqrt(32.0 / 7.0) / std::sqrt(8.0);
    ASSERT_TRUE(stats.ci95());
    EXPECT_DOUBLE_EQ(stats.ci95()->low, 5.0 - half);
    EXPECT_DOUBLE_EQ(stats.ci95()->high, 5.0 + half);
}

TEST(RunningStats, MergedStretchesSummariseTheWhole) {
    for (std::size_t split = 0; split <= eight.size(); ++split) {
        lab::RunningStats first;
        lab::RunningStats second;
        for (std::size_t i = 0; i < eight.size(); ++i) {
            (i < split ? first : second).add(eight[i]);
        }
        first.merge(second);
        EXPECT_EQ(first.count(), 8) << "split at " << split;
        EXPECT_DOUBLE_EQ(first.mean(), 5.0) << "split at " << split;
        EXPECT_DOUBLE_EQ(*first.sd(), std::sqrt(32.0 / 7.0)) << "split at " << split;
    }
}

TEST(RunningStats, LeavesTheSpreadUndefinedBelowTwoValues) {
    lab::RunningStats stats;
    EXPECT_FALSE(stats.sd());
    stats.add(3.5);
    EXPECT_EQ(stats.mean(), 3.5);
    EXPECT_FALSE(stats.sd());
    EXPECT_FALSE(stats.ci95());
}

TEST(StudentT975, TakesTheTableThenTheSeriesTowardsTheNormalQuantile) {
    // The table's ends and the value for five runs, exactly as written.
    EXPECT_EQ(lab::studentT975(1), 12.70620473617);
    EXPECT_EQ(lab::studentT975(4), 2.776445105198);
    EXPECT_EQ(lab::studentT975(30), 2.042272456301);
    // Beyond the table, against the quantile worked out to 16 digits by
    // numerical inversion of the t distribution at high precision.
    const struct {
        std::int64_t degrees;
        double quantile;
    } beyond[] = {{31, 2.039513446396408},   {45, 2.014103388880847},      {100, 1.983971518523552},
                  {1000, 1.962339080826408}, {1000000, 1.959966356814107}, {2147483646, 1.959963985644729}};
    for (const auto& [degrees, quantile] : beyond) {
        EXPECT_NEAR(lab::studentT975(degrees) / quantile, 1.0, 1.3e-8) << degrees;
    }
}

struct Percentiles {
    std::vector<int> bankrolls;
    int min, p05, median, p95, max;
};

TEST(SummarizeBankrolls, TakesPercentilesByNearestRank) {
    std::vector<int> oneToTwenty;
    for (int i = 20; i >= 1; --i) {
        oneToTwenty.push_back(i);
    }
    // Ranks ceil(p/100 * n): for 20 values 1, 10 and 19; for 3 values 1, 2 and
    // 3; for one value 1 throughout.
    const Percentiles cases[] = {
        {oneToTwenty, 1, 1, 10, 19, 20},
        {{30, -5, 10}, -5, -5, 10, 30, 30},
        {{7}, 7, 7, 7, 7, 7},
    };
    for (Percentiles row : cases) {
        const lab::BankrollSummary summary = lab::summarizeBankrolls(row.bankrolls);
        EXPECT_EQ(summary.min, row.min);
        EXPECT_EQ(summary.p05, row.p05);
        EXPECT_EQ(summary.median, row.median);
        EXPECT_EQ(summary.p95, row.p95);
        EXPECT_EQ(summary.max, row.max);
    }
}

// Percentiles selected in a shuffled list with runs of equal values, for
// counts at which the ranks meet or lie next to each other, against those of
// a sorted copy.
TEST(SummarizeBankrolls, SelectsTheSamePercentilesAsASortedCopy) {
    std::uint32_t state = 3690;
    for (const std::size_t count : {1U, 2U, 3U, 19U, 20U, 21U, 40U, 101U, 1000U}) {
        std::vector<int> bankrolls;
        for (std::size_t i = 0; i < count; ++i) {
            state = state * 1103515245U + 12345U;
            bankrolls.push_back(static_cast<int>(state >> 27U) - 9);  // -9 to 22, often equal
        }
        std::vector<int> sorted = bankrolls;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](std::size_t percent) {
            return sorted[std::max<std::size_t>(1, (percent * count + 99) / 100) - 1];
        };
        const lab::BankrollSummary summary = lab::summarizeBankrolls(bankrolls);
        EXPECT_EQ(summary.min, sorted.front()) << count;
        EXPECT_EQ(summary.p05, at(5)) << count;
        EXPECT_EQ(summary.median, at(50)) << count;
        EXPECT_EQ(summary.p95, at(95)) << count;
        EXPECT_EQ(summary.max, sorted.back()) << count;
    }
}

TEST(SummarizeBankrolls, GivesTheExactMeanAndNoSpreadForOneRun) {
    std::vector<int> three = {1, 2, 2};
    const lab::BankrollSummary summary = lab::summarizeBankrolls(three);
    EXPECT_EQ(summary.mean, 5.0 / 3.0);
    EXPECT_DOUBLE_EQ(*summary.sd, std::sqrt(1.0 / 3.0));

    std::vector<int> one = {1036};
    const lab::BankrollSummary single = lab::summarizeBankrolls(one);
    EXPECT_EQ(single.mean, 1036.0);
    EXPECT_FALSE(single.sd);
    EXPECT_FALSE(single.ci95);
}

}  // namespace
