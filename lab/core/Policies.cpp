#include <minicasino/lab.h>

#include <minicasino/MiniCasino.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/GammaDraw.h"
#include "core/LaneEngine.h"
#include "core/PortableMath.h"

namespace minicasino::lab {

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

// The machine with the higher mean payout seen; one not yet played counts as
// the higher. A tie, both unplayed included, is broken by one draw of
// `chance`, which is drawn from only then. The means are compared exactly, as
// won_a * plays_b against won_b * plays_a: the lab keeps bankrolls within 32
// bits, which bounds the plays and so keeps these products within 64.
//
// A machine as seen by one run, as the choices below read it.
struct Seen {
    int plays;
    std::int64_t won;
};

Seen seenOf(const MachineRecord& record) { return {record.plays, record.won}; }
Seen seenOf(const RunBatch& batch, Machine machine, std::size_t run) {
    return {batch.plays(machine)[run], batch.won(machine)[run]};
}

// The greedy choice without its draw: the better machine, or a tie.
struct Better {
    Machine machine;
    bool tie;
};

Better betterOf(Seen seenA, Seen seenB) {
    if (seenA.plays == 0 || seenB.plays == 0) {
        return {seenA.plays == 0 ? Machine::A : Machine::B, seenA.plays == seenB.plays};
    }
    const std::int64_t a = seenA.won * seenB.plays;
    const std::int64_t b = seenB.won * seenA.plays;
    return {a > b ? Machine::A : Machine::B, a == b};
}

Machine greedy(Seen seenA, Seen seenB, Chance& chance) {
    const Better better = betterOf(seenA, seenB);
    return better.tie ? chance.choice() : better.machine;
}

Machine greedy(const History& seen, Chance& chance) { return greedy(seenOf(seen.a), seenOf(seen.b), chance); }

// The chances of a batch's runs, one each, started from the runs' seeds.
class BatchChances {
public:
    void start(std::span<const std::uint32_t> seeds) {
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            chances.at(i).seed(seeds[i]);
        }
    }
    Chance& operator[](std::size_t run) { return chances[run]; }

private:
    std::array<Chance, RunBatch::capacity> chances;
};

class Always final : public Policy {
public:
    explicit Always(Machine machine) : machine(machine) {}
    void start(std::uint32_t /*seed*/) override {}
    Machine choose(const History& /*seen*/) override { return machine; }

private:
    Machine machine;
};

class BatchAlways final : public BatchPolicy {
public:
    explicit BatchAlways(Machine machine) : machine(machine) {}
    void start(std::span<const std::uint32_t> /*seeds*/) override {}
    void choose(const RunBatch& /*batch*/, std::span<Machine> choices) override {
        std::fill(choices.begin(), choices.end(), machine);
    }

private:
    Machine machine;
};

class Uniform final : public Policy {
public:
    void start(std::uint32_t seed) override { chance.seed(seed); }
    Machine choose(const History& /*seen*/) override { return chance.choice(); }

private:
    Chance chance;
};

// Its choices do not depend on what the runs have seen, and every run draws
// one output a play, so all runs draw in step from one lane engine. A is
// chosen when uniform() < 0.5, which is when the output's top bit is 0.
class BatchUniform final : public BatchPolicy {
public:
    void start(std::span<const std::uint32_t> seeds) override { engines.seed(seeds); }
    void choose(const RunBatch& /*batch*/, std::span<Machine> choices) override {
        engines.next(drawn);
        for (std::size_t i = 0; i < choices.size(); ++i) {
            choices[i] = drawn.at(i) >> 63U == 0 ? Machine::A : Machine::B;
        }
    }

private:
    detail::LaneMt19937_64 engines;
    std::array<std::uint64_t, detail::LaneMt19937_64::lanes> drawn{};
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
            return chance.choice();
        }
        return greedy(seen, chance);
    }

private:
    double epsilon;
    Chance chance;
};

