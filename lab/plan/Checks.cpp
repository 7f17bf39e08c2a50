/*
 * Decides whether an experiment and its policies' settings can be run, and throws a SettingError
 * that names the setting at fault when they cannot. checkExperiment looks at the figures that all
 * policies share; policyParameters merges one policy's overrides with its defaults and checks each
 * resulting value. Nothing is kept between calls, so the same checks can be repeated for every
 * point of a sweep.
 */
#include "plan/Checks.h"

#include <minicasino/MiniCasino.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/Decimal.h"

namespace minicasino::lab {

// The base class is built before the members, so `setting` is still whole when the message is
// joined and is moved from only afterwards.
SettingError::SettingError(std::string setting, const std::string& problem)
    : std::invalid_argument(setting + ": " + problem), name(std::move(setting)), text(problem) {}

void checkExperiment(const Experiment& experiment) {
    if (experiment.runs < 1) {
        throw SettingError("runs", "must be at least 1, not " + std::to_string(experiment.runs));
    }
    if (experiment.plays < 1) {
        throw SettingError("plays", "must be at least 1, not " + std::to_string(experiment.plays));
    }
    for (const auto& [setting, value] :
         {std::pair{"exp-a", experiment.expA}, std::pair{"exp-b", experiment.expB}}) {
        if (!std::isfinite(value)) {
            throw SettingError(setting, "must be a finite number (any negative one hides the machine)");
        }
    }
    // The worst case loses the coin of every play, the best gets the last payout less that coin
    // every time. The sums are done in 64 bits because they can leave an int: money of -2147483648
    // with one play gives -2147483649, which is refused below.
    const std::int64_t lowest = static_cast<std::int64_t>(experiment.money) - experiment.plays;
    const std::int64_t highest = static_cast<std::int64_t>(experiment.money) +
                                 (SlotMachine::payouts.back() - 1) * std::int64_t{experiment.plays};
    if (lowest < std::numeric_limits<std::int32_t>::min() ||
        highest > std::numeric_limits<std::int32_t>::max()) {
        throw SettingError("money", "a bankroll of " + std::to_string(experiment.money) + " with " +
                                        std::to_string(experiment.plays) +
                                        " plays could leave a signed 32-bit integer");
    }
}

namespace {

using GivenValues = std::map<std::string, double, std::less<>>;

// Throws SettingError for a key of `given` that `policy` does not declare.
void checkDeclared(const PolicyEntry& policy, const GivenValues& given) {
    for (const auto& entry : given) {
        const std::string& key = entry.first;
        const auto declared = std::find_if(policy.settings.begin(), policy.settings.end(),
                                           [&key](const Setting& setting) { return setting.key == key; });
        if (declared != policy.settings.end()) {
            continue;
        }
        std::string keys;
        for (const Setting& setting : policy.settings) {
            keys += keys.empty() ? "" : ", ";
            keys += setting.key;
        }
        throw SettingError(policy.name + "." + key,
                           "the policy " + policy.name + " has no such setting; " +
                               (keys.empty() ? "it has none" : "its settings are " + keys));
    }
}

// What is wrong with `value` for `setting`; none if nothing.
std::optional<std::string> problemWith(const Setting& setting, double value) {
    // Comes before the setting's own check, which therefore only sees finite numbers. A setting
    // without a check takes any finite value.
    if (!std::isfinite(value)) {
        return "must be a finite number";
    }
    return setting.check ? setting.check(value).problem() : std::nullopt;
}

}  // namespace

Parameters policyParameters(const Experiment& experiment, const PolicyEntry& policy) {
    // An empty map to refer to when the experiment overrides nothing for this policy, so that
    // neither case needs a copy.
    static const GivenValues none;
    const auto found = experiment.overrides.find(policy.name);
    const GivenValues& given = found == experiment.overrides.end() ? none : found->second;
    checkDeclared(policy, given);
    std::vector<std::pair<std::string, double>> values;
    // The result follows the order in which the policy declares its settings, whatever the
    // overrides' order. Defaults pass through the same check as given values.
    for (const Setting& setting : policy.settings) {
        const auto set = given.find(setting.key);
        const double value = set == given.end() ? setting.value : set->second;
        if (const std::optional<std::string> problem = problemWith(setting, value)) {
            throw SettingError(policy.name + "." + setting.key, *problem + ", not " + shortest(value));
        }
        values.emplace_back(setting.key, value);
    }
    return Parameters(std::move(values));
}

const PolicyEntry* findPolicy(const std::vector<PolicyEntry>& entries, std::string_view name) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [name](const PolicyEntry& entry) { return entry.name == name; });
    // The pointer leads into `entries` and is valid only while that vector lives and is not
    // changed.
    return found == entries.end() ? nullptr : &*found;
}

}  // namespace minicasino::lab
