#pragma once

#include <minicasino/lab.h>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plan/Checks.h"

// Runs of a policy against the casino over many seeds, on several threads,
// with results that depend only on the experiment, never on the threads.

namespace minicasino::lab {

// The mean payout of a machine built with `exp`: its exact mean over the
// generator's equally likely values.
double machineMean(double builtExpectation);

// The plays after which the regret curve is taken: every play when there are
// at most 1000, else play ceil(k * plays / 1000) for k from 1 to 1000.
std::vector<int> curvePlays(int plays);

// Plays run `run` of `experiment` with `policy`, which it starts with the
// run's seed: one casino, `plays` one-coin plays, each of the chosen machine,
// with the draws and payouts of the requests "A" and "B". When `regretAfter` is given
// (as long as `checkpoints`), it receives the run's pseudo-regret after each
// play of `checkpoints` (ascending, from 1), worked out as the final one is.
RunResult playRun(const Experiment& experiment, Policy& policy, int run, const std::vector<int>& checkpoints,
                  std::vector<double>* regretAfter);

// A request to stop every run under way, as after Ctrl-C: requestStop,
// given the signal's number (not 0), is safe in a signal handler and from
// any thread. A run asks every
// stopCheckPlays plays and before each run (throwIfStopped), so it stops
// within a few thousand plays; a run that is not stopped gives the same
// results as ever, on any number of threads.
void requestStop(int signal) noexcept;
// The signal of the request, or 0 if there is none.
int stopRequested() noexcept;
// Forgets the request, before a new run.
void clearStop() noexcept;
constexpr int stopCheckPlays = 4096;
// What a run throws once a stop was requested.
class Stopped : public std::runtime_error {
public:
    explicit Stopped(int signal);
    [[nodiscard]] int signal() const noexcept { return number; }

private:
    int number;
};
// Throws Stopped if a stop was requested.
void throwIfStopped();

// Runs per block: fixed, so that the blocks, and the order in which their
// results are merged, do not depend on the number of threads or processes.
constexpr int blockRuns = 64;

// What one block of a policy's runs gives.
struct BlockResult {
    std::vector<RunResult> runs;  // kept only for RunOptions::onRun
    std::vector<int> bankrolls;
    RunningStats pseudoRegret;
    std::vector<RunningStats> curve;
    std::int64_t bestMachinePlays = 0;
};

// Plays the runs of block `block` of `experiment` with `policy` and its
// `parameters`: as one RunBatch when the entry has makeBatch, else one run
// at a time, each with a fresh policy from make. The curve's regrets are
// taken after the plays of `checkpoints` (none when empty), and the runs
// themselves are kept when `keepRuns`. Throws std::runtime_error for an
// entry that makes no policy.
BlockResult playBlock(const Experiment& experiment, const PolicyEntry& policy, const Parameters& parameters,
                      std::int64_t block, const std::vector<int>& checkpoints, bool keepRuns);

using BlockCompute = std::function<BlockResult(std::int64_t block)>;
using BlockConsume = std::function<void(BlockResult&& block)>;

// How the blocks of a policy's runs are computed and merged: given the
// blocks, the threads, how to compute one and how to merge one, it must merge
// every block in block order, or none in a process that leaves the merging
// to another.
using BlockSchedule = std::function<void(std::int64_t blocks, int threads, const BlockCompute& compute,
                                         const BlockConsume& consume)>;

// runPolicy with the blocks scheduled by `schedule` (none: inBlockOrder, in
// run/Scheduler.h, on the options' threads). Where the schedule merges no
// block, the result has the policy's name and parameters only.
PolicyResult runPolicy(const Experiment& experiment, const PolicyEntry& policy, const RunOptions& options,
                       const BlockSchedule& schedule);

}  // namespace minicasino::lab
