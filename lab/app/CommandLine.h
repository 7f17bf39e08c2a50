#pragma once

#include <minicasino/lab.h>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plan/Sweep.h"

// The lab's command line, parsed into the settings of one experiment.

namespace minicasino::lab {

// What the command line asks for.
struct Settings {
    Experiment experiment;
    std::vector<PolicyEntry> policies;  // to run, in order, each once
    std::optional<int> threads;         // none: the machine's hardware threads
    bool json = false;
    std::string out;  // the folder for the files; empty for none
    bool quiet = false;
    bool progress = false;  // the progress line whatever stderr is
    // The points of --sweep; one point that sets nothing without it.
    SweepPoints sweep;
    // The policy that the others are paired with; none without --baseline.
    std::optional<std::string> baseline;
};

// The experiment at point `index` of `settings.sweep`: the command line's,
// with the point's swept values.
Experiment experimentAt(const Settings& settings, std::int64_t index);

// A swept value as a JSON or CSV number: the whole number of a whole-number
// key, else the double that the decimal text reads as.
struct SweptNumber {
    bool whole = false;
    std::int64_t integer = 0;
    double number = 0.0;
};
SweptNumber sweptNumber(std::string_view key, std::string_view value);

// The settings that `args` (the program's name, as --help, --version and the
// messages give it, first) give, with `policies`
// beside the built-in ones; or, when there is nothing to run, the exit status,
// after --help's or --version's text on `streams.out`, or for a bad option or
// value, or a policy name of `policies` that cannot be used, the lines on
// `streams.err` that runLab describes. Every setting has been checked.
std::variant<Settings, int> parseCommandLine(std::span<const char* const> args, Streams streams,
                                             const std::vector<PolicyEntry>& policies);

}  // namespace minicasino::lab
