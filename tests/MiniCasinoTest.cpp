#include "MiniCasino.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "PlatformRandom.h"
#include "ReferenceModel.h"

namespace {

using namespace std::string_literals;

static_assert(!std::is_copy_constructible_v<MiniCasino> && !std::is_copy_assignable_v<MiniCasino>,
              "a copy would release the machines twice");
// A declared destructor or copy operation would silently take the moves away.
// (They are not noexcept: the reply stream's moves are not.)
static_assert(std::is_move_constructible_v<MiniCasino> && std::is_move_assignable_v<MiniCasino>,
              "the casino can be moved");

// How many values the generator has yielded since it was seeded with `seed`:
// takes one more and finds it in the seed's sequence.
int drawsSince(std::uint32_t seed) {
    const int next = platform::rand();
    reference::Sequence sequence(seed);
    for (int taken = 0; taken < 16; ++taken) {
        if (sequence.next() == next) {
            return taken;
        }
    }
    return -1;
}

// First value 32580: machine A (1.2) pays 100 for it, machine B (1.1) pays 5.
// Second value pays 0 on either.
std::uint32_t tellingSeed() {
    static const std::uint32_t seed = reference::seedStartingWith(32580, 0, 19660).value();
    return seed;
}

struct Exchange {
    std::string request;
    std::string reply;
    int draws;
    friend void PrintTo(const Exchange& exchange, std::ostream* os) {
        *os << "request " << testing::PrintToString(exchange.request);
    }
};

class MiniCasinoRequest : public testing::TestWithParam<Exchange> {};

// Names a case by its request: letters as they are, a space, a line end or a
// NUL by name, any other byte in hex; the empty request is Empty.
std::string requestName(const testing::TestParamInfo<Exchange>& info) {
    const std::string& request = info.param.request;
    if (request.empty()) {
        return "Empty";
    }
    std::string name;
    for (const char c : request) {
        if (('A' <= c && c <= 'Z') || ('a' <= c && c <= 'z')) {
            name += c;
        } else if (c == ' ') {
            name += "Space";
        } else if (c == '\n') {
            name += "Newline";
        } else if (c == '\0') {
            name += "Nul";
        } else {
            name += "x" + std::to_string(static_cast<unsigned char>(c));
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Known, MiniCasinoRequest,
    testing::Values(Exchange{"NO", "", 0}, Exchange{"A", "100", 1}, Exchange{"B", "5", 1},
                    // B draws first (5 coins); A's payout from the second draw is written first.
                    Exchange{"AB", "0 5", 2}),
    requestName);

INSTANTIATE_TEST_SUITE_P(Unknown, MiniCasinoRequest,
                         testing::Values(Exchange{"", "ERROR", 0}, Exchange{"a", "ERROR", 0},
                                         Exchange{"ab", "ERROR", 0}, Exchange{"no", "ERROR", 0},
                                         Exchange{"BA", "ERROR", 0}, Exchange{" A", "ERROR", 0},
                                         Exchange{"A ", "ERROR", 0}, Exchange{"A\n", "ERROR", 0},
                                         Exchange{"AB ", "ERROR", 0}, Exchange{"A B", "ERROR", 0},
                                         Exchange{"AA", "ERROR", 0}, Exchange{"NONE", "ERROR", 0},
                                         Exchange{"A\0"s, "ERROR", 0}, Exchange{"ERROR", "ERROR", 0}),
                         requestName);

TEST_P(MiniCasinoRequest, RepliesAndTakesItsDraws) {
    const Exchange& exchange = GetParam();
    MiniCasino casino(1.2, 1.1, tellingSeed());
    EXPECT_EQ(casino.play(exchange.request), exchange.reply);
    EXPECT_EQ(drawsSince(tellingSeed()), exchange.draws);
}

TEST(MiniCasino, RepliesFollowTheSeededSequence) {
    MiniCasino casino(1.2, 1.1, 3690);
    reference::Sequence sequence(3690);
    for (int i = 0; i < 200; ++i) {
        const int b = reference::payout(reference::tiersFor1_1, sequence.next());
        const int a = reference::payout(reference::tiersFor1_2, sequence.next());
        ASSERT_EQ(casino.play("AB"), std::to_string(a) + " " + std::to_string(b)) << "play " << i;
    }
}

TEST(MiniCasino, PlayingAMachinePaysAsItsRequestFromOneDraw) {
    MiniCasino casino(1.2, 1.1, 3690);
    reference::Sequence sequence(3690);
    for (int i = 0; i < 200; ++i) {
        const bool onA = i % 3 != 0;
        const int expected =
            reference::payout(onA ? reference::tiersFor1_2 : reference::tiersFor1_1, sequence.next());
        ASSERT_EQ(casino.playMachine(onA ? MiniCasino::Machine::A : MiniCasino::Machine::B), expected)
            << "play " << i;
    }
}

TEST(MiniCasino, PlayingMachinesGoesAsTheRequestsGo) {
    // Hidden machines too: a casino played by requests and a twin played by
    // machine, each in its turn, since each seeds the same generator.
    const std::pair<std::string, std::vector<MiniCasino::Machine>> requests[] = {
        {"A", {MiniCasino::Machine::A}},
        {"B", {MiniCasino::Machine::B}},
        {"AB", {MiniCasino::Machine::B, MiniCasino::Machine::A}}};
    for (const std::uint32_t seed : {1U, 3690U, 4294967295U}) {
        MiniCasino byText(-1.0, -1.0, seed);
        std::vector<std::string> replies;
        for (int i = 0; i < 300; ++i) {
            replies.push_back(byText.play(requests[i % 3].first));
        }
        MiniCasino byMachine(-1.0, -1.0, seed);
        for (int i = 0; i < 300; ++i) {
            std::vector<int> payouts;
            for (const MiniCasino::Machine machine : requests[i % 3].second) {
                payouts.push_back(byMachine.playMachine(machine));
            }
            // "AB" writes A's payout, played second, first.
            const std::string reply = payouts.size() == 1
                                          ? std::to_string(payouts[0])
                                          : std::to_string(payouts[1]) + " " + std::to_string(payouts[0]);
            ASSERT_EQ(reply, replies[static_cast<std::size_t>(i)]) << "seed " << seed << ", play " << i;
        }
    }
}

TEST(MiniCasino, ANewCasinoRestartsTheSequence) {
    MiniCasino first(1.2, 1.1, tellingSeed());
    first.play("AB");
    MiniCasino second(1.2, 1.1, tellingSeed());
    EXPECT_EQ(first.play("A"), "100");
}

TEST(MiniCasino, AMovedCasinoCarriesTheSequenceOn) {
    reference::Sequence sequence(3690);
    // The next "AB" reply of a casino of A 1.2 and B 1.1 seeded with 3690.
    const auto nextReply = [&sequence] {
        const int b = reference::payout(reference::tiersFor1_1, sequence.next());
        const int a = reference::payout(reference::tiersFor1_2, sequence.next());
        return std::to_string(a) + " " + std::to_string(b);
    };
    // Built first, since building the casino below reseeds the generator. Its
    // machines of 5.35 pay 100 for every draw that pays 5 on A or B, so an
    // assignment that kept them would show in the replies.
    MiniCasino assigned(5.35, 5.35, 1U);
    MiniCasino original(1.2, 1.1, 3690);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(original.play("AB"), nextReply()) << "play " << i << " before any move";
    }
    MiniCasino constructed(std::move(original));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(constructed.play("AB"), nextReply()) << "play " << i << " after the move construction";
    }
    assigned = std::move(constructed);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(assigned.play("AB"), nextReply()) << "play " << i << " after the move assignment";
    }
    EXPECT_EQ(assigned.getexpA(), 1.2);
    EXPECT_EQ(assigned.getexpB(), 1.1);
}