// Each run draws the second output only on some plays, so the runs fall out
// of step: each keeps its own engine, a lane of a PacedMt19937_64, and looks
// at its next two outputs before it knows whether it draws the second. Every
// run's choice is then made at once, without a branch, comparing both
// outputs as integers: uniform() < epsilon is the first one's top 53 bits
// below `below`, and choice() is A where the second's top bit is 0. A run
// draws the second where it explores or its greedy choice ties.
namespace epsilon {

constexpr std::size_t lanes = RunBatch::capacity;
using Paced = detail::PacedMt19937_64;
template <typename T>
using Lanes = std::array<T, lanes>;

#if defined(__x86_64__) && defined(__ELF__)
#define MINICASINO_EPSILON_LANES __attribute__((target_clones("avx2", "default")))
#else
#define MINICASINO_EPSILON_LANES
#endif

// A step of every run: what it has seen (copied from the batch, so that the
// loop below reads one object, which the compiler sees overlaps nothing) and
// its next two words (untempered); then the machine it plays (1 for B) and
// the outputs it draws, 1 or 2. Lanes past the batch's runs are worked too,
// and ignored: a loop over all lanes is vectorised at any optimisation level.
struct Step {
    Lanes<std::int64_t> playsA{};
    Lanes<std::int64_t> playsB{};
    Lanes<std::int64_t> wonA{};
    Lanes<std::int64_t> wonB{};
    Lanes<std::uint64_t> next{};
    Lanes<std::uint64_t> then{};
    Lanes<std::uint64_t> onB{};
    Lanes<std::uint64_t> taken{};
};

// The greedy choice as betterOf makes it: a machine not yet played first, a
// tie where both are unplayed or the means (compared as products) are equal.
// Every value is worked out for every run and one kept, so that the runs are
// worked at once.
MINICASINO_EPSILON_LANES void epsilonStep(Step& step, std::uint64_t below) {
    for (std::size_t i = 0; i < lanes; ++i) {
        const std::int64_t a = step.playsA[i];
        const std::int64_t b = step.playsB[i];
        const std::int64_t meanA = step.wonA[i] * b;
        const std::int64_t meanB = step.wonB[i] * a;
        const std::uint64_t unplayed = (a == 0 ? 1U : 0U) | (b == 0 ? 1U : 0U);
        const std::uint64_t unplayedB = a == 0 ? 0U : 1U;
        const std::uint64_t unplayedTie = a == b ? 1U : 0U;
        const std::uint64_t playedB = meanA > meanB ? 0U : 1U;
        const std::uint64_t playedTie = meanA == meanB ? 1U : 0U;
        const std::uint64_t betterB = unplayed != 0U ? unplayedB : playedB;
        const std::uint64_t tie = unplayed != 0U ? unplayedTie : playedTie;
        const std::uint64_t explores = detail::Mt19937_64::temper(step.next[i]) >> 11U < below ? 1U : 0U;
        const std::uint64_t drawnB = detail::Mt19937_64::temper(step.then[i]) >> 63U;
        const std::uint64_t draws = explores | tie;
        step.onB[i] = draws != 0U ? drawnB : betterB;
        step.taken[i] = 1U + draws;
    }
}

}  // namespace epsilon

class BatchEpsilonGreedy final : public BatchPolicy {
public:
    explicit BatchEpsilonGreedy(double epsilon) : below(outputsBelow(epsilon)) {}
    void start(std::span<const std::uint32_t> seeds) override {
        engines.seed(seeds);
        for (std::size_t lane = 0; lane < epsilon::lanes; ++lane) {
            look(lane);
        }
    }
    void choose(const RunBatch& batch, std::span<Machine> choices) override {
        const std::size_t runs = choices.size();
        const std::span<const int> playsA = batch.plays(Machine::A);
        const std::span<const int> playsB = batch.plays(Machine::B);
        const std::span<const std::int64_t> wonA = batch.won(Machine::A);
        const std::span<const std::int64_t> wonB = batch.won(Machine::B);
        for (std::size_t i = 0; i < runs; ++i) {
            step.playsA[i] = playsA[i];
            step.playsB[i] = playsB[i];
            step.wonA[i] = wonA[i];
            step.wonB[i] = wonB[i];
        }
        epsilon::epsilonStep(step, below);
        for (std::size_t i = 0; i < runs; ++i) {
            choices[i] = step.onB[i] != 0U ? Machine::B : Machine::A;
            engines.skip(i, static_cast<std::size_t>(step.taken[i]));
            look(i);
        }
    }

private:
    // The lane's next two words, for its next play.
    void look(std::size_t lane) {
        const std::uint64_t* words = engines.words(lane);
        step.next[lane] = words[0];
        step.then[lane] = words[1];
    }

    // How many of the 2^53 values n of uniform() (n 2^-53) lie below
    // epsilon: n 2^-53 < epsilon exactly when n < ceil(epsilon 2^53), a
    // product that is exact. Epsilon lies from 0 to 1.
    static std::uint64_t outputsBelow(double epsilon) {
        constexpr double all = 0x1.0p53;
        const double scaled = epsilon * all;
        if (!(scaled > 0.0)) {
            return 0;
        }
        if (scaled >= all) {
            return std::uint64_t{1} << 53U;
        }
        const auto whole = static_cast<std::uint64_t>(scaled);
        return static_cast<double>(whole) < scaled ? whole + 1 : whole;
    }

