#pragma once

#include <minicasino/lab.h>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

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
};

// The settings that `args` (the program's name first) give, with `policies`
// beside the built-in ones; or, when there is nothing to run, the exit status,
// after --help's or --version's text on `streams.out`, or for a bad option or
// value, or a policy name of `policies` that cannot be used, the lines on
// `streams.err` that runLab describes. Every setting has been checked.
std::variant<Settings, int> parseCommandLine(std::span<const char* const> args, Streams streams,
                                             const std::vector<PolicyEntry>& policies);

}  // namespace minicasino::lab
