// Policies written in Python with numpy over a batch of runs: BatchChance,
// each run's own chance drawn for all runs in one call, and the adapter that
// lets the lab play a minicasino.lab.BatchPolicy a block of runs at a time.

#include "BatchPolicy.h"

#include "Lab.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace minicasino::lab;

namespace {

constexpr std::uint64_t largestSeed = 0xffffffffU;

// The blocks of runs that a batch policy written in Python plays in step.
constexpr int pythonBatchBlocks = 64;

std::string dtypeName(const py::array& array) { return py::str(array.dtype()).cast<std::string>(); }

std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(array.shape(i));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// `value` as a numpy array, as np.asarray makes it; TypeError naming `what`
// for an object that numpy cannot make one of.
py::array asArray(const char* what, const py::handle& value) {
    py::array array = py::array::ensure(value);
    if (!array) {
        PyErr_Clear();
        throw py::type_error(std::string(what) + ": must be a numpy array, not " +
                             py::repr(value).cast<std::string>());
    }
    return array;
}

void checkLength(const char* what, const py::array& array, std::size_t runs) {
    if (array.ndim() != 1 || static_cast<std::size_t>(array.shape(0)) != runs) {
        throw py::value_error(std::string(what) + ": must have shape (" + std::to_string(runs) +
                              ",), one entry a run, not " + shapeText(array));
    }
}

// The seeds of a batch from a one-dimensional array of integers, each from 0
// to 2**32 - 1. Floats and booleans are refused: a seed is never rounded.
std::vector<std::uint32_t> checkedSeeds(const py::handle& given) {
    const py::array array = asArray("seeds", given);
    const char kind = array.dtype().kind();
    if (kind != 'i' && kind != 'u') {
        throw py::type_error("seeds: must be an array of integers, not of " + dtypeName(array));
    }
    if (array.ndim() != 1) {
        throw py::value_error("seeds: must be one-dimensional, not of shape " + shapeText(array));
    }
    std::vector<std::uint32_t> seeds(static_cast<std::size_t>(array.shape(0)));
    const auto check = [&seeds](std::size_t i, auto seed) {
        if (seed < 0 || static_cast<std::uint64_t>(seed) > largestSeed) {
            throw py::value_error("seeds: " + std::to_string(seed) + " (entry " + std::to_string(i) +
                                  ") is outside 0 to 4294967295");
        }
        seeds[i] = static_cast<std::uint32_t>(seed);
    };
    if (kind == 'u') {
        const auto values =
            py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(array);
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            check(i, static_cast<std::int64_t>(std::min<std::uint64_t>(values.data()[i], largestSeed + 1)));
        }
    } else {
        const auto values =
            py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(array);
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            check(i, values.data()[i]);
        }
    }
    return seeds;
}

using Mask = py::array_t<bool, py::array::c_style>;

// The runs that draw: all of them for None, else a boolean array of one
// entry a run.
std::optional<Mask> drawingRuns(const py::object& where, std::size_t runs) {
    if (where.is_none()) {
        return std::nullopt;
    }
    const py::array array = asArray("where", where);
    if (array.dtype().kind() != 'b') {
        throw py::type_error("where: must be an array of booleans, not of " + dtypeName(array));
    }
    checkLength("where", array, runs);
    return Mask::ensure(array);
}

// Each run's own Chance, drawn for all runs or those that `where` picks.
class BatchChance {
public:
    explicit BatchChance(const std::vector<std::uint32_t>& seeds) : chances(seeds.size()) {
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            chances[i].seed(seeds[i]);
        }
    }

    [[nodiscard]] std::size_t size() const { return chances.size(); }

    // An array of a draw a run: draw(chance, i) for run i where it draws,
    // else 0, made without the GIL.
    template <typename T, typename Draw>
    py::array_t<T> drawn(const py::object& where, const Draw& draw) {
        const std::optional<Mask> mask = drawingRuns(where, size());
        py::array_t<T> values(static_cast<py::ssize_t>(size()));
        T* out = values.mutable_data();
        const bool* drawing = mask ? mask->data() : nullptr;
        {
            const py::gil_scoped_release noGil;
            for (std::size_t i = 0; i < size(); ++i) {
                out[i] = drawing == nullptr || drawing[i] ? draw(chances[i], i) : T{};
            }
        }
        return values;
    }

    py::array_t<double> gamma(const py::handle& shape, const py::object& where) {
        const py::array given = asArray("shape", shape);
        const char kind = given.dtype().kind();
        if (kind != 'f' && kind != 'i' && kind != 'u') {
            throw py::type_error("shape: must be a number or an array of numbers, not of " +
                                 dtypeName(given));
        }
        if (given.ndim() != 0) {
            checkLength("shape", given, size());
        }
        const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given);
        const std::optional<Mask> mask = drawingRuns(where, size());
        // Every shape that is drawn from is checked before any run draws, so
        // that a refused call moves no run's stream.
        std::vector<std::optional<Chance::GammaShape>> shapes(size());
        for (std::size_t i = 0; i < size(); ++i) {
            if (!mask || mask->data()[i]) {
                const double value = values.data()[given.ndim() == 0 ? 0 : i];
                try {
                    shapes[i].emplace(value);
                } catch (const std::invalid_argument&) {
                    throw py::value_error("shape: " + py::repr(py::float_(value)).cast<std::string>() +
                                          " (run " + std::to_string(i) + ") must be above 0 and finite");
                }
            }
        }
        return drawn<double>(where,
                             [&shapes](Chance& chance, std::size_t i) { return chance.gamma(*shapes[i]); });
    }

