// The lab as Python sees it: its chance, the history a policy sees, and the
// runner, which runs the built-in policies on its threads without the GIL and
// Python's own policies on the calling thread with it. minicasino/lab.py builds the public lab.run on _run.

#include "Lab.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <minicasino/Version.h>
#include <minicasino/lab.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "BatchPolicy.h"
#include "core/Memory.h"
#include "output/OutputFolder.h"
#include "output/Report.h"
#include "plan/Checks.h"
#include "plan/Plan.h"
#include "run/Experiment.h"
#include "run/RunPoint.h"

namespace py = pybind11;
using namespace minicasino::lab;
using minicasino::lab::detail::Plan;
using minicasino::lab::detail::PlanBuilder;
using minicasino::lab::detail::PlanError;

namespace {

// A policy written in Python. The runner plays it on the thread that called
// it, which holds the GIL; every call still takes the GIL, as any thread that
// plays it must.
class PythonPolicy final : public Policy {
public:
    // Takes the GIL's holder's reference to `policy`.
    explicit PythonPolicy(py::object policy)
        : policy(std::move(policy)), chooseMethod(this->policy.attr("choose")) {}
    PythonPolicy(const PythonPolicy&) = delete;
    PythonPolicy& operator=(const PythonPolicy&) = delete;
    PythonPolicy(PythonPolicy&&) = delete;
    PythonPolicy& operator=(PythonPolicy&&) = delete;
    ~PythonPolicy() override {
        const py::gil_scoped_acquire gil;
        chooseMethod = py::object();
        policy = py::object();
    }

    void start(std::uint32_t seed) override {
        const py::gil_scoped_acquire gil;
        policy.attr("start")(seed);
    }

    Machine choose(const History& seen) override {
        const py::gil_scoped_acquire gil;
        // The policy gets a copy: one it keeps stays valid after the play.
        const py::object machine = chooseMethod(seen);
        if (!py::isinstance<Machine>(machine)) {
            throw py::type_error("choose() must return lab.Machine.A or lab.Machine.B, not " +
                                 py::repr(machine).cast<std::string>());
        }
        return machine.cast<Machine>();
    }

private:
    py::object policy;
    py::object chooseMethod;  // policy.choose, looked up once
};

// A numpy array over `values`, which it takes over: its memory is the
// vector's, freed with the array, so that a column is never held twice.
template <typename T>
py::array_t<T> array(std::vector<T>&& values) {
    auto* owned = new std::vector<T>(std::move(values));
    const py::capsule free(owned, [](void* vector) { delete static_cast<std::vector<T>*>(vector); });
    return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), free);
}

// The columns of runs.csv, filled in run order.
struct RunColumns {
    std::vector<std::int64_t> run;
    std::vector<std::int64_t> seed;
    std::vector<double> builtExpA;
    std::vector<double> builtExpB;
    std::vector<std::int64_t> playsA;
    std::vector<std::int64_t> playsB;
    std::vector<std::int64_t> finalBankroll;
    std::vector<double> pseudoRegret;

    // Makes room for the runs of every policy at every point of `settings`,
    // or throws MemoryShortage (MemoryError) saying how much the columns
    // need. A count of runs below 1 reserves nothing, as the runner refuses
    // it by name.
    void reserve(const Plan& settings) {
        const std::uint64_t pointRows =
            static_cast<std::uint64_t>(std::max(settings.experiment.runs, 0)) * settings.policies.size();
        // Held at the largest count where 64 bits do not hold the rows, which
        // no column can hold either.
        const auto points = static_cast<std::uint64_t>(settings.sweep.size());
        const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
        const std::uint64_t rows = pointRows != 0 && points > most / pointRows ? most : pointRows * points;
        const auto purpose = [rows] { return "a column of each of the " + std::to_string(rows) + " runs"; };
        for (auto* column : {&run, &seed, &playsA, &playsB, &finalBankroll}) {
            reserveFor(*column, rows, purpose);
        }
        for (auto* column : {&builtExpA, &builtExpB, &pseudoRegret}) {
            reserveFor(*column, rows, purpose);
        }
    }