    std::uint64_t below;
    epsilon::Paced engines;
    epsilon::Step step;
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

// The same for every run of a batch: the runs play in step, so they all
// explore, and then commit, at the same play.
class BatchExploreThenCommit final : public BatchPolicy {
public:
    explicit BatchExploreThenCommit(int explore) : explore(explore) {}
    void start(std::span<const std::uint32_t> seeds) override {
        committed = false;
        chances.start(seeds);
    }
    void choose(const RunBatch& batch, std::span<Machine> choices) override {
        if (!committed) {
            const int played = batch.plays();
            if (played / 2 < explore) {
                std::fill(choices.begin(), choices.end(), played % 2 == 0 ? Machine::A : Machine::B);
                return;
            }
            for (std::size_t i = 0; i < choices.size(); ++i) {
                commitment.at(i) =
                    greedy(seenOf(batch, Machine::A, i), seenOf(batch, Machine::B, i), chances[i]);
            }
            committed = true;
        }
        std::copy_n(commitment.begin(), choices.size(), choices.begin());
    }

private:
    int explore;
    bool committed = false;
    std::array<Machine, RunBatch::capacity> commitment{};
    BatchChances chances;
};

constexpr int tabledPlays = 8192;

// What ucb1 works out once (256 KiB) for the plays below 8192, which hold
// most runs whole: portableLog(t) and its square root for the plays so far,
// and 1 / (100 n) and 1 / sqrt(n) for a machine's plays n (none at 0).
struct Ucb1Tables {
    std::array<double, tabledPlays> log{};
    std::array<double, tabledPlays> rootOfLog{};
    std::array<double, tabledPlays> perHundredPlays{};
    std::array<double, tabledPlays> perRootOfPlays{};
};

const Ucb1Tables& ucb1Tables() {
    static const Ucb1Tables tables = [] {
        Ucb1Tables made;
        made.log[0] = portableLog(0.0);
        for (std::size_t t = 1; t < tabledPlays; ++t) {
            const auto plays = static_cast<double>(t);
            made.log[t] = portableLog(plays);
            made.rootOfLog[t] = std::sqrt(made.log[t]);
            made.perHundredPlays[t] = 1.0 / (SlotMachine::payouts.back() * plays);
            made.perRootOfPlays[t] = 1.0 / std::sqrt(plays);
        }
        return made;
    }();
    return tables;
}

// Each machine once, the first one by its chance, then the one with the
// larger upper confidence bound mean / 100 + sqrt(c ln t / n): payouts scaled
// to 0..1 by the largest, t the plays made so far, n the machine's plays. Its
// chance also decides a tie of the bounds.
//
// The bounds, two divisions and a square root each, decide every choice to
// the last bit. Most choices are plain long before it, so below 8192 plays
// the policy first estimates both bounds from the tables by multiplying.
// Both terms are at least 0, so the estimate and the bound each lie within
// 8 x 2^-53 (relatively) of the same real number, mean / 100 + sqrt(c L / n)
// with L the table's logarithm. Estimates more than 2^-40 of their sum apart
// are therefore in the bounds' order; closer ones, equal ones among them,
// are decided by the bounds. A c other than 0 outside 2^-600..2^600 could
// make a term subnormal or infinite, and the roundings larger than that: its
// choices are always decided by the bounds.
class Ucb1Rule {
public:
    explicit Ucb1Rule(double c)
        : c(c), rootOfC(std::sqrt(c)), estimable(c == 0.0 || (c >= 0x1p-600 && c <= 0x1p600)) {}

    // The choice after `seenA` and `seenB`; `chance` breaks a tie.
    [[nodiscard]] Machine choose(Seen seenA, Seen seenB, Chance& chance) const {
        if (seenA.plays == 0 || seenB.plays == 0) {
            return seenA.plays == seenB.plays ? chance.choice() : seenA.plays == 0 ? Machine::A : Machine::B;
        }
        const int plays = seenA.plays + seenB.plays;
        if (plays >= tabledPlays) {
            return larger(seenA, seenB, portableLog(static_cast<double>(plays)), chance);
        }
        const auto t = static_cast<std::size_t>(plays);
        if (estimable) {
            const double rootOfCLog = rootOfC * tables.rootOfLog[t];
            const double a = estimate(seenA, rootOfCLog);
            const double b = estimate(seenB, rootOfCLog);
            if (std::abs(a - b) > 0x1p-40 * (a + b)) {
                return a > b ? Machine::A : Machine::B;
            }
        }
        return larger(seenA, seenB, tables.log[t], chance);
    }

private:
    [[nodiscard]] Machine larger(Seen seenA, Seen seenB, double logPlays, Chance& chance) const {
        const double a = bound(seenA, logPlays);
        const double b = bound(seenB, logPlays);
        return a == b ? chance.choice() : a > b ? Machine::A : Machine::B;
    }

    [[nodiscard]] double bound(Seen seen, double logPlays) const {
        const auto plays = static_cast<double>(seen.plays);
        return static_cast<double>(seen.won) / plays / SlotMachine::payouts.back() +
               std::sqrt(c * logPlays / plays);
    }

    // `rootOfCLog` is sqrt(c) sqrt(L); the machine's plays are below 8192.
    [[nodiscard]] double estimate(Seen seen, double rootOfCLog) const {
        const auto n = static_cast<std::size_t>(seen.plays);
        return static_cast<double>(seen.won) * tables.perHundredPlays[n] +
               rootOfCLog * tables.perRootOfPlays[n];
    }

