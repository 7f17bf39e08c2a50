#pragma once

#include <minicasino/lab.h>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plan/Sweep.h"

// The plan of an experiment: the policies to run with their settings, the
// experiment, its sweeps and baseline, the threads and what to write. A
// PlanBuilder makes it, and applies every check and every default of the lab
// once, here; the command line and the Python module each turn what they are
// given into the builder's calls and word its errors for their users. The
// runner, the report and the MPI job run a plan as it is. All of it is the
// lab's own, not the library's API: it lives in `detail`.

namespace minicasino::lab::detail {

// What to run, every setting checked.
struct Plan {
    Experiment experiment;
    std::vector<PolicyEntry> policies;  // to run, in order, each once
    std::optional<int> threads;         // none: the machine's hardware threads
    bool json = false;                  // the summary as JSON instead of the table
    std::string out;                    // the folder for the files; empty for none
    bool quiet = false;                 // no progress line
    bool progress = false;              // the progress line whatever stderr is
    // The points of the sweeps; one point that sets nothing without them.
    SweepPoints sweep;
    // The policy that the others are paired with; none without a baseline.
    std::optional<std::string> baseline;

    // The experiment at point `index` of the sweep (0 <= index <
    // sweep.size()): this one's, with the point's swept values.
    [[nodiscard]] Experiment experimentAt(std::int64_t index) const;
};

// A setting that the builder refuses. key() is the setting as the plan names
// it: an experiment's ("runs", "first-seed", "exp-a", "exp-b", "money",
// "plays"), a policy's ("NAME.KEY"), or "policy", "threads", "out",
// "baseline"; it is empty for a sweep refused as a whole and for policy
// entries that cannot stand beside the built-in ones. problem() says what is
// wrong, in words that follow the setting's name; what() is
// "<setting>: <problem>", the setting being "sweep KEY" (or "sweep") for an
// error of a sweep, and the problem alone for an entry.
class PlanError : public std::invalid_argument {
public:
    enum class Kind {
        refused,      // the value cannot be used, as problem() says
        malformed,    // a policy's setting that is not named NAME.KEY
        notRun,       // a setting of a policy that is not run
        givenTwice,   // a policy's setting given more than once
        sweptAndSet,  // a setting both swept and given a value of its own
        badEntry,     // a program's own policy entry that cannot be used
    };

    PlanError(Kind kind, std::string key, std::string problem, bool inSweep = false);

    [[nodiscard]] Kind kind() const { return sort; }
    [[nodiscard]] const std::string& key() const { return name; }
    [[nodiscard]] const std::string& problem() const { return text; }
    // Whether the error is that of a sweep (of key(), where it names one).
    [[nodiscard]] bool inSweep() const { return swept; }

private:
    Kind sort;
    std::string name;
    std::string text;
    bool swept;
};

// Makes a Plan. Each call records one setting; the calls that need nothing
// else (a policy's name, an experiment's number, the threads, the folder)
// check it at once, and build() checks the rest together, in this order:
// the policies' settings in the order they were given, the sweeps, every
// point's experiment and policies' settings, the baseline. Any check throws
// PlanError; the builder is then unchanged by the refused call.
class PlanBuilder {
public:
    // A builder whose policies are the built-in ones, then `own`. Throws
    // PlanError (badEntry) for an entry of `own` whose name is empty, "all",
    // holds ',' or '=', is given twice or is a built-in one's, and for one
    // without make.
    explicit PlanBuilder(const std::vector<PolicyEntry>& own = {});

    // Every policy that can be run: the built-in ones, then the program's.
    [[nodiscard]] const std::vector<PolicyEntry>& entries() const { return known; }

    // What is wrong with `name` as a policy to run (any entry's, or "all"),
    // or none.
    [[nodiscard]] std::optional<std::string> policyProblem(std::string_view name) const;
    // What is wrong with `text` as the value of the experiment's setting
    // `key` (runs, first-seed, exp-a, exp-b, money, plays), of "threads" or
    // of "out", or none: the checks of the setters below, on the value as
    // written.
    [[nodiscard]] static std::optional<std::string> valueProblem(std::string_view key, std::string_view text);

    // Runs the policy `name`, or every policy for "all"; each policy runs
    // once, where it was first named. Without a call, the plan runs
    // always-a.
    PlanBuilder& addPolicy(std::string_view name);

    // The experiment: runs and plays at least 1, a seed of 32 unsigned bits,
    // a bankroll that an int holds, finite expectations (a negative one
    // hides the machine).
    PlanBuilder& setRuns(std::int64_t runs);
    PlanBuilder& setFirstSeed(std::int64_t seed);
    PlanBuilder& setExpA(double expectation);
    PlanBuilder& setExpB(double expectation);
    PlanBuilder& setMoney(std::int64_t money);
    PlanBuilder& setPlays(std::int64_t plays);

    // A policy's setting, `key` being NAME.KEY of a policy that is run and a
    // setting it declares, each given once; the value as a number, or as a
    // decimal text that readDecimal reads. A key without a '.' (such as an
    // empty one) is malformed.
    PlanBuilder& setPolicySetting(std::string_view key, double value);
    PlanBuilder& setPolicySettingText(std::string_view key, std::string_view text);

    // A sweep as parseSweep reads it (KEY=V1,V2,... or KEY=FIRST:LAST:COUNT),
    // varying faster than those before it; KEY is one of the experiment's
    // settings above but runs, or a setting NAME.KEY of a policy that is run.
    // A swept setting must not be given a value of its own.
    PlanBuilder& addSweep(std::string_view text);

    // Pairs every other policy with `name`'s runs; an empty name for the
    // first policy run.
    PlanBuilder& setBaseline(std::string_view name);

    // Worker threads, at least 1 that an int holds.
    PlanBuilder& setThreads(std::int64_t threads);
    PlanBuilder& setJson(bool json);
    // The folder for the files, which must be named.
    PlanBuilder& setOut(std::string_view folder);
    PlanBuilder& setQuiet(bool quiet);
    PlanBuilder& setProgress(bool progress);

    // The plan, every setting checked as above.
    [[nodiscard]] Plan build() const;

private:
    struct PolicySetting {
        std::string key;
        std::optional<double> value;  // none: read from text
        std::string text;
    };

    // The steps of build(): the names of the policies to run, their
    // settings put into the experiment, and the sweeps with every point
    // checked.
    [[nodiscard]] std::vector<std::string> runNames() const;
    void applyPolicySettings(Plan& built) const;
    void addSweeps(Plan& built) const;

    std::vector<PolicyEntry> known;
    std::vector<std::string> named;  // as given to addPolicy
    Plan plan;
    std::set<std::string, std::less<>> setKeys;  // the experiment's settings given
    std::vector<PolicySetting> policySettings;
    std::vector<std::string> sweeps;
    std::optional<std::string> baseline;
};

// A swept value as a JSON or CSV number: the whole number of a whole-number
// key, else the double that the decimal text reads as.
struct SweptNumber {
    bool whole = false;
    std::int64_t integer = 0;
    double number = 0.0;
};
SweptNumber sweptNumber(std::string_view key, std::string_view value);

// What is wrong with `text`, which a setting of numbers refuses: `otherwise`
// followed by ", not '<text>'", unless it is a number that no double but 0 is
// near, which the lab refuses rather than read it as 0.
std::string numberProblem(std::string_view text, const std::string& otherwise);

// What is wrong with `text` as a whole number from `low` to `high`, or none.
std::optional<std::string> wholeNumberProblem(std::string_view text, std::int64_t low, std::int64_t high);

}  // namespace minicasino::lab::detail
