#include "Policies.h"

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
    const std::size_t tier = payout == 0 ? 0 : payout == 1 ? 1 : payout == 5 ? 2 : 3;
    ++record.paid[tier];
}

namespace {

constexpr std::array<std::string_view, 7> names = {
    "always-a", "always-b", "uniform", "epsilon-greedy", "explore-then-commit", "ucb1", "thompson"};

// The machine with the higher mean payout seen; one not yet played counts as
// the higher. The means are compared exactly, as won_a * plays_b against
// won_b * plays_a: the lab keeps bankrolls within 32 bits, which bounds the
// plays and so keeps these products within 64.
Machine greedy(const History& seen) {
    if (seen.a.plays == 0) {
        return Machine::A;
    }
    if (seen.b.plays == 0) {
        return Machine::B;
    }
    return seen.a.won * seen.b.plays >= seen.b.won * seen.a.plays ? Machine::A : Machine::B;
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
    Machine choose(const History& /*seen*/) override {
        return chance.uniform() < 0.5 ? Machine::A : Machine::B;
    }

private:
    Chance chance;
};

// With chance epsilon a machine chosen uniformly, else the greedy one: one
// draw decides which, and a second one chooses the machine when it explores.
class EpsilonGreedy final : public Policy {
public:
    explicit EpsilonGreedy(double epsilon) : epsilon(epsilon) {}
    void start(std::uint32_t seed) override { chance.seed(seed); }
    Machine choose(const History& seen) override {
        if (chance.uniform() < epsilon) {
            return chance.uniform() < 0.5 ? Machine::A : Machine::B;
        }
        return greedy(seen);
    }

private:
    double epsilon;
    Chance chance;
};

// `explore` plays on each machine, alternating A and B, then the machine with
// the higher mean seen in those plays, for every play left.
class ExploreThenCommit final : public Policy {
public:
    explicit ExploreThenCommit(int explore) : explore(explore) {}
    void start(std::uint32_t /*seed*/) override { committed.reset(); }
    Machine choose(const History& seen) override {
        if (committed) {
            return *committed;
        }
        const int played = seen.plays();
        if (played / 2 < explore) {
            return played % 2 == 0 ? Machine::A : Machine::B;
        }
        committed = greedy(seen);
        return *committed;
    }

private:
    int explore;
    std::optional<Machine> committed;
};

// portableLog(plays), from a table worked out once (64 KiB, a millisecond)
// for the plays below 8192, which holds most runs whole: ucb1 takes the
// logarithm of the plays so far at every play.
double logOfPlays(int plays) {
    constexpr int tabled = 8192;
    static const std::array<double, tabled> logs = [] {
        std::array<double, tabled> table{};
        for (std::size_t t = 0; t < table.size(); ++t) {
            table[t] = portableLog(static_cast<double>(t));
        }
        return table;
    }();
    return plays < tabled ? logs[static_cast<std::size_t>(plays)] : portableLog(static_cast<double>(plays));
}

// Each machine once, A first, then the one with the larger upper confidence
// bound mean / 100 + sqrt(2 ln t / n): payouts scaled to 0..1 by the largest,
// t the plays made so far, n the machine's plays.
class Ucb1 final : public Policy {
public:
    void start(std::uint32_t /*seed*/) override {}
    Machine choose(const History& seen) override {
        if (seen.a.plays == 0) {
            return Machine::A;
        }
        if (seen.b.plays == 0) {
            return Machine::B;
        }
        const double logPlays = logOfPlays(seen.plays());
        return bound(seen.a, logPlays) >= bound(seen.b, logPlays) ? Machine::A : Machine::B;
    }

private:
    static double bound(const MachineRecord& record, double logPlays) {
        const auto plays = static_cast<double>(record.plays);
        return static_cast<double>(record.won) / plays / 100.0 + std::sqrt(2.0 * logPlays / plays);
    }
};

// Thompson sampling over the four payouts: each machine's shares of 0, 1, 5
// and 100 coins are learned as a Dirichlet posterior from a Dirichlet(1, 1, 1,
// 1) prior. Each play draws one share vector per machine, A's first, through
// Gamma variates, and plays the machine whose drawn mean payout is higher.
class Thompson final : public Policy {
public:
    void start(std::uint32_t seed) override { chance.seed(seed); }
    Machine choose(const History& seen) override {
        const Drawn a = draw(seen.a, shapesA);
        const Drawn b = draw(seen.b, shapesB);
        // The drawn means, compared without dividing: the totals are positive.
        return a.payout * b.total >= b.payout * a.total ? Machine::A : Machine::B;
    }

private:
    // A drawn share vector, unnormalised: the mean payout is payout / total.
    struct Drawn {
        double payout;
        double total;
    };

    // The posterior's shape for one payout, kept with the count it was made
    // for: one play changes one count, so at most one shape a play is made.
    struct Shape {
        int paid = 0;
        Chance::GammaShape shape{1.0};
    };
    using Shapes = std::array<Shape, 4>;

    Drawn draw(const MachineRecord& record, Shapes& shapes) {
        std::array<double, 4> shares{};
        for (std::size_t tier = 0; tier < shares.size(); ++tier) {
            Shape& cached = shapes[tier];
            if (cached.paid != record.paid[tier]) {
                cached.paid = record.paid[tier];
                cached.shape = Chance::GammaShape(1.0 + cached.paid);
            }
            shares[tier] = chance.gamma(cached.shape);
        }
        return {shares[1] + 5.0 * shares[2] + 100.0 * shares[3],
                shares[0] + shares[1] + shares[2] + shares[3]};
    }

    Chance chance;
    Shapes shapesA;
    Shapes shapesB;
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
