// The cost of one play of each of the lab's policies: a whole run of 6000
// plays (a fresh casino, the policy started anew) per iteration, reported per
// play so that it compares with agentPlay's per-play figure.

#include <benchmark/benchmark.h>

#include <string>

#include <minicasino/lab.h>

#include "Experiment.h"

namespace {

namespace lab = minicasino::lab;

void labPlay(benchmark::State& state, const lab::PolicyEntry& entry) {
    lab::Experiment experiment;
    experiment.plays = 6000;
    experiment.money = 0;
    const auto policy = entry.make(lab::policyParameters(experiment, entry));
    int run = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lab::playRun(experiment, *policy, run++, {}, nullptr));
    }
    state.counters["per_play"] = benchmark::Counter(
        experiment.plays, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    for (const lab::PolicyEntry& entry : lab::builtInPolicies()) {
        benchmark::RegisterBenchmark(("labPlay/" + entry.name).c_str(), labPlay, entry)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
