/*
 * Collects the settings of an experiment and turns them into a checked plan, or throws a PlanError
 * that says which setting is refused. The builder's setters for the experiment check their value
 * at once, while policy settings, sweeps and the baseline are only recorded, because their meaning
 * depends on which policies run. build() then resolves them on a copy in a fixed order: policies,
 * their settings, sweeps with a check of every point, and the baseline. One table of keys drives
 * both the checks of text and the placing of swept values, and the check of a point places them
 * just as experimentAt does.
 */
#include "plan/Plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

#include "core/Decimal.h"
#include "plan/Checks.h"

namespace minicasino::lab::detail {

// Text that is a number but too small for a double gets a message of its own, in which `otherwise`
// is not used. Other text is added to `otherwise`: "abc" with "must be a number" gives "must be a
// number, not 'abc'".
std::string numberProblem(std::string_view text, const std::string& otherwise) {
    std::string problem = "'";
    problem += text;
    if (roundsToZero(text)) {
        return problem + "' is too small for a double: it is not 0, but would be read as 0";
    }
    return otherwise + ", not " + problem + "'";
}

// Both bounds are allowed. Text that is no integer and an integer out of range get the same
// message, such as "must be a whole number from 1 to 2147483647, not '0'".
std::optional<std::string> wholeNumberProblem(std::string_view text, std::int64_t low, std::int64_t high) {
    const std::optional<std::int64_t> value = readInteger(text);
    if (value && low <= *value && *value <= high) {
        return std::nullopt;
    }
    std::string problem =
        "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '";
    problem += text;
    return problem + "'";
}

namespace {

constexpr std::int64_t intMin = std::numeric_limits<int>::min();
constexpr std::int64_t intMax = std::numeric_limits<int>::max();

std::optional<std::string> finiteProblem(std::string_view text) {
    const std::optional<double> value = readDecimal(text);
    if (value && std::isfinite(*value)) {
        return std::nullopt;
    }
    return numberProblem(text, "must be a finite number (any negative one hides the machine)");
}

// A setting of the experiment (or the threads), named as the lab names it,
// with the values it takes and, for those that can be swept, how a swept
// value is put into the experiment.
struct ExperimentKey {
    // An entry without `apply` is still known when its text is checked, but findSweptKey does not
    // return it.
    const char* key;
    SweepKind kind;
    std::int64_t low;  // the range of a whole number
    std::int64_t high;
    void (*apply)(Experiment& experiment, const SweptNumber& value);  // none: not swept
};

// The bounds of the two expectations are 0 and 0 because they are not read for that kind. The
// whole-number bounds must stay within the type that `apply` casts to, since the casts themselves
// check nothing.
constexpr std::array experimentKeys{
    ExperimentKey{"exp-a", SweepKind::number, 0, 0,
                  [](Experiment& experiment, const SweptNumber& value) { experiment.expA = value.number; }},
    ExperimentKey{"exp-b", SweepKind::number, 0, 0,
                  [](Experiment& experiment, const SweptNumber& value) { experiment.expB = value.number; }},
    ExperimentKey{"money", SweepKind::wholeNumber, intMin, intMax,
                  [](Experiment& experiment, const SweptNumber& value) {
                      experiment.money = static_cast<int>(value.integer);
                  }},
    ExperimentKey{"plays", SweepKind::wholeNumber, 1, intMax,
                  [](Experiment& experiment, const SweptNumber& value) {
                      experiment.plays = static_cast<int>(value.integer);
                  }},
    ExperimentKey{"first-seed", SweepKind::wholeNumber, 0, std::numeric_limits<std::uint32_t>::max(),
                  [](Experiment& experiment, const SweptNumber& value) {
                      // The seed's upper bound is 4294967295, which does not fit a 32-bit int;
                      // this is why ranges and values are held in 64 bits.
                      experiment.firstSeed = static_cast<std::uint32_t>(value.integer);
                  }},
    ExperimentKey{"runs", SweepKind::wholeNumber, 1, intMax, nullptr},
    ExperimentKey{"threads", SweepKind::wholeNumber, 1, intMax, nullptr},
};

const ExperimentKey* findExperimentKey(std::string_view key) {
    const auto* const found = std::find_if(experimentKeys.begin(), experimentKeys.end(),
                                           [key](const ExperimentKey& known) { return key == known.key; });
    return found == experimentKeys.end() ? nullptr : found;
}

// The experiment's key of that name that can be swept, or none.
const ExperimentKey* findSweptKey(std::string_view key) {
    const ExperimentKey* known = findExperimentKey(key);
    return known != nullptr && known->apply != nullptr ? known : nullptr;
}

std::optional<std::string> keyValueProblem(const ExperimentKey& known, std::string_view text) {
    return known.kind == SweepKind::number ? finiteProblem(text)
                                           : wholeNumberProblem(text, known.low, known.high);
}

// Whether `key` is NAME.KEY of the policy `name`.
bool namesPolicy(std::string_view key, std::string_view name) {
    // The length test comes first, so that there is a character after the name to compare with the
    // dot. That dot is needed: "ab.k" belongs to the policy "ab" but not to "a".
    return key.size() > name.size() && key.substr(0, name.size()) == name && key[name.size()] == '.';
}

// The policy among `policies` and its declared setting that `key`
// (NAME.KEY) names, or none.
std::optional<std::pair<const PolicyEntry*, const Setting*>> findPolicyKey(
    const std::vector<PolicyEntry>& policies, std::string_view key) {
    // The search goes on after a policy that lacks the setting, because names may hold dots. With
    // policies "a" and "a.b", the key "a.b.k" first matches "a" with the undeclared "b.k", then
    // "a.b" with "k".
    for (const PolicyEntry& policy : policies) {
        if (namesPolicy(key, policy.name)) {
            const std::string_view setting = key.substr(policy.name.size() + 1);
            const auto declared = std::find_if(policy.settings.begin(), policy.settings.end(),
                                               [setting](const Setting& s) { return s.key == setting; });
            if (declared != policy.settings.end()) {
                // Both pointers lead into `policies`, so they must not outlive it or a change to
                // it.
                return std::make_pair(&policy, &*declared);
            }
        }
    }
    return std::nullopt;
}

// Puts `value` of the swept `key` into `experiment`.
void applySwept(Experiment& experiment, std::string_view key, std::string_view value,
                const std::vector<PolicyEntry>& policies) {
    const SweptNumber number = sweptNumber(key, value);
    if (const ExperimentKey* known = findSweptKey(key)) {
        known->apply(experiment, number);
    } else if (const auto policyKey = findPolicyKey(policies, key)) {
        // Creates the policy's map of overrides if it has none yet, and replaces a value already
        // there. A key that names neither kind of setting changes nothing.
        experiment.overrides[policyKey->first->name].insert_or_assign(policyKey->second->key, number.number);
    }
}

// Why `users`, a program's own policies, cannot stand beside the built-in
// ones; empty if they can.
std::string clash(const std::vector<PolicyEntry>& users) {
    // Starting with the built-in names lets one search find both a clash with them and a name
    // given twice among the program's own.
    std::vector<std::string> seen;
    std::transform(builtInPolicies().begin(), builtInPolicies().end(), std::back_inserter(seen),
                   [](const PolicyEntry& entry) { return entry.name; });
    for (const PolicyEntry& entry : users) {
        // "all" is the word that runNames expands to every policy, and a comma in a name would
        // split its field in the CSV rows.
        if (entry.name.empty() || entry.name == "all" ||
            entry.name.find_first_of(",=") != std::string::npos) {
            return "the policy name '" + entry.name +
                   "' cannot be used: it must not be empty, 'all' or hold ',' or '='";
        }
        if (std::find(seen.begin(), seen.end(), entry.name) != seen.end()) {
            return "the policy name '" + entry.name + "' is given twice or is a built-in policy's";
        }
        if (!entry.make) {
            return "the policy '" + entry.name + "' has no make";
        }
        seen.push_back(entry.name);
    }
    return {};
}

std::string policyList(const std::vector<PolicyEntry>& entries) {
    std::string list;
    for (const PolicyEntry& entry : entries) {
        list += entry.name + ", ";
    }
    return list + "all";
}

[[noreturn]] void refuse(std::string key, std::string problem) {
    throw PlanError(PlanError::Kind::refused, std::move(key), std::move(problem));
}

[[noreturn]] void refuseSweep(std::string key, std::string problem) {
    throw PlanError(PlanError::Kind::refused, std::move(key), std::move(problem), true);
}

// Refuses a value of an experiment's setting that the setting itself
// refuses, and one of a policy's that no double holds, as a policy's setting
// given alone is refused.
void checkSweptValues(const SweepPoints& points) {
    for (const Sweep& sweep : points.sweeps()) {
        const ExperimentKey* known = findSweptKey(sweep.key);
        for (const std::string& value : sweep.values) {
            std::optional<std::string> problem;
            if (known != nullptr) {
                // For a policy's setting only the reading of the number is checked in this
                // function; whether it is finite and accepted by the setting is found when the
                // points are checked.
                problem = keyValueProblem(*known, value);
            } else if (!readDecimal(value)) {
                problem = numberProblem(value, "must be a number");
            }
            if (problem) {
                refuseSweep(sweep.key, *problem);
            }
        }
    }
}

// Refuses point `index` unless the lab can run its experiment, naming the
// sweep of the setting refused, else the setting, and the point's swept
// values, if it has any.
void checkPoint(const Plan& plan, std::int64_t index) {
    // Works on a copy, so the plan's own experiment keeps its values while one point after another
    // is tried.
    Experiment experiment = plan.experiment;
    std::string where;
    for (const SweptValue& swept : plan.sweep.point(index)) {
        applySwept(experiment, swept.key, swept.value, plan.policies);
        where += where.empty() ? " (at " : ", ";
        where += std::string(swept.key) + "=" + std::string(swept.value);
    }
    try {
        checkExperiment(experiment);
        for (const PolicyEntry& policy : plan.policies) {
            // Called only for the error it may throw; the parameters it returns are not needed
            // yet.
            policyParameters(experiment, policy);
        }
    } catch (const SettingError& error) {
        // `where` opens a bracket with the first swept value, which is closed here: " (at money=5,
        // plays=10" and then ")". Without a sweep it is empty and the problem stands alone.
        const std::string problem = where.empty() ? error.problem() : error.problem() + where + ")";
        const auto& all = plan.sweep.sweeps();
        // The setting refused need not be a swept one. The flag is set only when it is, and the
        // message then begins with "sweep " and the key.
        const bool swept = std::any_of(all.begin(), all.end(),
                                       [&error](const Sweep& sweep) { return sweep.key == error.setting(); });
        throw PlanError(PlanError::Kind::refused, error.setting(), problem, swept);
    }
}

// What a PlanError's what() says before its problem.
std::string wherePlanError(const std::string& key, bool inSweep) {
    if (!inSweep) {
        // The four beginnings are nothing, "key: ", "sweep: " and "sweep key: "; an empty key
        // means that no single setting is to blame.
        return key.empty() ? key : key + ": ";
    }
    return key.empty() ? std::string("sweep: ") : "sweep " + key + ": ";
}

}  // namespace

// The message is joined in the base class first, while `key` and `problem` still hold their text;
// the members take them over afterwards.
PlanError::PlanError(Kind kind, std::string key, std::string problem, bool inSweep)
    : std::invalid_argument(wherePlanError(key, inSweep) + problem),
      sort(kind),
      name(std::move(key)),
      text(std::move(problem)),
      swept(inSweep) {}

Experiment Plan::experimentAt(std::int64_t index) const {
    Experiment at = experiment;
    for (const SweptValue& swept : sweep.point(index)) {
        applySwept(at, swept.key, swept.value, policies);
    }
    return at;
}

SweptNumber sweptNumber(std::string_view key, std::string_view value) {
    SweptNumber number;
    const ExperimentKey* known = findSweptKey(key);
    // The key decides the kind, not the text, so "5" is whole for plays but a plain number for
    // exp-a. Keys of policies are not in the table and are always plain numbers.
    number.whole = known != nullptr && known->kind == SweepKind::wholeNumber;
    if (number.whole) {
        // The fallback to 0 does not report anything, so values must have passed checkSweptValues
        // before. `number` is filled in both cases, `integer` only for a whole one.
        number.integer = readInteger(value).value_or(0);
        number.number = static_cast<double>(number.integer);
    } else {
        number.number = readDecimal(value).value_or(0.0);
    }
    return number;
}

PlanBuilder::PlanBuilder(const std::vector<PolicyEntry>& own) : known(builtInPolicies()) {
    // Clashes are looked for before the program's own policies join the list. The built-in ones
    // come first, which is also the order in which "all" runs them.
    if (const std::string problem = clash(own); !problem.empty()) {
        throw PlanError(PlanError::Kind::badEntry, "", problem);
    }
    known.insert(known.end(), own.begin(), own.end());
}

std::optional<std::string> PlanBuilder::policyProblem(std::string_view name) const {
    if (name == "all" || findPolicy(known, name) != nullptr) {
        return std::nullopt;
    }
    std::string problem = "unknown policy '";
    problem += name;
    return problem + "'; the policies are " + policyList(known);
}

std::optional<std::string> PlanBuilder::valueProblem(std::string_view key, std::string_view text) {
    // The output folder is no setting of the experiment and has no entry in the table, so it is
    // dealt with before the lookup.
    if (key == "out") {
        return text.empty() ? std::optional<std::string>("must name a folder, not be empty") : std::nullopt;
    }
    const ExperimentKey* known = findExperimentKey(key);
    if (known == nullptr) {
        std::string problem = "'";
        problem += key;
        return problem + "' is no setting of the experiment";
    }
    return keyValueProblem(*known, text);
}

PlanBuilder& PlanBuilder::addPolicy(std::string_view name) {
    // Refusing unknown names here means that each name held is "all" or a known policy, which
    // build() relies on when it looks them up.
    if (const std::optional<std::string> problem = policyProblem(name)) {
        refuse("policy", *problem);
    }
    named.emplace_back(name);
    return *this;
}

namespace {

// `value` of the whole-number setting `key`, refused as its text would be.
std::int64_t checkedWhole(std::string_view key, std::int64_t value) {
    // The result is used without a test for null, so `key` must be one of the table's. Going
    // through text gives a number the same range check and the same message as a typed one.
    const ExperimentKey* known = findExperimentKey(key);
    if (const std::optional<std::string> problem = keyValueProblem(*known, std::to_string(value))) {
        refuse(std::string(key), *problem);
    }
    return value;
}

double checkedFinite(std::string_view key, double value) {
    if (!std::isfinite(value)) {
        refuse(std::string(key),
               "must be a finite number (any negative one hides the machine), not '" + shortest(value) + "'");
    }
    return value;
}

}  // namespace

PlanBuilder& PlanBuilder::setRuns(std::int64_t runs) {
    // The check throws before the cast could cut the value and before anything is stored, so a
    // refused call leaves the builder as it was. The other whole-number setters work the same way.
    plan.experiment.runs = static_cast<int>(checkedWhole("runs", runs));
    setKeys.emplace("runs");
    return *this;
}

PlanBuilder& PlanBuilder::setFirstSeed(std::int64_t seed) {
    plan.experiment.firstSeed = static_cast<std::uint32_t>(checkedWhole("first-seed", seed));
    setKeys.emplace("first-seed");
    return *this;
}

PlanBuilder& PlanBuilder::setExpA(double expectation) {
    plan.experiment.expA = checkedFinite("exp-a", expectation);
    // Remembers that the caller gave this value. The experiment always holds some value, so the
    // field alone cannot tell a given one from the default when a sweep of the same key is
    // checked.
    setKeys.emplace("exp-a");
    return *this;
}

PlanBuilder& PlanBuilder::setExpB(double expectation) {
    plan.experiment.expB = checkedFinite("exp-b", expectation);
    setKeys.emplace("exp-b");
    return *this;
}

PlanBuilder& PlanBuilder::setMoney(std::int64_t money) {
    plan.experiment.money = static_cast<int>(checkedWhole("money", money));
    setKeys.emplace("money");
    return *this;
}

PlanBuilder& PlanBuilder::setPlays(std::int64_t plays) {
    plan.experiment.plays = static_cast<int>(checkedWhole("plays", plays));
    setKeys.emplace("plays");
    return *this;
}

PlanBuilder& PlanBuilder::setPolicySetting(std::string_view key, double value) {
    // Held back until build(), so a setting may be given before its policy is added. The value is
    // already a number, so the text stays empty.
    policySettings.push_back({std::string(key), value, {}});
    return *this;
}

PlanBuilder& PlanBuilder::setPolicySettingText(std::string_view key, std::string_view text) {
    // The missing value tells applyPolicySettings to read the text instead; text that is no number
    // is refused only then.
    policySettings.push_back({std::string(key), std::nullopt, std::string(text)});
    return *this;
}

PlanBuilder& PlanBuilder::addSweep(std::string_view text) {
    // Not parsed yet, because which keys can be swept depends on the policies that run.
    sweeps.emplace_back(text);
    return *this;
}

PlanBuilder& PlanBuilder::setBaseline(std::string_view name) {
    // An empty name is accepted and stands for the first policy that runs; build() settles it.
    baseline = std::string(name);
    return *this;
}

PlanBuilder& PlanBuilder::setThreads(std::int64_t threads) {
    // Not recorded among the set keys, since the number of threads cannot be swept.
    plan.threads = static_cast<int>(checkedWhole("threads", threads));
    return *this;
}

PlanBuilder& PlanBuilder::setJson(bool json) {
    plan.json = json;
    return *this;
}

PlanBuilder& PlanBuilder::setOut(std::string_view folder) {
    if (const std::optional<std::string> problem = valueProblem("out", folder)) {
        refuse("out", *problem);
    }
    plan.out = std::string(folder);
    return *this;
}

PlanBuilder& PlanBuilder::setQuiet(bool quiet) {
    plan.quiet = quiet;
    return *this;
}

PlanBuilder& PlanBuilder::setProgress(bool progress) {
    plan.progress = progress;
    return *this;
}

// With known policies a, b and c, naming "b" and then "all" gives b, a, c: b keeps its first place
// and is not repeated. If nothing was named, "always-a" runs alone.
std::vector<std::string> PlanBuilder::runNames() const {
    // `all` stands for every policy; each runs once, where it was first named.
    std::vector<std::string> names;
    const auto add = [&names](std::string_view name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.emplace_back(name);
        }
    };
    for (const std::string& name : named.empty() ? std::vector<std::string>{"always-a"} : named) {
        if (name != "all") {
            add(name);
            continue;
        }
        for (const PolicyEntry& entry : known) {
            add(entry.name);
        }
    }
    return names;
}

