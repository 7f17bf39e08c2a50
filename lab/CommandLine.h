#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <span>

// The lab's command line, parsed and run in-process so that the program and
// the tests share it.

namespace lab {

// Where the lab writes. Progress goes to `err` only when it is a terminal.
struct Streams {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;
    // The progress line's clock: the steady clock unless a test sets one.
    std::function<std::chrono::steady_clock::time_point()> clock = nullptr;
};

// Runs the lab for the command line `args` (the program's name first) and
// returns its exit status: 0 on success and for --help and --version; 2 for
// a bad option or value, after one line on `err` that names the option and
// what is wrong and one line that points to --help; 1 if an output cannot be
// written, after one line on `err`. A failed run writes nothing to `out` and
// leaves no file behind.
int runLab(std::span<const char* const> args, Streams streams);

}  // namespace lab
