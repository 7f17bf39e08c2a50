// The cost of one play of each of the lab's policies: a whole run of 6000
// plays (a fresh casino, the policy started anew) per iteration, reported per
// play so that it compares with agentPlay's per-play figure.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "Experiment.h"
#include "Policies.h"

namespace {

void labPlay(benchmark::State& state, std::string_view name) {
    lab::Experiment experiment;
    experiment.plays = 6000;
    experiment.money = 0;
    const auto policy = lab::makePolicy(name, experiment.parameters);
    int run = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lab::playRun(experiment, *policy, run++, {}, nullptr));
    }
    state.counters["per_play"] = benchmark::Counter(
        experiment.plays, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    for (const std::string_view name : lab::policyNames()) {
        benchmark::RegisterBenchmark(("labPlay/" + std::string(name)).c_str(), labPlay, name)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