    double c;
    double rootOfC;
    bool estimable;
    const Ucb1Tables& tables = ucb1Tables();
};

class Ucb1 final : public Policy {
public:
    explicit Ucb1(double c) : rule(c) {}
    void start(std::uint32_t seed) override { chance.seed(seed); }
    Machine choose(const History& seen) override {
        return rule.choose(seenOf(seen.a), seenOf(seen.b), chance);
    }

private:
    Ucb1Rule rule;
    Chance chance;
};

class BatchUcb1 final : public BatchPolicy {
public:
    explicit BatchUcb1(double c) : rule(c) {}
    void start(std::span<const std::uint32_t> seeds) override { chances.start(seeds); }
    void choose(const RunBatch& batch, std::span<Machine> choices) override {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            choices[i] = rule.choose(seenOf(batch, Machine::A, i), seenOf(batch, Machine::B, i), chances[i]);
        }
    }

private:
    Ucb1Rule rule;
    BatchChances chances;
};

// Thompson sampling over the four payouts: each machine's shares of 0, 1, 5
// and 100 coins are learned as a Dirichlet posterior from a Dirichlet prior
// that counts `prior` plays of each payout. Each play draws one share vector
// per machine, A's first, through Gamma variates, and plays the machine whose
// drawn mean payout is higher; a further draw decides a tie.
using Paid = std::array<int, SlotMachine::payouts.size()>;

// The posterior's shapes prior + count for the counts below `counts`, each
// worked out once, on the first play that reaches it, and shared by every run
// that uses the table: a shape of one value is the same whichever run makes
// it. The table's room is taken when it is made, so that plays allocate
// nothing. Above those counts a sampler keeps its own.
class ShapeTable {
public:
    static constexpr int counts = 2048;
    explicit ShapeTable(double prior) : prior(prior) {
        shapes.reserve(counts);
        shapes.emplace_back(prior);
    }
    [[nodiscard]] double priorCount() const { return prior; }
    // The shape prior + count, for 0 <= count < counts.
    const Chance::GammaShape& at(int count) {
        const auto index = static_cast<std::size_t>(count);
        while (shapes.size() <= index) {
            shapes.emplace_back(prior + static_cast<int>(shapes.size()));
        }
        return shapes[index];
    }

private:
    double prior;
    std::vector<Chance::GammaShape> shapes;
};

class ThompsonSampler {
public:
    explicit ThompsonSampler(double prior) : shapesA(unplayed(prior)), shapesB(unplayed(prior)) {}
    void start(std::uint32_t seed) { chance.seed(seed); }
    // The choice after plays that paid each payout paidA[tier] times on A
    // and paidB[tier] times on B, with the shapes of `table`, whose prior is
    // this sampler's.
    Machine choose(const Paid& paidA, const Paid& paidB, ShapeTable& table) {
        constexpr std::size_t tiers = SlotMachine::payouts.size();
        std::array<const Chance::GammaShape*, 2 * tiers> shapes{};
        for (std::size_t tier = 0; tier < tiers; ++tier) {
            shapes[tier] = &shapeOf(paidA[tier], shapesA[tier], table);
            shapes[tiers + tier] = &shapeOf(paidB[tier], shapesB[tier], table);
        }
        // A's shares, then B's, each payout's in order.
        std::array<double, 2 * tiers> shares{};
        chance.gammas(shapes, shares);
        const Drawn a = drawn(std::span(shares).first<tiers>());
        const Drawn b = drawn(std::span(shares).last<tiers>());
        // The drawn means, compared without dividing: the totals are positive.
        const double meanA = a.payout * b.total;
        const double meanB = b.payout * a.total;
        return meanA == meanB ? chance.choice() : meanA > meanB ? Machine::A : Machine::B;
    }

private:
    // A drawn share vector, unnormalised: the mean payout is payout / total.
    struct Drawn {
        double payout;
        double total;
    };

    // The posterior's shape for one payout of a count beyond the table's,
    // kept with the count it was made for: one play changes one count, so at
    // most one shape a play is made.
    struct Shape {
        int paid;
        Chance::GammaShape shape;
    };
    using Shapes = std::array<Shape, SlotMachine::payouts.size()>;

    // The shapes of a machine not yet played: the prior's.
    static Shapes unplayed(double prior) {
        const Shape none{0, Chance::GammaShape(prior)};
        return {none, none, none, none};
    }

    // The shape prior + count, from the table, or for a count beyond it
    // from the one kept in `cached`.
    static const Chance::GammaShape& shapeOf(int count, Shape& cached, ShapeTable& table) {
        if (count < ShapeTable::counts) {
            return table.at(count);
        }
        if (cached.paid != count) {
            cached.paid = count;
            cached.shape = Chance::GammaShape(table.priorCount() + count);
        }
        return cached.shape;
    }

    static Drawn drawn(std::span<const double, SlotMachine::payouts.size()> shares) {
        Drawn drawn{0.0, 0.0};
        for (std::size_t tier = 0; tier < shares.size(); ++tier) {
            drawn.payout += SlotMachine::payouts[tier] * shares[tier];
            drawn.total += shares[tier];
        }
        return drawn;
    }

    Chance chance;
    Shapes shapesA;
    Shapes shapesB;
};

