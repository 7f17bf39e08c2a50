/*
 * Reduces each pair of outcomes to policy minus baseline and folds it into running totals, which
 * merge joins and summary turns into means, intervals and a share without changing them.
 */
#include "run/Paired.h"

#include <optional>

namespace minicasino::lab {

void PairedStats::add(const RunOutcome& policy, const RunOutcome& baseline) {
    // Both bankrolls are ints, so their difference is exact as an int64_t and
    // as a double.
    const std::int64_t difference = std::int64_t{policy.finalBankroll} - baseline.finalBankroll;
    bankroll.add(static_cast<double>(difference));
    bankrollSum += difference;
    regret.add(policy.pseudoRegret - baseline.pseudoRegret);
    if (difference > 0) {
        betterHalves += 2;
    } else if (difference == 0) {
        betterHalves += 1;
    }
}

void PairedStats::merge(const PairedStats& later) {
    bankroll.merge(later.bankroll);
    // Integer addition, so this sum and betterHalves come out the same however the runs were
    // split.
    bankrollSum += later.bankrollSum;
    regret.merge(later.regret);
    betterHalves += later.betterHalves;
}

std::optional<PairedSummary> PairedStats::summary() const {
    if (count() == 0) {
        return std::nullopt;
    }
    PairedSummary summary;
    // Nonzero here, as the empty case has returned; the interval below is centred on this mean,
    // with only the spread taken from bankroll.
    const double mean = static_cast<double>(bankrollSum) / static_cast<double>(count());
    const std::optional<double> sd = bankroll.sd();
    summary.bankrollDifference = {
        mean, sd ? std::optional<Interval>(meanInterval(mean, *sd, count())) : std::nullopt};
    summary.regretDifference = {regret.mean(), regret.ci95()};
    // One win, one tie and one loss give 2 + 1 + 0 = 3 halves of 6, a share of 0.5.
    summary.betterShare = static_cast<double>(betterHalves) / static_cast<double>(2 * count());
    return summary;
}

}  // namespace minicasino::lab
