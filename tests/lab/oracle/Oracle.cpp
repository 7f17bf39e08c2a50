#include "Oracle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>

#include <minicasino/lab.h>
#include "ReferenceModel.h"
#include "core/PortableMath.h"

namespace lab = minicasino::lab;

namespace oracle {
namespace {

constexpr std::array<std::string_view, 7> names = {
    "always-a", "always-b", "uniform", "epsilon-greedy", "explore-then-commit", "ucb1", "thompson"};

// ---- The definitions, one place each -------------------------------------

// What one play of a machine built with expectation `exp` pays for the
// generator value `value`: the draw is value / 32767, and the tiers start at
// 0.6, 0.95 and 0.95 + (5.35 - exp) / 95.
int payout(double exp, int value) {
    const double draw = value / 32767.0;
    const double fiveUpTo = 0.95 + (5.35 - exp) / 95.0;
    if (draw < 0.6) {
        return 0;
    }
    if (draw < 0.95) {
        return 1;
    }
    if (draw < fiveUpTo) {
        return 5;
    }
    return 100;
}

// A hidden machine's expectation: one draw from 0.6 to 1.6.
double hiddenExpectation(reference::Sequence& casino) { return casino.next() / 32767.0 + 0.6; }

// A machine's mean payout: what it pays over all 32768 generator values,
// each equally likely, divided by 32768.
double meanPayout(double builtExpectation) {
    std::int64_t paid = 0;
    for (int value = 0; value <= 32767; ++value) {
        paid += payout(builtExpectation, value);
    }
    return static_cast<double>(paid) / 32768.0;
}

// The 0.975 quantile of Student's t with `degrees` degrees of freedom, by a
// way of its own: bisection on the distribution function, whose mass from 0
// is Simpson's rule on the density. Worked out once for each count.
double studentT975(std::size_t degrees) {
    static std::map<std::size_t, double> known;
    if (const auto found = known.find(degrees); found != known.end()) {
        return found->second;
    }
    const auto v = static_cast<double>(degrees);
    const double pi = std::acos(-1.0);
    const double scale = std::exp(std::lgamma((v + 1.0) / 2.0) - std::lgamma(v / 2.0)) / std::sqrt(v * pi);
    const auto density = [&](double x) { return scale * std::pow(1.0 + x * x / v, -(v + 1.0) / 2.0); };
    const auto massFromZero = [&](double t) {
        constexpr int steps = 20000;  // even
        const double h = t / steps;
        double sum = density(0.0) + density(t);
        for (int i = 1; i < steps; ++i) {
            sum += (i % 2 == 1 ? 4.0 : 2.0) * density(i * h);
        }
        return sum * h / 3.0;
    };
    double low = 0.0;
    double high = 20.0;
    for (int i = 0; i < 60; ++i) {
        const double middle = (low + high) / 2.0;
        (massFromZero(middle) < 0.475 ? low : high) = middle;
    }
    return known[degrees] = (low + high) / 2.0;
}

// The half width of the 95% interval of a mean of n values.
double halfWidth95(double sd, std::size_t n) {
    return studentT975(n - 1) * sd / std::sqrt(static_cast<double>(n));
}

// The p-th percentile by nearest rank: the value at rank ceil(p/100 * n),
// counted from 1, in ascending order.
int percentile(const std::vector<int>& ascending, std::size_t p) {
    const std::size_t n = ascending.size();
    std::size_t rank = (p * n + 99) / 100;  // ceil(p * n / 100)
    if (rank == 0) {
        rank = 1;
    }
    return ascending[rank - 1];
}

enum class Machine { A, B };

Machine coin(lab::Chance& chance) { return chance.uniform() < 0.5 ? Machine::A : Machine::B; }

// A tie between the machines is decided by one draw of the policy's chance.
Machine tie(lab::Chance& chance) { return coin(chance); }

// ---- The policies ---------------------------------------------------------

struct Seen {
    int plays = 0;
    std::int64_t won = 0;
    std::array<int, 4> paid{};  // plays that paid 0, 1, 5, 100
};

// What a policy keeps during one run.
struct PolicyState {
    lab::Chance chance;
    std::optional<Machine> committed;  // explore-then-commit
};

// The machine with the higher mean payout seen, a machine not played yet
// counting as the higher (two not played yet tie); means compared as exact
// fractions.
Machine greedy(const Seen& a, const Seen& b, lab::Chance& chance) {
    if (a.plays == 0 && b.plays == 0) {
        return tie(chance);
    }
    if (a.plays == 0) {
        return Machine::A;
    }
    if (b.plays == 0) {
        return Machine::B;
    }
    const std::int64_t meanA = a.won * b.plays;  // won_a / plays_a, times plays_a * plays_b
    const std::int64_t meanB = b.won * a.plays;
    if (meanA != meanB) {
        return meanA > meanB ? Machine::A : Machine::B;
    }
    return tie(chance);
}

double upperBound(const Seen& machine, int madePlays, double c) {
    const double mean = static_cast<double>(machine.won) / machine.plays;
    return mean / 100.0 + std::sqrt(c * lab::portableLog(madePlays) / machine.plays);
}

// The mean payout of one share vector drawn from the machine's Dirichlet
// posterior (prior Dirichlet(prior, prior, prior, prior)), through one Gamma
// variate a tier.
double drawnMean(const Seen& machine, double prior, lab::Chance& chance) {
    std::array<double, 4> share{};
    for (std::size_t tier = 0; tier < 4; ++tier) {
        share[tier] = chance.gamma(prior + machine.paid[tier]);
    }
    const double total = share[0] + share[1] + share[2] + share[3];
    return (1.0 * share[1] + 5.0 * share[2] + 100.0 * share[3]) / total;
}

Machine choose(std::string_view policy, const Settings& settings, PolicyState& state, const Seen& a,
               const Seen& b) {
    const int made = a.plays + b.plays;
    if (policy == "always-a") {
        return Machine::A;
    }
    if (policy == "always-b") {
        return Machine::B;
    }
    if (policy == "uniform") {
        return coin(state.chance);
    }
    if (policy == "epsilon-greedy") {
        if (state.chance.uniform() < settings.epsilon) {
            return coin(state.chance);
        }
        return greedy(a, b, state.chance);
    }
    if (policy == "explore-then-commit") {
        if (made < 2 * static_cast<std::int64_t>(settings.explore)) {
            return made % 2 == 0 ? Machine::A : Machine::B;
        }
        if (!state.committed) {
            state.committed = greedy(a, b, state.chance);
        }
        return *state.committed;
    }
    if (policy == "ucb1") {
        if (a.plays == 0 && b.plays == 0) {
            return tie(state.chance);
        }
        if (a.plays == 0) {
            return Machine::A;
        }
        if (b.plays == 0) {
            return Machine::B;
        }
        const double boundA = upperBound(a, made, settings.c);
        const double boundB = upperBound(b, made, settings.c);
        if (boundA != boundB) {
            return boundA > boundB ? Machine::A : Machine::B;
        }
        return tie(state.chance);
    }
    if (policy == "thompson") {
        const double meanA = drawnMean(a, settings.prior, state.chance);
        const double meanB = drawnMean(b, settings.prior, state.chance);
        if (meanA != meanB) {
            return meanA > meanB ? Machine::A : Machine::B;
        }
        return tie(state.chance);
    }
    throw std::invalid_argument("no such policy: " + std::string(policy));
}

// ---- Runs and statistics --------------------------------------------------

Run play(const Settings& settings, std::string_view policy, int index, const std::vector<int>& curve) {
    Run run;
    run.seed = settings.firstSeed + static_cast<std::uint32_t>(index);
    reference::Sequence casino(run.seed);
    run.builtA = settings.expA < 0.0 ? hiddenExpectation(casino) : settings.expA;
    run.builtB = settings.expB < 0.0 ? hiddenExpectation(casino) : settings.expB;
    const double meanA = meanPayout(run.builtA);
    const double meanB = meanPayout(run.builtB);

    PolicyState state;
    state.chance.seed(run.seed);
    Seen a;
    Seen b;
    const auto regretSoFar = [&] {
        if (meanA > meanB) {
            return (meanA - meanB) * b.plays;
        }
        if (meanB > meanA) {
            return (meanB - meanA) * a.plays;
        }
        return 0.0;
    };
    int money = settings.money;
    std::size_t next = 0;
    for (int made = 0; made < settings.plays; ++made) {
        const Machine machine = choose(policy, settings, state, a, b);
        Seen& seen = machine == Machine::A ? a : b;
        const int paid = payout(machine == Machine::A ? run.builtA : run.builtB, casino.next());
        money += paid - 1;
        ++seen.plays;
        seen.won += paid;
        ++seen.paid[paid == 0 ? 0 : paid == 1 ? 1 : paid == 5 ? 2 : 3];
        if (next < curve.size() && curve[next] == made + 1) {
            run.regretAfter.push_back(regretSoFar());
            ++next;
        }
    }
    run.playsA = a.plays;
    run.playsB = b.plays;
    run.finalBankroll = money;
    run.regret = regretSoFar();
    run.bestPlays = meanA > meanB ? a.plays : meanB > meanA ? b.plays : settings.plays;
    return run;
}

Spread spread(const std::vector<double>& values) {
    Spread result;
    double sum = 0.0;
    for (const double value : values) {
        sum += value;
    }
    result.mean = sum / static_cast<double>(values.size());
    if (values.size() > 1) {
        double squares = 0.0;
        for (const double value : values) {
            squares += (value - result.mean) * (value - result.mean);
        }
        result.sd = std::sqrt(squares / static_cast<double>(values.size() - 1));
        const double half = halfWidth95(*result.sd, values.size());
        result.ci95 = Interval{result.mean - half, result.mean + half};
    }
    return result;
}

}  // namespace

std::span<const std::string_view> policyNames() { return names; }

std::vector<int> curvePlays(int plays) {
    std::vector<int> at;
    if (plays <= 1000) {
        for (int play = 1; play <= plays; ++play) {
            at.push_back(play);
        }
        return at;
    }
    for (std::int64_t k = 1; k <= 1000; ++k) {
        const double exact = static_cast<double>(k) * plays / 1000.0;
        at.push_back(static_cast<int>(std::ceil(exact)));
    }
    return at;
}

PolicyFigures figures(const Settings& settings, std::string_view policy) {
    const std::vector<int> curve = curvePlays(settings.plays);
    PolicyFigures result;
    std::vector<int> bankrolls;
    std::vector<double> regrets;
    std::int64_t bestPlays = 0;
    for (int index = 0; index < settings.runs; ++index) {
        result.runs.push_back(play(settings, policy, index, curve));
        bankrolls.push_back(result.runs.back().finalBankroll);
        regrets.push_back(result.runs.back().regret);
        bestPlays += result.runs.back().bestPlays;
    }

    // The bankrolls are whole numbers whose sums here stay far below 2^53, so
    // summed as doubles they give the exact sum over the count as the mean.
    result.bankroll = spread(std::vector<double>(bankrolls.begin(), bankrolls.end()));
    std::sort(bankrolls.begin(), bankrolls.end());
    result.min = bankrolls.front();
    result.p05 = percentile(bankrolls, 5);
    result.median = percentile(bankrolls, 50);
    result.p95 = percentile(bankrolls, 95);
    result.max = bankrolls.back();

    result.regret = spread(regrets);
    result.bestShare = static_cast<double>(bestPlays) / (static_cast<double>(settings.runs) * settings.plays);
    for (std::size_t point = 0; point < curve.size(); ++point) {
        std::vector<double> after;
        for (const Run& run : result.runs) {
            after.push_back(run.regretAfter[point]);
        }
        result.curve.push_back(spread(after));
    }
    return result;
}

}  // namespace oracle
