#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// The progress line of an experiment on a terminal.

namespace minicasino::lab {

// A line rewritten in place at most five times a second, and not before a
// fifth of a second has passed, so that a short experiment shows none: the
// policy being run, the runs done of all, that policy's plays per second so
// far and the time left, e.g.
//   "ucb1: 24000 of 70000 runs, 3.1 million plays/s, 12 s left".
// The policies run one after another and their costs differ tenfold, so each
// policy's own measured speed predicts the rest of its runs. A policy not yet
// started is assumed as slow as the slowest measured so far: an estimate
// that errs long, and shortens as faster policies come, rather than one
// that runs out while work remains. Until a speed is measured the time left
// is not shown.
class Progress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `policies` runs of `runsPerPolicy` runs, each of `plays` plays unless
    // expectPlays and startPolicy say otherwise.
    Progress(std::ostream& err, int policies, int runsPerPolicy, int plays,
             Clock clock = &std::chrono::steady_clock::now);

    // The plays of every run of every policy together, where the policies'
    // plays differ (under a sweep of the plays); before the first policy.
    void expectPlays(double allPlays);
    // Begins the next policy, named `name`, whose runs have `policyPlays`
    // plays each, else the constructor's.
    void startPolicy(std::string_view name, std::optional<int> policyPlays = std::nullopt);
    // The runs of the current policy done so far.
    void update(int runs);
    // Clears the line if one was written; nothing is written after it.
    void finish();

private:
    [[nodiscard]] std::string line(std::chrono::steady_clock::time_point now) const;
    // Plays per second of the current policy so far; 0 before its first run.
    [[nodiscard]] double currentSpeed(std::chrono::steady_clock::time_point now) const;

    std::ostream& err;
    int policies;
    int runsPerPolicy;
    int plays;  // of each run of the current policy
    Clock clock;
    double allPlays;          // of all runs of all policies
    double startedPlays = 0;  // of all runs of the policies started, the current one's in full

    std::string policy;
    int policiesStarted = 0;
    int runsDone = 0;
    std::chrono::steady_clock::time_point policyStarted;
    std::chrono::steady_clock::time_point lastWritten;
    double slowestDone = 0.0;  // plays per second of the slowest policy done, 0 before any
    std::size_t written = 0;   // the length of the line on the terminal
    bool finished = false;
};

}  // namespace minicasino::lab