struct Expectations {
    std::string name;
    double expA;
    double expB;
    int draws;  // taken while the casino is built
    friend void PrintTo(const Expectations& row, std::ostream* os) {
        *os << "expA " << row.expA << ", expB " << row.expB;
    }
};

class MiniCasinoHidden : public testing::TestWithParam<Expectations> {};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Expectations, MiniCasinoHidden,
                         testing::Values(Expectations{"BothKnown", 1.2, 1.1, 0},
                                         Expectations{"OnlyAHidden", -1.0, 1.1, 1},
                                         Expectations{"OnlyBHidden", 1.2, -1.0, 1},
                                         Expectations{"BothHidden", -1.0, -0.5, 2},
                                         Expectations{"ZeroIsKnown", 0.0, 0.0, 0},
                                         Expectations{"NegativeZeroIsKnown", -0.0, -0.0, 0},
                                         Expectations{"NaNIsKnown", nan, nan, 0},
                                         Expectations{"NegativeInfinityIsHidden", -infinity, -infinity, 2}),
                         [](const testing::TestParamInfo<Expectations>& info) { return info.param.name; });

TEST_P(MiniCasinoHidden, DrawsIfHiddenAndReportsAsGiven) {
    const Expectations& row = GetParam();
    const MiniCasino casino(row.expA, row.expB, 3690);
    EXPECT_EQ(drawsSince(3690), row.draws);
    // Compared bit for bit, so that the sign of zero and NaN count.
    EXPECT_EQ(std::signbit(casino.getexpA()), std::signbit(row.expA));
    EXPECT_EQ(std::signbit(casino.getexpB()), std::signbit(row.expB));
    if (std::isnan(row.expA)) {
        EXPECT_TRUE(std::isnan(casino.getexpA()));
        EXPECT_TRUE(std::isnan(casino.getexpB()));
    } else {
        EXPECT_EQ(casino.getexpA(), row.expA);
        EXPECT_EQ(casino.getexpB(), row.expB);
    }
}