class Thompson final : public Policy {
public:
    explicit Thompson(double prior) : table(prior), sampler(prior) {}
    void start(std::uint32_t seed) override { sampler.start(seed); }
    Machine choose(const History& seen) override { return sampler.choose(seen.a.paid, seen.b.paid, table); }

private:
    ShapeTable table;
    ThompsonSampler sampler;
};

// Thompson's runs of a batch, drawn in step. Each run keeps its own engine
// (a lane of a PacedMt19937_64), since a run's tries that are rejected take
// further outputs. A play of a run whose eight tries are all accepted at once,
// by the ziggurat's rectangle and the squeeze, takes 12 outputs in a fixed
// order: each variate's normal, and a 32-bit uniform from each half of every
// other output. Every run's step is first worked out that way for all runs
// at once, in plain loops over the runs that the compiler vectorises
// (thompsonStep, with the operations of GammaDraws::gamma in the same
// order); a run with a try that those do not accept, a shape below 1, or
// equal drawn means plays its step again alone, from the same outputs, as a
// Chance would.
namespace thompson {

constexpr std::size_t lanes = RunBatch::capacity;
constexpr std::size_t tiers = SlotMachine::payouts.size();
constexpr std::size_t slots = 2 * tiers;  // A's payouts, then B's
constexpr std::size_t outputs = 12;       // a play's outputs when every try is accepted
static_assert(outputs <= detail::PacedMt19937_64::ahead);

template <typename T>
using Lanes = std::array<T, lanes>;

// Where a play that accepts every try at once finds slot j's normal (the
// output at normal[j]) and uniform (the high half of the output at
// uniform[j] where high[j], else its low half): for a run that starts the
// play without a spare half of an output, and for one that starts it with
// one, whose first uniform is that half (uniform[0] is then unused).
struct Places {
    std::array<std::size_t, slots> normal;
    std::array<std::size_t, slots> uniform;
    std::array<bool, slots> high;
};
constexpr std::array<Places, 2> places{Places{{0, 2, 3, 5, 6, 8, 9, 11},
                                              {1, 1, 4, 4, 7, 7, 10, 10},
                                              {true, false, true, false, true, false, true, false}},
                                       Places{{0, 1, 3, 4, 6, 7, 9, 10},
                                              {0, 2, 2, 5, 5, 8, 8, 11},
                                              {false, true, false, true, false, true, false, true}}};

// A step of every run, worked out as if every try is accepted at once.
struct Step {
    std::array<Lanes<std::uint64_t>, outputs> words{};  // each run's next outputs, untempered
    std::array<Lanes<double>, slots> d{};               // each slot's shape constants
    std::array<Lanes<double>, slots> c{};
    std::array<Lanes<double>, slots> squeeze{};
    std::array<Lanes<double>, slots> inverse{};
    Lanes<std::uint64_t> spareHalf{};     // each run's spare half, where it has one
    Lanes<std::uint64_t> hasSpareHalf{};  // 1 where it has one
    std::array<Lanes<std::uint64_t>, outputs> tempered{};
    std::array<Lanes<double>, slots> shares{};
    Lanes<std::uint64_t> rejected{};  // the first slot whose try is not accepted at once, else slots
    Lanes<std::uint64_t> accepted{};  // 1 where the play is as worked out
    Lanes<std::uint64_t> onB{};       // then 1 where it plays B
};

// A drawn share vector, unnormalised: the mean payout is payout / total.
struct Drawn {
    double payout;
    double total;
};

// One machine's drawn shares of the payouts, in order.
inline Drawn drawnOf(const std::array<double, tiers>& shares) {
    Drawn drawn{0.0, 0.0};
    for (std::size_t tier = 0; tier < tiers; ++tier) {
        drawn.payout += SlotMachine::payouts[tier] * shares[tier];
        drawn.total += shares[tier];
    }
    return drawn;
}

// The drawn means, compared without dividing, as the totals are positive: A
// plays when a > b.
struct Means {
    double a;
    double b;
};
inline Means meansOf(Drawn a, Drawn b) { return {a.payout * b.total, b.payout * a.total}; }

// n, below 2^53, as a double, made without an integer conversion, which the
// vector units lack for 64 bits: the same number, as both parts are exact and
// so is their sum.
inline double exactly(std::uint64_t n) {
    constexpr std::uint64_t exponent = 0x4330000000000000U;  // 2^52, in a double's bits
    const double high = std::bit_cast<double>((n >> 26U) | exponent) - 0x1.0p52;
    const double low = std::bit_cast<double>((n & 0x3ffffffU) | exponent) - 0x1.0p52;
    return high * 0x1.0p26 + low;
}

#if defined(__x86_64__) && defined(__ELF__)
#define MINICASINO_THOMPSON_LANES __attribute__((target_clones("avx2", "default")))
#else
#define MINICASINO_THOMPSON_LANES
#endif

// Slot j's try of every run, from its tempered outputs.
[[gnu::always_inline]] inline void trySlot(Step& step, std::size_t j) {
    const Lanes<std::uint64_t>& normal0 = step.tempered[places[0].normal[j]];
    const Lanes<std::uint64_t>& normal1 = step.tempered[places[1].normal[j]];
    const Lanes<std::uint64_t>& uniform0 = step.tempered[places[0].uniform[j]];
    const Lanes<std::uint64_t>& uniform1 = step.tempered[places[1].uniform[j]];
    const unsigned shift0 = places[0].high[j] ? 32U : 0U;
    const unsigned shift1 = places[1].high[j] ? 32U : 0U;
    // The first slot of a run with a spare half takes that half.
    const std::uint64_t fromSpare = j == 0 ? ~std::uint64_t{0} : 0U;
    for (std::size_t i = 0; i < lanes; ++i) {
        const std::uint64_t spare = 0U - step.hasSpareHalf[i];  // all ones where it has one
        const std::uint64_t bits = (normal1[i] & spare) | (normal0[i] & ~spare);
        const std::uint64_t takesSpare = spare & fromSpare;
        const std::uint64_t half = (((uniform1[i] >> shift1) & spare) | ((uniform0[i] >> shift0) & ~spare)) &
                                   0xffffffffU & ~takesSpare;
        const std::uint64_t uniformBits = half | (step.spareHalf[i] & takesSpare);
        const auto layer = static_cast<std::size_t>(bits & 0xffU);
        const double magnitude = exactly(bits >> 11U) * detail::scaledEdges[layer];
        const std::uint64_t inRectangle = magnitude < ziggurat::edges[layer + 1] ? 1U : 0U;
        const double x = detail::withSign(magnitude, bits);
        const detail::GammaConstants shape{step.d[j][i], step.c[j][i], step.squeeze[j][i], 0.0};
        const double w = 1.0 + shape.c * x;
        const double u = exactly(uniformBits) * 0x1.0p-32;
        const detail::GammaTry tried = detail::gammaTry(shape, x, w, u);
        const std::uint64_t accepted = inRectangle & (w > 0.0 ? 1U : 0U) & (tried.squeezed ? 1U : 0U) &
                                       (step.inverse[j][i] == 0.0 ? 1U : 0U);
        // The first slot rejected: j where this is the first one not
        // accepted.
        const std::uint64_t first = step.accepted[i] & (accepted ^ 1U);
        step.rejected[i] = first != 0U ? j : step.rejected[i];
        step.accepted[i] &= accepted;
        step.shares[j][i] = tried.variate;
    }
}

// Every run's step, from step.words and the shapes. Lanes past the batch's
// runs are worked too, and ignored: a loop over all lanes is vectorised at
// any optimisation level.
MINICASINO_THOMPSON_LANES void thompsonStep(Step& step) {
    for (std::size_t k = 0; k < outputs; ++k) {
        for (std::size_t i = 0; i < lanes; ++i) {
            step.tempered[k][i] = detail::Mt19937_64::temper(step.words[k][i]);
        }
    }
    step.accepted.fill(1U);
    step.rejected.fill(slots);
    for (std::size_t j = 0; j < slots; ++j) {
        trySlot(step, j);
    }
    for (std::size_t i = 0; i < lanes; ++i) {
        const Drawn a = drawnOf({step.shares[0][i], step.shares[1][i], step.shares[2][i], step.shares[3][i]});
        const Drawn b = drawnOf({step.shares[4][i], step.shares[5][i], step.shares[6][i], step.shares[7][i]});
        const Means means = meansOf(a, b);
        step.accepted[i] &= means.a != means.b ? 1U : 0U;
        step.onB[i] = means.a > means.b ? 0U : 1U;
    }
}

// The counts of every run's slots: `now`, and `was`, those that its shape
// constants are for; changed[i] is then 1 + the slot whose count differs, or
// 0 where none does (a play changes one count of a run).
struct Counts {
    std::array<Lanes<int>, slots> now{};
    std::array<Lanes<int>, slots> was{};
    Lanes<int> changed{};
};

MINICASINO_THOMPSON_LANES void changedSlots(Counts& counts) {
    counts.changed.fill(0);
    for (std::size_t j = 0; j < slots; ++j) {
        const int slot = static_cast<int>(j) + 1;
        for (std::size_t i = 0; i < lanes; ++i) {
            counts.changed[i] += counts.now[j][i] != counts.was[j][i] ? slot : 0;
        }
    }
}

}  // namespace thompson

