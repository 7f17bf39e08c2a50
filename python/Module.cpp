// The extension module minicasino._minicasino: the casino as Python sees it.
// The package minicasino (minicasino/__init__.py) re-exports what is public;
// its Python files build on these classes.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <minicasino/Version.h>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <minicasino/MiniCasino.h>
#include <minicasino/lab.h>
#include "BatchPolicy.h"
#include "Lab.h"
#include "PlatformRandom.h"
#include "VecEnv.h"

namespace py = pybind11;

std::uint32_t checkedSeed(const py::handle& seed) {
    const auto refuse = [&seed] {
        throw py::value_error("seed must be a whole number from 0 to 4294967295, not " +
                              py::repr(seed).cast<std::string>());
    };
    // A bool is an int to Python, but never meant as a seed.
    if (PyBool_Check(seed.ptr()) || PyIndex_Check(seed.ptr()) == 0) {
        refuse();
    }
    const auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(seed.ptr()));
    if (!whole) {
        throw py::error_already_set();
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (overflow != 0 || value < 0 ||
        value > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) {
        refuse();
    }
    return static_cast<std::uint32_t>(value);
}

double checkedExpectation(const char* setting, double expectation) {
    if (!std::isfinite(expectation)) {
        throw py::value_error(std::string(setting) +
                              ": must be a finite number (any negative one hides the machine), not " +
                              py::repr(py::float_(expectation)).cast<std::string>());
    }
    return expectation;
}

namespace {

// Puts a sequence of the caller's own in place of this thread's casino
// sequence for as long as it lives, then stores where the own one got to
// and gives the thread its sequence back as it was.
class OwnSequence {
public:
    explicit OwnSequence(std::uint32_t& own) : own(own), thread(platform::getState()) {
        platform::setState(own);
    }
    OwnSequence(const OwnSequence&) = delete;
    OwnSequence& operator=(const OwnSequence&) = delete;
    OwnSequence(OwnSequence&&) = delete;
    OwnSequence& operator=(OwnSequence&&) = delete;
    ~OwnSequence() {
        own = platform::getState();
        platform::setState(thread);
    }

private:
    std::uint32_t& own;
    std::uint32_t thread;
};

// The casino of one environment: a MiniCasino whose draws come from a
// sequence of its own, kept here between its plays, so that environments,
// casinos and lab runs on one thread never take one another's draws. Its
// draws are those that MiniCasino(expA, expB, seed) would take on a thread
// of its own.
class SeparateCasino {
public:
    SeparateCasino(double expA, double expB, std::uint32_t seed) {
        const OwnSequence swap(sequence);
        built = builtExpectations(expA, expB, seed);
        casino = std::make_unique<MiniCasino>(expA, expB, seed);
    }

    // Plays machine A for 0 and B for anything else: one draw of the own
    // sequence, and its payout.
    int play(int machine) {
        const OwnSequence swap(sequence);
        return casino->playMachine(machine == 0 ? MiniCasino::Machine::A : MiniCasino::Machine::B);
    }

    [[nodiscard]] const BuiltExpectations& expectations() const { return built; }

private:
    std::uint32_t sequence = 0;
    BuiltExpectations built;
    std::unique_ptr<MiniCasino> casino;
};

// An episode of CasinoEnv: its casino, its counters and the rule of a step,
// so that a step is one call that plays, counts and builds what step()
// returns. Before its casino is built, and after close() or the episode's
// end, a step raises RuntimeError.
class Episode {
public:
    Episode(int money, int plays) : money(money), plays(plays) {}

    // Builds the casino anew from `seed`, as SeparateCasino does.
    void build(double expA, double expB, std::uint32_t seed) {
        casino = std::make_unique<SeparateCasino>(expA, expB, seed);
        meanA = SlotMachine(casino->expectations().a).exactMean();
        meanB = SlotMachine(casino->expectations().b).exactMean();
    }

    [[nodiscard]] bool hasCasino() const { return casino != nullptr; }

    // Starts an episode on the casino as it is: the counters at zero, the
    // bankroll full. Returns the first observation.
    py::array_t<std::int64_t> restart() {
        seen = {};
        bankroll = money;
        steps = 0;
        over = !casino;
        return observation();
    }

