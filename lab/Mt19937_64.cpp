/*
 * Seeds and renews the 312 words that operator() reads one by one.
 */
#include "Mt19937_64.h"

namespace lab {

void Mt19937_64::seed(std::uint64_t seed) {
    state[0] = seed;
    for (std::size_t i = 1; i < words; ++i) {
        state[i] = 6364136223846793005U * (state[i - 1] ^ (state[i - 1] >> 62U)) + i;
    }
    // Marks every word as used, so the first output calls twist.
    next = words;
}

void Mt19937_64::twist() {
    constexpr std::size_t shift = 156;
    constexpr std::uint64_t upper = ~std::uint64_t{0} << 31U;
    constexpr std::uint64_t lower = ~upper;
    constexpr std::uint64_t matrix = 0xb5026f5aa96619e9U;
    const auto mixed = [&](std::size_t i, std::size_t following, std::size_t far) {
        const std::uint64_t y = (state[i] & upper) | (state[following] & lower);
        // An odd y gives a mask of all ones, an even y zero.
        state[i] = state[far] ^ (y >> 1U) ^ (matrix & (0U - (y & 1U)));
    };
    std::size_t i = 0;
    for (; i < words - shift; ++i) {
        mixed(i, i + 1, i + shift);
    }
    // From i = 156 the far index wraps: 156 + 156 - 312 = 0, a word already renewed.
    for (; i < words - 1; ++i) {
        mixed(i, i + 1, i + shift - words);
    }
    mixed(words - 1, 0, shift - 1);
    next = 0;
}

}  // namespace lab
