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
#include <string>
#include <string_view>

#include "AllocationCounter.h"
#include "GamblerAgent.h"
#include "MiniCasino.h"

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
        const std::size_t before = allocation::count;
        for (int i = 0; i < 1000; ++i) {
            const std::string reply = casino.play(request);
        }
        EXPECT_EQ(allocation::count, before) << "request " << request;
    }
}

TEST_F(Allocation, AgentPlaysAllocateNothing) {
    if (const std::size_t perRead = allocation::perIntRead(); perRead != 0) {
        GTEST_SKIP() << "this standard library allocates " << perRead
                     << " time(s) in every read of an int from a stream, so no play can allocate nothing";
    }
    MiniCasino casino(1.2, 1.1, 3690);
    GamblerAgent few(&casino, 1000, 1);
    const std::size_t before = allocation::count;
    few.gamble();
    const std::size_t perGamble = allocation::count - before;
    GamblerAgent many(&casino, 1000, 1000);
    many.gamble();
    EXPECT_EQ(allocation::count - before, 2 * perGamble) << "6000 plays allocated more than 6";
}

}  // namespace
