#pragma once

// A second account of what the lab computes, written from the definitions it
// documents (its --help and the policies' descriptions) rather than from its
// code, as plainly as possible: the casino's draws from the generator's
// formula, each policy's rule, each run's regret and share, and the
// statistics over the runs, each computed directly from the list of values.
// Only the policies' random numbers are the lab's own (lab::Chance, whose
// distributions are tested on their own), and the logarithm (portableLog).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace oracle {

// The policies' names, in the order in which --policy all runs them.
std::span<const std::string_view> policyNames();

// An experiment as the command line sets it.
struct Settings {
    int runs = 10000;
    std::uint32_t firstSeed = 0;
    double expA = 1.2;
    double expB = 1.1;
    int money = 1000;
    int plays = 720;
    double epsilon = 0.1;
    int explore = 50;
    double c = 2.0;      // ucb1's weight of exploration
    double prior = 1.0;  // thompson's prior count of each payout
};

struct Run {
    std::uint32_t seed = 0;
    double builtA = 0.0;
    double builtB = 0.0;
    int playsA = 0;
    int playsB = 0;
    int finalBankroll = 0;
    double regret = 0.0;
    int bestPlays = 0;
    std::vector<double> regretAfter;  // after each play of curvePlays()
};

struct Interval {
    double low = 0.0;
    double high = 0.0;
};

// The mean, sample standard deviation and 95% interval of some values; the
// last two are none for one value.
struct Spread {
    double mean = 0.0;
    std::optional<double> sd;
    std::optional<Interval> ci95;
};

// Everything the lab reports of one policy.
struct PolicyFigures {
    std::vector<Run> runs;  // in run order
    Spread bankroll;
    int min = 0;
    int p05 = 0;
    int median = 0;
    int p95 = 0;
    int max = 0;
    Spread regret;
    double bestShare = 0.0;
    std::vector<Spread> curve;  // one per play of curvePlays()
};

// The plays after which the regret curve is taken.
std::vector<int> curvePlays(int plays);

PolicyFigures figures(const Settings& settings, std::string_view policy);

}  // namespace oracle
