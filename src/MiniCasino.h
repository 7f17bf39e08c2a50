#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

// One draw from the generator's sequence on this thread, scaled to the closed
// interval [0, 1]: a generator value n gives n / 32767.0, so 0 gives 0.0 and
// 32767 gives exactly 1.0. Takes exactly one value from the generator.
double randDouble();

// The generator's step on this thread, from the library's generator: its
// next value, from 0 to 32767. Declared here for SlotMachine::play, so that a
// play costs the caller one call.
namespace platform {
int rand();  // NOLINT(readability-redundant-declaration)
}  // namespace platform

// A slot machine that pays 0, 1, 5 or 100 coins per play. Its tier bounds are
// set so that, for an expectation from 0.6 to 5.35, the mean payout equals
// that expectation; outside that range the mean is the nearer end of it.
//
// A play's draw r is n / 32767.0 for the generator's value n, and the rule is
// to pay 0 if r < pZero = 0.6, else 1 if r < pOne = 0.95, else 5 if
// r < pFive = 0.95 + (5.35 - exp) / 95, else 100. Since r grows with n, each
// comparison holds for the values below some count; the machine keeps those
// counts (valueBounds) and plays by comparing n with them, which gives that
// rule's payout for every value and every expectation.
class SlotMachine {
public:
    // Builds a machine for the expected payout `exp`. Any value is accepted
    // and nothing is validated: see the class comment for values outside
    // 0.6..5.35; a NaN makes every draw from 0.95 up pay 100.
    explicit SlotMachine(double exp);

    // One play: takes exactly one draw r and returns 0 if r < pZero, else 1
    // if r < pOne, else 5 if r < pFive, else 100.
    // The machine itself never changes; only the shared generator advances.
    [[nodiscard]] int play() const { return payoutFor(platform::rand(), bounds); }

    // The payouts of the tiers, from the lowest draws up.
    static constexpr std::array<int, 4> payouts{0, 1, 5, 100};
    // The expectations that a machine pays as its mean; it clamps others to
    // the nearer end.
    static constexpr double lowestExpectation = 0.6;
    static constexpr double highestExpectation = 5.35;

    // The tiers as bounds on the generator's value n, from 0 to 32767: n
    // below bounds[0] pays 0, else below bounds[1] pays 1, else below
    // bounds[2] pays 5, else 100, exactly as play() pays for the draw of n.
    // bounds[0] is the count of values whose draw is below pZero; bounds[1]
    // and bounds[2] are the counts below pOne and pFive, raised where needed
    // to the bound before them, so 0 <= bounds[0] <= bounds[1] <= bounds[2]
    // <= 32768 (a tier may be empty). Worked out once, when the machine is
    // built; for code that draws the values itself, such as from its own
    // state with platform::next, and pays them with payoutFor.
    [[nodiscard]] std::array<int, 3> valueBounds() const noexcept { return bounds; }

    // The payout of the generator's value `value` under `bounds` as
    // valueBounds() gives them, without a branch: each bound that the value
    // reaches adds the step from one tier's payout to the next. Any int is
    // accepted and compared as it is, so bounds that decrease or values
    // outside 0..32767 give a sum of steps rather than a tier.
    [[nodiscard]] static constexpr int payoutFor(int value, const std::array<int, 3>& bounds) noexcept {
        return payouts[0] + (payouts[1] - payouts[0]) * static_cast<int>(value >= bounds[0]) +
               (payouts[2] - payouts[1]) * static_cast<int>(value >= bounds[1]) +
               (payouts[3] - payouts[2]) * static_cast<int>(value >= bounds[2]);
    }

    // The exact mean payout of this machine over the 32768 equally likely
    // generator values n, each drawn as n / 32767.0: the count of values in
    // each tier, found from the tier bounds with the comparisons that play()
    // makes, weighted by the payouts and divided by 32768. Exact in double.
    // A machine built with 1.2 pays 1.2001953125 on average, one built with
    // 1.1 pays 1.10162353515625.
    [[nodiscard]] double exactMean() const;

private:
    double pZero = 0.6;  // a draw below this pays 0
    double pOne = 0.95;  // a draw below this pays 1
    double pFive;        // 0.95 + (5.35 - exp) / 95: a draw below this pays 5
    // The three bounds above as counts of generator values (valueBounds),
    // worked out from them once, when the machine is built.
    std::array<int, 3> bounds;
};

// The expectations that MiniCasino(expA, expB, seed) builds its machines
// with: each as given, or for a hidden one (given below zero) the next draw
// plus hiddenExpectationLowest, so from 0.6 to 1.6. The draws are the first of the sequence after
// the seed, A's first. Seeds the generator of this thread and leaves it
// advanced past those draws, as the casino does.
inline constexpr double hiddenExpectationLowest = 0.6;
struct BuiltExpectations {
    double a = 0.0;
    double b = 0.0;
};
BuiltExpectations builtExpectations(double expA, double expB, std::uint32_t seed);

// The casino: two slot machines, A and B, played through text requests or,
// one machine at a time, through playMachine.
//
// Building a casino seeds the generator of the thread it is built on, so it
// restarts the sequence for every casino on that thread (the whole program,
// when it has one thread). An expectation below zero is hidden: the casino
// builds that machine with a drawn expectation from 0.6 to 1.6 instead, and
// reports only the value it was given. The casino owns its machines for its
// whole life; it can be moved but not copied.
class MiniCasino {
public:
    // The casino's two machines.
    enum class Machine { A, B };

    // Seeds the generator with `seed`, then draws machine A's hidden
    // expectation if `expA` < 0, then B's if `expB` < 0, and builds both
    // machines. Zero of either sign and NaN are not hidden; -infinity is.
    MiniCasino(double expA, double expB, std::uint32_t seed);

    // Answers one request, compared exactly and case-sensitively:
    //   "NO" plays nothing and answers "";
    //   "A" plays A and answers its payout, such as "5";
    //   "B" plays B and answers its payout;
    //   "AB" plays B, then A, and answers A's payout, a space, B's payout;
    //   any other text plays nothing and answers "ERROR".
    // Payouts are plain decimal integers, whatever the program's locale; a
    // reply holds no other white space.
    // Each machine is played through playMachine, so a request takes the same
    // draws and pays the same as the plays it names.
    std::string play(std::string request);

    // Plays one machine: takes exactly one draw and returns its payout, 0, 1,
    // 5 or 100, as play("A") or play("B") would write it, without any text.
    int playMachine(Machine machine) { return (machine == Machine::A ? *machineA : *machineB).play(); }

    // The expectations exactly as given to the constructor, negative for a
    // hidden machine: never the drawn expectation.
    [[nodiscard]] double getexpA() const;
    [[nodiscard]] double getexpB() const;

private:
    MiniCasino(double expA, double expB, const BuiltExpectations& built);

    std::unique_ptr<SlotMachine> machineA;  // played for "A" and "AB"
    std::unique_ptr<SlotMachine> machineB;  // played for "B" and "AB"
    double expA;                            // as given, negative when hidden
    double expB;                            // as given, negative when hidden

    // Not part of the casino's state: the buffer in which play() formats each
    // reply, emptied before every use and kept only so that a play builds no
    // stream of its own.
    std::ostringstream reply;
};
