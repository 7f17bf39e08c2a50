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

}  // namespace minicasino::lab::detail