    // One step with `action`, 0 or 1 as an int or a numpy integer (never a
    // bool): (observation, reward, terminated, truncated, info), as
    // CasinoEnv.step documents them.
    py::tuple step(const py::handle& action) {
        if (over) {
            throw std::runtime_error("the episode has ended or not begun: call reset() first");
        }
        const int machine = checkedAction(action);
        const int payout = casino->play(machine);
        seen[static_cast<std::size_t>(2 * machine)] += 1;
        seen[static_cast<std::size_t>(2 * machine + 1)] += payout;
        bankroll += payout - 1;
        ++steps;
        const bool terminated = bankroll <= 0;
        const bool truncated = !terminated && steps >= plays;
        over = terminated || truncated;
        // The keys, made once.
        static const py::str payoutKey("payout");
        static const py::str bankrollKey("bankroll");
        py::dict info;
        info[payoutKey] = payout;
        info[bankrollKey] = bankroll;
        if (over) {
            // The better mean less the other, times the plays on the other.
            const std::int64_t worsePlays = meanA < meanB ? seen[0] : meanB < meanA ? seen[2] : 0;
            info["mean_a"] = meanA;
            info["mean_b"] = meanB;
            info["pseudo_regret"] = std::abs(meanA - meanB) * static_cast<double>(worsePlays);
        }
        return py::make_tuple(observation(), payout - 1, terminated, truncated, std::move(info));
    }

    void close() {
        casino.reset();
        over = true;
    }

    // [plays on A, coins won on A, plays on B, coins won on B] so far.
    std::array<std::int64_t, 4> seen{};
    std::int64_t bankroll = 0;
    std::int64_t steps = 0;

private:
    // 0 for machine A, 1 for B, from an int or a numpy integer that is 0 or
    // 1; ValueError for anything else, bools, floats and arrays too.
    static int checkedAction(const py::handle& action) {
        PyObject* object = action.ptr();
        if (!PyBool_Check(object) && (PyLong_Check(object) || isNumpyInteger(action))) {
            const auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(object));
            if (!whole) {
                throw py::error_already_set();
            }
            int overflow = 0;
            const long value = PyLong_AsLongAndOverflow(whole.ptr(), &overflow);
            if (overflow == 0 && (value == 0 || value == 1)) {
                return static_cast<int>(value);
            }
        }
        throw py::value_error("action must be 0 (machine A) or 1 (machine B), an int, not " +
                              py::repr(action).cast<std::string>());
    }

    static bool isNumpyInteger(const py::handle& action) {
        static const py::handle integer = py::object(py::module_::import("numpy").attr("integer")).release();
        return py::isinstance(action, integer);
    }

    // A new array of the counters: one kept by the caller never changes.
    // Made by numpy's own constructor, without pybind11's shape vectors:
    // it is most of a step's cost.
    [[nodiscard]] py::array_t<std::int64_t> observation() const {
        static const py::dtype int64 = py::dtype::of<std::int64_t>();
        const Py_intptr_t size = 4;
        const auto& api = py::detail::npy_api::get();
        // The constructor takes a reference to the dtype.
        auto array = py::reinterpret_steal<py::array_t<std::int64_t>>(
            api.PyArray_NewFromDescr_(reinterpret_cast<PyTypeObject*>(api.PyArray_Type_),
                                      int64.inc_ref().ptr(), 1, &size, nullptr, nullptr, 0, nullptr));
        if (!array) {
            throw py::error_already_set();
        }
        std::memcpy(py::detail::array_proxy(array.ptr())->data, seen.data(), sizeof seen);
        return array;
    }

    std::unique_ptr<SeparateCasino> casino;
    int money;
    int plays;
    double meanA = 0.0;
    double meanB = 0.0;
    bool over = true;
};

// Episode.step as a method of CPython's own (one argument, METH_O), which
// skips pybind11's dispatch of the arguments: a step is called millions of
// times, and the dispatch cost as much as the step.
PyObject* episodeStep(PyObject* self, PyObject* action) {
    try {
        return py::handle(self).cast<Episode&>().step(action).release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const py::builtin_exception& error) {
        error.set_error();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

PyMethodDef episodeStepMethod{"step", episodeStep, METH_O,
                              "step(self, action: object) -> tuple\n\nOne step: CasinoEnv.step's tuple."};

constexpr const char* casinoDoc = R"(The casino: two slot machines, A and B, played through text requests.

MiniCasino(exp_a, exp_b, seed) seeds the casino generator of the calling
thread with ``seed`` (0 to 4294967295), then builds machine A for the expected
payout ``exp_a`` and machine B for ``exp_b``. Each machine pays 0, 1, 5 or 100
coins a play; for an expectation from 0.6 to 5.35 its mean payout is that
expectation, outside that range the nearer end of it. An expectation below
zero is hidden: the casino draws one from 0.6 to 1.6 instead (A's before B's)
and reports only the value it was given.

The generator is one sequence per thread, shared by every casino on it:
building a casino restarts it, and the order of all plays on the thread
decides every payout, exactly as in the C++ library.

Example::

    >>> casino = MiniCasino(1.2, 1.1, 3690)
    >>> casino.play("AB")      # A's payout, a space, B's payout
)";

constexpr const char* playDoc = R"(Answers one request, compared exactly and case-sensitively.

"NO" plays nothing and answers ""; "A" plays A and answers its payout, such
as "5"; "B" plays B and answers its payout; "AB" plays B, then A, and answers
A's payout, a space, B's payout; any other text plays nothing and answers
"ERROR".
)";

}  // namespace