class BatchThompson final : public BatchPolicy {
public:
    explicit BatchThompson(double prior) : prior(prior) {
        (void)Chance::GammaShape(prior);  // refuses a prior that is no shape, as Thompson does
        table.reserve(tabled);
        table.push_back(detail::gammaConstants(prior));
    }
    void start(std::span<const std::uint32_t> seeds) override {
        engines.seed(seeds);
        step.hasSpareHalf.fill(0U);
        step.spareHalf.fill(0U);
        for (std::size_t j = 0; j < thompson::slots; ++j) {
            counts.now[j].fill(0);
            counts.was[j].fill(0);
            step.d[j].fill(table[0].d);
            step.c[j].fill(table[0].c);
            step.squeeze[j].fill(table[0].squeeze);
            step.inverse[j].fill(table[0].inverse);
        }
    }
    void choose(const RunBatch& batch, std::span<Machine> choices) override {
        const std::size_t runs = choices.size();
        updateShapes(batch, runs);
        for (std::size_t i = 0; i < thompson::lanes; ++i) {
            const std::uint64_t* words = engines.words(i);
            for (std::size_t k = 0; k < thompson::outputs; ++k) {
                step.words[k][i] = words[k];
            }
        }
        thompson::thompsonStep(step);
        for (std::size_t i = 0; i < runs; ++i) {
            if (step.accepted[i] != 0U) {
                if (step.hasSpareHalf[i] != 0U) {
                    step.spareHalf[i] = step.tempered[thompson::outputs - 1][i] & 0xffffffffU;
                }
                engines.skip(i, thompson::outputs);
                choices[i] = step.onB[i] != 0U ? Machine::B : Machine::A;
            } else {
                choices[i] = finish(i);
            }
        }
    }

private:
    static constexpr std::size_t tabled = ShapeTable::counts;

