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

// The shorthands of lab.run for a setting of a built-in policy.
struct Shorthand {
    const char* keyword;
    const char* policy;
    const char* key;  // POLICY.KEY
};
constexpr Shorthand epsilonShorthand{"epsilon", "epsilon-greedy", "epsilon-greedy.epsilon"};
constexpr Shorthand exploreShorthand{"explore", "explore-then-commit", "explore-then-commit.explore"};

constexpr std::int64_t intMin = std::numeric_limits<int>::min();
constexpr std::int64_t intMax = std::numeric_limits<int>::max();
constexpr std::int64_t seedMax = std::numeric_limits<std::uint32_t>::max();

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

// lab.run's keywords as lab.py gives them, and its conversions of a Python
// value to the lab's types, which raise ValueError naming the keyword.
class Keywords {
public:
    explicit Keywords(py::dict given) : given(std::move(given)), lab(py::module_::import("minicasino.lab")) {}

    [[nodiscard]] py::object operator[](const char* keyword) const { return given[keyword]; }
    [[nodiscard]] bool has(const char* keyword) const { return !given[keyword].is_none(); }

    [[nodiscard]] std::int64_t whole(const std::string& keyword, const py::handle& value, std::int64_t low,
                                     std::int64_t high) const {
        return lab.attr("_whole")(keyword, value, low, high).cast<std::int64_t>();
    }
    [[nodiscard]] double real(const std::string& keyword, const py::handle& value) const {
        return lab.attr("_real")(keyword, value).cast<double>();
    }
    // The name of a policy of one's own, a (name, factory) pair or a
    // PolicyEntry, before it is converted; none for anything else.
    [[nodiscard]] std::optional<std::string> ownName(const py::handle& policy) const {
        if (py::isinstance<py::tuple>(policy) && py::len(policy) == 2 &&
            py::isinstance<py::str>(policy.cast<py::tuple>()[0])) {
            return policy.cast<py::tuple>()[0].cast<std::string>();
        }
        if (py::isinstance(policy, lab.attr("PolicyEntry"))) {
            return policy.attr("name").cast<std::string>();
        }
        return std::nullopt;
    }
    // lab.py's conversion `name` of the keyword's value.
    [[nodiscard]] py::object converted(const char* name, const py::handle& value) const {
        return lab.attr(name)(value);
    }

private:
    py::dict given;
    py::module_ lab;
};

// Refuses `name` for a policy of one's own beside `own`, those before it.
void checkOwnName(const std::string& name, const std::vector<PolicyEntry>& own) {
    const auto same = [&name](const PolicyEntry& other) { return other.name == name; };
    if (std::any_of(own.begin(), own.end(), same)) {
        refuse("policies: '" + name + "' is given more than once");
    }
    try {
        const PlanBuilder alone(
            {{name, "", [](const Parameters&) -> std::unique_ptr<Policy> { return {}; }}});
    } catch (const PlanError& error) {
        // A name with '=' is refused as the plan words it: lab.run named the
        // other faults before the plan did.
        if (name.find('=') != std::string::npos) {
            refuse("policies: " + error.problem());
        }
        refuse("policies: '" + name +
               "' cannot name a policy of your own: it is empty, holds a comma, or is 'all' or a built-in "
               "policy's name");
    }
}

// The policies of the plan, each converted by lab.py and checked in turn:
// `names` gets each name in the order given and the entries of those
// written in Python are returned. The names of the built-in policies are
// checked against those alone, as their message lists them.
std::vector<PolicyEntry> ownEntries(const Keywords& given, std::vector<std::string>& names) {
    const PlanBuilder builtIn;
    std::vector<PolicyEntry> own;
    for (const py::handle item : given["policies"]) {
        if (const std::optional<std::string> name = given.ownName(item)) {
            checkOwnName(*name, own);
        }
        const py::object policy = given.converted("_policy", item);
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
        // lab.py's tuple lives as long as the list of policies does: the
        // entry's handle of its factory stays valid for the run.
        given["policies"].cast<py::list>()[names.size()] = policy;
        PolicyEntry entry = pythonEntry(policy);
        names.push_back(entry.name);
        own.push_back(std::move(entry));
    }
    if (names.empty()) {
        refuse("policies: none is given");
    }
    return own;
}

