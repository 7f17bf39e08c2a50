#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Policies.h"
#include "Statistics.h"

// Runs of a policy against the casino over many seeds, on several threads,
// with results that depend only on the experiment, never on the threads.

namespace lab {

// One experiment: every policy makes `runs` runs; run i (from 0) plays a
// casino seeded with firstSeed + i, modulo 2^32, and starts the policy's own
// chance from the same seed.
struct Experiment {
    int runs = 10000;
    std::uint32_t firstSeed = 0;
    double expA = 1.2;  // as given to the casino: a negative one is hidden
    double expB = 1.1;
    int money = 1000;
    int plays = 720;
    PolicyParameters parameters;
};

// The expectations a run's casino builds its machines with: the given ones,
// or for a hidden machine the one the casino draws (the first draws after the
// seed, A's first). Leaves the generator of this thread seeded and advanced.
struct BuiltExpectations {
    double a = 0.0;
    double b = 0.0;
};
BuiltExpectations builtExpectations(double expA, double expB, std::uint32_t seed);

// The mean payout of a machine built with `exp`: exp clamped to 0.6..5.35.
double machineMean(double builtExpectation);

// The plays after which the regret curve is taken: every play when there are
// at most 1000, else play ceil(k * plays / 1000) for k from 1 to 1000.
std::vector<int> curvePlays(int plays);

// One run of one policy.
struct RunResult {
    int run = 0;
    std::uint32_t seed = 0;
    BuiltExpectations built;
    int playsA = 0;
    int playsB = 0;
    int finalBankroll = 0;
    // The best machine's mean minus the other's, times the plays on the
    // other; zero when the means are equal.
    double pseudoRegret = 0.0;
    int bestMachinePlays = 0;  // plays on a machine whose mean is the highest
};

// Plays run `run` of `experiment` with `policy`: one casino, `plays`
// one-coin plays, each of the chosen machine, with the draws and payouts of
// the requests "A" and "B". When `regretAfter` is given (as long as `checkpoints`), it
// receives the run's pseudo-regret after each play of `checkpoints`
// (ascending, from 1), worked out as the final one is.
RunResult playRun(const Experiment& experiment, Policy& policy, int run, const std::vector<int>& checkpoints,
                  std::vector<double>* regretAfter);

// The pseudo-regret after one play of the curve, over a policy's runs.
struct CurvePoint {
    int play = 0;
    double mean = 0.0;
    std::optional<Interval> ci95;  // none for one run
};

// What the lab reports of one policy.
struct PolicyResult {
    std::string name;
    BankrollSummary bankroll;
    RunningStats pseudoRegret;
    double bestMachineShare = 0.0;  // of all plays of all runs
    std::vector<CurvePoint> curve;  // empty unless asked for
};

// How to run: none of these changes a result.
struct RunOptions {
    int threads = 1;
    bool curve = false;  // collect PolicyResult::curve
    // Called with every run, in run order, on the calling thread.
    std::function<void(const RunResult&)> onRun;
    // Called on the calling thread now and then with the runs done so far.
    std::function<void(int)> onProgress;
};

// Runs every run of `policy`, split across threads in fixed blocks of runs
// whose results are merged in block order.
PolicyResult runPolicy(const Experiment& experiment, std::string_view policy, const RunOptions& options);

}  // namespace lab
