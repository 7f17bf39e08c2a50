#include "GamblerAgent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "MiniCasino.h"
#include "PlatformRandom.h"
#include "ReferenceModel.h"

namespace {

// Machine B pays 100 for every draw from 0.95 up, so an agent that played B
// would soon part from the reference bankroll, which plays A alone.
constexpr double expA = 1.2;
constexpr double expB = 50.0;

// The generator value that follows the first `taken` values after `seed`.
int valueAfter(std::uint32_t seed, int taken) {
    reference::Sequence sequence(seed);
    for (int i = 0; i < taken; ++i) {
        sequence.next();
    }
    return sequence.next();
}

TEST(GamblerAgent, MakesSixPlaysPerBlockOnMachineA) {
    MiniCasino casino(expA, expB, 3690);
    GamblerAgent agent(&casino, 1000, 120);
    EXPECT_EQ(agent.gamble(), reference::bankrollAfter(3690, 1000, 720));
    EXPECT_EQ(platform::rand(), valueAfter(3690, 720)) << "not exactly 720 draws";
}

TEST(GamblerAgent, ASecondGambleGoesOnFromTheBankrollLeft) {
    MiniCasino casino(expA, expB, 7);
    GamblerAgent agent(&casino, 50, 10);
    EXPECT_EQ(agent.gamble(), reference::bankrollAfter(7, 50, 60));
    EXPECT_EQ(agent.gamble(), reference::bankrollAfter(7, 50, 120));
}

TEST(GamblerAgent, NoBlocksMeansNoPlays) {
    // Six times the last two overflows an int, and used to wrap to billions
    // of plays; in 64 bits it is below zero, as it must be.
    for (const int blocks : {0, -1, -1000, -357913942, std::numeric_limits<int>::min()}) {
        MiniCasino casino(expA, expB, 3690);
        GamblerAgent agent(&casino, 1000, blocks);
        EXPECT_EQ(agent.gamble(), 1000) << blocks << " blocks";
        EXPECT_EQ(platform::rand(), valueAfter(3690, 0)) << blocks << " blocks took a draw";
    }
}

TEST(GamblerAgent, TakesABlockCountWhoseSixfoldPassesAnInt) {
    // Two billion plays would take minutes, so these agents are only built:
    // the sanitizers' build fails here if the count overflows.
    MiniCasino casino(expA, expB, 3690);
    const GamblerAgent large(&casino, 1000, 357913942);
    const GamblerAgent largest(&casino, 1000, std::numeric_limits<int>::max());
    EXPECT_EQ(platform::rand(), valueAfter(3690, 0)) << "building an agent took a draw";
}

TEST(GamblerAgent, PlaysOnBelowZero) {
    // A seed whose first six values all pay 0: a bankroll of 0 ends at -6.
    std::uint32_t seed = 0;
    while (reference::bankrollAfter(seed, 0, 6) != -6) {
        ++seed;
    }
    MiniCasino casino(expA, expB, seed);
    GamblerAgent agent(&casino, 0, 1);
    EXPECT_EQ(agent.gamble(), -6);
}

}  // namespace
