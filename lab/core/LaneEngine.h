#pragma once

#include <minicasino/lab.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace minicasino::lab::detail {

// The 64-bit Mersenne Twister of every run of a batch at once: one engine a
// lane, each giving exactly the outputs of a Mt19937_64 seeded alike. The
// state is laid out word by word across the lanes (word k of every lane side
// by side), so that the twist and the tempering work on many lanes at once.
// All lanes draw in step: next() gives every lane its next output. The state
// is 312 words a lane, 156 KiB for all lanes; a block's policy keeps one.
class LaneMt19937_64 {
public:
    static constexpr std::size_t lanes = RunBatch::capacity;

    // Lane i as Mt19937_64::seed(seeds[i]); lanes past seeds.size() as
    // seed(0). Throws std::invalid_argument for more seeds than lanes.
    void seed(std::span<const std::uint32_t> seeds);
    // Every lane's next output: out[i] is lane i's.
    void next(std::span<std::uint64_t, lanes> out);

private:
    static constexpr std::size_t words = Mt19937_64::words;
    void twist();

    std::array<std::array<std::uint64_t, lanes>, words> state{};
    std::size_t drawn = words;  // the words of the state already given
};

// The 64-bit Mersenne Twister of every run of a batch, one engine a lane, as
// LaneMt19937_64, but each lane drawn at its own pace: a run that draws a
// different number of outputs a play from the others keeps its own place.
// Each lane's state is kept whole, side by side with the next `ahead` words
// of its following twist, so that a lane can look at its next `ahead` words
// (untempered) at once, wherever it is in its state, and take the ones it
// uses. A lane is twisted alone, when it has drawn its state. 164 KiB.
class PacedMt19937_64 {
public:
    static constexpr std::size_t lanes = RunBatch::capacity;
    static constexpr std::size_t ahead = 16;

    // Lane i as Mt19937_64::seed(seeds[i]); lanes past seeds.size() as
    // seed(0). Throws std::invalid_argument for more seeds than lanes.
    void seed(std::span<const std::uint32_t> seeds);
    // The lane's next `ahead` words: its next outputs are
    // Mt19937_64::temper(words(lane)[0]), temper(words(lane)[1]), ...
    [[nodiscard]] const std::uint64_t* words(std::size_t lane) const { return &state[lane][drawn[lane]]; }
    // Draws the lane's next `count` outputs, at most `ahead`, as if drawn one
    // by one; true when the lane's state was twisted for them.
    bool skip(std::size_t lane, std::size_t count) {
        drawn[lane] += count;
        if (drawn[lane] < size) {
            return false;
        }
        twist(lane);
        return true;
    }
    // The lane's next output, drawn.
    std::uint64_t operator()(std::size_t lane) {
        const std::uint64_t word = state[lane][drawn[lane]];
        skip(lane, 1);
        return Mt19937_64::temper(word);
    }

    // The lane's whole state (untempered), which changes only when a skip
    // or draw twists it, and the place in it of the lane's next output.
    static constexpr std::size_t size = Mt19937_64::words;
    using State = std::array<std::uint64_t, size + ahead>;
    [[nodiscard]] const State& stateOf(std::size_t lane) const { return state[lane]; }
    [[nodiscard]] std::size_t placeOf(std::size_t lane) const { return drawn[lane]; }

private:
    void twist(std::size_t lane);

    std::array<State, lanes> state{};
    std::array<std::size_t, lanes> drawn{};  // the words of each lane's state already drawn
};

}  // namespace minicasino::lab::detail
