/*
 * Checks the generator's seeding, stepping, range and per-thread state against a table of known
 * values and the reference model's sequence, drawn in lockstep. The tests share the state of the
 * thread they run on, so each one seeds before its first draw and none depends on what ran
 * earlier.
 */
#include "PlatformRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>

#include "ReferenceModel.h"

namespace {

// The values the C standard's example generator gives after seed 1.
constexpr std::array<int, 10> afterSeedOne = {16838, 5758,  10113, 17515, 31051,
                                              5627,  23010, 7419,  16212, 4086};

TEST(PlatformRandom, SeedOneGivesTheStandardSequence) {
    platform::srand(1);
    for (const int expected : afterSeedOne) {
        EXPECT_EQ(platform::rand(), expected);
    }
}

TEST(PlatformRandom, MatchesTheReferenceStepForWholeSeeds) {
    // 0x80000000 differs from 0 only in bit 31. The odd multiplier keeps that difference there,
    // and the value stops at bit 30, so both seeds yield the same values.
    for (const std::uint32_t seed : {0U, 2U, 3690U, 0x80000000U, 0xFFFFFFFFU}) {
        platform::srand(seed);
        reference::Sequence expected(seed);
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(platform::rand(), expected.next()) << "seed " << seed << ", value " << i;
        }
    }
}

TEST(PlatformRandom, NextStepsAStateOfItsOwnAsRandStepsTheThreads) {
    for (const std::uint32_t seed : {1U, 3690U, 0xFFFFFFFFU}) {
        platform::srand(seed);
        std::uint32_t state = seed;
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(platform::next(state), platform::rand()) << "seed " << seed << ", value " << i;
        }
    }
    // next() leaves the thread's sequence where it was.
    platform::srand(1);
    std::uint32_t state = 7;
    static_cast<void>(platform::next(state));
    EXPECT_EQ(platform::rand(), afterSeedOne[0]);
}

TEST(PlatformRandom, ValuesSpanExactlyZeroToRandMax) {
    static_assert(platform::randMax == 32767);
    platform::srand(3690);
    int lowest = platform::randMax;
    int highest = 0;
    // About a million draws over 32768 possible values, some 32 for each on average. The seed is
    // fixed, so the outcome is the same on every run.
    for (int i = 0; i < (1 << 20); ++i) {
        const int value = platform::rand();
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, platform::randMax);
}

TEST(PlatformRandom, EachThreadDrawsFromASequenceOfItsOwn) {
    reference::Sequence expected(3690);
    platform::srand(3690);
    EXPECT_EQ(platform::rand(), expected.next());
    // -1 lies outside the range of rand(), so a variable that the thread failed to set cannot pass
    // for a draw.
    int unseeded = -1;
    int reseeded = -1;
    // Joined within the same statement, so both results are written before they are read below.
    std::thread([&] {
        unseeded = platform::rand();
        platform::srand(3690);
        reseeded = platform::rand();
    }).join();
    // The new thread starts as if seeded with 1, and neither its draws nor its
    // seed move this thread's sequence on.
    EXPECT_EQ(unseeded, afterSeedOne[0]);
    EXPECT_EQ(reseeded, reference::Sequence(3690).next());
    EXPECT_EQ(platform::rand(), expected.next());
}

TEST(PlatformRandom, ASavedStateGoesOnWhereItWasAndLeavesTheOtherSequence) {
    reference::Sequence own(3690);
    reference::Sequence thread(7);
    platform::srand(3690);
    EXPECT_EQ(platform::rand(), own.next());
    std::uint32_t saved = platform::getState();
    platform::srand(7);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(platform::rand(), thread.next());
        // The thread's state must be read before setState() overwrites it, or its place is lost.
        // Each round takes one draw from the thread's sequence and two from the saved one, so a
        // mix-up would show.
        const std::uint32_t threads = platform::getState();
        platform::setState(saved);
        EXPECT_EQ(platform::rand(), own.next());
        EXPECT_EQ(platform::rand(), own.next());
        saved = platform::getState();
        platform::setState(threads);
    }
    EXPECT_EQ(platform::rand(), thread.next());
}

}  // namespace