    // Each slot's shape constants for the runs' counts: one play changes one
    // count of a run, whose shape is taken from the table, or worked out
    // beyond it.
    void updateShapes(const RunBatch& batch, std::size_t runs) {
        using thompson::slots;
        using thompson::tiers;
        // No count exceeds the plays made.
        while (table.size() < tabled && table.size() <= static_cast<std::size_t>(batch.plays())) {
            table.push_back(detail::gammaConstants(prior + static_cast<int>(table.size())));
        }
        for (std::size_t j = 0; j < slots; ++j) {
            const std::span<const int> paid = batch.paid(j < tiers ? Machine::A : Machine::B, j % tiers);
            std::copy(paid.begin(), paid.end(), counts.now[j].begin());
        }
        thompson::changedSlots(counts);
        for (std::size_t i = 0; i < runs; ++i) {
            if (counts.changed[i] == 0) {
                continue;
            }
            const auto j = static_cast<std::size_t>(counts.changed[i] - 1);
            const int count = counts.now[j][i];
            counts.was[j][i] = count;
            const auto at = static_cast<std::size_t>(count);
            const detail::GammaConstants shape =
                at < table.size() ? table[at] : detail::gammaConstants(prior + count);
            step.d[j][i] = shape.d;
            step.c[j][i] = shape.c;
            step.squeeze[j][i] = shape.squeeze;
            step.inverse[j][i] = shape.inverse;
        }
    }

    // Run i's play from the first slot whose try was not accepted at once,
    // drawn one variate after another as ThompsonSampler draws them, from
    // the run's own engine and spare half; the slots before it keep the
    // variates worked out in step, which took the outputs before that
    // slot's normal and, where its uniform is a low half, the output of that
    // half.
    Machine finish(std::size_t i) {
        using thompson::places;
        using thompson::slots;
        const auto spare = static_cast<std::size_t>(step.hasSpareHalf[i]);
        const auto first = static_cast<std::size_t>(step.rejected[i]);
        std::array<double, slots> shares{};
        for (std::size_t j = 0; j < first; ++j) {
            shares[j] = step.shares[j][i];
        }
        bool hasSpareHalf = false;
        auto spareHalf = static_cast<std::uint32_t>(step.spareHalf[i]);
        if (first == slots) {
            // Every try accepted, and the drawn means equal.
            engines.skip(i, thompson::outputs);
            hasSpareHalf = spare != 0U;
            spareHalf = static_cast<std::uint32_t>(step.tempered[thompson::outputs - 1][i]);
        } else {
            engines.skip(i, places[spare].normal[first]);
            hasSpareHalf = !places[spare].high[first];
            if (hasSpareHalf && (first != 0 || spare == 0U)) {
                spareHalf = static_cast<std::uint32_t>(step.tempered[places[spare].uniform[first]][i]);
            }
        }
        auto draws = detail::GammaDraws([this, i] { return engines(i); }, spareHalf, hasSpareHalf);
        for (std::size_t j = first; j < slots; ++j) {
            shares[j] = draws.gamma({step.d[j][i], step.c[j][i], step.squeeze[j][i], step.inverse[j][i]});
        }
        const thompson::Means means =
            thompson::meansOf(thompson::drawnOf({shares[0], shares[1], shares[2], shares[3]}),
                              thompson::drawnOf({shares[4], shares[5], shares[6], shares[7]}));
        const Machine chosen = means.a == means.b  ? (draws.uniform() < 0.5 ? Machine::A : Machine::B)
                               : means.a > means.b ? Machine::A
                                                   : Machine::B;
        step.hasSpareHalf[i] = hasSpareHalf ? 1U : 0U;
        step.spareHalf[i] = spareHalf;
        return chosen;
    }

    double prior;
    // The shape constants of prior + count for the counts below `tabled`,
    // each worked out on the first play that can reach it.
    std::vector<detail::GammaConstants> table;
    thompson::Counts counts;
    detail::PacedMt19937_64 engines;
    thompson::Step step;
};

}  // namespace

