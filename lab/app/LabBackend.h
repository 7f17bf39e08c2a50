#pragma once

#include <minicasino/lab.h>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/Experiment.h"

// How runLab's work is spread: over the threads of this process, or over the
// processes of a job, one of which merges the results and writes them.

namespace minicasino::lab {

struct LabBackend {
    // How each policy's blocks are computed and merged; none: on the threads
    // of this process.
    BlockSchedule schedule;
    // False in a process that computes its share of the blocks and leaves
    // the merging and all output to another: it writes nothing, no file and
    // no progress.
    bool writes = true;
    // Called, where set, with the reason when the experiment fails once it
    // has begun, instead of one line on stderr and status 1; it must not
    // return (it ends the job).
    std::function<void(const std::string& reason)> fail;
    // Threads per process when --threads is not given, where above 0; else
    // the machine's hardware threads.
    int defaultThreads = 0;
    // Where set, the line written on stderr above the progress line, when
    // there is one, given the threads per process chosen: how the work is
    // spread.
    std::function<std::string(int threads)> progressHeading;
    // The progress line's clock: the steady clock unless a test sets one.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// Whether this process's standard error is a terminal.
bool stderrIsTerminal();

// The name that a program started as `argv0` gives itself in its messages:
// argv0's file name (on Windows without its .exe), or minicasino-lab if that
// is empty.
std::string programName(std::string_view argv0);

// runLab with `backend`, for `args` whose first is the program's name as its
// messages give it.
int runLab(std::span<const char* const> args, Streams streams, const std::vector<PolicyEntry>& policies,
           const LabBackend& backend);

}  // namespace minicasino::lab
