#include "Policies.h"

#include <minicasino/MiniCasino.h>
#include <array>
#include <cmath>
#include <optional>

#include "Chance.h"
#include "PortableMath.h"

namespace lab {

void History::record(Machine machine, int payout) {
    MachineRecord& record = machine == Machine::A ? a : b;
    ++record.plays;
    record.won += payout;
    // The casino pays nothing else; any other payout counts in the top tier.
    std::size_t tier = 0;
    while (tier + 1 < SlotMachine::payouts.size() && SlotMachine::payouts[tier] != payout) {
        ++tier;
    }
    ++record.paid[tier];
}

namespace {

constexpr std::array<std::string_view, 7> names = {
    "always-a", "always-b", "uniform", "epsilon-greedy", "explore-then-commit", "ucb1", "thompson"};

// A machine chosen by one uniform draw of `chance`, each with chance one half.
Machine either(Chance& chance) { return chance.uniform() < 0.5 ? Machine::A : Machine::B; }

// The machine with the higher mean payout seen; one not yet played counts as
// the higher. A tie, both unplayed included, is broken by one draw of
// `chance`, which is drawn from only then. The means are compared exactly, as
// won_a * plays_b against won_b * plays_a: the lab keeps bankrolls within 32
// bits, which bounds the plays and so keeps these products within 64.
Machine greedy(const History& seen, Chance& chance) {
    if (seen.a.plays == 0 || seen.b.plays == 0) {
        return seen.a.plays == seen.b.plays ? either(chance) : seen.a.plays == 0 ? Machine::A : Machine::B;
    }
    const std::int64_t a = seen.a.won * seen.b.plays;
    const std::int64_t b = seen.b.won * seen.a.plays;
    return a == b ? either(chance) : a > b ? Machine::A : Machine::B;
}

class Always final : public Policy {
public:
    explicit Always(Machine machine) : machine(machine) {}
    void start(std::uint32_t /*seed*/) override {}
    Machine choose(const History& /*seen*/) override { return machine; }

private:
    Machine machine;
};

class Uniform final : public Policy {
public:
    void start(std::uint32_t seed) override { chance.seed(seed); }
    Machine choose(const History& /*seen*/) override { return either(chance); }

private:
    Chance chance;
};

// With chance epsilon a machine chosen uniformly, else the greedy one: one
// draw decides which, and a second one chooses the machine when it explores
// (or breaks a tie of the greedy choice).
class EpsilonGreedy final : public Policy {
public:
    explicit EpsilonGreedy(double epsilon) : epsilon(epsilon) {}
    void start(std::uint32_t seed) override { chance.seed(seed); }
    Machine choose(const History& seen) override {
        if (chance.uniform() < epsilon) {
            return either(chance);
        }
        return greedy(seen, chance);
    }

private:
    double epsilon;
    Chance chance;
};

// `explore` plays on each machine, alternating A and B, then the machine with
// the higher mean seen in those plays, for every play left; its chance
// decides a tie.
class ExploreThenCommit final : public Policy {
public:
    explicit ExploreThenCommit(int explore) : explore(explore) {}
    void start(std::uint32_t seed) override {
        committed.reset();
        chance.seed(seed);
    }
    Machine choose(const History& seen) override {
        if (committed) {
            return *committed;
        }
        const int played = seen.plays();
        if (played / 2 < explore) {
            return played % 2 == 0 ? Machine::A : Machine::B;
        }
        committed = greedy(seen, chance);
        return *committed;
    }

private:
    int explore;
    std::optional<Machine> committed;
    Chance chance;
};

// Each machine once, the first one by its chance, then the one with the
// larger upper confidence bound mean / 100 + sqrt(2 ln t / n): payouts scaled
// to 0..1 by the largest, t the plays made so far, n the machine's plays. Its
// chance also decides a tie of the bounds.
class Ucb1 final : public Policy {
public:
    void start(std::uint32_t seed) override { chance.seed(seed); }
    Machine choose(const History& seen) override {
        if (seen.a.plays == 0 || seen.b.plays == 0) {
            return seen.a.plays == seen.b.plays ? either(chance)
                   : seen.a.plays == 0          ? Machine::A
                                                : Machine::B;
        }
        const double logPlays = portableLog(static_cast<double>(seen.plays()));
        const double a = bound(seen.a, logPlays);
        const double b = bound(seen.b, logPlays);
        return a == b ? either(chance) : a > b ? Machine::A : Machine::B;
    }

private:
    static double bound(const MachineRecord& record, double logPlays) {
        const auto plays = static_cast<double>(record.plays);
        return static_cast<double>(record.won) / plays / SlotMachine::payouts.back() +
               std::sqrt(2.0 * logPlays / plays);
    }

    Chance chance;
};

// Thompson sampling over the four payouts: each machine's shares of 0, 1, 5
// and 100 coins are learned as a Dirichlet posterior from a Dirichlet(1, 1, 1,
// 1) prior. Each play draws one share vector per machine, A's first, through
// Gamma variates, and plays the machine whose drawn mean payout is higher; a
// further draw decides a tie.
class Thompson final : public Policy {
public:
    void start(std::uint32_t seed) override { chance.seed(seed); }
    Machine choose(const History& seen) override {
        const double meanA = drawnMean(seen.a);
        const double meanB = drawnMean(seen.b);
        return meanA == meanB ? either(chance) : meanA > meanB ? Machine::A : Machine::B;
    }

private:
    double drawnMean(const MachineRecord& record) {
        std::array<double, 4> shares{};
        for (std::size_t tier = 0; tier < shares.size(); ++tier) {
            shares[tier] = chance.gamma(1.0 + record.paid[tier]);
        }
        double total = 0.0;
        double paid = 0.0;
        for (std::size_t tier = 0; tier < shares.size(); ++tier) {
            total += shares[tier];
            paid += SlotMachine::payouts[tier] * shares[tier];
        }
        return paid / total;
    }

    Chance chance;
};

}  // namespace

std::span<const std::string_view> policyNames() { return names; }

std::unique_ptr<Policy> makePolicy(std::string_view name, const PolicyParameters& parameters) {
    if (name == "always-a") {
        return std::make_unique<Always>(Machine::A);
    }
    if (name == "always-b") {
        return std::make_unique<Always>(Machine::B);
    }
    if (name == "uniform") {
        return std::make_unique<Uniform>();
    }
    if (name == "epsilon-greedy") {
        return std::make_unique<EpsilonGreedy>(parameters.epsilon);
    }
    if (name == "explore-then-commit") {
        return std::make_unique<ExploreThenCommit>(parameters.explore);
    }
    if (name == "ucb1") {
        return std::make_unique<Ucb1>();
    }
    if (name == "thompson") {
        return std::make_unique<Thompson>();
    }
    return nullptr;
}

}  // namespace lab
