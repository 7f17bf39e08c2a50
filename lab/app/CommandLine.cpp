#include "app/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <minicasino/Version.h>
#include <minicasino/lab.h>
#include <map>

#include "core/Decimal.h"

#include "app/ParseErrors.h"
#include "output/Report.h"
#include "run/Experiment.h"

namespace minicasino::lab {
namespace {

constexpr const char* definitions = R"(Definitions:
  A machine's mean is its exact mean payout: the 32768 generator values n are
  equally likely, each draws n / 32767, and the machine's tier bounds decide what
  each pays. It is close to the built expectation clamped to 0.6..5.35, but not
  equal: 1.2 pays 1.2001953125, 1.1 pays 1.10162353515625. The built expectation
  is the one given or, for a hidden machine (any finite negative number), the one
  the casino draws from 0.6 to 1.6.
  The pseudo-regret of a run is the best machine's mean minus the other's, times
  the plays on the other machine (zero when the means are equal).
  The best-machine share is the share of plays on a machine whose mean is the
  highest. A policy that learns breaks a tie between the machines with one draw
  of its own chance, so that swapping the machines does not change its results
  but for chance.
  Over a policy's runs: the mean; the sample standard deviation (n - 1); the 95%
  interval of the mean, mean +- t sd / sqrt(runs), where t is the 0.975 quantile
  of Student's t with runs - 1 degrees of freedom (12.706 for 2 runs, 2.776 for
  5; a table to 30 degrees, beyond a series in 1/(runs - 1) within 1.3e-8 of it;
  1.96 as runs grow); percentiles by nearest rank (the p-th is the value at rank
  ceil(p/100 * runs) in ascending order). With one run sd and the intervals are
  not defined: '-' in the table, null in JSON.
  The results are the same, byte for byte, for any --threads and on every platform.

)";

// The examples of --help, each a command line of `program` and what it does.
std::string examples(std::string_view program) {
    // What a line does starts in the column of the options' descriptions, on
    // a line of its own below a command line too long to leave two spaces.
    constexpr std::size_t column = 34;
    const auto example = [program](std::string_view options, std::string_view does) {
        std::string line = "  " + std::string(program) + std::string(options);
        line += line.size() + 2 <= column ? std::string(column - line.size(), ' ')
                                          : '\n' + std::string(column, ' ');
        return line + std::string(does) + '\n';
    };
    return "Examples:\n" + example("", "The program's own experiment") +
           example(" --policy all --exp-a -1 --exp-b -1", "Every policy, on hidden machines") +
           example(" --policy ucb1,thompson --runs 1000 --json", "Two policies over 1000 seeds, as JSON") +
           example(" --policy all --out results && minicasino-plot results",
                   "Every policy's files in results/, and their picture\n" + std::string(column, ' ') +
                       "(minicasino-plot is tools/plot-lab, installed)") +
           '\n';
}

constexpr const char* exitStatus = R"(Exit status:
  0  the experiment ran, and its table or JSON and any files were written
  1  it failed once begun: --out's folder cannot be made or written, or another
     lab is writing it, or standard output cannot be written; one line says why,
     and the folder holds what it held before
  2  a bad option or value: one line names it, and nothing is run
  130, 143  stopped by SIGINT or SIGTERM; the folder holds what it held before

The files that --out writes, with their columns: man minicasino-lab (FILES).)";

// Everything the command line sets, as it is given.
struct Options {
    Experiment experiment;
    std::vector<std::string> policies{"always-a"};
    std::vector<std::string> params;  // each NAME.KEY=VALUE
    std::optional<double> epsilon;
    std::optional<int> explore;
    std::optional<int> threads;
    bool json = false;
    std::string out;
    bool quiet = false;
    bool progress = false;
    std::vector<std::string> sweeps;      // each KEY=VALUES
    std::optional<std::string> baseline;  // "" for --baseline without a name
};

