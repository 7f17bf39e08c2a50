/*
 * Turns the program's arguments into Settings, runs the experiment they describe and writes its
 * results. runLab builds the parser, whose options store straight into one Settings object, then
 * checks the bankroll, which depends on two options at once. runExperiment expands the policy
 * names, runs them one after another and collects their results in that order. The same results
 * then feed the optional files and the text on standard output. Problems end as one of two exit
 * statuses: 2 for a refused command line, 1 for a run or an output that failed.
 */
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Experiment.h"
#include "ParseErrors.h"
#include "Policies.h"
#include "Progress.h"
#include "Report.h"
#include "minicasino/Version.h"

namespace lab {
namespace {

constexpr const char* version = MINICASINO_VERSION;

// A raw string, so its line breaks and indentation are part of the text. It states the formulas
// that users read the results by, so it has to change with the code that computes them. Nearest
// rank, for example, puts the 5th percentile of 30 runs at rank ceil(1.5) = 2.
constexpr const char* footer = R"(Definitions:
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
  interval of the mean, mean +- 1.96 sd / sqrt(runs); percentiles by nearest rank
  (the p-th is the value at rank ceil(p/100 * runs) in ascending order). With one
  run sd and the intervals are not defined: '-' in the table, null in JSON.
  The results are the same, byte for byte, for any --threads and on every platform.

Examples:
  minicasino-lab                  The program's own experiment
  minicasino-lab --policy all --exp-a -1 --exp-b -1
                                  Every policy, on hidden machines
  minicasino-lab --policy ucb1,thompson --runs 1000 --json
                                  Two policies over 1000 seeds, as JSON
  minicasino-lab --policy all --out results && tools/plot-lab results
                                  Every policy's files in results/, and their picture)";

// Everything the command line sets.
struct Settings {
    Experiment experiment;
    // The names as typed, where "all" and repeats may still occur; expandPolicies resolves them
    // before anything runs.
    std::vector<std::string> policies{"always-a"};
    // Empty when the option is absent, so that runExperiment can tell that from a given number and
    // ask the hardware.
    std::optional<int> threads;
    bool json = false;
    // Empty means that no files are written, which is why folderName refuses an empty argument: it
    // would otherwise pass for no option.
    std::string out;
    bool quiet = false;
};

// The names joined for the message that refuses an unknown policy. Each name brings its own comma,
// since "all" always follows the last one.
std::string policyList() {
    std::string list;
    for (const std::string_view name : policyNames()) {
        list += std::string(name) + ", ";
    }
    return list + "all";
}

// A whole number from `low` to `high`, with a message that says so.
CLI::Validator wholeNumber(std::int64_t low, std::int64_t high) {
    return {[low, high](const std::string& text) {
                std::int64_t value = 0;
                // The text is read into 64 bits, so a value just beyond int, such as 2147483648
                // for --runs, still converts and is refused by the range test with the message
                // below.
                if (CLI::detail::lexical_cast(text, value) && low <= value && value <= high) {
                    // For CLI11 an empty string means that the value is accepted; other text is
                    // the reason for refusing it.
                    return std::string();
                }
                return "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                       ", not '" + text + "'";
            },
            ""};
}

// A number from 0 to 1.
const CLI::Validator probability(
    [](const std::string& text) {
        double value = 0.0;
        // NaN fails both comparisons, so it is refused without a test of its own.
        if (CLI::detail::lexical_cast(text, value) && value >= 0.0 && value <= 1.0) {
            return std::string();
        }
        return "must be a number from 0 to 1, not '" + text + "'";
    },
    "");

// A finite number; NaN and the infinities define no mean.
const CLI::Validator finite(
    [](const std::string& text) {
        double value = 0.0;
        if (CLI::detail::lexical_cast(text, value) && std::isfinite(value)) {
            return std::string();
        }
        return "must be a finite number (any negative one hides the machine), not '" + text + "'";
    },
    "");

// Checks one name at a time, after the delimiter has split a list. "all" is accepted here although
// policyNames does not hold it, and stays as it is until expandPolicies.
const CLI::Validator policyName(
    [](const std::string& text) {
        if (text == "all") {
            return std::string();
        }
        for (const std::string_view name : policyNames()) {
            if (text == name) {
                return std::string();
            }
        }
        return "unknown policy '" + text + "'; the policies are " + policyList();
    },
    "");

// A folder's name; an empty one names no folder.
const CLI::Validator folderName(
    [](const std::string& text) {
        return text.empty() ? std::string("must name a folder, not be empty") : std::string();
    },
    "");

// Builds the parser with its options bound by reference to `settings`, which must therefore
// outlive the app. The values already in `settings` are the defaults, and capture_default_str
// copies them into the help text, so the defaults are bound and captured before anything is
// parsed.
std::unique_ptr<CLI::App> makeApp(Settings& settings) {
    auto app = std::make_unique<CLI::App>(
        "Runs agents (policies) against the two-machine casino over many seeds and reports\n"
        "the final bankroll and the pseudo-regret of each, exactly and reproducibly.",
        "minicasino-lab");
    app->set_version_flag("--version", std::string("minicasino-lab ") + version,
                          "Print the version and exit");
    app->footer(footer);
    app->get_formatter()->column_width(34);

    // The limits are held in 64 bits, as wholeNumber takes them and compares with them.
    constexpr std::int64_t intMax = std::numeric_limits<int>::max();
    constexpr std::int64_t intMin = std::numeric_limits<int>::min();
    Experiment& experiment = settings.experiment;
    app->add_option("--policy", settings.policies,
                    "The agents to run, in the order given; repeatable or\n"
                    "comma-separated: always-a, always-b, uniform, epsilon-greedy,\n"
                    "explore-then-commit, ucb1, thompson, or all (every policy)")
        ->delimiter(',')
        ->check(policyName)
        ->type_name("NAME")
        ->capture_default_str();
    app->add_option("--runs", experiment.runs, "Runs per policy, at least 1")
        ->check(wholeNumber(1, intMax))
        ->type_name("N")
        ->capture_default_str();
    // The upper limit is 4294967295; with that as S, run 0 uses it and run 1 wraps to seed 0.
    app->add_option("--first-seed", experiment.firstSeed,
                    "Run i (from 0) uses seed S + i, modulo 2^32; every policy\nsees the same seeds")
        ->check(wholeNumber(0, std::numeric_limits<std::uint32_t>::max()))
        ->type_name("S")
        ->capture_default_str();
    app->add_option("--exp-a", experiment.expA,
                    "Machine A's expectation, given to the casino as it stands:\na negative one is hidden")
        ->check(finite)
        ->type_name("X")
        ->capture_default_str();
    app->add_option("--exp-b", experiment.expB, "Machine B's expectation, likewise")
        ->check(finite)
        ->type_name("Y")
        ->capture_default_str();
    app->add_option("--money", experiment.money, "The starting bankroll in coins")
        ->check(wholeNumber(intMin, intMax))
        ->type_name("M")
        ->capture_default_str();
    app->add_option("--plays", experiment.plays, "One-coin plays per run, at least 1")
        ->check(wholeNumber(1, intMax))
        ->type_name("N")
        ->capture_default_str();
    app->add_option("--epsilon", experiment.parameters.epsilon,
                    "epsilon-greedy: the chance of a uniformly chosen machine,\nfrom 0 to 1")
        ->check(probability)
        ->type_name("E")
        ->capture_default_str();
    app->add_option("--explore", experiment.parameters.explore,
                    "explore-then-commit: plays on each machine before it\ncommits, at least 0")
        ->check(wholeNumber(0, intMax))
        ->type_name("M")
        ->capture_default_str();
    // There is no captured default here, because the optional is empty until the option is given;
    // the description states the default instead.
    app->add_option("--threads", settings.threads,
                    "Worker threads, at least 1; no result depends on them\n"
                    "[default: the machine's hardware threads]")
        ->check(wholeNumber(1, intMax))
        ->type_name("T");
    app->add_flag("--json", settings.json, "Print the summary as JSON instead of the table");
    app->add_option("--out", settings.out,
                    "Also write summary.json, runs.csv and curves.csv into DIR,\nmade if missing")
        ->check(folderName)
        ->type_name("DIR");
    app->add_flag("--quiet", settings.quiet, "No progress line (there is none unless stderr is a terminal)");
    return app;
}

// A bankroll that could leave a signed 32-bit integer: the agent does not
// check it, so the lab must.
void checkBankrollRange(const Experiment& experiment) {
    // The worst run loses its one-coin stake on every play. Widening to 64 bits before the
    // arithmetic keeps the check itself from overflowing.
    const std::int64_t lowest = static_cast<std::int64_t>(experiment.money) - experiment.plays;
    // The best play pays 100 for a stake of 1, a gain of 99. From 0 coins, 21691754 plays can
    // reach 2147483646 and pass, while one play more could reach 2147483745 and is refused.
    const std::int64_t highest =
        static_cast<std::int64_t>(experiment.money) + 99 * std::int64_t{experiment.plays};
    if (lowest < std::numeric_limits<std::int32_t>::min() ||
        highest > std::numeric_limits<std::int32_t>::max()) {
        // Thrown as a CLI11 error so that runLab reports it like any other bad option value, with
        // status 2.
        throw CLI::ValidationError("--money", "a bankroll of " + std::to_string(experiment.money) + " with " +
                                                  std::to_string(experiment.plays) +
                                                  " plays could leave a signed 32-bit integer");
    }
}

// The policies to run: `all` stands for every policy; each runs once, where
// it was first named.
std::vector<std::string> expandPolicies(const std::vector<std::string>& given) {
    std::vector<std::string> policies;
    const auto add = [&policies](std::string_view name) {
        // A linear search keeps the order of first mention, which a sorted set would lose.
        // "ucb1,all" gives ucb1 first, then the other policies in policyNames order, without a
        // second ucb1.
        if (std::find(policies.begin(), policies.end(), name) == policies.end()) {
            policies.emplace_back(name);
        }
    };
    for (const std::string& name : given) {
        if (name == "all") {
            for (const std::string_view each : policyNames()) {
                add(each);
            }
        } else {
            add(name);
        }
    }
    return policies;
}

// 0 once everything written to `out` has gone, else 1 after one line on `err`.
int flushOut(Streams streams) {
    // Buffered text can fail as late as the flush, so the stream's state is tested only after it.
    streams.out.flush();
    if (!streams.out) {
        streams.err << "minicasino-lab: cannot write to standard output\n";
        return 1;
    }
    return 0;
}

// Runs every policy and writes the results: runs.csv while the runs go on, the other files and
// standard output afterwards. Returns flushOut's status; other failures leave as exceptions, which
// runLab catches.
int runExperiment(const Settings& settings, Streams streams) {
    const Experiment& experiment = settings.experiment;
    const std::vector<std::string> policies = expandPolicies(settings.policies);
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, and at least one worker is
    // needed.
    const int threads = settings.threads.value_or(hardware == 0 ? 1 : static_cast<int>(hardware));

    std::unique_ptr<OutputFolder> folder;
    std::ofstream* runsCsv = nullptr;
    if (!settings.out.empty()) {
        folder = std::make_unique<OutputFolder>(settings.out);
        // Opened before the first policy because its rows are written during the runs. The pointer
        // only borrows the stream and stays null when no folder was asked for.
        runsCsv = &folder->open("runs.csv");
        *runsCsv << runsHeader << '\n';
    }

    std::optional<Progress> progress;
    // The progress line is for someone watching, so redirected error output does not get it.
    if (streams.errIsTerminal && !settings.quiet) {
        // A steady clock does not jump when the system time is set; a clock given in `streams`
        // takes its place.
        progress.emplace(streams.err, static_cast<int>(policies.size()), experiment.runs, experiment.plays,
                         streams.clock ? streams.clock : Progress::Clock(&std::chrono::steady_clock::now));
    }
    std::vector<PolicyResult> results;
    for (const std::string& policy : policies) {
        RunOptions options;
        options.threads = threads;
        // Only curves.csv uses the curves, so they are requested only when there is a folder.
        options.curve = folder != nullptr;
        if (runsCsv != nullptr) {
            // The callback holds `policy` by reference; both it and `options` last for this pass
            // of the loop only.
            options.onRun = [&](const RunResult& run) { *runsCsv << runsRow(policy, run); };
        }
        if (progress) {
            progress->startPolicy(policy);
            options.onProgress = [&progress](int runsDone) { progress->update(runsDone); };
        }
        // Results are appended in the order of `policies`, and the JSON, the table and the curves
        // all receive them in that order.
        results.push_back(runPolicy(experiment, policy, options));
    }
    // The progress line is finished before any result is printed, since both streams may share one
    // terminal.
    if (progress) {
        progress->finish();
    }

    // Built once for both uses, so summary.json and the --json output hold the same text. The
    // thread count is not passed in, in keeping with results that do not depend on it.
    const nlohmann::ordered_json summary = summaryJson(experiment, results, version);
    if (folder) {
        folder->open("summary.json") << summary.dump(2) << '\n';
        std::ofstream& curves = folder->open("curves.csv");
        curves << curvesHeader << '\n';
        for (const PolicyResult& result : results) {
            writeCurveRows(curves, result);
        }
        // Reached only after all three files have been written to; an exception earlier skips both
        // this call and the printed summary.
        folder->commit();
    }
    if (settings.json) {
        streams.out << summary.dump(2) << '\n';
    } else {
        writeTable(streams.out, experiment, results);
    }
    return flushOut(streams);
}

}  // namespace

// Returns 0 on success, 2 when the command line is refused and 1 when the run or the writing to
// standard output fails.
int runLab(std::span<const char* const> args, Streams streams) {
    // Declared before the app, and so destroyed after it, because the app's options refer to its
    // fields.
    Settings settings;
    const std::unique_ptr<CLI::App> app = makeApp(settings);
    try {
        app->parse(static_cast<int>(args.size()), args.data());
        // Placed inside this try block so that its error takes the same path as the parser's own.
        checkBankrollRange(settings.experiment);
    } catch (const CLI::ParseError& error) {
        // CLI11 also reports --help and --version by throwing, with exit code 0, so this is not a
        // failure.
        if (error.get_exit_code() == 0) {
            app->exit(error, streams.out, streams.err);
            // --help or --version, whose text must reach the output too.
            return flushOut(streams);
        }
        // The error is rebuilt with the lab's own wording but keeps its nonzero code, so CLI11
        // still treats it as a failure.
        app->exit(CLI::ParseError(parseErrorMessage(error, *app, args), error.get_exit_code()), streams.out,
                  streams.err);
        return 2;
    }
    try {
        return runExperiment(settings, streams);
    } catch (const std::exception& error) {
        streams.err << "minicasino-lab: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace lab