    void add(const RunResult& result) {
        run.push_back(result.run);
        seed.push_back(result.seed);
        builtExpA.push_back(result.built.a);
        builtExpB.push_back(result.built.b);
        playsA.push_back(result.playsA);
        playsB.push_back(result.playsB);
        finalBankroll.push_back(result.finalBankroll);
        pseudoRegret.push_back(result.pseudoRegret);
    }

    // The columns as numpy arrays, which take the vectors' memory over.
    [[nodiscard]] py::dict columns() && {
        py::dict columns;
        columns["run"] = array(std::move(run));
        columns["seed"] = array(std::move(seed));
        columns["built_exp_a"] = array(std::move(builtExpA));
        columns["built_exp_b"] = array(std::move(builtExpB));
        columns["plays_a"] = array(std::move(playsA));
        columns["plays_b"] = array(std::move(playsB));
        columns["final_bankroll"] = array(std::move(finalBankroll));
        columns["pseudo_regret"] = array(std::move(pseudoRegret));
        return columns;
    }
};

// The columns of curves.csv, filled policy by policy; NaN where an interval
// is not defined.
struct CurveColumns {
    std::vector<std::int64_t> play;
    std::vector<double> mean;
    std::vector<double> low;
    std::vector<double> high;

    void add(const PolicyResult& result) {
        for (const CurvePoint& point : result.curve) {
            play.push_back(point.play);
            mean.push_back(point.mean);
            low.push_back(point.ci95 ? point.ci95->low : std::nan(""));
            high.push_back(point.ci95 ? point.ci95->high : std::nan(""));
        }
    }

    // The columns as numpy arrays, which take the vectors' memory over.
    [[nodiscard]] py::dict columns() && {
        py::dict columns;
        columns["play"] = array(std::move(play));
        columns["mean_pseudo_regret"] = array(std::move(mean));
        columns["ci95_low"] = array(std::move(low));
        columns["ci95_high"] = array(std::move(high));
        return columns;
    }
};

// The entry of a policy written in Python, made while the GIL is held from
// lab.py's (name, make, batch, settings, summary): make(settings) returns a
// fresh policy, settings maps each declared key to its default, and a
// summary of None says what kind of policy it is. Its factory is kept alive
// by the caller's list of policies for the whole run, so the entry needs
// only its handle: copying or calling the entry then counts no reference
// without the GIL.
PolicyEntry pythonEntry(const py::handle& policy) {
    const auto fields = policy.cast<py::tuple>();
    const auto name = fields[0].cast<std::string>();
    const py::handle factory = fields[1];
    PolicyEntry entry =
        fields[2].cast<bool>()
            ? pythonBatchEntry(name, factory)
            : PolicyEntry{name, "a policy written in Python",
                          [factory](const Parameters& parameters) -> std::unique_ptr<Policy> {
                              const py::gil_scoped_acquire gil;
                              return std::make_unique<PythonPolicy>(factory(settingsDict(parameters)));
                          }};
    for (const auto& [key, value] : fields[3].cast<py::dict>()) {
        entry.settings.push_back(
            {key.cast<std::string>(), value.cast<double>(), "a setting of a Python policy"});
    }
    if (!fields[4].is_none()) {
        entry.summary = fields[4].cast<std::string>();
    }
    return entry;
}

// Called on this thread between blocks of runs: a pending Ctrl-C raises
// KeyboardInterrupt here, which stops the runner.
void checkSignals(int /*runsDone*/) {
    const py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
        throw py::error_already_set();
    }
}

void stopOnInterrupt(int signal) { requestStop(signal); }

// Runs `run`, which gives lab.run's tuple, with Ctrl-C stopping it within a
// few thousand plays: on the main thread, a handler of SIGINT asks the runs
// to stop in place of Python's, which would only run once the GIL is back.
// Python's handler is put back after, and is given the signal of a stop,
// which its default turns into KeyboardInterrupt.
template <typename Run>
py::tuple interruptible(const Run& run) {
    const py::module_ threading = py::module_::import("threading");
    if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) {
        return run();
    }
    clearStop();
#ifdef _WIN32
    using Handler = void (*)(int);
    const Handler python = std::signal(SIGINT, stopOnInterrupt);
    const auto restore = [python] { std::signal(SIGINT, python == SIG_ERR ? SIG_DFL : python); };
