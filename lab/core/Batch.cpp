#include <minicasino/lab.h>

#include <minicasino/MiniCasino.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "PlatformRandom.h"

namespace minicasino::lab {

namespace {

// The steps below are written as plain loops over every lane of the batch,
// used or not, so that the compiler works several runs at once; on x86-64
// they are built twice, with AVX2 and without, and the machine's own choice
// runs.
#if defined(__x86_64__) && defined(__ELF__)
#define MINICASINO_LANES __attribute__((target_clones("avx2", "default")))
#else
#define MINICASINO_LANES
#endif

using detail::BatchLanes;

// A value that reaches a tier's bound adds the step to that tier's payout,
// as SlotMachine::payoutFor does; the lanes also count each run's plays by
// tier.
constexpr int toOne = SlotMachine::payouts[1] - SlotMachine::payouts[0];
constexpr int toFive = SlotMachine::payouts[2] - SlotMachine::payouts[1];
constexpr int toHundred = SlotMachine::payouts[3] - SlotMachine::payouts[2];
static_assert(SlotMachine::payouts[0] == 0);

// One play of `machine` (0 for A, 1 for B) in every lane.
MINICASINO_LANES void playEvery(BatchLanes& lanes, std::size_t machine) {
    BatchLanes::Record& record = lanes.record[machine];
    for (std::size_t i = 0; i < BatchLanes::size; ++i) {
        const int value = platform::next(lanes.state[i]);
        const int one = value >= record.bound[0][i] ? 1 : 0;
        const int five = value >= record.bound[1][i] ? 1 : 0;
        const int hundred = value >= record.bound[2][i] ? 1 : 0;
        record.plays[i] += 1;
        record.won[i] += toOne * one + toFive * five + toHundred * hundred;
        record.paid[0][i] += 1 - one;
        record.paid[1][i] += one - five;
        record.paid[2][i] += five - hundred;
        record.paid[3][i] += hundred;
    }
}

// One play in every lane, of B where onB is 1 and of A where it is 0.
MINICASINO_LANES void playChosen(BatchLanes& lanes) {
    BatchLanes::Record& a = lanes.record[0];
    BatchLanes::Record& b = lanes.record[1];
    for (std::size_t i = 0; i < BatchLanes::size; ++i) {
        const int value = platform::next(lanes.state[i]);
        const int toB = lanes.onB[i];
        const int toA = 1 - toB;
        // All ones where B plays, else 0: both machines' bounds are read and
        // one is kept, so that no lane branches.
        const int onB = -toB;
        const auto chosen = [&](std::size_t tier) {
            return (a.bound[tier][i] & ~onB) | (b.bound[tier][i] & onB);
        };
        const int one = value >= chosen(0) ? 1 : 0;
        const int five = value >= chosen(1) ? 1 : 0;
        const int hundred = value >= chosen(2) ? 1 : 0;
        const int payout = toOne * one + toFive * five + toHundred * hundred;
        a.plays[i] += toA;
        b.plays[i] += toB;
        a.won[i] += payout & ~onB;
        b.won[i] += payout & onB;
        a.paid[0][i] += toA & (1 - one);
        b.paid[0][i] += toB & (1 - one);
        a.paid[1][i] += toA & (one - five);
        b.paid[1][i] += toB & (one - five);
        a.paid[2][i] += toA & (five - hundred);
        b.paid[2][i] += toB & (five - hundred);
        a.paid[3][i] += toA & hundred;
        b.paid[3][i] += toB & hundred;
    }
}

}  // namespace

RunBatch::RunBatch(const Experiment& experiment, int first, std::size_t count) : count(count) {
    if (count < 1 || count > capacity) {
        throw std::invalid_argument("a batch holds 1 to " + std::to_string(capacity) + " runs, not " +
                                    std::to_string(count));
    }
    // A hidden machine's expectation takes one step of the generator, A's
    // first, before any play.
    const int hidden = (experiment.expA < 0.0 ? 1 : 0) + (experiment.expB < 0.0 ? 1 : 0);
    for (std::size_t i = 0; i < count; ++i) {
        seed[i] = experiment.firstSeed + static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(i);
        builtWith[i] = ::builtExpectations(experiment.expA, experiment.expB, seed[i]);
        lanes.state[i] = seed[i];
        for (int step = 0; step < hidden; ++step) {
            (void)platform::next(lanes.state[i]);
        }
        const std::array<double, 2> expectations{builtWith[i].a, builtWith[i].b};
        for (std::size_t machine = 0; machine < 2; ++machine) {
            const std::array<int, 3> bounds = SlotMachine(expectations[machine]).valueBounds();
            for (std::size_t tier = 0; tier < bounds.size(); ++tier) {
                lanes.record[machine].bound[tier][i] = bounds[tier];
            }
        }
    }
}

History RunBatch::history(std::size_t run) const {
    History seen;
    for (auto [machine, into] : {std::pair{std::size_t{0}, &seen.a}, std::pair{std::size_t{1}, &seen.b}}) {
        into->plays = lanes.record[machine].plays.at(run);
        into->won = lanes.record[machine].won.at(run);
        for (std::size_t tier = 0; tier < into->paid.size(); ++tier) {
            into->paid[tier] = lanes.record[machine].paid[tier].at(run);
        }
    }
    return seen;
}

void RunBatch::play(Machine machine) {
    playEvery(lanes, index(machine));
    ++made;
}

void RunBatch::play(std::span<const Machine> choices) {
    if (choices.size() != count) {
        throw std::invalid_argument("a batch of " + std::to_string(count) +
                                    " runs plays as many choices, not " + std::to_string(choices.size()));
    }
    // Every run on one machine is the common case of the committed policies.
    if (std::all_of(choices.begin(), choices.end(), [&](Machine chosen) { return chosen == choices[0]; })) {
        play(choices[0]);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        lanes.onB[i] = choices[i] == Machine::B ? 1 : 0;
    }
    playChosen(lanes);
    ++made;
}

void BatchPolicy::chooseAcross(std::span<const RunBatch> batches, std::span<Machine> choices) {
    if (batches.size() != 1) {
        throw std::logic_error("a batch policy that plays one batch at a time was given " +
                               std::to_string(batches.size()));
    }
    choose(batches.front(), choices);
}

}  // namespace minicasino::lab
