#pragma once

#include <minicasino/lab.h>
#include <string_view>
#include <vector>

// Runs of a policy against the casino over many seeds, on several threads,
// with results that depend only on the experiment, never on the threads.

namespace minicasino::lab {

// The mean payout of a machine built with `exp`: its exact mean over the
// generator's equally likely values.
double machineMean(double builtExpectation);

// The plays after which the regret curve is taken: every play when there are
// at most 1000, else play ceil(k * plays / 1000) for k from 1 to 1000.
std::vector<int> curvePlays(int plays);

// Throws SettingError unless every run of `experiment` can be played: runs
// and plays at least 1, finite expectations and bankrolls that stay within a
// signed 32-bit integer, which the gambler does not check.
void checkExperiment(const Experiment& experiment);

// The settings that `policy` runs with in `experiment`: each declared key
// with the experiment's value for it, else its default. Throws SettingError,
// named "<policy>.<key>", for a key that the entry does not declare, a value
// that is not finite or one that the setting's check refuses.
Parameters policyParameters(const Experiment& experiment, const PolicyEntry& policy);

// The entry named `name` among `entries`, or none.
const PolicyEntry* findPolicy(const std::vector<PolicyEntry>& entries, std::string_view name);

// Plays run `run` of `experiment` with `policy`, which it starts with the
// run's seed: one casino, `plays` one-coin plays, each of the chosen machine,
// with the draws and payouts of the requests "A" and "B". When `regretAfter` is given
// (as long as `checkpoints`), it receives the run's pseudo-regret after each
// play of `checkpoints` (ascending, from 1), worked out as the final one is.
RunResult playRun(const Experiment& experiment, Policy& policy, int run, const std::vector<int>& checkpoints,
                  std::vector<double>* regretAfter);

}  // namespace minicasino::lab