#else
    struct sigaction ours {};
    struct sigaction python {};
    ours.sa_handler = stopOnInterrupt;
    sigemptyset(&ours.sa_mask);
    sigaction(SIGINT, &ours, &python);
    const auto restore = [&python] { sigaction(SIGINT, &python, nullptr); };
#endif
    try {
        py::tuple result = run();
        restore();
        if (stopRequested() == 0) {
            return result;
        }
    } catch (const Stopped&) {
        restore();
    } catch (...) {
        restore();
        throw;
    }
    clearStop();
    std::raise(SIGINT);
    if (PyErr_CheckSignals() != 0) {
        throw py::error_already_set();
    }
    // A handler of the program's own that raised nothing: the run is gone
    // all the same.
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
}

// Runs one policy, called with the GIL held: a built-in one on the options'
// threads without the GIL, one written in Python on this thread, which keeps
// the GIL (threads would only wait for it in turn); the library still checks
// the threads asked for.
PolicyResult runHoldingGil(const Experiment& experiment, const PolicyEntry& policy, const RunOptions& options,
                           bool writtenInPython) {
    if (!writtenInPython) {
        const py::gil_scoped_release noGil;
        return runPolicy(experiment, policy, options);
    }
    RunOptions oneThread = options;
    oneThread.threads = std::min(options.threads, 1);
    return runPolicy(experiment, policy, oneThread);
}

// Runs `write`, a step of writing an output folder, without the GIL. Its
// failure, whose message names the folder or the file, raises OSError; a stop
// or a shortage of memory goes on as it is.
template <typename Write>
void writeFolder(const Write& write) {
    std::string failure;
    {
        const py::gil_scoped_release noGil;
        try {
            write();
        } catch (const Stopped&) {
            throw;
        } catch (const std::runtime_error& error) {
            failure = error.what();
        }
    }
    if (!failure.empty()) {
        PyErr_SetString(PyExc_OSError, failure.c_str());
        throw py::error_already_set();
    }
}

// What to keep of the runs besides the summary: each run's row (runs.csv),
// and the curve of each policy (curves.csv).
struct Keep {
    bool runs = true;
    bool curve = false;
};