private:
    std::vector<Chance> chances;
};

// What the runs of a batch have seen, as a BatchPolicy sees it: int64
// arrays over the runs, owned here and refreshed in place before each
// choose, read-only to the policy. The pointers are to the arrays' data,
// taken before they were made read-only.
struct Seen {
    struct Record {
        std::int64_t* plays = nullptr;
        std::int64_t* won = nullptr;
        std::int64_t* paid = nullptr;  // (runs, 4): plays that paid each tier
    };
    std::array<Record, 2> records;
    std::int64_t* plays = nullptr;
    py::object view;  // seen.a, seen.b and seen.plays
};

// A new int64 array of that shape, read-only to Python; `data` gets the
// pointer to its data.
py::array_t<std::int64_t> readOnly(std::vector<py::ssize_t> shape, std::int64_t*& data) {
    py::array_t<std::int64_t> array(std::move(shape));
    data = array.mutable_data();
    std::fill_n(data, array.size(), 0);
    array.attr("flags").attr("writeable") = false;
    return array;
}

class PythonBatchPolicy final : public BatchPolicy {
public:
    explicit PythonBatchPolicy(py::object policy)
        : policy(std::move(policy)), chooseMethod(this->policy.attr("choose")) {}
    PythonBatchPolicy(const PythonBatchPolicy&) = delete;
    PythonBatchPolicy& operator=(const PythonBatchPolicy&) = delete;
    PythonBatchPolicy(PythonBatchPolicy&&) = delete;
    PythonBatchPolicy& operator=(PythonBatchPolicy&&) = delete;
    ~PythonBatchPolicy() override {
        const py::gil_scoped_acquire gil;
        seen.reset();
        chooseMethod = py::object();
        policy = py::object();
    }

    void start(std::span<const std::uint32_t> seeds) override {
        const py::gil_scoped_acquire gil;
        const auto runs = static_cast<py::ssize_t>(seeds.size());
        py::array_t<std::int64_t> given(runs);
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            given.mutable_data()[i] = seeds[i];
        }
        seen = std::make_unique<Seen>();
        const py::module_ types = py::module_::import("types");
        std::array<py::object, 2> records;
        for (std::size_t m = 0; m < 2; ++m) {
            Seen::Record& record = seen->records.at(m);
            const auto tiers = static_cast<py::ssize_t>(SlotMachine::payouts.size());
            records.at(m) =
                types.attr("SimpleNamespace")(py::arg("plays") = readOnly({runs}, record.plays),
                                              py::arg("won") = readOnly({runs}, record.won),
                                              py::arg("paid") = readOnly({runs, tiers}, record.paid));
        }
        seen->view = types.attr("SimpleNamespace")(py::arg("a") = records[0], py::arg("b") = records[1],
                                                   py::arg("plays") = readOnly({runs}, seen->plays));
        policy.attr("start")(given);
    }

    void choose(const RunBatch& batch, std::span<Machine> choices) override {
        chooseAcross(std::span<const RunBatch>(&batch, 1), choices);
    }

    void chooseAcross(std::span<const RunBatch> batches, std::span<Machine> choices) override {
        const py::gil_scoped_acquire gil;
        constexpr std::size_t tiers = SlotMachine::payouts.size();
        std::size_t from = 0;  // the batch's first run among all
        for (const RunBatch& batch : batches) {
            const std::size_t runs = batch.size();
            for (std::size_t m = 0; m < 2; ++m) {
                const Machine machine = m == 0 ? Machine::A : Machine::B;
                Seen::Record& record = seen->records.at(m);
                std::copy_n(batch.plays(machine).begin(), runs, record.plays + from);
                std::copy_n(batch.won(machine).begin(), runs, record.won + from);
                std::int64_t* paid = record.paid + from * tiers;
                for (std::size_t tier = 0; tier < tiers; ++tier) {
                    const std::span<const int> tierPaid = batch.paid(machine, tier);
                    for (std::size_t i = 0; i < runs; ++i) {
                        paid[i * tiers + tier] = tierPaid[i];
                    }
                }
            }
            std::fill_n(seen->plays + from, runs, batch.plays());
            from += runs;
        }
        const std::size_t runs = from;
        const py::object machines = chooseMethod(seen->view);
        const py::array array = asArray("choose()", machines);
        const char kind = array.dtype().kind();
        if (kind != 'i' && kind != 'u') {
            throw py::type_error("choose() must return an array of integers, 0 for A and 1 for B, not of " +
                                 dtypeName(array));
        }
        checkLength("choose()", array, runs);
        const auto values =
            py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(array);
        for (std::size_t i = 0; i < runs; ++i) {
            const std::int64_t value = values.data()[i];
            if (value != 0 && value != 1) {
                throw py::value_error("choose() returned " + std::to_string(value) + " for run " +
                                      std::to_string(i) + ": a machine is 0 (A) or 1 (B)");
            }
            choices[i] = value == 0 ? Machine::A : Machine::B;
        }
    }

