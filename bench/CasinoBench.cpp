// The cost of the casino's request and reply path: one casino play per known
// request and an unknown one, one agent play, the whole fixed run, and a
// floor that draws and picks a tier without any text.

#include <benchmark/benchmark.h>

#include <string>

#include "GamblerAgent.h"
#include "MiniCasino.h"

namespace {

void casinoPlay(benchmark::State& state, const std::string& request) {
    MiniCasino casino(1.2, 1.1, 3690);
    for (auto _ : state) {
        benchmark::DoNotOptimize(casino.play(request));
    }
}
BENCHMARK_CAPTURE(casinoPlay, A, std::string("A"));
BENCHMARK_CAPTURE(casinoPlay, B, std::string("B"));
BENCHMARK_CAPTURE(casinoPlay, AB, std::string("AB"));
BENCHMARK_CAPTURE(casinoPlay, NO, std::string("NO"));
BENCHMARK_CAPTURE(casinoPlay, unknown, std::string("BA"));

// One agent play: stake, request, reply, read back. Measured over gambles of
// 6000 plays and reported per play.
void agentPlay(benchmark::State& state) {
    constexpr int blocks = 1000;
    MiniCasino casino(1.2, 1.1, 3690);
    for (auto _ : state) {
        GamblerAgent agent(&casino, 0, blocks);
        benchmark::DoNotOptimize(agent.gamble());
    }
    state.counters["per_play"] = benchmark::Counter(
        6 * blocks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(agentPlay)->Unit(benchmark::kMicrosecond);

// The program's whole run: casino, agent, 720 plays.
void wholeRun(benchmark::State& state) {
    for (auto _ : state) {
        MiniCasino casino(1.2, 1.1, 3690);
        GamblerAgent agent(&casino, 1000, 120);
        benchmark::DoNotOptimize(agent.gamble());
    }
}
BENCHMARK(wholeRun)->Unit(benchmark::kMicrosecond);

// The floor of one play: a draw and the tier comparison, no text.
void floorMachinePlay(benchmark::State& state) {
    const SlotMachine machine(1.2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine.play());
    }
}
BENCHMARK(floorMachinePlay);

}  // namespace

BENCHMARK_MAIN();
