/*
 * Accumulates a count, a mean and a sum of squared deviations one value at a time, so that partial
 * results can be merged and turned into a standard deviation without keeping the values. Bankrolls
 * are summarised from their complete list instead, whose sorted order gives the percentiles. Both
 * ways need two values or more before they compute a spread.
 */
#include "Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace minicasino::lab {

void RunningStats::add(double value) {
    ++n;
    const double delta = value - average;
    average += delta / static_cast<double>(n);
    // The first factor uses the mean before this value, the second the mean after it: 2 then 4
    // gives delta 2, mean 3 and squares 2 * (4 - 3) = 2.
    squares += delta * (value - average);
}

void RunningStats::merge(const RunningStats& later) {
    if (later.n == 0) {
        return;
    }
    if (n == 0) {
        *this = later;
        return;
    }
    // Both counts are taken before n grows; read afterwards, n would weigh later's values twice.
    const auto before = static_cast<double>(n);
    const auto added = static_cast<double>(later.n);
    const double total = before + added;
    const double delta = later.average - average;
    n += later.n;
    average += delta * (added / total);
    squares += later.squares + delta * delta * (before * added / total);
}

std::optional<double> RunningStats::sd() const {
    if (n < 2) {
        return std::nullopt;
    }
    return std::sqrt(squares / static_cast<double>(n - 1));
}

std::optional<Interval> RunningStats::ci95() const {
    if (const auto deviation = sd()) {
        return meanInterval(average, *deviation, n);
    }
    return std::nullopt;
}

Interval meanInterval(double mean, double sd, std::int64_t count) {
    const double half = 1.96 * sd / std::sqrt(static_cast<double>(count));
    return {mean - half, mean + half};
}

namespace {

// The value at rank ceil(percent/100 * n), counted from 1, of sorted values.
int nearestRank(const std::vector<int>& sorted, std::int64_t percent) {
    const auto n = static_cast<std::int64_t>(sorted.size());
    // Adding 99 makes the integer division round up: of 10 values, the 5th percentile has rank 149
    // / 100 = 1 and the 95th 1049 / 100 = 10.
    const std::int64_t rank = std::max<std::int64_t>(1, (percent * n + 99) / 100);
    return sorted[static_cast<std::size_t>(rank - 1)];
}

}  // namespace

BankrollSummary summarizeBankrolls(std::vector<int>& bankrolls) {
    BankrollSummary summary;
    const auto n = static_cast<std::int64_t>(bankrolls.size());
    const std::int64_t sum = std::accumulate(bankrolls.begin(), bankrolls.end(), std::int64_t{0});
    summary.mean = static_cast<double>(sum) / static_cast<double>(n);
    if (n > 1) {
        double squares = 0.0;
        for (const int bankroll : bankrolls) {
            const double deviation = bankroll - summary.mean;
            squares += deviation * deviation;
        }
        summary.sd = std::sqrt(squares / static_cast<double>(n - 1));
        summary.ci95 = meanInterval(summary.mean, *summary.sd, n);
    }
    std::sort(bankrolls.begin(), bankrolls.end());
    summary.min = bankrolls.front();
    summary.p05 = nearestRank(bankrolls, 5);
    summary.median = nearestRank(bankrolls, 50);
    summary.p95 = nearestRank(bankrolls, 95);
    summary.max = bankrolls.back();
    return summary;
}

}  // namespace minicasino::lab
