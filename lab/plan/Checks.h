#pragma once

#include <minicasino/lab.h>
#include <string_view>
#include <vector>

// The checks of an experiment and of a policy's settings: the plan applies
// them to every point it is built with, and the runner again to what it is
// given to run.

namespace minicasino::lab {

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

}  // namespace minicasino::lab
