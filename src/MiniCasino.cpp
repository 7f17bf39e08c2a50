#include "MiniCasino.h"

#include <array>
#include <charconv>

#include "PlatformRandom.h"

double randDouble() { return platform::rand() / static_cast<double>(platform::randMax); }

SlotMachine::SlotMachine(double exp) : pFive(0.95 + (5.35 - exp) / 95.0) {}

int SlotMachine::play() const {
    const double r = randDouble();
    if (r < pZero) {
        return 0;
    }
    if (r < pOne) {
        return 1;
    }
    if (r < pFive) {
        return 5;
    }
    return 100;
}

namespace {

// The expectation a machine is built with: the given one, or for a hidden
// machine (given below zero) a fresh draw from 0.6 to 1.6.
double builtExpectation(double given) { return given < 0.0 ? randDouble() + 0.6 : given; }

}  // namespace

MiniCasino::MiniCasino(double expA, double expB, std::uint32_t seed) : expA(expA), expB(expB) {
    platform::srand(seed);
    // Hidden expectations take the first draws of the sequence, A's first.
    const double builtA = builtExpectation(expA);
    const double builtB = builtExpectation(expB);
    machineA = std::make_unique<SlotMachine>(builtA);
    machineB = std::make_unique<SlotMachine>(builtB);
}

namespace {

// Appends a payout in plain decimal digits, as no locale can change them.
void appendPayout(std::string& reply, int payout) {
    std::array<char, 12> digits{};
    char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), payout).ptr;
    reply.append(digits.data(), end);
}

}  // namespace

// The request is taken by value: that is the casino's published signature.
// cppcheck-suppress passedByValue
std::string MiniCasino::play(std::string request) {  // NOLINT(performance-unnecessary-value-param)
    std::string reply;
    if (request == "NO") {
        return reply;
    }
    if (request == "A") {
        appendPayout(reply, playMachine(Machine::A));
    } else if (request == "B") {
        appendPayout(reply, playMachine(Machine::B));
    } else if (request == "AB") {
        // B's draw comes first, but A's payout is written first.
        const int payoutB = playMachine(Machine::B);
        appendPayout(reply, playMachine(Machine::A));
        reply += ' ';
        appendPayout(reply, payoutB);
    } else {
        return "ERROR";
    }
    return reply;
}

int MiniCasino::playMachine(Machine machine) { return (machine == Machine::A ? machineA : machineB)->play(); }

double MiniCasino::getexpA() const { return expA; }

double MiniCasino::getexpB() const { return expB; }
