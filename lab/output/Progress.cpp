/*
 * Turns run counts and clock readings into a single terminal line with a time-left estimate.
 * Starting a policy closes the previous one's speed measurement and resets the counters. Each
 * update stores its count, then redraws if enough time has passed, and finishing blanks the line
 * for good.
 */
#include "output/Progress.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/Decimal.h"

namespace minicasino::lab {
namespace {

using Duration = std::chrono::duration<double>;

constexpr auto interval = std::chrono::milliseconds(200);

// Seconds to the nearest one, as "12 s" or "3 min 5 s".
std::string duration(double seconds) {
    // Never negative, so truncation is the floor.
    const auto floor = static_cast<std::int64_t>(seconds);
    // Rounding comes before the split into minutes, so 59.5 gives "1 min 0 s" and not "60 s".
    const std::int64_t rounded = floor + (seconds - static_cast<double>(floor) >= 0.5 ? 1 : 0);
    if (rounded < 60) {
        return std::to_string(rounded) + " s";
    }
    return std::to_string(rounded / 60) + " min " + std::to_string(rounded % 60) + " s";
}

}  // namespace

// The casts make the product a double, which int could overflow. The clock is read through the
// member because the parameter has been moved from.
Progress::Progress(std::ostream& err, int policies, int runsPerPolicy, int plays, Clock clock)
    : err(err),
      policies(policies),
      runsPerPolicy(runsPerPolicy),
      plays(plays),
      clock(std::move(clock)),
      allPlays(static_cast<double>(policies) * static_cast<double>(runsPerPolicy) * plays),
      policyStarted(this->clock()),
      lastWritten(policyStarted) {}

void Progress::expectPlays(double all) { allPlays = all; }

void Progress::startPolicy(std::string_view name, std::optional<int> policyPlays) {
    const auto now = clock();
    if (policiesStarted > 0) {
        // The previous policy counts as complete whatever its last update said. Its speed must be
        // taken before plays and policyStarted change below.
        runsDone = runsPerPolicy;
        const double speed = currentSpeed(now);
        if (speed > 0.0) {
            slowestDone = slowestDone > 0.0 ? std::min(slowestDone, speed) : speed;
        }
    }
    policy = name;
    plays = policyPlays.value_or(plays);
    startedPlays += static_cast<double>(runsPerPolicy) * plays;
    ++policiesStarted;
    runsDone = 0;
    policyStarted = now;
}

void Progress::update(int runs) {
    runsDone = runs;
    const auto now = clock();
    // A skipped redraw still leaves runsDone current for the next speed measurement.
    if (finished || now - lastWritten < interval) {
        return;
    }
    lastWritten = now;
    std::string text = line(now);
    const std::size_t length = text.size();
    // Spaces over what is left of a longer line before.
    text.resize(std::max(length, written), ' ');
    // The length without padding, since the spaces need no covering next time.
    written = length;
    err << '\r' << text << std::flush;
}

void Progress::finish() {
    if (!finished && written > 0) {
        err << '\r' << std::string(written, ' ') << '\r' << std::flush;
    }
    finished = true;
}

double Progress::currentSpeed(std::chrono::steady_clock::time_point now) const {
    const double seconds = Duration(now - policyStarted).count();
    return runsDone > 0 && seconds > 0.0 ? static_cast<double>(runsDone) * plays / seconds : 0.0;
}

std::string Progress::line(std::chrono::steady_clock::time_point now) const {
    const std::int64_t perPolicy = runsPerPolicy;
    // The maximum keeps the count from going negative before any policy has started.
    const std::int64_t done = std::max(policiesStarted - 1, 0) * perPolicy + runsDone;
    std::string text =
        policy + ": " + std::to_string(done) + " of " + std::to_string(policies * perPolicy) + " runs";

    const double speed = currentSpeed(now);
    if (speed > 0.0) {
        text += ", " + fixed(speed / 1e6, 1) + " million plays/s";
    }
    // With only one speed known, the other is 0, so the maximum picks the known one.
    const double slowest =
        slowestDone > 0.0 && speed > 0.0 ? std::min(slowestDone, speed) : std::max(slowestDone, speed);
    if (slowest > 0.0) {
        const double playsLeft = static_cast<double>(perPolicy - runsDone) * plays;
        const double laterPlays = allPlays - startedPlays;
        // With 6 million plays left at 2 million/s and 10 million later ones at a slowest 1
        // million/s, this gives 3 + 10 = 13 s.
        const double seconds = playsLeft / (speed > 0.0 ? speed : slowest) + laterPlays / slowest;
        text += ", " + duration(seconds) + " left";
    }
    return text;
}

}  // namespace minicasino::lab