void PlanBuilder::applyPolicySettings(Plan& built) const {
    // In the order given; a key that the policy does not declare and a value
    // that it refuses are left to the points' check.
    auto& given = built.experiment.overrides;
    for (const PolicySetting& setting : policySettings) {
        const std::string& key = setting.key;
        if (key.find('.') == std::string::npos) {
            throw PlanError(PlanError::Kind::malformed, key, "must be NAME.KEY");
        }
        // Looks among the policies that run, not all known ones, so a setting for a policy left
        // out is an error and not silently dropped.
        const auto policy =
            std::find_if(built.policies.begin(), built.policies.end(),
                         [&key](const PolicyEntry& entry) { return namesPolicy(key, entry.name); });
        if (policy == built.policies.end()) {
            throw PlanError(PlanError::Kind::notRun, key,
                            "sets the policy '" + key.substr(0, key.find('.')) + "', which is not run");
        }
        const std::optional<double> value = setting.value ? setting.value : readDecimal(setting.text);
        if (!value) {
            refuse(key, numberProblem(setting.text, "must be a number"));
        }
        // emplace leaves an existing entry alone and reports it, which is how a second value for
        // the same key is noticed, even if it equals the first.
        if (!given[policy->name].emplace(key.substr(policy->name.size() + 1), *value).second) {
            throw PlanError(PlanError::Kind::givenTwice, key, "is given more than once");
        }
    }
}

