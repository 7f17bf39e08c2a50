#include "core/LaneEngine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace minicasino::lab::detail {

// The loops below run over every lane, so that the compiler works several
// lanes at once; on x86-64 they are built with AVX2 and without, and the
// machine's own choice runs.
#if defined(__x86_64__) && defined(__ELF__)
#define MINICASINO_LANES __attribute__((target_clones("avx2", "default")))
#else
#define MINICASINO_LANES
#endif

void LaneMt19937_64::seed(std::span<const std::uint32_t> seeds) {
    if (seeds.size() > lanes) {
        throw std::invalid_argument("a lane engine seeds at most " + std::to_string(lanes) + " lanes, not " +
                                    std::to_string(seeds.size()));
    }
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        state[0][lane] = lane < seeds.size() ? seeds[lane] : 0U;
    }
    for (std::size_t i = 1; i < words; ++i) {
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            const std::uint64_t previous = state[i - 1][lane];
            state[i][lane] = 6364136223846793005U * (previous ^ (previous >> 62U)) + i;
        }
    }
    drawn = words;
}

namespace {

using State = std::array<std::array<std::uint64_t, LaneMt19937_64::lanes>, 312>;

// Mt19937_64::twist, each word's step taken in every lane. The loops are
// free functions of this file, which every compiler builds in both forms.
MINICASINO_LANES void twistEvery(State& state) {
    constexpr std::size_t words = Mt19937_64::words;
    constexpr std::size_t shift = Mt19937_64::shift;
    const auto mixed = [&](std::size_t i, std::size_t following, std::size_t far) {
        std::array<std::uint64_t, LaneMt19937_64::lanes>& word = state[i];
        const std::array<std::uint64_t, LaneMt19937_64::lanes>& next = state[following];
        const std::array<std::uint64_t, LaneMt19937_64::lanes>& away = state[far];
        for (std::size_t lane = 0; lane < LaneMt19937_64::lanes; ++lane) {
            word[lane] = Mt19937_64::twisted(word[lane], next[lane], away[lane]);
        }
    };
    std::size_t i = 0;
    for (; i < words - shift; ++i) {
        mixed(i, i + 1, i + shift);
    }
    for (; i < words - 1; ++i) {
        mixed(i, i + 1, i + shift - words);
    }
    mixed(words - 1, 0, shift - 1);
}

MINICASINO_LANES void temperEvery(const std::array<std::uint64_t, LaneMt19937_64::lanes>& word,
                                  std::span<std::uint64_t, LaneMt19937_64::lanes> out) {
    for (std::size_t lane = 0; lane < LaneMt19937_64::lanes; ++lane) {
        out[lane] = Mt19937_64::temper(word[lane]);
    }
}

}  // namespace

void LaneMt19937_64::twist() {
    twistEvery(state);
    drawn = 0;
}

void LaneMt19937_64::next(std::span<std::uint64_t, lanes> out) {
    if (drawn == words) {
        twist();
    }
    temperEvery(state[drawn++], out);
}

namespace {

using PacedState = PacedMt19937_64::State;

// Mt19937_64::twist of one lane's state, which then also holds the first
// words of the twist after it: word i below 156 of the next twist is made
// from words i, i + 1 and i + 156 of this one alone.
MINICASINO_LANES void twistAhead(PacedState& state) {
    constexpr std::size_t words = Mt19937_64::words;
    constexpr std::size_t shift = Mt19937_64::shift;
    static_assert(PacedMt19937_64::ahead < words - shift);
    for (std::size_t i = 0; i < words - shift; ++i) {
        state[i] = Mt19937_64::twisted(state[i], state[i + 1], state[i + shift]);
    }
    for (std::size_t i = words - shift; i < words - 1; ++i) {
        state[i] = Mt19937_64::twisted(state[i], state[i + 1], state[i + shift - words]);
    }
    state[words - 1] = Mt19937_64::twisted(state[words - 1], state[0], state[shift - 1]);
    for (std::size_t i = 0; i < PacedMt19937_64::ahead; ++i) {
        state[words + i] = Mt19937_64::twisted(state[i], state[i + 1], state[i + shift]);
    }
}

}  // namespace

void PacedMt19937_64::seed(std::span<const std::uint32_t> seeds) {
    if (seeds.size() > lanes) {
        throw std::invalid_argument("a lane engine seeds at most " + std::to_string(lanes) + " lanes, not " +
                                    std::to_string(seeds.size()));
    }
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        PacedState& seeded = state[lane];
        seeded[0] = lane < seeds.size() ? seeds[lane] : 0U;
        for (std::size_t i = 1; i < size; ++i) {
            seeded[i] = 6364136223846793005U * (seeded[i - 1] ^ (seeded[i - 1] >> 62U)) + i;
        }
        drawn[lane] = size;
        twist(lane);
    }
}

// The words drawn past the state's end were the next twist's first words,
// which its twist makes again in the state's first places.
void PacedMt19937_64::twist(std::size_t lane) {
    twistAhead(state[lane]);
    drawn[lane] -= size;
}

}  // namespace minicasino::lab::detail