TEST(MiniCasino, HiddenExpectationsTakeTheFirstDrawsAToB) {
    // First value 32767 builds A with 1.6; the second, at most 16383, builds B
    // with at most 1.1.
    const std::uint32_t seed = reference::seedStartingWith(32767, 0, 16383).value();
    MiniCasino casino(-1.0, -1.0, seed);
    // 32500 pays 100 on a machine of 1.6 (from 32423 up), 5 on one of 1.1 or less.
    platform::srand(reference::seedBefore(32500));
    EXPECT_EQ(casino.play("A"), "100");
    platform::srand(reference::seedBefore(32500));
    EXPECT_EQ(casino.play("B"), "5");
}

TEST(MiniCasino, HiddenExpectationSpansPointSixToOnePointSix) {
    // The lowest draw builds a machine of 0.6, whose pFive is exactly 1.0:
    // only 32767 pays 100. The highest builds 1.6: 32423 already pays 100.
    MiniCasino lowest(-1.0, 1.1, reference::seedBefore(0));
    platform::srand(reference::seedBefore(32766));
    EXPECT_EQ(lowest.play("A"), "5");
    MiniCasino highest(-1.0, 1.1, reference::seedBefore(platform::randMax));
    platform::srand(reference::seedBefore(32423));
    EXPECT_EQ(highest.play("A"), "100");
    platform::srand(reference::seedBefore(32422));
    EXPECT_EQ(highest.play("A"), "5");
    EXPECT_EQ(highest.getexpA(), -1.0);
}

// A hidden machine's 5-coin bound and a draw that equals it exactly: the
// generator value `hidden` builds the machine, `draw` is the value played.
struct Tie {
    int hidden;
    int draw;
};

// Every such pair, found by trying each hidden value and the values next to
// its bound, computed in IEEE double as the casino computes them: the drawn
// expectation value / 32767 + 0.6, the bound 0.95 + (5.35 - exp) / 95, the
// draw value / 32767.
std::vector<Tie> exactTies() {
    std::vector<Tie> ties;
    for (int hidden = 0; hidden <= platform::randMax; ++hidden) {
        const double exp = hidden / 32767.0 + 0.6;
        const double pFive = 0.95 + (5.35 - exp) / 95.0;
        const int near = static_cast<int>(pFive * 32767.0);
        for (int draw = near - 1; draw <= std::min(near + 1, platform::randMax); ++draw) {
            if (draw / 32767.0 == pFive) {
                ties.push_back({hidden, draw});
            }
        }
    }
    return ties;
}

// A draw equal to the bound is not below it, so it pays 100, and the value
// just under it pays 5. Arithmetic that rounds differently (such as x87's
// extended precision) moves the bound or the draw off the tie and pays 5.
TEST(MiniCasino, HiddenMachinesPayTheTopTierForADrawEqualToTheirBound) {
    const std::vector<Tie> ties = exactTies();
    // Another count means that this test's own arithmetic is not IEEE double.
    ASSERT_EQ(ties.size(), 182U);
    for (const Tie& tie : ties) {
        MiniCasino hiddenA(-1.0, 1.1, reference::seedBefore(tie.hidden));
        MiniCasino hiddenB(1.2, -1.0, reference::seedBefore(tie.hidden));
        for (auto [casino, request] : {std::pair{&hiddenA, "A"}, std::pair{&hiddenB, "B"}}) {
            platform::srand(reference::seedBefore(tie.draw));
            EXPECT_EQ(casino->play(request), "100")
                << request << " hidden " << tie.hidden << ", draw " << tie.draw;
            platform::srand(reference::seedBefore(tie.draw - 1));
            EXPECT_EQ(casino->play(request), "5")
                << request << " hidden " << tie.hidden << ", draw " << tie.draw - 1;
        }
    }
}

TEST(BuiltExpectations, AreTheGivenOnesOrTheFirstDrawsAFirst) {
    const std::uint32_t seed = 3690;
    reference::Sequence sequence(seed);
    const double first = sequence.next() / 32767.0 + 0.6;
    const double second = sequence.next() / 32767.0 + 0.6;
    struct Row {
        double expA, expB, builtA, builtB;
    };
    for (const Row& row : {Row{1.2, 1.1, 1.2, 1.1}, Row{-1.0, 1.1, first, 1.1}, Row{1.2, -0.5, 1.2, first},
                           Row{-1.0, -1.0, first, second}, Row{-0.0, 0.0, -0.0, 0.0}}) {
        const BuiltExpectations built = builtExpectations(row.expA, row.expB, seed);
        EXPECT_EQ(built.a, row.builtA) << row.expA << ", " << row.expB;
        EXPECT_EQ(built.b, row.builtB) << row.expA << ", " << row.expB;
    }
}

}  // namespace
