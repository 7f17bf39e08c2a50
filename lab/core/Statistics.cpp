#include "core/Statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace minicasino::lab {

void RunningStats::add(double value) {
    ++n;
    const double delta = value - average;
    average += delta / static_cast<double>(n);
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

namespace {

// The quantile for 1 to 30 degrees of freedom.
constexpr std::array<double, 30> t975 = {
    12.70620473617, 4.302652729749, 3.182446305284, 2.776445105198, 2.570581835636, 2.446911851145,
    2.364624251593, 2.306004135204, 2.262157162798, 2.228138851986, 2.200985160092, 2.178812829667,
    2.160368656463, 2.144786687918, 2.131449545560, 2.119905299221, 2.109815577833, 2.100922040241,
    2.093024054408, 2.085963447266, 2.079613844728, 2.073873067904, 2.068657610419, 2.063898561628,
    2.059538552753, 2.055529438643, 2.051830516480, 2.048407141795, 2.045229642133, 2.042272456301,
};

}  // namespace

double studentT975(std::int64_t degrees) {
    if (degrees <= static_cast<std::int64_t>(t975.size())) {
        return t975[static_cast<std::size_t>(degrees - 1)];
    }
    // z + g1(z) / v + g2(z) / v^2 + g3(z) / v^3 + g4(z) / v^4, the series of
    // the t quantile about the normal one z, by Horner's rule.
    const auto [z, g1, g2, g3, g4] = studentT975Series;
    const auto v = static_cast<double>(degrees);
    return z + (g1 + (g2 + (g3 + g4 / v) / v) / v) / v;
}

Interval meanInterval(double mean, double sd, std::int64_t count) {
    const double half = studentT975(count - 1) * sd / std::sqrt(static_cast<double>(count));
    return {mean - half, mean + half};
}

namespace {

// The index in ascending order, from 0, of rank ceil(percent/100 * n),
// counted from 1, among n values.
std::ptrdiff_t nearestRankIndex(std::int64_t n, std::int64_t percent) {
    return static_cast<std::ptrdiff_t>(std::max<std::int64_t>(1, (percent * n + 99) / 100) - 1);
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
    // The percentiles are selected rather than sorted for: this runs once on
    // the calling thread after all the others have played, so at many runs
    // and threads a sort would be a large share of the whole. Each selection
    // works within the part that the one before left on its side.
    const auto first = bankrolls.begin();
    const auto last = bankrolls.end();
    const auto p05 = first + nearestRankIndex(n, 5);
    const auto median = first + nearestRankIndex(n, 50);
    const auto p95 = first + nearestRankIndex(n, 95);
    std::nth_element(first, median, last);
    if (p05 < median) {
        std::nth_element(first, p05, median);
    }
    if (median < p95) {
        std::nth_element(median + 1, p95, last);
    }
    summary.min = *std::min_element(first, p05 + 1);
    summary.p05 = *p05;
    summary.median = *median;
    summary.p95 = *p95;
    summary.max = *std::max_element(p95, last);
    return summary;
}

}  // namespace minicasino::lab