std::string policyList(const std::vector<PolicyEntry>& entries) {
    std::string list;
    for (const PolicyEntry& entry : entries) {
        list += entry.name + ", ";
    }
    return list + "all";
}

// The policies, their summaries and their settings with the defaults, for
// the help text.
std::string policyHelp(const std::vector<PolicyEntry>& entries) {
    const auto line = [](std::string start, const std::string& text) {
        start.resize(std::max<std::size_t>(start.size() + 1, 24), ' ');
        return start + text + "\n";
    };
    std::string help = "Policies, and their settings with the defaults (--param NAME.KEY=VALUE):\n";
    for (const PolicyEntry& entry : entries) {
        help += line("  " + entry.name, entry.summary);
        for (const Setting& setting : entry.settings) {
            help += "    " + entry.name + "." + setting.key + " = " + shortest(setting.value) + ": " +
                    setting.summary + "\n";
        }
    }
    return help + "\n";
}

// A whole number from `low` to `high`, with a message that says so.
CLI::Validator wholeNumber(std::int64_t low, std::int64_t high) {
    return {[low, high](const std::string& text) {
                const std::optional<std::int64_t> value = readInteger(text);
                if (value && low <= *value && *value <= high) {
                    return std::string();
                }
                return "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                       ", not '" + text + "'";
            },
            ""};
}

constexpr std::int64_t intMin = std::numeric_limits<int>::min();
constexpr std::int64_t intMax = std::numeric_limits<int>::max();

// Any whole number that an int holds: a bankroll.
const CLI::Validator anyInt = wholeNumber(intMin, intMax);
// A whole number from 1 that an int holds: a count of runs, plays or threads.
const CLI::Validator positiveInt = wholeNumber(1, intMax);
// A whole number that 32 unsigned bits hold: a seed.
const CLI::Validator unsigned32 = wholeNumber(0, std::numeric_limits<std::uint32_t>::max());

// What is wrong with `text`, which an option of numbers refuses: `otherwise`
// unless it is a number that no double but 0 is near, which the lab refuses
// rather than read it as 0.
std::string numberProblem(const std::string& text, const std::string& otherwise) {
    if (roundsToZero(text)) {
        return "'" + text + "' is too small for a double: it is not 0, but would be read as 0";
    }
    return otherwise + ", not '" + text + "'";
}

// A number from 0 to 1.
const CLI::Validator probability(
    [](const std::string& text) {
        const std::optional<double> value = readDecimal(text);
        if (value && *value >= 0.0 && *value <= 1.0) {
            return std::string();
        }
        return numberProblem(text, "must be a number from 0 to 1");
    },
    "");

// A finite number; NaN and the infinities define no mean.
const CLI::Validator finite(
    [](const std::string& text) {
        const std::optional<double> value = readDecimal(text);
        if (value && std::isfinite(*value)) {
            return std::string();
        }
        return numberProblem(text, "must be a finite number (any negative one hides the machine)");
    },
    "");

// Any number the option sets, optional or not.
template <typename Target>
struct NumberOf {
    using type = Target;
};
template <typename Target>
struct NumberOf<std::optional<Target>> {
    using type = Target;
};

// An option whose value the lab reads from its text itself, after `check`
// has accepted it: CLI11's own conversion reads a double through long double,
// which rounds twice where that is wider, and differs between platforms. An
// option that sets a plain number shows it as its default.
template <typename Target>
CLI::Option* numberOption(CLI::App& app, const std::string& name, Target& target, const std::string& help,
                          const CLI::Validator& check) {
    using Number = typename NumberOf<Target>::type;
    CLI::Option* option = app.add_option_function<std::string>(
                                 name,
                                 [&target](const std::string& text) {
                                     if constexpr (std::is_floating_point_v<Number>) {
                                         target = readDecimal(text).value();
                                     } else {
                                         target = static_cast<Number>(readInteger(text).value());
                                     }
                                 },
                                 help)
                              ->check(check);
    if constexpr (std::is_same_v<Number, Target>) {
        if constexpr (std::is_floating_point_v<Number>) {
            option->default_str(shortest(target));
        } else {
            option->default_str(std::to_string(target));
        }
    }
    return option;
}

