#pragma once

#include <cstdint>
#include <optional>

#include "core/Statistics.h"

// Paired comparisons: a policy against a baseline, run by run on the same
// seeds. Every policy meets the same casino for a seed (the same expectations
// and the same draws), so the differences taken seed by seed vary far less
// than the two policies' results do, and their interval is the narrower.
//
// How a runner feeds it with bounded memory. The figures need, for every run
// of a policy, the baseline's run of the same seed. The ways to have it:
// - Keep the baseline's outcomes of the point (a bankroll and a regret per
//   run, 16 bytes) and pair each block of another policy with them as the
//   block is merged, in block order. No play is repeated and the unit of work
//   stays a block of one policy; the memory grows with the runs of one policy,
//   as the bankrolls kept for the percentiles already do for every policy. The
//   baseline's blocks are merged before the other policies' (run first, or
//   with its results held back for its place in the output).
// - Merge block b of every policy of a point before block b + 1 of any: only
//   the baseline's current block is held, but the merge order interleaves the
//   policies, so runs.csv, written policy by policy, and the progress line
//   would have to follow that order or be buffered.
// - Play the baseline's run again beside each run of another policy: nothing
//   is held, but the baseline's plays are repeated once for every other
//   policy, almost doubling the work of a run of every policy.
// The first is the recommended one: exact, simple, and no slower; with MPI,
// rank 0 holds the baseline's outcomes as it merges.

namespace minicasino::lab {

// What one run ended with.
struct RunOutcome {
    int finalBankroll = 0;
    double pseudoRegret = 0.0;
};

// A difference's mean and 95% interval, as the lab gives every mean.
struct DifferenceSummary {
    double mean = 0.0;
    std::optional<Interval> ci95;  // none for one run
};

// What a paired comparison reports; the differences are the policy's minus
// the baseline's.
struct PairedSummary {
    DifferenceSummary bankrollDifference;
    DifferenceSummary regretDifference;
    // The share of runs whose final bankroll is higher than the baseline's, a
    // tie counting half.
    double betterShare = 0.0;
};

// Accumulates a paired comparison run by run, keeping nothing per run. Like
// RunningStats, the result depends only on the runs and their order: the
// summaries of consecutive stretches of runs merge into that of all.
class PairedStats {
public:
    // Adds one run of the policy and the baseline's run of the same seed.
    void add(const RunOutcome& policy, const RunOutcome& baseline);
    // Appends the runs summarised by `later`, which followed this one's.
    void merge(const PairedStats& later);

    [[nodiscard]] std::int64_t count() const { return bankroll.count(); }
    // None before the first run.
    [[nodiscard]] std::optional<PairedSummary> summary() const;

private:
    RunningStats bankroll;
    // The exact sum of the bankroll differences, from which their mean is
    // one division, as a policy's mean bankroll is: identical bankrolls give
    // exactly 0. Each difference is below 2^32 in size and a policy has fewer
    // than 2^31 runs, so the sum fits.
    std::int64_t bankrollSum = 0;
    RunningStats regret;
    // Runs counted in halves: two for a higher bankroll, one for a tie, so
    // that the share is one exact division.
    std::int64_t betterHalves = 0;
};

}  // namespace minicasino::lab