SettingCheck SettingCheck::refuse(std::string problem) {
    if (problem.empty()) {
        throw std::invalid_argument("a setting's check refuses a value without saying why");
    }
    SettingCheck refused;
    refused.why = std::move(problem);
    return refused;
}

SettingCheck::SettingCheck(std::string problem) {
    if (!problem.empty()) {
        why = std::move(problem);
    }
}

Parameters::Parameters(std::vector<std::pair<std::string, double>> values) : entries(std::move(values)) {}

double Parameters::number(std::string_view key) const {
    for (const auto& [name, value] : entries) {
        if (name == key) {
            return value;
        }
    }
    std::string keys;
    for (const auto& entry : entries) {
        keys += keys.empty() ? "" : ", ";
        keys += entry.first;
    }
    throw std::out_of_range("the policy has no setting '" + std::string(key) + "'; " +
                            (keys.empty() ? "it has none" : "its settings are " + keys));
}

double Parameters::number(std::string_view key, double fallback) const {
    for (const auto& [name, value] : entries) {
        if (name == key) {
            return value;
        }
    }
    return fallback;
}

const std::vector<std::pair<std::string, double>>& Parameters::values() const { return entries; }

namespace {

// A value from `low` to `high`.
std::function<SettingCheck(double)> from(double low, double high, const std::string& message) {
    return [low, high, message](double value) {
        return low <= value && value <= high ? SettingCheck::accept() : SettingCheck::refuse(message);
    };
}

// A whole number from 0 to the largest int.
SettingCheck wholeCount(double value) {
    return value >= 0.0 && value <= std::numeric_limits<int>::max() && value == std::floor(value)
               ? SettingCheck::accept()
               : SettingCheck::refuse("must be a whole number from 0 to " +
                                      std::to_string(std::numeric_limits<int>::max()));
}

template <typename Made, typename... Arguments>
std::function<std::unique_ptr<Policy>(const Parameters&)> making(Arguments... arguments) {
    return [arguments...](const Parameters& /*parameters*/) { return std::make_unique<Made>(arguments...); };
}

template <typename Made, typename... Arguments>
std::function<std::unique_ptr<BatchPolicy>(const Parameters&)> makingBatch(Arguments... arguments) {
    return [arguments...](const Parameters& /*parameters*/) { return std::make_unique<Made>(arguments...); };
}

}  // namespace

const std::vector<PolicyEntry>& builtInPolicies() {
    static const std::vector<PolicyEntry> entries = {
        {"always-a",
         "machine A on every play",
         making<Always>(Machine::A),
         {},
         makingBatch<BatchAlways>(Machine::A)},
        {"always-b",
         "machine B on every play",
         making<Always>(Machine::B),
         {},
         makingBatch<BatchAlways>(Machine::B)},
        {"uniform",
         "either machine, each with chance one half",
         making<Uniform>(),
         {},
         makingBatch<BatchUniform>()},
        {"epsilon-greedy",
         "either machine with chance epsilon, else the better seen",
         [](const Parameters& parameters) {
             return std::make_unique<EpsilonGreedy>(parameters.number("epsilon"));
         },
         {{"epsilon", 0.1, "the chance of a random machine, from 0 to 1",
           from(0.0, 1.0, "must be a number from 0 to 1")}},
         [](const Parameters& parameters) {
             return std::make_unique<BatchEpsilonGreedy>(parameters.number("epsilon"));
         }},
        {"explore-then-commit",
         "each machine in turn, then the better seen for good",
         [](const Parameters& parameters) {
             return std::make_unique<ExploreThenCommit>(static_cast<int>(parameters.number("explore")));
         },
         {{"explore", 50, "plays on each first, a whole number", wholeCount}},
         [](const Parameters& parameters) {
             return std::make_unique<BatchExploreThenCommit>(static_cast<int>(parameters.number("explore")));
         }},
        {"ucb1",
         "the larger bound mean / 100 + sqrt(c ln t / n)",
         [](const Parameters& parameters) { return std::make_unique<Ucb1>(parameters.number("c")); },
         {{"c", 2.0, "the weight of exploration in the bound, at least 0",
           from(0.0, std::numeric_limits<double>::max(), "must be a finite number, at least 0")}},
         [](const Parameters& parameters) { return std::make_unique<BatchUcb1>(parameters.number("c")); }},
        {"thompson",
         "Thompson sampling of the shares of the four payouts",
         [](const Parameters& parameters) { return std::make_unique<Thompson>(parameters.number("prior")); },
         {{"prior", 1.0, "the prior's count of each payout, above 0",
           [](double value) {
               return value > 0.0 ? SettingCheck::accept()
                                  : SettingCheck::refuse("must be a finite number above 0");
           }}},
         [](const Parameters& parameters) {
             return std::make_unique<BatchThompson>(parameters.number("prior"));
         }},
    };
    return entries;
}

}  // namespace minicasino::lab
