/*
 * Turns the program's arguments into a Plan, or into the exit status to stop with. CLI11 checks
 * each option and stores its value in an Options object; applyOptions then replays what was given
 * as calls on a PlanBuilder, whose build() makes the plan. A refusal by the builder names a
 * setting, so worded() translates it back to the option the user typed and it is rethrown as a
 * CLI11 error. Help, version, syntax errors and plan errors thus leave through one handler, which
 * returns 0 or 2. The CLI11 application keeps references to the Options and the builder, so both
 * must outlive it.
 */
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
#include <utility>
#include <variant>
#include <vector>

#include <minicasino/Version.h>
#include <minicasino/lab.h>
#include <map>

#include "core/Decimal.h"

#include "app/ParseErrors.h"
#include "plan/Plan.h"

namespace minicasino::lab::detail {
namespace {

// The footer joins its parts without separators, so this text ends in a blank line to stand apart
// from the examples.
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
    // Pads a short command line up to the description column and breaks a long one. With the name
    // minicasino-lab the bare command takes 16 characters and gets 18 spaces; from 33 characters
    // on, the description moves to the next line, indented by 34.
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

// The last part of the footer, hence without a line end of its own.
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
    // Its initial values are the defaults that --help shows; applyOptions passes a member on only
    // if its option was given.
    Experiment experiment;
    // Passed to the builder even when --policy is absent, so this default is what then runs.
    std::vector<std::string> policies{"always-a"};
    std::vector<std::string> params;  // each NAME.KEY=VALUE
    // Empty means not given, which a plain number could not tell from a chosen 0; the same holds
    // for explore and threads.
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

// The policies, their summaries and their settings with the defaults, for
// the help text.
std::string policyHelp(const std::vector<PolicyEntry>& entries) {
    // Pads the name to 24 characters but leaves at least one space after a longer one: "  ucb1"
    // gains 18 spaces, while a start of 30 characters becomes 31.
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

// A CLI11 check that takes the text when `problem` finds nothing wrong.
template <typename Problem>
CLI::Validator checkOf(Problem problem) {
    // CLI11 takes an empty string from a validator as acceptance and any other as the error
    // message, so no problem maps to the empty string. A problem with an empty text would
    // therefore pass unnoticed.
    return {[problem](const std::string& text) { return problem(text).value_or(std::string()); }, ""};
}

// The plan's check of the experiment's setting (or the threads, or the
// folder) `key`.
CLI::Validator planCheck(const char* key) {
    // Only the pointer is captured, so `key` must live as long as the validator; the callers pass
    // string literals.
    return checkOf([key](const std::string& text) { return PlanBuilder::valueProblem(key, text); });
}

// Held in 64 bits like the values it bounds, and the reason the narrowing cast in numberOption
// cannot change a number that plays0 accepted.
constexpr std::int64_t intMax = std::numeric_limits<int>::max();

// A number from 0 to 1, for --epsilon.
const CLI::Validator probability = checkOf([](const std::string& text) -> std::optional<std::string> {
    // Both ends are allowed. Text that is no decimal number gives no value and is refused with the
    // same message as one out of range.
    const std::optional<double> value = readDecimal(text);
    if (value && *value >= 0.0 && *value <= 1.0) {
        return std::nullopt;
    }
    return numberProblem(text, "must be a number from 0 to 1");
});

// A whole number from 0, for --explore.
const CLI::Validator plays0 =
    checkOf([](const std::string& text) { return wholeNumberProblem(text, 0, intMax); });

// Any number the option sets, optional or not.
template <typename Target>
struct NumberOf {
    using type = Target;
};
// Strips the optional, so that numberOption parses std::optional<double> as a double and can tell,
// by comparing the two types, whether the target has a default to show.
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
    // The lambda runs while the command line is parsed, long after this function has returned, and
    // writes through the reference; `target` must still exist then.
    CLI::Option* option = app.add_option_function<std::string>(
                                 name,
                                 [&target](const std::string& text) {
                                     if constexpr (std::is_floating_point_v<Number>) {
                                         // value() throws if the text cannot be read, so `check`
                                         // must accept nothing that readDecimal refuses.
                                         target = readDecimal(text).value();
                                     } else {
                                         // The cast does not test the range: `check` must already
                                         // have limited the number to what the target's type
                                         // holds.
                                         target = static_cast<Number>(readInteger(text).value());
                                     }
                                 },
                                 help)
                              ->check(check);
    // `target` still holds its initial value here, as nothing has been parsed. This sets only the
    // text shown in the help. An optional target has no number to show, so its option writes the
    // default into its description by hand.
    if constexpr (std::is_same_v<Number, Target>) {
        if constexpr (std::is_floating_point_v<Number>) {
            option->default_str(shortest(target));
        } else {
            option->default_str(std::to_string(target));
        }
    }
    return option;
}

// Keeps a reference to the builder, which must outlive the validator. The names are judged by the
// builder itself, so its list of policies is the only one to maintain.
CLI::Validator policyName(const PlanBuilder& builder) {
    return checkOf([&builder](const std::string& text) { return builder.policyProblem(text); });
}

// Declares the options and binds them to `settings`; nothing is read until the caller parses. The
// returned application refers to both `settings` and `builder`. A new setting of the experiment
// needs an option here and a matching call in applyOptions, or its value is parsed and then
// dropped.
std::unique_ptr<CLI::App> makeApp(Options& settings, const PlanBuilder& builder, const std::string& program) {
    const std::vector<PolicyEntry>& entries = builder.entries();
    auto app = std::make_unique<CLI::App>(
        "Runs agents (policies) against the two-machine casino over many seeds and reports\n"
        "the final bankroll and the pseudo-regret of each, exactly and reproducibly.",
        program);
    // When the flag is met, CLI11 throws an error whose exit code is 0, which parseCommandLine
    // treats as success.
    app->set_version_flag("--version", program + " " + MINICASINO_VERSION, "Print the version and exit");
    app->footer(policyHelp(entries) + definitions + examples(program) + exitStatus);
    // The same width as `column` in examples(); change them together, or the examples no longer
    // line up with the options.
    app->get_formatter()->column_width(34);

    Experiment& experiment = settings.experiment;
    // The delimiter splits the text before the check runs, so "ucb1,thompson" is checked and
    // stored as two names. "all" is stored as it stands and left for the builder to deal with.
    app->add_option("--policy", settings.policies,
                    "The agents to run, in the order given; repeatable or\n"
                    "comma-separated: any of the policies below, or all (every\n"
                    "one)")
        ->delimiter(',')
        ->check(policyName(builder))
        ->type_name("NAME")
        ->capture_default_str();
    numberOption(*app, "--runs", experiment.runs, "Runs per policy, at least 1", planCheck("runs"))
        ->type_name("N");
    numberOption(*app, "--first-seed", experiment.firstSeed,
                 "Run i (from 0) uses seed S + i, modulo 2^32; every policy\nsees the same seeds",
                 planCheck("first-seed"))
        ->type_name("S");
    numberOption(*app, "--exp-a", experiment.expA,
                 "Machine A's expectation, given to the casino as it stands:\na negative one is hidden",
                 planCheck("exp-a"))
        ->type_name("X");
    numberOption(*app, "--exp-b", experiment.expB, "Machine B's expectation, likewise", planCheck("exp-b"))
        ->type_name("Y");
    numberOption(*app, "--money", experiment.money, "The starting bankroll in coins", planCheck("money"))
        ->type_name("M");
    numberOption(*app, "--plays", experiment.plays, "One-coin plays per run, at least 1", planCheck("plays"))
        ->type_name("N");
    // The default in this text is typed by hand, as the target is an optional; it has to be kept
    // equal to the policy's own setting. The same goes for --explore.
    numberOption(*app, "--epsilon", settings.epsilon,
                 "epsilon-greedy: the chance of a uniformly chosen machine,\nfrom 0 to 1 "
                 "(--param epsilon-greedy.epsilon=E)\n[default: 0.1]",
                 probability)
        ->type_name("E");
    numberOption(*app, "--explore", settings.explore,
                 "explore-then-commit: plays on each machine before it\ncommits, at least 0 "
                 "(--param explore-then-commit.explore=M)\n[default: 50]",
                 plays0)
        ->type_name("M");
    // No check here: whether the text has the right form and names a setting of a policy that is
    // run can be told only once all options are known, so the builder decides.
    app->add_option("--param", settings.params,
                    "A setting of a policy that is run, as NAME.KEY=VALUE;\n"
                    "repeatable. The policies' settings are listed below")
        ->type_name("NAME.KEY=VALUE");
    numberOption(*app, "--threads", settings.threads,
                 "Worker threads, at least 1; no result depends on them\n"
                 "[default: the machine's hardware threads]",
                 planCheck("threads"))
        ->type_name("T");
    // A plain flag: false and not given mean the same, so applyOptions passes it on without asking
    // whether it was given.
    app->add_flag("--json", settings.json, "Print the summary as JSON instead of the table");
    app->add_option("--out", settings.out,
                    "Also write summary.json, runs.csv and curves.csv into DIR,\nmade if missing")
        ->check(planCheck("out"))
        ->type_name("DIR");
    app->add_flag("--quiet", settings.quiet, "No progress line (there is none unless stderr is a terminal)");
    app->add_flag("--progress", settings.progress,
                  "The progress line on stderr, also when it is no terminal");
    // No delimiter, unlike --policy: the commas belong to the sweep's own syntax, and money=10,20
    // must reach the builder as one text.
    app->add_option("--sweep", settings.sweeps,
                    "Runs every point of the sweeps: KEY=V1,V2,... or\n"
                    "KEY=FIRST:LAST:COUNT; repeatable, the last varying fastest.\n"
                    "KEY is exp-a, exp-b, money, plays, first-seed or NAME.KEY")
        ->type_name("KEY=VALUES");
    // The callback also runs when no name follows, so the optional is then set to an empty text,
    // which differs from no --baseline at all.
    app->add_option_function<std::string>(
           "--baseline", [&settings](const std::string& name) { settings.baseline = name; },
           "Pairs every other policy with NAME's runs on the same seeds;\n"
           "without NAME, the first policy run")
        ->expected(0, 1)
        ->type_name("[NAME]");
    return app;
}

// An option of the command line that stands for --param POLICY.KEY=VALUE
// of a built-in policy, and its value, if it is given.
struct Shorthand {
    // As the user types it; worded() puts it in front of its messages.
    const char* option;
    const char* policy;
    const char* key;  // POLICY.KEY
    // A plain function pointer, which a lambda without captures converts to, so that the table can
    // be constexpr.
    std::optional<double> (*given)(const Options& options);
};

// Both applyOptions and worded() go through this table, so another shorthand needs an entry here
// besides its option and its member in Options. The int of --explore is widened to double, which
// holds every 32-bit integer exactly.
constexpr std::array shorthands{
    Shorthand{"--epsilon", "epsilon-greedy", "epsilon-greedy.epsilon",
              [](const Options& options) -> std::optional<double> { return options.epsilon; }},
    Shorthand{"--explore", "explore-then-commit", "explore-then-commit.explore",
              [](const Options& options) -> std::optional<double> { return options.explore; }},
};

// The shorthand given that sets the policy's setting `key`, or none.
const Shorthand* givenShorthand(const Options& options, std::string_view key) {
    // The optional is tested for being set, not for its number, so --epsilon 0 counts as given.
    const auto* const found = std::find_if(shorthands.begin(), shorthands.end(), [&](const Shorthand& one) {
        return key == one.key && one.given(options);
    });
    return found == shorthands.end() ? nullptr : found;
}

// The setting part (NAME.KEY) of --param NAME.KEY=VALUE, or empty for a
// --param of another form.
std::string paramKey(const std::string& param) {
    // The first '=' ends the key, and the dot must come before it. "epsilon-greedy.epsilon=0.2"
    // gives "epsilon-greedy.epsilon", but "epsilon=0.2" gives an empty key, as its only dot is in
    // the value.
    const std::size_t equals = param.find('=');
    if (equals == std::string::npos || param.substr(0, equals).find('.') == std::string::npos) {
        return {};
    }
    return param.substr(0, equals);
}

// The builder's calls for what the command line gives: the policies, then
// the experiment's settings, every --param in order and then the
// shorthands, the sweeps, the baseline and what to write.
void applyOptions(PlanBuilder& builder, const CLI::App& app, const Options& options) {
    // The options' checks have passed by now, but the builder can still throw a PlanError from
    // what they add up to; parseCommandLine must catch it.
    for (const std::string& name : options.policies) {
        builder.addPolicy(name);
    }
    const Experiment& experiment = options.experiment;
    // Counts appearances on the command line instead of comparing values, so --runs with the
    // default number still counts as given. Without this the builder would see every default as a
    // choice of the user and could not tell a setting that is both swept and set from one that is
    // only swept.
    const auto given = [&app](const char* option) { return app.count(option) > 0; };
    if (given("--runs")) {
        builder.setRuns(experiment.runs);
    }
    if (given("--first-seed")) {
        builder.setFirstSeed(experiment.firstSeed);
    }
    if (given("--exp-a")) {
        builder.setExpA(experiment.expA);
    }
    if (given("--exp-b")) {
        builder.setExpB(experiment.expB);
    }
    if (given("--money")) {
        builder.setMoney(experiment.money);
    }
    if (given("--plays")) {
        builder.setPlays(experiment.plays);
    }
    for (const std::string& param : options.params) {
        // A --param of another form is passed on without its key, which
        // the builder refuses in its turn.
        const std::string key = paramKey(param);
        // The + 1 skips the '=': from "a.b=3" come the key "a.b" and the text "3". The value stays
        // text, for the builder to read and to refuse.
        builder.setPolicySettingText(key, key.empty() ? std::string() : param.substr(key.size() + 1));
    }
    for (const Shorthand& shorthand : shorthands) {
        // Set under the full POLICY.KEY, as a --param would be, so giving both forms meets in one
        // setting and can be reported as given twice.
        if (const std::optional<double> value = shorthand.given(options)) {
            builder.setPolicySetting(shorthand.key, *value);
        }
    }
    for (const std::string& sweep : options.sweeps) {
        builder.addSweep(sweep);
    }
    if (options.baseline) {
        builder.setBaseline(*options.baseline);
    }
    // An optional already says whether it was given; the path below is a plain string and needs
    // the count.
    if (options.threads) {
        builder.setThreads(*options.threads);
    }
    if (given("--out")) {
        builder.setOut(options.out);
    }
    builder.setJson(options.json).setQuiet(options.quiet).setProgress(options.progress);
}

// The plan's refusal as the command line words it: the option that gave the
// setting, and what is wrong with it.
std::pair<std::string, std::string> worded(const PlanError& error, const Options& options) {
    // The key alone does not tell which option set it, because a policy's setting can come from
    // --param, a shorthand or a sweep. The cases below look through the options again to find out;
    // one that finds no match breaks out to the general wording at the end.
    const std::string& key = error.key();
    const auto firstParam = [&](const auto& matches) {
        return std::find_if(options.params.begin(), options.params.end(), matches);
    };
    // Counts the --param options for this key, to tell two of them from one beside a shorthand.
    const auto paramsOf = [&options, &key] {
        return std::count_if(options.params.begin(), options.params.end(),
                             [&key](const std::string& param) { return paramKey(param) == key; });
    };
    const Shorthand* shorthand = givenShorthand(options, key);
    switch (error.kind()) {
        case PlanError::Kind::malformed: {
            // The same test by which applyOptions passed an empty key on, so this finds the text
            // that was refused and quotes it whole.
            const auto param = firstParam([](const std::string& given) { return paramKey(given).empty(); });
            if (param != options.params.end()) {
                return {"--param", "must be NAME.KEY=VALUE, not '" + *param + "'"};
            }
            break;
        }
        case PlanError::Kind::notRun: {
            // Tried before the shorthand, in the order in which applyOptions hands them over.
            const auto param =
                firstParam([&key](const std::string& given) { return paramKey(given) == key; });
            if (param != options.params.end()) {
                return {"--param", "'" + *param + "' " + error.problem()};
            }
            if (shorthand != nullptr) {
                return {shorthand->option, std::string("sets a setting of the policy '") + shorthand->policy +
                                               "', which is not run"};
            }
            break;
        }
        case PlanError::Kind::givenTwice:
            // Two --param options for one key are reported as such even if a shorthand is there
            // too. With --param epsilon-greedy.epsilon=0.2 --epsilon 0.3 the count is 1, so the
            // message names --epsilon and says that both set the same setting.
            if (paramsOf() > 1 || shorthand == nullptr) {
                return {"--param " + key, error.problem()};
            }
            return {shorthand->option, "and --param " + key + " both set the same setting"};
        case PlanError::Kind::sweptAndSet: {
            std::string option = "--param " + key;
            // A key without a dot belongs to the experiment and has an option of the same name:
            // money becomes --money. A key with a dot was set by its shorthand if one was given,
            // otherwise by --param.
            if (key.find('.') == std::string::npos) {
                option = "--" + key;
            } else if (shorthand != nullptr) {
                option = shorthand->option;
            }
            return {"--sweep", error.problem() + " by " + option};
        }
        case PlanError::Kind::refused:
        case PlanError::Kind::badEntry:
            break;
    }
    // A value that came from a sweep must not be blamed on an option the user may not have typed.
    // The key is empty when the refusal concerns no particular setting.
    if (error.inSweep()) {
        return {key.empty() ? std::string("--sweep") : "--sweep " + key, error.problem()};
    }
    // Relies on the plan's keys being spelled like the options without their dashes, as first-seed
    // is; a key spelled otherwise would name an option that does not exist.
    return {key.find('.') == std::string::npos ? "--" + key : "--param " + key, error.problem()};
}

}  // namespace

std::variant<Plan, int> parseCommandLine(std::span<const char* const> args, Streams streams,
                                         const std::vector<PolicyEntry>& policies) {
    // The first argument is the program's name, used in the help, the version line and the errors;
    // an empty list falls back to a fixed one.
    const std::string program = args.empty() ? "minicasino-lab" : args.front();
    // An optional, so that the builder can be made inside the try block and still live after it.
    std::optional<PlanBuilder> made;
    try {
        made.emplace(policies);
    } catch (const PlanError& error) {
        // The fault is in the policies handed in, not in an option, so the message names none. It
        // ends the program before any argument is read, --help included.
        streams.err << program << ": " << error.problem() << '\n';
        return 2;
    }
    PlanBuilder& builder = *made;

    // Declared before the application, and so destroyed after it, since the application's
    // callbacks write here.
    Options options;
    const std::unique_ptr<CLI::App> app = makeApp(options, builder, program);
    try {
        app->parse(static_cast<int>(args.size()), args.data());
        // The inner try turns a PlanError into a CLI11 error. Thrown from the inner handler, it is
        // still within the outer try, whose handler below prints it like any mistake in the
        // syntax.
        try {
            applyOptions(builder, *app, options);
            return builder.build();
        } catch (const PlanError& error) {
            const auto [option, problem] = worded(error, options);
            throw CLI::ValidationError(option, problem);
        }
    } catch (const CLI::ParseError& error) {
        // Help and version arrive as errors with exit code 0. exit() prints their text on the
        // output stream and returns that 0, which the caller takes as the status to end with.
        if (error.get_exit_code() == 0) {
            return app->exit(error, streams.out, streams.err);
        }
        // exit() is called for its printing alone. Its result is CLI11's own code, which differs
        // with the kind of error, so it is dropped for the single status 2 that the help text
        // promises.
        app->exit(CLI::ParseError(parseErrorMessage(error, *app, args), error.get_exit_code()), streams.out,
                  streams.err);
        return 2;
    }
}

}  // namespace minicasino::lab::detail