// A folder's name; an empty one names no folder.
const CLI::Validator folderName(
    [](const std::string& text) {
        return text.empty() ? std::string("must name a folder, not be empty") : std::string();
    },
    "");

CLI::Validator policyName(const std::vector<PolicyEntry>& entries) {
    return {[&entries](const std::string& text) {
                if (text == "all" || findPolicy(entries, text) != nullptr) {
                    return std::string();
                }
                return "unknown policy '" + text + "'; the policies are " + policyList(entries);
            },
            ""};
}

std::unique_ptr<CLI::App> makeApp(Options& settings, const std::vector<PolicyEntry>& entries,
                                  const std::string& program) {
    auto app = std::make_unique<CLI::App>(
        "Runs agents (policies) against the two-machine casino over many seeds and reports\n"
        "the final bankroll and the pseudo-regret of each, exactly and reproducibly.",
        program);
    app->set_version_flag("--version", program + " " + MINICASINO_VERSION, "Print the version and exit");
    app->footer(policyHelp(entries) + definitions + examples(program) + exitStatus);
    app->get_formatter()->column_width(34);

    Experiment& experiment = settings.experiment;
    app->add_option("--policy", settings.policies,
                    "The agents to run, in the order given; repeatable or\n"
                    "comma-separated: any of the policies below, or all (every\n"
                    "one)")
        ->delimiter(',')
        ->check(policyName(entries))
        ->type_name("NAME")
        ->capture_default_str();
    numberOption(*app, "--runs", experiment.runs, "Runs per policy, at least 1", positiveInt)->type_name("N");
    numberOption(*app, "--first-seed", experiment.firstSeed,
                 "Run i (from 0) uses seed S + i, modulo 2^32; every policy\nsees the same seeds", unsigned32)
        ->type_name("S");
    numberOption(*app, "--exp-a", experiment.expA,
                 "Machine A's expectation, given to the casino as it stands:\na negative one is hidden",
                 finite)
        ->type_name("X");
    numberOption(*app, "--exp-b", experiment.expB, "Machine B's expectation, likewise", finite)
        ->type_name("Y");
    numberOption(*app, "--money", experiment.money, "The starting bankroll in coins", anyInt)->type_name("M");
    numberOption(*app, "--plays", experiment.plays, "One-coin plays per run, at least 1", positiveInt)
        ->type_name("N");
    numberOption(*app, "--epsilon", settings.epsilon,
                 "epsilon-greedy: the chance of a uniformly chosen machine,\nfrom 0 to 1 "
                 "(--param epsilon-greedy.epsilon=E)\n[default: 0.1]",
                 probability)
        ->type_name("E");
    numberOption(*app, "--explore", settings.explore,
                 "explore-then-commit: plays on each machine before it\ncommits, at least 0 "
                 "(--param explore-then-commit.explore=M)\n[default: 50]",
                 wholeNumber(0, intMax))
        ->type_name("M");
    app->add_option("--param", settings.params,
                    "A setting of a policy that is run, as NAME.KEY=VALUE;\n"
                    "repeatable. The policies' settings are listed below")
        ->type_name("NAME.KEY=VALUE");
    numberOption(*app, "--threads", settings.threads,
                 "Worker threads, at least 1; no result depends on them\n"
                 "[default: the machine's hardware threads]",
                 positiveInt)
        ->type_name("T");
    app->add_flag("--json", settings.json, "Print the summary as JSON instead of the table");
    app->add_option("--out", settings.out,
                    "Also write summary.json, runs.csv and curves.csv into DIR,\nmade if missing")
        ->check(folderName)
        ->type_name("DIR");
    app->add_flag("--quiet", settings.quiet, "No progress line (there is none unless stderr is a terminal)");
    app->add_flag("--progress", settings.progress,
                  "The progress line on stderr, also when it is no terminal");
    app->add_option("--sweep", settings.sweeps,
                    "Runs every point of the sweeps: KEY=V1,V2,... or\n"
                    "KEY=FIRST:LAST:COUNT; repeatable, the last varying fastest.\n"
                    "KEY is exp-a, exp-b, money, plays, first-seed or NAME.KEY")
        ->type_name("KEY=VALUES");
    app->add_option_function<std::string>(
           "--baseline", [&settings](const std::string& name) { settings.baseline = name; },
           "Pairs every other policy with NAME's runs on the same seeds;\n"
           "without NAME, the first policy run")
        ->expected(0, 1)
        ->type_name("[NAME]");
    return app;
}

