// Runs alone in its own program: any other test would seed the generator
// before this one could see its first state.

#include <gtest/gtest.h>

#include "PlatformRandom.h"

namespace {

TEST(UnseededGenerator, BehavesAsIfSeededWithOne) {
    const int first = platform::rand();
    const int second = platform::rand();
    platform::srand(1);
    EXPECT_EQ(first, platform::rand());
    EXPECT_EQ(second, platform::rand());
}

}  // namespace