// Every point of `settings`, whose policies written in Python are
// `ownPolicies`. What lab.run gets: the summary as JSON text, the columns of
// runs.csv (None unless `keep.runs`) and of curves.csv without the point and
// the policy, the (point, policy, rows) of each stretch of rows in them, the
// command line's table, and the summary as sweep.csv's text (a row per point
// and policy, for a run without a sweep too). Unless `out` is empty, the
// files of minicasino-lab --out are written into the folder `out` as the
// command line writes them, runs.csv as the runs complete, and committed
// whole once every point has run; the folder is left as it was if the run
// fails or stops first.
py::tuple runSettings(const Plan& settings, const std::vector<PolicyEntry>& ownPolicies, Keep keep,
                      const std::string& out) {
    const std::vector<std::string> sweptKeys = settings.sweep.keys();
    const bool swept = !sweptKeys.empty();
    PointHooks hooks;
    hooks.threads = threadsOr(settings.threads);
    hooks.curve = keep.curve || !out.empty();
    std::unique_ptr<OutputFolder> folder;
    std::ofstream* runsCsv = nullptr;
    if (!out.empty()) {
        writeFolder([&] {
            folder = std::make_unique<OutputFolder>(out);
            runsCsv = &folder->open("runs.csv");
            *runsCsv << (swept ? "point," : "") << runsHeader << '\n';
        });
    }
    RunColumns runs;
    if (keep.runs) {
        runs.reserve(settings);
    }
    std::string prefix;
    hooks.onProgress = checkSignals;
    hooks.run = [&ownPolicies](const Experiment& experiment, const PolicyEntry& policy,
                               const RunOptions& options) {
        const bool writtenInPython =
            std::any_of(ownPolicies.begin(), ownPolicies.end(),
                        [&policy](const PolicyEntry& own) { return own.name == policy.name; });
        return runHoldingGil(experiment, policy, options, writtenInPython);
    };
    py::list runCounts;
    std::vector<PointResults> points;
    for (std::int64_t index = 0; index < settings.sweep.size(); ++index) {
        hooks.startPolicy = [&runCounts, &settings, index](const PolicyEntry& policy) {
            runCounts.append(py::make_tuple(index, policy.name, settings.experiment.runs));
        };
        prefix = swept ? std::to_string(index) + "," : std::string();
        if (keep.runs || runsCsv != nullptr) {
            hooks.onRun = [&runs, &prefix, runsCsv, keep](const PolicyEntry& policy,
                                                          const RunResult& result) {
                if (keep.runs) {
                    runs.add(result);
                }
                if (runsCsv != nullptr) {
                    *runsCsv << runsRow(prefix, policy.name, result);
                }
            };
        }
        points.push_back(runPoint(settings, index, hooks));
    }

    CurveColumns curves;
    py::list curveCounts;
    for (std::size_t index = 0; index < points.size(); ++index) {
        for (const PolicyResult& result : points[index].results) {
            curves.add(result);
            curveCounts.append(py::make_tuple(index, result.name, result.curve.size()));
        }
    }
    const nlohmann::ordered_json summary = summaryJson(settings, points, MINICASINO_VERSION);
    if (folder) {
        writeFolder([&] {
            throwIfStopped();
            folder->open("summary.json") << jsonText(summary, 2) << '\n';
            std::ofstream& curvesCsv = folder->open("curves.csv");
            curvesCsv << (swept ? "point," : "") << curvesHeader << '\n';
            for (std::size_t index = 0; index < points.size(); ++index) {
                for (const PolicyResult& result : points[index].results) {
                    writeCurveRows(curvesCsv, result, swept ? std::to_string(index) + "," : std::string());
                }
            }
            if (swept) {
                std::ofstream& sweepCsv = folder->open("sweep.csv");
                sweepCsv << sweepHeader(sweptKeys, settings.baseline.has_value()) << '\n';
                for (const PointResults& point : points) {
                    writeSweepRows(sweepCsv, point, settings.baseline);
                }
            }
            folder->commit();
        });
    }
    // The command line's table, and sweep.csv's rows for any run.
    std::ostringstream table;
    writeTable(table, sweptKeys, points, settings.baseline);
    std::ostringstream rows;
    rows << sweepHeader(sweptKeys, settings.baseline.has_value()) << '\n';
    for (const PointResults& point : points) {
        writeSweepRows(rows, point, settings.baseline);
    }
    const py::object runColumns = keep.runs ? py::object(std::move(runs).columns()) : py::object(py::none());
    return py::make_tuple(jsonText(summary), runColumns, std::move(curves).columns(), runCounts, curveCounts,
                          table.str(), rows.str());
}

// The keywords of lab.run, each converted from Python's types by lab.py.
struct Keywords {
    py::list policies;  // built-in names, and lab.py's tuples of a Python policy
    py::list params;    // (key, value) pairs, the key as it was given
    std::optional<double> epsilon;
    std::optional<std::int64_t> explore;
    std::int64_t runs = 0;
    std::int64_t firstSeed = 0;
    double expA = 0.0;
    double expB = 0.0;
    std::int64_t money = 0;
    std::int64_t plays = 0;
    std::optional<std::int64_t> threads;
    std::vector<std::string> sweeps;      // each KEY=VALUES
    std::optional<std::string> baseline;  // "" for the first policy
    std::string out;                      // "" for none
};

// The shorthands of lab.run for a setting of a built-in policy.
struct Shorthand {
    const char* keyword;
    const char* policy;
    const char* key;  // POLICY.KEY
};
constexpr Shorthand epsilonShorthand{"epsilon", "epsilon-greedy", "epsilon-greedy.epsilon"};
constexpr Shorthand exploreShorthand{"explore", "explore-then-commit", "explore-then-commit.explore"};

[[noreturn]] void refuse(const std::string& message) { throw py::value_error(message); }