void PlanBuilder::addSweeps(Plan& built) const {
    // Each value is checked as the setting checks it, and every point's
    // experiment as the lab checks one: the plan's own without a sweep. Under
    // a sweep, the value that a swept setting replaces does not refuse the
    // experiment. The count of points is checked as each sweep is added, so
    // that the values held before a refusal stay within the limit's.
    const std::vector<PolicyEntry>& policies = built.policies;
    // Tells the sweep's parser what kind of value a key takes; no kind means that the key cannot
    // be swept.
    const SweepKeyKind kindOf = [&policies](std::string_view key) -> std::optional<SweepKind> {
        if (const ExperimentKey* swept = findSweptKey(key)) {
            return swept->kind;
        }
        return findPolicyKey(policies, key) ? std::optional<SweepKind>(SweepKind::number) : std::nullopt;
    };
    // A key of a policy that is not run is refused as its setting would be.
    const SweepKeyRefusal whyNot = [this, &policies](std::string_view key) -> std::string {
        const auto names = [key](const PolicyEntry& entry) { return namesPolicy(key, entry.name); };
        const auto entry = std::find_if(known.begin(), known.end(), names);
        // Separates a policy that exists but was not chosen to run from a key that means nothing
        // here, so that the message fits the mistake.
        if (entry != known.end() && std::none_of(policies.begin(), policies.end(), names)) {
            return "sets the policy '" + entry->name + "', which is not run";
        }
        return "is no setting that can be swept";
    };
    try {
        for (const std::string& text : sweeps) {
            built.sweep.add(parseSweep(text, kindOf, whyNot));
        }
    } catch (const SweepError& error) {
        // Given without a key, so the message begins with just "sweep: " before the parser's own
        // text.
        refuseSweep("", error.what());
    }
    const auto& given = built.experiment.overrides;
    for (const Sweep& sweep : built.sweep.sweeps()) {
        const auto policyKey = findPolicyKey(policies, sweep.key);
        const auto setting = policyKey ? given.find(policyKey->first->name) : given.end();
        // A policy's setting counts as set if it is among the overrides, which hold only given
        // values at this point; an experiment's setting counts if its setter recorded it.
        const bool set = policyKey
                             ? setting != given.end() && setting->second.contains(policyKey->second->key)
                             : setKeys.contains(sweep.key);
        if (set) {
            throw PlanError(PlanError::Kind::sweptAndSet, sweep.key,
                            "'" + sweep.key + "' is swept and also set", true);
        }
    }
    // Must come before the points are checked: placing a swept value turns unreadable text into 0
    // and casts without a range check, so a bad value could otherwise pass as a different one.
    checkSweptValues(built.sweep);
    // Tries every point with every policy, so a plan that is returned has no point left that these
    // checks would refuse. The price is work that grows with points times policies.
    for (std::int64_t index = 0; index < built.sweep.size(); ++index) {
        checkPoint(built, index);
    }
}

Plan PlanBuilder::build() const {
    // Everything below changes this copy and not the builder, so build() can be called again, also
    // after further settings.
    Plan built = plan;
    for (const std::string& name : runNames()) {
        // The names come from addPolicy's checked ones or from the known entries, so the pointer
        // is used without a test. The entry is copied, and the plan does not depend on the builder
        // afterwards.
        built.policies.push_back(*findPolicy(known, name));
    }
    // Has to come before the sweeps, which look at the overrides to find a key both set and swept
    // and then check them at each point.
    applyPolicySettings(built);
    addSweeps(built);
    if (baseline) {
        const auto& policies = built.policies;
        const bool run = std::any_of(policies.begin(), policies.end(),
                                     [this](const PolicyEntry& entry) { return entry.name == *baseline; });
        // Only a baseline that was named can be missing from the run; the empty name becomes the
        // first policy below.
        if (!baseline->empty() && !run) {
            refuse("baseline", "'" + *baseline + "' is not among the policies run");
        }
        built.baseline = baseline->empty() ? policies.front().name : *baseline;
    }
    return built;
}

}  // namespace minicasino::lab::detail
