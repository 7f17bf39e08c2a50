// Plays take nothing from the heap: every allocation of a run happens while
// the casino and agent are built, so its count does not grow with the plays.
// Runs in its own program, which counts every allocation it makes.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "GamblerAgent.h"
#include "MiniCasino.h"

namespace {

std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }

namespace {

TEST(Allocation, CasinoPlaysAllocateNothing) {
    MiniCasino casino(1.2, 1.1, 3690);
    for (const std::string request : {"A", "B", "AB", "NO", "BA"}) {
        const std::size_t before = allocations;
        for (int i = 0; i < 1000; ++i) {
            const std::string reply = casino.play(request);
        }
        EXPECT_EQ(allocations, before) << "request " << request;
    }
}

TEST(Allocation, AgentPlaysAllocateNothing) {
    MiniCasino casino(1.2, 1.1, 3690);
    GamblerAgent few(&casino, 1000, 1);
    const std::size_t before = allocations;
    few.gamble();
    const std::size_t perGamble = allocations - before;
    GamblerAgent many(&casino, 1000, 1000);
    many.gamble();
    EXPECT_EQ(allocations - before, 2 * perGamble) << "6000 plays allocated more than 6";
}

}  // namespace
