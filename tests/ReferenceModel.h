#pragma once

// An independent model of the casino's chance, written from the generator's
// formula and the machines' value ranges rather than from the system's code,
// and the fixtures that use it to choose the draws a test gets.

#include <array>
#include <cstdint>
#include <optional>

namespace reference {

inline constexpr std::uint32_t multiplier = 1103515245U;
inline constexpr std::uint32_t increment = 12345U;
// The inverse of `multiplier` modulo 2^32, which undoes the generator's step.
inline constexpr std::uint32_t inverseMultiplier = 4005161829U;
static_assert(multiplier * inverseMultiplier == 1U);

// The generator's sequence after a seed, one value per next().
class Sequence {
public:
    constexpr explicit Sequence(std::uint32_t seed) : state(seed) {}
    constexpr int next() {
        state = state * multiplier + increment;
        return static_cast<int>((state >> 16U) & 0x7FFFU);
    }

private:
    std::uint32_t state;
};

// The seed whose first generator value is `value` (0..32767); `freeBits`
// (0..2^17-1) picks among the 2^17 seeds that give it.
constexpr std::uint32_t seedBefore(int value, std::uint32_t freeBits = 0) {
    const std::uint32_t next =
        ((freeBits >> 16U) << 31U) | (static_cast<std::uint32_t>(value) << 16U) | (freeBits & 0xFFFFU);
    return (next - increment) * inverseMultiplier;
}

// A seed whose first value is `first` and whose second lies in
// [secondLow, secondHigh], if one exists.
inline std::optional<std::uint32_t> seedStartingWith(int first, int secondLow, int secondHigh) {
    for (std::uint32_t bits = 0; bits < (1U << 17U); ++bits) {
        const std::uint32_t seed = seedBefore(first, bits);
        Sequence sequence(seed);
        sequence.next();
        const int second = sequence.next();
        if (secondLow <= second && second <= secondHigh) {
            return seed;
        }
    }
    return std::nullopt;
}

// The smallest generator value of each paying tier (1, 5 and 100 coins).
using TierStarts = std::array<int, 3>;
inline constexpr TierStarts tiersFor1_2 = {19661, 31129, 32561};  // expectation 1.2
inline constexpr TierStarts tiersFor1_1 = {19661, 31129, 32595};  // expectation 1.1

// What a machine with the given tiers pays for one generator value.
constexpr int payout(const TierStarts& starts, int value) {
    if (value < starts[0]) {
        return 0;
    }
    if (value < starts[1]) {
        return 1;
    }
    return value < starts[2] ? 5 : 100;
}

// The bankroll after `plays` one-coin plays on a machine of expectation 1.2
// (the agent's machine A), from `money` coins, with the generator seeded
// with `seed`.
constexpr int bankrollAfter(std::uint32_t seed, int money, int plays) {
    Sequence sequence(seed);
    for (int i = 0; i < plays; ++i) {
        money += payout(tiersFor1_2, sequence.next()) - 1;
    }
    return money;
}

}  // namespace reference
