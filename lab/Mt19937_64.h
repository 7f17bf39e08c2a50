#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lab {

// The 64-bit Mersenne Twister, whose sequence the C++ standard fixes as
// std::mt19937_64's: the same outputs for the same seed, bit for bit (a test
// compares them). It is written here because the standard library's twist
// branches on a random bit of every word, which costs a mispredicted branch
// every other output; this one selects the constant with a mask.
class Mt19937_64 {
public:
    // As std::mt19937_64::seed(seed).
    void seed(std::uint64_t seed);

    // The next output, as std::mt19937_64's operator() gives it.
    std::uint64_t operator()() {
        if (next == words) {
            twist();
        }
        std::uint64_t z = state[next++];
        z ^= (z >> 29U) & 0x5555555555555555U;
        z ^= (z << 17U) & 0x71d67fffeda60000U;
        z ^= (z << 37U) & 0xfff7eee000000000U;
        z ^= z >> 43U;
        return z;
    }

private:
    static constexpr std::size_t words = 312;
    void twist();

    std::array<std::uint64_t, words> state{};
    std::size_t next = words;
};

}  // namespace lab