// Throws the command line's error for a setting that the library refuses.
[[noreturn]] void refuse(const SettingError& error) {
    const bool policySetting = error.setting().find('.') != std::string::npos;
    throw CLI::ValidationError(policySetting ? "--param " + error.setting() : "--" + error.setting(),
                               error.problem());
}

// Puts each --param NAME.KEY=VALUE into the experiment, for a policy among
// `policies`, which are run; a KEY that the policy does not declare and a
// VALUE that it refuses are left to policyParameters.
void applyParams(Options& settings, const std::vector<std::string>& policies) {
    auto& given = settings.experiment.overrides;
    for (const std::string& param : settings.params) {
        const std::size_t equals = param.find('=');
        const std::string setting = param.substr(0, equals);
        const auto policy =
            std::find_if(policies.begin(), policies.end(), [&setting](const std::string& name) {
                return setting.size() > name.size() && setting.compare(0, name.size(), name) == 0 &&
                       setting[name.size()] == '.';
            });
        if (equals == std::string::npos || setting.find('.') == std::string::npos) {
            throw CLI::ValidationError("--param", "must be NAME.KEY=VALUE, not '" + param + "'");
        }
        if (policy == policies.end()) {
            std::string problem = "'";
            problem += param;
            problem += "' sets the policy '";
            problem += setting.substr(0, setting.find('.'));
            problem += "', which is not run";
            throw CLI::ValidationError("--param", problem);
        }
        const std::string key = setting.substr(policy->size() + 1);
        const std::string text = param.substr(equals + 1);
        const std::optional<double> value = readDecimal(text);
        if (!value) {
            throw CLI::ValidationError("--param " + setting, numberProblem(text, "must be a number"));
        }
        if (!given[*policy].emplace(key, *value).second) {
            throw CLI::ValidationError("--param " + setting, "is given more than once");
        }
    }
}

// An option of the command line that stands for --param POLICY.KEY=VALUE
// of a built-in policy, and its value, if it is given.
struct Shorthand {
    const char* option;
    const char* policy;
    const char* key;
    std::optional<double> (*given)(const Options& options);
};

constexpr std::array shorthands{
    Shorthand{"--epsilon", "epsilon-greedy", "epsilon",
              [](const Options& options) -> std::optional<double> { return options.epsilon; }},
    Shorthand{"--explore", "explore-then-commit", "explore",
              [](const Options& options) -> std::optional<double> { return options.explore; }},
};

// Puts each shorthand given into the experiment as its --param, for a
// policy among `policies`, which are run.
void applyShorthands(Options& settings, const std::vector<std::string>& policies) {
    auto& given = settings.experiment.overrides;
    for (const Shorthand& shorthand : shorthands) {
        const std::optional<double> value = shorthand.given(settings);
        if (value && std::find(policies.begin(), policies.end(), shorthand.policy) == policies.end()) {
            throw CLI::ValidationError(shorthand.option, std::string("sets a setting of the policy '") +
                                                             shorthand.policy + "', which is not run");
        }
        if (value && !given[shorthand.policy].emplace(shorthand.key, *value).second) {
            throw CLI::ValidationError(shorthand.option, std::string("and --param ") + shorthand.policy +
                                                             "." + shorthand.key +
                                                             " both set the same setting");
        }
    }
}