// Refuses, as lab.run words it, a setting that the builder's `trial` holds
// that is not NAME.KEY of a policy that is run, or is given twice; `shorthand`
// gave the last one, if not params. What the settings' values are worth is
// left to the plan's build.
void checkSettingKeys(const PlanBuilder& trial, const Shorthand* shorthand) {
    try {
        (void)trial.build();
    } catch (const PlanError& error) {
        const std::string& key = error.key();
        switch (error.kind()) {
            case PlanError::Kind::malformed:
                refuse("params: must be NAME.KEY, not " + pythonRepr(py::str(key)));
            case PlanError::Kind::notRun:
                if (shorthand != nullptr) {
                    refuse(std::string(shorthand->keyword) + ": sets a setting of the policy '" +
                           shorthand->policy + "', which is not run");
                }
                refuse("params: '" + key + "' " + error.problem());
            case PlanError::Kind::givenTwice:
                refuse(std::string(shorthand != nullptr ? shorthand->keyword : "params") + ": and params[\"" +
                       key + "\"] both set the same setting");
            default:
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

// A refusal of the plan's build, worded for Python.
[[noreturn]] void refuseBuilt(const PlanError& error) {
    const std::string& key = error.key();
    if (error.kind() == PlanError::Kind::sweptAndSet) {
        refuse("sweep: " + error.problem() + " by " + keywordOf(key));
    }
    if (error.inSweep()) {
        refuse((key.empty() ? std::string("sweep") : "sweep " + key) + ": " + error.problem());
    }
    refuse(keywordOf(key) + ": " + error.problem());
}

// lab.run's plan: each keyword converted by lab.py, and the builder's calls
// for it, in the order that lab.run has always checked them; the builder's
// refusals are worded for Python as a ValueError naming the keyword, or
// params["NAME.KEY"]. Gives whether the plan sweeps.
Plan keywordPlan(const Keywords& given, std::vector<PolicyEntry>& own) {
    std::vector<std::string> names;
    own = ownEntries(given, names);
    PlanBuilder builder(own);
    for (const std::string& name : names) {
        builder.addPolicy(name);
    }
    if (given.has("params")) {
        const py::list items = given["params"].attr("items")();
        for (const py::handle item : items) {
            const auto pair = item.cast<py::tuple>();
            if (!py::isinstance<py::str>(pair[0])) {
                refuse("params: must be NAME.KEY, not " + pythonRepr(pair[0]));
            }
            const auto key = pair[0].cast<std::string>();
            PlanBuilder trial = builder;
            trial.setPolicySetting(key, 0.0);
            checkSettingKeys(trial, nullptr);
            builder.setPolicySetting(key, given.real("params[\"" + key + "\"]", pair[1]));
        }
    }
    std::optional<double> epsilon;
    if (given.has("epsilon")) {
        epsilon = given.real("epsilon", given["epsilon"]);
        // The shorthand takes the values that the setting itself takes.
        const Setting& setting = findPolicy(builtInPolicies(), epsilonShorthand.policy)->settings.front();
        if (const auto problem = setting.check(*epsilon).problem()) {
            refuse(std::string("epsilon: ") + *problem + ", not " + pythonRepr(py::float_(*epsilon)));
        }
    }
    std::optional<std::int64_t> explore;
    if (given.has("explore")) {
        explore = given.whole("explore", given["explore"], 0, intMax);
    }
    if (epsilon) {
        builder.setPolicySetting(epsilonShorthand.key, *epsilon);
        checkSettingKeys(builder, &epsilonShorthand);
    }
    if (explore) {
        builder.setPolicySetting(exploreShorthand.key, static_cast<double>(*explore));
        checkSettingKeys(builder, &exploreShorthand);
    }

    const std::int64_t runs = given.whole("runs", given["runs"], intMin, intMax);
    const std::int64_t firstSeed = given.whole("first_seed", given["first_seed"], 0, seedMax);
    // An expectation is refused as soon as it is converted, as lab.run always
    // refused one before the keywords after it: by a builder of its own,
    // since the plan's is given it below, once the sweeps are known.
    const auto expectation = [&given](const char* keyword, const char* key) {
        const double value = given.real(keyword, given[keyword]);
        setExperiment<double>(key, value, 0.0, {}, false,
                              [](double checked) { PlanBuilder().setExpA(checked); });
        return value;
    };
    const double expA = expectation("exp_a", "exp-a");
    const double expB = expectation("exp_b", "exp-b");
    const std::int64_t money = given.whole("money", given["money"], intMin, intMax);
    const std::int64_t plays = given.whole("plays", given["plays"], intMin, intMax);
    std::optional<std::int64_t> threads;
    if (given.has("threads")) {
        threads = given.whole("threads", given["threads"], intMin, intMax);
    }
    const auto out = given.converted("_out", given["out"]).cast<std::string>();
    const auto sweeps = given.has("sweep")
                            ? given.converted("_sweeps", given["sweep"]).cast<std::vector<std::string>>()
                            : std::vector<std::string>();
    const auto baseline = given.converted("_baseline", given["baseline"]).cast<std::optional<std::string>>();

    std::set<std::string> swept;
    for (const std::string& text : sweeps) {
        swept.insert(text.substr(0, text.find('=')));
    }
    const bool plain = sweeps.empty() && !baseline;
    const Experiment defaults;
    setExperiment<std::int64_t>("runs", runs, defaults.runs, swept, plain,
                                [&](std::int64_t value) { builder.setRuns(value); });
    setExperiment<std::int64_t>("first-seed", firstSeed, defaults.firstSeed, swept, plain,
                                [&](std::int64_t value) { builder.setFirstSeed(value); });
    setExperiment<double>("exp-a", expA, defaults.expA, swept, plain,
                          [&](double value) { builder.setExpA(value); });
    setExperiment<double>("exp-b", expB, defaults.expB, swept, plain,
                          [&](double value) { builder.setExpB(value); });
    setExperiment<std::int64_t>("money", money, defaults.money, swept, plain,
                                [&](std::int64_t value) { builder.setMoney(value); });
    setExperiment<std::int64_t>("plays", plays, defaults.plays, swept, plain,
                                [&](std::int64_t value) { builder.setPlays(value); });
    if (threads) {
        if (plain) {
            // The runner refused a bankroll that could overflow before the
            // threads, and the policies' settings after.
            try {
                (void)builder.build();
            } catch (const PlanError& error) {
                if (error.key() == "money") {
                    refuseBuilt(error);
                }
            }
        }
        setExperiment<std::int64_t>("threads", *threads, 0, {}, plain,
                                    [&](std::int64_t value) { builder.setThreads(value); });
    }
    if (!out.empty()) {
        builder.setOut(out);
    }
    for (const std::string& text : sweeps) {
        builder.addSweep(text);
    }
    if (baseline) {
        builder.setBaseline(*baseline);
    }
    try {
        return builder.build();
    } catch (const PlanError& error) {
        refuseBuilt(error);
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
        [](const py::dict& keywords) {
            const Keywords given(keywords);
            std::vector<PolicyEntry> own;
            const Plan plan = keywordPlan(given, own);
            const bool swept = !plan.sweep.keys().empty();
            return py::make_tuple(
                interruptible([&] {
                    return runSettings(
                        plan, own, {given["keep_runs"].cast<bool>(), given["curve"].cast<bool>()}, plan.out);
                }),
                swept);
        },
        py::arg("keywords"),
        "The runner behind minicasino.lab.run: its keywords, each converted by lab.py, as the builder's "
        "calls "
        "of the lab's plan; gives what it found and whether the plan sweeps.");
}
