// The cost of one play of each of the lab's policies: a whole block of runs
// of 6000 plays (fresh casinos, the policy started anew) per iteration, played
// as the lab plays it (in step for a policy with a batch), reported per play
// so that it compares with agentPlay's per-play figure.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <string>

#include <minicasino/lab.h>

#include "run/Experiment.h"

namespace {

namespace lab = minicasino::lab;

void labPlay(benchmark::State& state, const lab::PolicyEntry& entry) {
    lab::Experiment experiment;
    experiment.runs = std::numeric_limits<int>::max();
    experiment.plays = 6000;
    experiment.money = 0;
    const lab::Parameters parameters = lab::policyParameters(experiment, entry);
    std::int64_t block = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lab::playBlock(experiment, entry, parameters, block++, {}, false));
    }
    state.counters["per_play"] =
        benchmark::Counter(static_cast<double>(experiment.plays) * lab::blockRuns,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    for (const lab::PolicyEntry& entry : lab::builtInPolicies()) {
        benchmark::RegisterBenchmark(("labPlay/" + entry.name).c_str(), labPlay, entry)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
