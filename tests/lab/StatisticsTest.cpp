#include "core/Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/Decimal.h"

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

// The 0.975 quantile of Student's t for 1 to 30 degrees of freedom, and the
// series' z and g1(z) to g4(z), to 30 significant digits, as
// StudentT975Reference.py works them out (mpmath at 50 digits).
constexpr std::array<const char*, 30> t975Reference = {
    "12.7062047361747046460216799788", "4.30265272974946385232094389262", "3.18244630528370959272322542578",
    "2.77644510519779435780310484675", "2.57058183563631551469624621744", "2.44691185114496997107129684555",
    "2.36462425159278534168090147378", "2.30600413520416668329512095460", "2.26215716279820554260776963794",
    "2.22813885198627474839549066320", "2.20098516009163986787720036170", "2.17881282966722886632634438349",
    "2.16036865646279250153067817049", "2.14478668791780382867141224353", "2.13144954555977568214507262373",
    "2.11990529922125467445570144977", "2.10981557783331708592955508230", "2.10092204024103848806087164373",
    "2.09302405440830976917731528219", "2.08596344726586484271736086636", "2.07961384472768039512166246231",
    "2.07387306790402616584647829245", "2.06865761041904865150852478228", "2.06389856162802584924578412368",
    "2.05953855275329774889290909012", "2.05552943864287321354201677612", "2.05183051648028555615209051521",
    "2.04840714179524515989388443608", "2.04522964213270429819377222151", "2.04227245630123830995804223203",
};
constexpr std::array<const char*, 5> seriesReference = {
    "1.95996398454005423552459443052", "2.37227123029856277524538755258", "2.82249861573961180392587408071",
    "2.55584967950772332577791781191", "1.58953405339382354079101526924"};

// `reference` (digits, a point, digits; the first digit not 0) rounded to
// `significant` digits, half up, as the double that text reads as.
double roundedTo(std::string_view reference, std::size_t significant) {
    std::string digits;
    std::copy_if(reference.begin(), reference.end(), std::back_inserter(digits),
                 [](char c) { return c != '.'; });
    std::size_t point = reference.find('.');
    const bool up = digits[significant] >= '5';
    digits.resize(significant);
    for (std::size_t i = digits.size(); up && i-- > 0;) {
        digits[i] = digits[i] == '9' ? '0' : static_cast<char>(digits[i] + 1);
        if (digits[i] != '0') {
            break;
        }
        if (i == 0) {
            digits.insert(0, "1");
            ++point;
        }
    }
    return lab::readDecimal(digits.substr(0, point) + "." + digits.substr(point)).value();
}

TEST(StudentT975, EveryConstantIsItsReferenceCorrectlyRounded) {
    // The rounding itself, at a carry that reaches the first digit.
    EXPECT_EQ(roundedTo("9.996", 3), 10.0);
    EXPECT_EQ(roundedTo("2.0449", 3), 2.04);
    for (std::int64_t degrees = 1; degrees <= 30; ++degrees) {
        EXPECT_EQ(lab::studentT975(degrees),
                  roundedTo(t975Reference[static_cast<std::size_t>(degrees - 1)], 13))
            << degrees;
    }
    const auto [z, g1, g2, g3, g4] = lab::studentT975Series;
    const std::array<double, 5> constants = {z, g1, g2, g3, g4};
    for (std::size_t i = 0; i < constants.size(); ++i) {
        EXPECT_EQ(constants[i], roundedTo(seriesReference[i], 16)) << seriesReference[i];
    }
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
