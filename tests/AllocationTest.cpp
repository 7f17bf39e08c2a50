// Plays take nothing from the heap: every allocation of a run happens while
// the casino and agent are built, so its count does not grow with the plays.
// Runs in its own program, which counts every allocation it makes.
//
// A play returns its reply as a std::string, so this holds only where the
// longest reply fits the string's own short buffer. libstdc++ and libc++ have
// one big enough, but the standard promises none: elsewhere the tests skip
// and say why. The agent's plays also read each payout from a string stream,
// which allocates nothing with those libraries on Linux but does with
// mingw-w64's; there the agent's test skips and says why.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <string_view>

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

// The longest reply a play can give: "AB" with both machines paying 100.
constexpr std::string_view longestReply = "100 100";

class Allocation : public testing::Test {
protected:
    void SetUp() override {
        const std::size_t shortBuffer = std::string().capacity();
        if (shortBuffer < longestReply.size()) {
            GTEST_SKIP() << "this standard library's std::string holds " << shortBuffer
                         << " characters without the heap, fewer than the " << longestReply.size()
                         << " of the longest reply, so every play allocates its reply";
        }
    }
};

TEST_F(Allocation, CasinoPlaysAllocateNothing) {
    MiniCasino casino(1.2, 1.1, 3690);
    for (const std::string request : {"A", "B", "AB", "NO", "BA"}) {
        const std::size_t before = allocations;
        for (int i = 0; i < 1000; ++i) {
            const std::string reply = casino.play(request);
        }
        EXPECT_EQ(allocations, before) << "request " << request;
    }
}

// How many allocations one read of an int from a string stream makes, the
// stream already in use: the agent makes one such read per play.
std::size_t allocationsPerIntRead() {
    std::istringstream stream;
    int value = 0;
    stream.str("5");
    stream >> value;
    stream.str("5");
    stream.clear();
    const std::size_t before = allocations;
    stream >> value;
    return allocations - before;
}

TEST_F(Allocation, AgentPlaysAllocateNothing) {
    if (const std::size_t perRead = allocationsPerIntRead(); perRead != 0) {
        // mingw-w64's libstdc++ is built with strings that allocate even when
        // empty, and reading a number makes one.
        GTEST_SKIP() << "this standard library allocates " << perRead
                     << " time(s) in every read of an int from a stream, so no play can allocate nothing";
    }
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