// The plan's name of a setting as lab.run names it: a policy's as
// params["NAME.KEY"], the experiment's with underscores (exp_a, first_seed).
std::string keywordOf(const std::string& key) {
    if (key.find('.') != std::string::npos) {
        return "params[\"" + key + "\"]";
    }
    std::string name = key;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

std::string pythonRepr(const py::handle& value) { return py::repr(value).cast<std::string>(); }

// The policies of the plan: `names` gets each name in the order given and
// the entries of those written in Python are returned. The names of the
// built-in policies are checked against those alone, as their message lists
// them.
std::vector<PolicyEntry> ownEntries(const py::list& policies, std::vector<std::string>& names) {
    const PlanBuilder builtIn;
    std::vector<PolicyEntry> own;
    for (const py::handle policy : policies) {
        if (py::isinstance<py::str>(policy)) {
            const auto name = policy.cast<std::string>();
            if (builtIn.policyProblem(name)) {
                std::string list;
                for (const PolicyEntry& entry : builtInPolicies()) {
                    list += entry.name + ", ";
                }
                refuse("policies: no policy '" + name + "'; the built-in ones are " +
                       list.substr(0, list.size() - 2) + " and all");
            }
            names.push_back(name);
            continue;
        }
        PolicyEntry entry = pythonEntry(policy);
        const auto same = [&entry](const PolicyEntry& other) { return other.name == entry.name; };
        if (std::any_of(own.begin(), own.end(), same)) {
            refuse("policies: '" + entry.name + "' is given more than once");
        }
        try {
            const PlanBuilder alone({entry});
        } catch (const PlanError& error) {
            // A name with '=' is refused as the plan words it: lab.run
            // named the other faults before the plan did.
            if (entry.name.find('=') != std::string::npos) {
                refuse("policies: " + error.problem());
            }
            refuse("policies: '" + entry.name +
                   "' cannot name a policy of your own: it is empty, holds a comma, or is 'all' or a "
                   "built-in policy's name");
        }
        names.push_back(entry.name);
        own.push_back(std::move(entry));
    }
    if (names.empty()) {
        refuse("policies: none is given");
    }
    return own;
}

// Whether `params`, lab.run's (key, value) pairs, give `key`.
bool paramsGive(const py::list& params, const std::string& key) {
    return std::any_of(params.begin(), params.end(), [&key](const py::handle& pair) {
        const py::handle given = pair.cast<py::tuple>()[0];
        return py::isinstance<py::str>(given) && given.cast<std::string>() == key;
    });
}

// Gives the builder the policies' settings, params' first and then the
// shorthands', and refuses at once those that are not NAME.KEY of a policy
// that is run, or given twice, as lab.run words them. What the settings'
// values are worth is left to the plan's build.
void addPolicySettings(PlanBuilder& builder, const Keywords& given) {
    for (const py::handle pair : given.params) {
        const auto [key, value] = pair.cast<std::pair<py::object, double>>();
        if (!py::isinstance<py::str>(key)) {
            refuse("params: must be NAME.KEY, not " + pythonRepr(key));
        }
        builder.setPolicySetting(key.cast<std::string>(), value);
    }
    if (given.epsilon) {
        // The shorthand takes the values that the setting itself takes.
        const PolicyEntry* policy = findPolicy(builtInPolicies(), epsilonShorthand.policy);
        const Setting& setting = policy->settings.front();
        if (const auto problem = setting.check(*given.epsilon).problem()) {
            refuse(std::string("epsilon: ") + *problem + ", not " + pythonRepr(py::float_(*given.epsilon)));
        }
    }
    std::vector<const Shorthand*> shorthands;
    if (given.epsilon) {
        builder.setPolicySetting(epsilonShorthand.key, *given.epsilon);
        shorthands.push_back(&epsilonShorthand);
    }
    if (given.explore) {
        builder.setPolicySetting(exploreShorthand.key, static_cast<double>(*given.explore));
        shorthands.push_back(&exploreShorthand);
    }
    try {
        (void)builder.build();
    } catch (const PlanError& error) {
        const std::string& key = error.key();
        const auto shorthand = std::find_if(shorthands.begin(), shorthands.end(),
                                            [&key](const Shorthand* one) { return key == one->key; });
        switch (error.kind()) {
            case PlanError::Kind::malformed:
                refuse("params: must be NAME.KEY, not " + pythonRepr(py::str(key)));
            case PlanError::Kind::notRun:
                // A shorthand's is refused by its keyword unless params gave
                // the same key, whose refusal comes first.
                if (shorthand != shorthands.end() && !paramsGive(given.params, key)) {
                    refuse(std::string((*shorthand)->keyword) + ": sets a setting of the policy '" +
                           (*shorthand)->policy + "', which is not run");
                }
                refuse("params: '" + key + "' " + error.problem());
            case PlanError::Kind::givenTwice:
                if (shorthand != shorthands.end()) {
                    refuse(std::string((*shorthand)->keyword) + ": and params[\"" + key +
                           "\"] both set the same setting");
                }
                refuse("params[\"" + key + "\"]: " + error.problem());
            default:
                // The values, the experiment and the rest are checked with
                // everything else.
                break;
        }
    }
}

// Gives the builder the experiment's setting `key` unless it is swept and
// keeps its default, so that a swept setting counts as set only when lab.run
// was given another value. Without a sweep or a baseline, a count below 1 is
// refused as the runner words it, as lab.run always has.
template <typename Value, typename Set>
void setExperiment(const std::string& key, Value value, Value fallback, const std::set<std::string>& swept,
                   bool plain, const Set& set) {
    if (swept.contains(key) && value == fallback) {
        return;
    }
    try {
        set(value);
    } catch (const PlanError& error) {
        if constexpr (std::is_floating_point_v<Value>) {
            refuse(keywordOf(key) + ": must be a finite number (any negative one hides the machine), not " +
                   pythonRepr(py::float_(value)));
        } else {
            if (plain) {
                refuse(keywordOf(key) + ": must be at least 1, not " + std::to_string(value));
            }
            refuse(keywordOf(key) + ": " + error.problem());
        }
    }
}

// lab.run's plan: the builder's calls for its keywords, in the order that
// lab.run has always checked them, and the builder's refusals worded for
// Python as a ValueError naming the keyword, or params["NAME.KEY"].
Plan keywordPlan(const Keywords& given, std::vector<PolicyEntry>& own) {
    std::vector<std::string> names;
    own = ownEntries(given.policies, names);
    PlanBuilder builder(own);
    for (const std::string& name : names) {
        builder.addPolicy(name);
    }
    addPolicySettings(builder, given);

    std::set<std::string> swept;
    for (const std::string& text : given.sweeps) {
        swept.insert(text.substr(0, text.find('=')));
    }
    const bool plain = given.sweeps.empty() && !given.baseline;
    const Experiment defaults;
    setExperiment<std::int64_t>("runs", given.runs, defaults.runs, swept, plain,
                                [&](std::int64_t runs) { builder.setRuns(runs); });
    setExperiment<std::int64_t>("first-seed", given.firstSeed, defaults.firstSeed, swept, plain,
                                [&](std::int64_t seed) { builder.setFirstSeed(seed); });
    setExperiment<double>("exp-a", given.expA, defaults.expA, swept, plain,
                          [&](double expectation) { builder.setExpA(expectation); });
    setExperiment<double>("exp-b", given.expB, defaults.expB, swept, plain,
                          [&](double expectation) { builder.setExpB(expectation); });
    setExperiment<std::int64_t>("money", given.money, defaults.money, swept, plain,
                                [&](std::int64_t money) { builder.setMoney(money); });
    setExperiment<std::int64_t>("plays", given.plays, defaults.plays, swept, plain,
                                [&](std::int64_t plays) { builder.setPlays(plays); });
    if (given.threads) {
        setExperiment<std::int64_t>("threads", *given.threads, 0, {}, plain,
                                    [&](std::int64_t threads) { builder.setThreads(threads); });
    }
    if (!given.out.empty()) {
        builder.setOut(given.out);
    }
    for (const std::string& text : given.sweeps) {
        builder.addSweep(text);
    }
    if (given.baseline) {
        builder.setBaseline(*given.baseline);
    }
    try {
        return builder.build();
    } catch (const PlanError& error) {
        const std::string& key = error.key();
        if (error.kind() == PlanError::Kind::sweptAndSet) {
            refuse("sweep: " + error.problem() + " by " + keywordOf(key));
        }
        if (error.inSweep()) {
            refuse((key.empty() ? std::string("sweep") : "sweep " + key) + ": " + error.problem());
        }
        refuse(keywordOf(key) + ": " + error.problem());
    }
}

}  // namespace

