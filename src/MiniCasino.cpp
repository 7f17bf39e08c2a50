#include "MiniCasino.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <string>

#include "PlatformRandom.h"

double randDouble() { return platform::rand() / static_cast<double>(platform::randMax); }

namespace {

constexpr int drawValues = platform::randMax + 1;

// How many generator values n give a draw n / randMax below `bound`: the
// first n whose draw is not below it, found from ceil(bound * randMax) and
// corrected by a step where that product was rounded. None for a NaN bound.
int drawsBelow(double bound) {
    constexpr auto top = static_cast<double>(platform::randMax);
    if (!(bound > 0.0)) {
        return 0;
    }
    if (bound > 1.0) {
        return drawValues;
    }
    auto n = static_cast<int>(std::ceil(bound * top));
    while (n > 0 && (n - 1) / top >= bound) {
        --n;
    }
    while (n < drawValues && n / top < bound) {
        ++n;
    }
    return n;
}

// The value bounds of a machine whose draw bounds are `pZero`, `pOne` and
// `pFive`. The rule tests the draw against each bound in turn, so a tier
// holds the values below its bound that no lower tier took.
std::array<int, 3> valueBoundsFor(double pZero, double pOne, double pFive) {
    const int belowZero = drawsBelow(pZero);
    const int belowOne = std::max(belowZero, drawsBelow(pOne));
    return {belowZero, belowOne, std::max(belowOne, drawsBelow(pFive))};
}

}  // namespace

SlotMachine::SlotMachine(double exp)
    : pFive(0.95 + (highestExpectation - exp) / 95.0), bounds(valueBoundsFor(pZero, pOne, pFive)) {}

double SlotMachine::exactMean() const {
    const std::int64_t paid = std::int64_t{payouts[1]} * (bounds[1] - bounds[0]) +
                              std::int64_t{payouts[2]} * (bounds[2] - bounds[1]) +
                              std::int64_t{payouts[3]} * (drawValues - bounds[2]);
    return static_cast<double>(paid) / drawValues;
}

namespace {

// The expectation a machine is built with: the given one, or for a hidden
// machine (given below zero) a fresh draw from 0.6 to 1.6.
double builtExpectation(double given) { return given < 0.0 ? randDouble() + hiddenExpectationLowest : given; }

}  // namespace

BuiltExpectations builtExpectations(double expA, double expB, std::uint32_t seed) {
    platform::srand(seed);
    // Hidden expectations take the first draws of the sequence, A's first.
    const double builtA = builtExpectation(expA);
    const double builtB = builtExpectation(expB);
    return {builtA, builtB};
}

MiniCasino::MiniCasino(double expA, double expB, std::uint32_t seed)
    : MiniCasino(expA, expB, builtExpectations(expA, expB, seed)) {}

MiniCasino::MiniCasino(double expA, double expB, const BuiltExpectations& built)
    : machineA(std::make_unique<SlotMachine>(built.a)),
      machineB(std::make_unique<SlotMachine>(built.b)),
      expA(expA),
      expB(expB) {
    // Payouts in plain digits, whatever the program's global locale.
    reply.imbue(std::locale::classic());
}

// The request is taken by value: that is the casino's published signature.
// cppcheck-suppress passedByValue
std::string MiniCasino::play(std::string request) {  // NOLINT(performance-unnecessary-value-param)
    if (request == "NO") {
        return {};
    }
    reply.str(std::string());
    if (request == "A") {
        reply << playMachine(Machine::A);
    } else if (request == "B") {
        reply << playMachine(Machine::B);
    } else if (request == "AB") {
        // B's draw comes first, but A's payout is written first.
        const int payoutB = playMachine(Machine::B);
        reply << playMachine(Machine::A) << ' ' << payoutB;
    } else {
        return "ERROR";
    }
    return reply.str();
}

double MiniCasino::getexpA() const { return expA; }

double MiniCasino::getexpB() const { return expB; }