// The policies to run: `all` stands for every policy; each runs once, where
// it was first named.
std::vector<std::string> expandPolicies(const std::vector<std::string>& given,
                                        const std::vector<PolicyEntry>& entries) {
    std::vector<std::string> policies;
    const auto add = [&policies](std::string_view name) {
        if (std::find(policies.begin(), policies.end(), name) == policies.end()) {
            policies.emplace_back(name);
        }
    };
    for (const std::string& name : given) {
        if (name == "all") {
            for (const PolicyEntry& entry : entries) {
                add(entry.name);
            }
        } else {
            add(name);
        }
    }
    return policies;
}

// Why `users`, a program's own policies, cannot stand beside the built-in
// ones; empty if they can.
std::string clash(const std::vector<PolicyEntry>& users) {
    std::vector<std::string> seen;
    std::transform(builtInPolicies().begin(), builtInPolicies().end(), std::back_inserter(seen),
                   [](const PolicyEntry& entry) { return entry.name; });
    for (const PolicyEntry& entry : users) {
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

// The experiment's settings that can be swept, each named as its option is
// (without "--"), with the check of its option and how a value is put into
// the experiment.
struct ExperimentKey {
    const char* key;
    SweepKind kind;
    const CLI::Validator* check;
    void (*apply)(Experiment& experiment, const SweptNumber& value);
};

constexpr std::array experimentKeys{
    ExperimentKey{"exp-a", SweepKind::number, &finite,
                  [](Experiment& experiment, const SweptNumber& value) { experiment.expA = value.number; }},
    ExperimentKey{"exp-b", SweepKind::number, &finite,
                  [](Experiment& experiment, const SweptNumber& value) { experiment.expB = value.number; }},
    ExperimentKey{"money", SweepKind::wholeNumber, &anyInt,
                  [](Experiment& experiment, const SweptNumber& value) {
                      experiment.money = static_cast<int>(value.integer);
                  }},
    ExperimentKey{"plays", SweepKind::wholeNumber, &positiveInt,
                  [](Experiment& experiment, const SweptNumber& value) {
                      experiment.plays = static_cast<int>(value.integer);
                  }},
    ExperimentKey{"first-seed", SweepKind::wholeNumber, &unsigned32,
                  [](Experiment& experiment, const SweptNumber& value) {
                      experiment.firstSeed = static_cast<std::uint32_t>(value.integer);
                  }},
};

const ExperimentKey* findExperimentKey(std::string_view key) {
    const auto* const found = std::find_if(experimentKeys.begin(), experimentKeys.end(),
                                           [key](const ExperimentKey& known) { return key == known.key; });
    return found == experimentKeys.end() ? nullptr : found;
}

// The policy among `policies` and its declared setting that `key`
// (NAME.KEY) names, or none.
std::optional<std::pair<const PolicyEntry*, const Setting*>> findPolicyKey(
    const std::vector<PolicyEntry>& policies, std::string_view key) {
    for (const PolicyEntry& policy : policies) {
        if (key.size() > policy.name.size() + 1 && key.substr(0, policy.name.size()) == policy.name &&
            key[policy.name.size()] == '.') {
            const std::string_view setting = key.substr(policy.name.size() + 1);
            const auto declared = std::find_if(policy.settings.begin(), policy.settings.end(),
                                               [setting](const Setting& s) { return s.key == setting; });
            if (declared != policy.settings.end()) {
                return std::make_pair(&policy, &*declared);
            }
        }
    }
    return std::nullopt;
}

// The option of the command line that also sets `key`, or none.
std::optional<std::string> setBy(const CLI::App& app, const Options& options, std::string_view key,
                                 const std::vector<PolicyEntry>& policies) {
    if (findExperimentKey(key) != nullptr) {
        const std::string option = "--" + std::string(key);
        return app.count(option) > 0 ? std::optional<std::string>(option) : std::nullopt;
    }
    const auto policyKey = findPolicyKey(policies, key);
    if (!policyKey) {
        return std::nullopt;
    }
    const std::string& name = policyKey->first->name;
    const std::string& setting = policyKey->second->key;
    const auto* const shorthand =
        std::find_if(shorthands.begin(), shorthands.end(), [&](const Shorthand& candidate) {
            return name == candidate.policy && setting == candidate.key && candidate.given(options);
        });
    if (shorthand != shorthands.end()) {
        return shorthand->option;
    }
    const auto given = options.experiment.overrides.find(name);
    if (given != options.experiment.overrides.end() && given->second.contains(setting)) {
        return "--param " + std::string(key);
    }
    return std::nullopt;
}

// Puts `value` of the swept `key` into `experiment`.
void applySwept(Experiment& experiment, std::string_view key, std::string_view value,
                const std::vector<PolicyEntry>& policies) {
    const SweptNumber number = sweptNumber(key, value);
    if (const ExperimentKey* known = findExperimentKey(key)) {
        known->apply(experiment, number);
    } else if (const auto policyKey = findPolicyKey(policies, key)) {
        experiment.overrides[policyKey->first->name].insert_or_assign(policyKey->second->key, number.number);
    }
}

// Refuses a value of an experiment's setting that the setting's own option
// refuses, and one of a policy's that no double holds, as --param does.
void checkSweptValues(const SweepPoints& points) {
    for (const Sweep& sweep : points.sweeps()) {
        const ExperimentKey* known = findExperimentKey(sweep.key);
        for (const std::string& value : sweep.values) {
            std::string problem;
            if (known != nullptr) {
                problem = (*known->check)(value);
            } else if (!readDecimal(value)) {
                // A policy's setting, refused as --param refuses it.
                problem = numberProblem(value, "must be a number");
            }
            if (!problem.empty()) {
                throw CLI::ValidationError("--sweep " + sweep.key, problem);
            }
        }
    }
}

// Refuses point `index` unless the lab can run its experiment, naming the
// sweep of the setting refused, else the setting's option, and the point's
// swept values, if it has any.
void checkPoint(const Options& options, const std::vector<PolicyEntry>& policies, const SweepPoints& points,
                std::int64_t index) {
    Experiment experiment = options.experiment;
    std::string where;
    for (const SweptValue& swept : points.point(index)) {
        applySwept(experiment, swept.key, swept.value, policies);
        where += where.empty() ? " (at " : ", ";
        where += std::string(swept.key) + "=" + std::string(swept.value);
    }
    try {
        checkExperiment(experiment);
        for (const PolicyEntry& policy : policies) {
            policyParameters(experiment, policy);
        }
    } catch (const SettingError& error) {
        const std::string problem = where.empty() ? error.problem() : error.problem() + where + ")";
        const auto& all = points.sweeps();
        const bool swept = std::any_of(all.begin(), all.end(),
                                       [&error](const Sweep& sweep) { return sweep.key == error.setting(); });
        if (!swept) {
            refuse(SettingError(error.setting(), problem));
        }
        throw CLI::ValidationError("--sweep " + error.setting(), problem);
    }
}

// The sweeps of the command line, each value checked as the key's own option
// checks it, and every point's experiment checked as the lab checks one: the
// command line's own without a sweep. Under a sweep, the value that a swept
// setting replaces does not refuse the experiment.
// The count of points is checked as each sweep is added, so that the values
// held before a refusal stay within the limit's.
SweepPoints readSweeps(const CLI::App& app, const Options& options, const Settings& settings,
                       const std::vector<PolicyEntry>& entries) {
    const std::vector<PolicyEntry>& policies = settings.policies;
    const SweepKeyKind kindOf = [&policies](std::string_view key) -> std::optional<SweepKind> {
        if (const ExperimentKey* known = findExperimentKey(key)) {
            return known->kind;
        }
        return findPolicyKey(policies, key) ? std::optional<SweepKind>(SweepKind::number) : std::nullopt;
    };
    // A key of a policy that is not run is refused as --param refuses it.
    const SweepKeyRefusal whyNot = [&policies, &entries](std::string_view key) -> std::string {
        const auto names = [key](const PolicyEntry& entry) {
            return key.size() > entry.name.size() && key.substr(0, entry.name.size()) == entry.name &&
                   key[entry.name.size()] == '.';
        };
        const auto known = std::find_if(entries.begin(), entries.end(), names);
        if (known != entries.end() && std::none_of(policies.begin(), policies.end(), names)) {
            return "sets the policy '" + known->name + "', which is not run";
        }
        return "is no setting that can be swept";
    };
    SweepPoints points;
    try {
        for (const std::string& text : options.sweeps) {
            points.add(parseSweep(text, kindOf, whyNot));
        }
        refuseSweptAndSet(points, [&](std::string_view key) { return setBy(app, options, key, policies); });
    } catch (const SweepError& error) {
        throw CLI::ValidationError("--sweep", error.what());
    }
    checkSweptValues(points);
    for (std::int64_t index = 0; index < points.size(); ++index) {
        checkPoint(options, policies, points, index);
    }
    return points;
}

}  // namespace

SweptNumber sweptNumber(std::string_view key, std::string_view value) {
    SweptNumber number;
    const ExperimentKey* known = findExperimentKey(key);
    number.whole = known != nullptr && known->kind == SweepKind::wholeNumber;
    if (number.whole) {
        number.integer = readInteger(value).value_or(0);
        number.number = static_cast<double>(number.integer);
    } else {
        number.number = readDecimal(value).value_or(0.0);
    }
    return number;
}

Experiment experimentAt(const Settings& settings, std::int64_t index) {
    Experiment experiment = settings.experiment;
    for (const SweptValue& swept : settings.sweep.point(index)) {
        applySwept(experiment, swept.key, swept.value, settings.policies);
    }
    return experiment;
}

std::variant<Settings, int> parseCommandLine(std::span<const char* const> args, Streams streams,
                                             const std::vector<PolicyEntry>& policies) {
    const std::string program = args.empty() ? "minicasino-lab" : args.front();
    if (const std::string problem = clash(policies); !problem.empty()) {
        streams.err << program << ": " << problem << '\n';
        return 2;
    }
    std::vector<PolicyEntry> entries = builtInPolicies();
    entries.insert(entries.end(), policies.begin(), policies.end());

    Options options;
    const std::unique_ptr<CLI::App> app = makeApp(options, entries, program);
    Settings settings;
    try {
        app->parse(static_cast<int>(args.size()), args.data());
        const std::vector<std::string> names = expandPolicies(options.policies, entries);
        applyParams(options, names);
        applyShorthands(options, names);
        for (const std::string& name : names) {
            settings.policies.push_back(*findPolicy(entries, name));
        }
        settings.sweep = readSweeps(*app, options, settings, entries);
        if (options.baseline) {
            const std::string& name = *options.baseline;
            if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
                throw CLI::ValidationError("--baseline", "'" + name + "' is not among the policies run");
            }
            settings.baseline = name.empty() ? names.front() : name;
        }
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app->exit(error, streams.out, streams.err);
        }
        app->exit(CLI::ParseError(parseErrorMessage(error, *app, args), error.get_exit_code()), streams.out,
                  streams.err);
        return 2;
    }
    settings.experiment = options.experiment;
    settings.threads = options.threads;
    settings.json = options.json;
    settings.out = options.out;
    settings.quiet = options.quiet;
    settings.progress = options.progress;
    return settings;
}

}  // namespace minicasino::lab
