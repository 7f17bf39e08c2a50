// The extension module minicasino._minicasino: the casino as Python sees it.
// The package minicasino (minicasino/__init__.py) re-exports what is public;
// its Python files build on these classes.

#include <pybind11/pybind11.h>

#include <minicasino/Version.h>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <minicasino/MiniCasino.h>
#include <minicasino/lab.h>
#include "Lab.h"

namespace py = pybind11;

std::uint32_t checkedSeed(std::int64_t seed) {
    if (seed < 0 || seed > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
        throw py::value_error("seed must be from 0 to 4294967295, not " + std::to_string(seed));
    }
    return static_cast<std::uint32_t>(seed);
}

namespace {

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

    py::class_<MiniCasino>(module, "MiniCasino", casinoDoc)
        .def(py::init([](double expA, double expB, std::int64_t seed) {
                 return MiniCasino(expA, expB, checkedSeed(seed));
             }),
             py::arg("exp_a"), py::arg("exp_b"), py::arg("seed"),
             "Seeds the thread's generator with seed, draws any hidden expectation and builds both machines.")
        .def("play", &MiniCasino::play, py::arg("request"), playDoc)
        .def(
            "playMachine",
            [](MiniCasino& casino, minicasino::lab::Machine machine) {
                return casino.playMachine(machine == minicasino::lab::Machine::A ? MiniCasino::Machine::A
                                                                                 : MiniCasino::Machine::B);
            },
            py::arg("machine"),
            "Plays one machine, lab.Machine.A or lab.Machine.B: one draw, and its payout\n"
            "(0, 1, 5 or 100) as an int, as play(\"A\") or play(\"B\") would answer it.")
        .def("getexpA", &MiniCasino::getexpA,
             "Machine A's expectation exactly as given, negative when hidden: never the drawn one.")
        .def("getexpB", &MiniCasino::getexpB,
             "Machine B's expectation exactly as given, negative when hidden: never the drawn one.");
}
