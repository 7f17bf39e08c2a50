// The cost of the casino's request and reply path: one casino play per known
// request and an unknown one, one agent play, the whole fixed run, a floor
// that draws and picks a tier without any text, and the bare limit below it.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "GamblerAgent.h"
#include "MiniCasino.h"
#include "PlatformRandom.h"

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

// The bare limit of a play, which every other play is measured against: one
// step of a generator state that the loop keeps in a register and the tier
// chosen from the machine's integer bounds without a branch, one seed. The
// running sum goes through DoNotOptimize after every play, so the compiler
// can neither drop the plays nor work several of them in one step; the sum
// is unsigned so that it wraps rather than overflows.
void bareLimit(benchmark::State& state) {
    const std::array<int, 3> bounds = SlotMachine(1.2).valueBounds();
    std::uint32_t generator = 3690;
    unsigned sum = 0;
    for (auto _ : state) {
        sum += static_cast<unsigned>(SlotMachine::payoutFor(platform::next(generator), bounds));
        benchmark::DoNotOptimize(std::as_const(sum));
    }
}
BENCHMARK(bareLimit);

}  // namespace

BENCHMARK_MAIN();