py::dict settingsDict(const Parameters& parameters) {
    py::dict settings;
    for (const auto& [key, value] : parameters.values()) {
        settings[py::str(key)] = value;
    }
    return settings;
}

void bindLab(py::module_& module) {
    py::enum_<Machine>(module, "Machine", "A slot machine of the casino: Machine.A or Machine.B.")
        .value("A", Machine::A)
        .value("B", Machine::B);

    py::class_<MachineRecord>(module, "MachineRecord", "What a run has seen of one machine.")
        .def_readonly("plays", &MachineRecord::plays, "The plays made on the machine.")
        .def_readonly("won", &MachineRecord::won, "The coins it paid in all.")
        .def_readonly("paid", &MachineRecord::paid,
                      "The plays that paid 0, 1, 5 and 100 coins, as a list of four counts.");

    py::class_<History>(module, "History",
                        "What a run has seen of both machines: seen.a and seen.b, each a MachineRecord.")
        .def_readonly("a", &History::a, "What the run has seen of machine A.")
        .def_readonly("b", &History::b, "What the run has seen of machine B.")
        .def("plays", &History::plays, "The plays made so far on both machines.");

    py::class_<Chance>(module, "Chance", R"(A policy's own chance, the same numbers as in C++.

Chance(seed) starts the sequence of std::mt19937_64 from seed (0 to
4294967295); the lab maps its output to numbers with its own code and IEEE
double arithmetic, so a seed gives the same numbers on every platform, in
Python and in C++, and a Python port of a built-in policy gives its results.
)")
        .def(py::init([](const py::object& seed) {
                 Chance chance;
                 chance.seed(checkedSeed(seed));
                 return chance;
             }),
             py::arg("seed"))
        .def(
            "seed", [](Chance& chance, const py::object& seed) { chance.seed(checkedSeed(seed)); },
            py::arg("seed"), "Restarts the sequence: the numbers after seed(s) are the same for the same s.")
        .def("uniform", &Chance::uniform, "Uniform in [0, 1): the top 53 bits of one output, times 2**-53.")
        .def("choice", &Chance::choice,
             "Machine.A or Machine.B, each with chance one half: A when uniform() < 0.5.")
        .def("normal", &Chance::normal, "A standard normal number, by a ziggurat of 256 layers.")
        .def("gamma", py::overload_cast<double>(&Chance::gamma), py::arg("shape"),
             "A gamma number of the given shape (above 0, finite) and scale 1, by Marsaglia and Tsang's "
             "method;\n"
             "another shape raises ValueError.");

    module.def(
        "_built_in_policies",
        [] {
            py::list policies;
            for (const PolicyEntry& entry : builtInPolicies()) {
                py::dict settings;
                for (const Setting& setting : entry.settings) {
                    settings[py::str(setting.key)] = setting.value;
                }
                policies.append(py::make_tuple(entry.name, entry.summary, settings));
            }
            return policies;
        },
        "The built-in policies in the order that 'all' runs them: (name, summary, settings with defaults).");

    module.def(
        "_run",
        [](const py::list& policies, const py::list& params, std::optional<double> epsilon,
           std::optional<std::int64_t> explore, std::int64_t runs, std::int64_t firstSeed, double expA,
           double expB, std::int64_t money, std::int64_t plays, std::optional<std::int64_t> threads,
           const std::vector<std::string>& sweeps, const std::optional<std::string>& baseline, bool curve,
           bool keepRuns, const std::string& out) {
            const Keywords given{policies, params, epsilon, explore, runs,   firstSeed, expA,
                                 expB,     money,  plays,   threads, sweeps, baseline,  out};
            std::vector<PolicyEntry> own;
            const Plan plan = keywordPlan(given, own);
            return interruptible([&] { return runSettings(plan, own, {keepRuns, curve}, plan.out); });
        },
        py::arg("policies"), py::arg("params"), py::arg("epsilon"), py::arg("explore"), py::arg("runs"),
        py::arg("first_seed"), py::arg("exp_a"), py::arg("exp_b"), py::arg("money"), py::arg("plays"),
        py::arg("threads"), py::arg("sweeps"), py::arg("baseline"), py::arg("curve"), py::arg("keep_runs"),
        py::arg("out"),
        "The runner behind minicasino.lab.run: its keywords, each converted to its type by lab.py, as the "
        "builder's calls of the lab's plan.");
}