PYBIND11_MODULE(_minicasino, module) {
    module.doc() =
        "The casino of minicasino, compiled; import the package minicasino rather than this module.";
    module.attr("__version__") = MINICASINO_VERSION;
    // First, so that the casino's signatures name the lab's Machine.
    bindLab(module);
    bindBatch(module);
    bindVecEnv(module);

    const auto playMachine = [](MiniCasino& casino, minicasino::lab::Machine machine) {
        return casino.playMachine(machine == minicasino::lab::Machine::A ? MiniCasino::Machine::A
                                                                         : MiniCasino::Machine::B);
    };
    constexpr const char* playMachineDoc =
        "Plays one machine, lab.Machine.A or lab.Machine.B: one draw, and its payout\n"
        "(0, 1, 5 or 100) as an int, as play(\"A\") or play(\"B\") would answer it.";
    constexpr const char* expectationDoc =
        "The machine's expectation exactly as given, negative when hidden: never the drawn one.";
    py::class_<MiniCasino>(module, "MiniCasino", casinoDoc)
        .def(py::init([](double expA, double expB, const py::object& seed) {
                 return MiniCasino(checkedExpectation("exp_a", expA), checkedExpectation("exp_b", expB),
                                   checkedSeed(seed));
             }),
             py::arg("exp_a"), py::arg("exp_b"), py::arg("seed"),
             "Seeds the thread's generator with seed, draws any hidden expectation and builds both machines.")
        .def("play", &MiniCasino::play, py::arg("request"), playDoc)
        .def("play_machine", playMachine, py::arg("machine"), playMachineDoc)
        .def("playMachine", playMachine, py::arg("machine"), playMachineDoc)
        .def("getexpA", &MiniCasino::getexpA,
             "Machine A's expectation exactly as given, negative when hidden: never the drawn one.")
        .def("getexpB", &MiniCasino::getexpB,
             "Machine B's expectation exactly as given, negative when hidden: never the drawn one.")
        .def_property_readonly("exp_a", &MiniCasino::getexpA, expectationDoc)
        .def_property_readonly("exp_b", &MiniCasino::getexpB, expectationDoc);

    py::class_<Episode> episode(module, "_Episode",
                                "An episode of CasinoEnv: its casino, its counters and the rule of a step.");
    episode.def(py::init<int, int>(), py::arg("money"), py::arg("plays"))
        .def(
            "build",
            [](Episode& episode, double expA, double expB, const py::object& seed) {
                episode.build(checkedExpectation("exp_a", expA), checkedExpectation("exp_b", expB),
                              checkedSeed(seed));
            },
            py::arg("exp_a"), py::arg("exp_b"), py::arg("seed"), "Builds the casino anew from seed.")
        .def_property_readonly("has_casino", &Episode::hasCasino, "Whether a casino is built.")
        .def("restart", &Episode::restart, "Starts an episode on the casino as it is; the first observation.")
        .def("close", &Episode::close, "Drops the casino: a step needs a new one.")
        .def_property_readonly(
            "seen",
            [](const Episode& episode) {
                return py::make_tuple(episode.seen[0], episode.seen[1], episode.seen[2], episode.seen[3]);
            },
            "The plays and coins won on A, then on B.")
        .def_readonly("bankroll", &Episode::bankroll, "The bankroll.")
        .def_readonly("steps", &Episode::steps, "The steps of the episode so far.");
    const auto step = py::reinterpret_steal<py::object>(
        PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(episode.ptr()), &episodeStepMethod));
    if (!step) {
        throw py::error_already_set();
    }
    episode.attr("step") = step;
}
