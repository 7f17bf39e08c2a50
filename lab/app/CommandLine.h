#pragma once

#include <minicasino/lab.h>
#include <span>
#include <variant>
#include <vector>

#include "plan/Plan.h"

// The lab's command line: its options turned into a PlanBuilder's calls, and
// the builder's refusals worded as the options that gave them.

namespace minicasino::lab::detail {

// The plan that `args` (the program's name, as --help, --version and the
// messages give it, first) give, with `policies`
// beside the built-in ones; or, when there is nothing to run, the exit status,
// after --help's or --version's text on `streams.out`, or for a bad option or
// value, or a policy name of `policies` that cannot be used, the lines on
// `streams.err` that runLab describes. Every setting has been checked.
std::variant<Plan, int> parseCommandLine(std::span<const char* const> args, Streams streams,
                                         const std::vector<PolicyEntry>& policies);

}  // namespace minicasino::lab::detail
