#pragma once

#include <minicasino/MiniCasino.h>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// The agents the lab runs against the casino. Each stakes one coin a play and
// plays one machine a play; a policy only chooses the machine, from what the
// run has seen so far. A policy that learns breaks a tie between the machines
// with one draw of its own chance, so that no machine is favoured by its
// letter.

namespace lab {

enum class Machine { A, B };

// What a run has seen of one machine.
struct MachineRecord {
    int plays = 0;
    std::int64_t won = 0;
    // The plays that paid each of SlotMachine::payouts (0, 1, 5 and 100 coins).
    std::array<int, SlotMachine::payouts.size()> paid{};
};

// What a run has seen of both machines, in the order of its plays.
struct History {
    MachineRecord a;
    MachineRecord b;

    [[nodiscard]] int plays() const { return a.plays + b.plays; }
    // Adds one play of `machine` that paid `payout` (0, 1, 5 or 100).
    void record(Machine machine, int payout);
};

// The settings of the policies that take one.
struct PolicyParameters {
    double epsilon = 0.1;  // epsilon-greedy: the chance of a random machine
    int explore = 50;      // explore-then-commit: plays on each machine first
};

// A policy chooses the machine of every play of a run. Its own chance comes
// from a std::mt19937_64 of its own, never from the casino's generator, whose
// draws decide the payouts.
class Policy {
public:
    Policy() = default;
    Policy(const Policy&) = delete;
    Policy& operator=(const Policy&) = delete;
    Policy(Policy&&) = delete;
    Policy& operator=(Policy&&) = delete;
    virtual ~Policy() = default;

    // Starts a run: forgets the last run and restarts the policy's own chance
    // from `seed`.
    virtual void start(std::uint32_t seed) = 0;
    // The machine for the next play, given what this run has seen so far.
    virtual Machine choose(const History& seen) = 0;
};

// The policies' names, in the order that `all` runs them.
std::span<const std::string_view> policyNames();

// A new policy of that name, or none if the name is unknown.
std::unique_ptr<Policy> makePolicy(std::string_view name, const PolicyParameters& parameters);

}  // namespace lab