private:
    py::object policy;
    py::object chooseMethod;  // policy.choose, looked up once
    std::unique_ptr<Seen> seen;
};

}  // namespace

PolicyEntry pythonBatchEntry(const std::string& name, const py::handle& factory) {
    PolicyEntry entry{name, "a batch policy written in Python",
                      [](const Parameters& /*parameters*/) -> std::unique_ptr<Policy> {
                          throw std::logic_error("a batch policy is played a block of runs at a time");
                      }};
    entry.makeBatch = [factory](const Parameters& parameters) -> std::unique_ptr<BatchPolicy> {
        const py::gil_scoped_acquire gil;
        return std::make_unique<PythonBatchPolicy>(factory(settingsDict(parameters)));
    };
    // A call into Python and its numpy operations cost about the same for
    // 64 runs as for thousands: a policy plays up to 4096 runs at once.
    entry.batchBlocks = pythonBatchBlocks;
    return entry;
}

void bindBatch(py::module_& module) {
    py::class_<BatchChance>(module, "BatchChance",
                            R"(The own chances of many runs, drawn for all of them at once.

BatchChance(seeds) holds a Chance for each seed of `seeds`, an array of
integers from 0 to 4294967295. Each draw returns an array of one number a run:
run i's entry is what Chance(seeds[i]) draws at that point of its sequence.
`where`, a boolean array of one entry a run, draws only in the runs where it
is true; the others' sequences do not move, and their entries are 0.
)")
        .def(py::init([](const py::handle& seeds) { return BatchChance(checkedSeeds(seeds)); }),
             py::arg("seeds"))
        .def("__len__", &BatchChance::size, "The number of runs.")
        .def(
            "uniform",
            [](BatchChance& chance, const py::object& where) {
                return chance.drawn<double>(where, [](Chance& own, std::size_t) { return own.uniform(); });
            },
            py::arg("where") = py::none(), "Uniform numbers in [0, 1), as Chance.uniform draws them.")
        .def(
            "choice",
            [](BatchChance& chance, const py::object& where) {
                return chance.drawn<std::int64_t>(where, [](Chance& own, std::size_t) -> std::int64_t {
                    return own.choice() == Machine::A ? 0 : 1;
                });
            },
            py::arg("where") = py::none(), "Machines as Chance.choice draws them: 0 for A, 1 for B (int64).")
        .def(
            "normal",
            [](BatchChance& chance, const py::object& where) {
                return chance.drawn<double>(where, [](Chance& own, std::size_t) { return own.normal(); });
            },
            py::arg("where") = py::none(), "Standard normal numbers, as Chance.normal draws them.")
        .def("gamma", &BatchChance::gamma, py::arg("shape"), py::arg("where") = py::none(),
             "Gamma numbers of scale 1, as Chance.gamma draws them: `shape` is one number for every run or "
             "an array of one a run. A shape that is not above 0 and finite, in a run that draws, raises "
             "ValueError before any run draws.");
}
