#pragma once

// The lab as a library: policies that play the casino's two machines, run over
// many seeds with results that are the same on every platform and for any
// number of threads.
//
// A policy of your own derives from Policy; a PolicyEntry names it, says what
// it does and how to make it, and declares its settings. runLab runs the whole
// command line of minicasino-lab with your entries beside the built-in ones;
// runPolicy gives one policy's results to your own program.
//
// The version of the lab is the project's, from <minicasino/Version.h>:
// MINICASINO_VERSION ("1.3.0") and MINICASINO_VERSION_NUMBER (10300).

#include <minicasino/MiniCasino.h>
#include <minicasino/Version.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace minicasino::lab {

// A policy chooses one of the casino's machines, as MiniCasino names them.
using Machine = MiniCasino::Machine;

// What a run has seen of one machine.
struct MachineRecord {
    int plays = 0;
    std::int64_t won = 0;
    // The plays that paid each of SlotMachine::payouts (0, 1, 5 and 100 coins).
    std::array<int, SlotMachine::payouts.size()> paid{};
};

// What a run has seen of both machines, in the order of its plays.
struct History {
    MachineRecord a;
    MachineRecord b;

    [[nodiscard]] int plays() const { return a.plays + b.plays; }
    // Adds one play of `machine` that paid `payout` (0, 1, 5 or 100).
    void record(Machine machine, int payout);
};

namespace detail {

// The 64-bit Mersenne Twister, whose sequence the C++ standard fixes as
// std::mt19937_64's: the same outputs for the same seed, bit for bit. It is
// the library's own because the standard library's twist branches on a random
// bit of every word, a mispredicted branch every other output; this one
// selects the constant with a mask. The twist is compiled into the library;
// an output's tempering, integer operations only, is inlined where it is drawn.
class Mt19937_64 {
public:
    // As std::mt19937_64::seed(seed).
    void seed(std::uint64_t seed);
    // The next output, as std::mt19937_64's operator() gives it.
    std::uint64_t operator()() {
        const std::uint64_t output = peek();
        ++next;
        return output;
    }
    // The output that operator() gives next, without drawing it, and then
    // draws it where `draw` is true, else leaves it next: a run that needs a
    // draw only on some plays takes it without a branch.
    std::uint64_t peek() {
        if (next == words) {
            twist();
        }
        return temper(state[next]);
    }
    void drawPeeked(bool draw) { next += draw ? 1U : 0U; }

    // Word i of the state after the twist, from word i, the word after it and
    // the word `shift` on (each index taken round the state's end).
    static constexpr std::uint64_t twisted(std::uint64_t word, std::uint64_t following,
                                           std::uint64_t far) noexcept {
        constexpr std::uint64_t upper = ~std::uint64_t{0} << 31U;
        constexpr std::uint64_t matrix = 0xb5026f5aa96619e9U;
        const std::uint64_t y = (word & upper) | (following & ~upper);
        return far ^ (y >> 1U) ^ (matrix & (0U - (y & 1U)));
    }
    static constexpr std::size_t words = 312;
    static constexpr std::size_t shift = 156;

    // The output made from a word of the state.
    static std::uint64_t temper(std::uint64_t z) {
        z ^= (z >> 29U) & 0x5555555555555555U;
        z ^= (z << 17U) & 0x71d67fffeda60000U;
        z ^= (z << 37U) & 0xfff7eee000000000U;
        z ^= z >> 43U;
        return z;
    }

private:
    void twist();

    std::array<std::uint64_t, words> state{};
    std::size_t next = words;
};

}  // namespace detail

// A policy's own chance: the raw output of the 64-bit Mersenne Twister, whose
// sequence the C++ standard fixes as std::mt19937_64's, mapped to numbers by
// the library's own code, since the standard library's distributions differ
// between implementations. Every number is made from IEEE double +, -, *, /
// and sqrt, the library's own logarithm and exponential, and constant tables
// written with their exact bits, all compiled into the library: a seed gives
// the same numbers on every platform and with any compiler flags of a program
// that uses it.
class Chance {
public:
    // The shape of a gamma distribution of scale 1, above 0 and finite, with
    // the constants its variates need, worked out once: drawing many variates
    // of one shape then costs no division.
    class GammaShape {
    public:
        // Throws std::invalid_argument unless 0 < shape < infinity.
        explicit GammaShape(double shape);
        [[nodiscard]] double value() const { return shape; }

    private:
        friend class Chance;
        double shape;
        double d = 0.0;        // the shape drawn from (shape + 1 below 1), less 1/3
        double c = 0.0;        // 1 / sqrt(9 d)
        double squeeze = 0.0;  // 1 / (108 d): see gamma
        double inverse = 0.0;  // 1 / shape below 1, else 0: no boost
    };

    // Restarts the sequence: the numbers after seed(s) are the same for the
    // same s.
    void seed(std::uint32_t seed);

    // Uniform in [0, 1): the top 53 bits of one output, times 2^-53. Inline,
    // as choice() is: both are exact under any compiler flags.
    double uniform() { return static_cast<double>(engine() >> 11U) * 0x1.0p-53; }

    // A or B, each with chance one half: A when one uniform() is below 0.5.
    Machine choice() { return uniform() < 0.5 ? Machine::A : Machine::B; }

    // Standard normal, by a ziggurat of 256 layers: one output gives the
    // layer (its low 8 bits), the sign (bit 8) and the point in the layer
    // (its top 53 bits), and about 99 draws in 100 end there. The rest take
    // further outputs, and an exponential or logarithm.
    double normal();

    // Gamma of that shape and scale 1, by Marsaglia and Tsang's method: a
    // normal variate and a uniform one of 32 bits a try (two such uniforms
    // from one output, its high half first), with a squeeze fitted to the
    // shape, so that logarithms are taken only for the few tries it cannot
    // accept (about 4 in 100 at shape 1, fewer as the shape grows). A
    // shape below 1 draws a variate of shape + 1, then a uniform u as
    // uniform() does, and returns the variate times (1 - u)^(1 / shape).
    double gamma(const GammaShape& shape);
    double gamma(double shape);
    // variates[i] = gamma(*shapes[i]) for each i in turn, in one call: the
    // same numbers. The spans are of the same size.
    void gammas(std::span<const GammaShape* const> shapes, std::span<double> variates);

private:
    // The variates are made from the engine's outputs in the library's source,
    // by code shared with the lab's runs played in step.
    detail::Mt19937_64 engine;
    std::uint32_t spareHalf = 0;  // the low half of the last output, when
    bool hasSpareHalf = false;    // the squeeze's uniforms have not used it yet
};

// A policy chooses the machine of every play of a run. Its own chance comes
// from a Chance of its own, never from the casino's generator, whose draws
// decide the payouts. Each run gets a fresh policy from its entry's make, then
// start() with the run's seed, so that nothing carries over from one run to
// the next and no result depends on the threads.
class Policy {
public:
    Policy() = default;
    Policy(const Policy&) = delete;
    Policy& operator=(const Policy&) = delete;
    Policy(Policy&&) = delete;
    Policy& operator=(Policy&&) = delete;
    virtual ~Policy() = default;

    // Starts a run: restarts the policy's own chance from `seed`.
    virtual void start(std::uint32_t seed) = 0;
    // The machine for the next play, given what this run has seen so far.
    virtual Machine choose(const History& seen) = 0;
};

class BatchPolicy;

// What a setting's check finds of a value: that the policy accepts it, or the
// problem with it, such as "must be a number from 0 to 1".
class SettingCheck {
public:
    [[nodiscard]] static SettingCheck accept() { return {}; }
    // Throws std::invalid_argument for an empty problem: a refusal says why.
    [[nodiscard]] static SettingCheck refuse(std::string problem);
    // The spelling of 1.2, a check that returns a string: empty for a value
    // accepted, else the problem. Implicit, so that such a check still
    // converts; deprecated in 1.3, to go in 1.4.
    // cppcheck-suppress noExplicitConstructor
    [[deprecated("return SettingCheck::accept() or SettingCheck::refuse(problem)")]] SettingCheck(
        std::string problem);  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool accepted() const { return !why.has_value(); }
    // What is wrong with the value; none when it is accepted.
    [[nodiscard]] const std::optional<std::string>& problem() const { return why; }

private:
    SettingCheck() = default;
    std::optional<std::string> why;
};

// One setting that a policy declares, with its default: the one place that
// gives the default, which the policy's factory reads from Parameters.
struct Setting {
    std::string key;
    double value = 0.0;   // the default
    std::string summary;  // for --help
    // Whether the policy takes a value. None takes any finite number.
    std::function<SettingCheck(double)> check{};
};

// A policy's settings as a run uses them: every declared key with its value,
// the default unless the experiment overrides it.
class Parameters {
public:
    Parameters() = default;
    explicit Parameters(std::vector<std::pair<std::string, double>> values);

    // The value of `key`. Throws std::out_of_range, naming the key and the
    // settings there are, for a key the policy does not declare: a mistyped
    // key fails the run rather than running with another value.
    [[nodiscard]] double number(std::string_view key) const;
    // The value of `key`, or `fallback` if the policy declares no such key:
    // the spelling of 1.2, deprecated in 1.3, to go in 1.4.
    [[deprecated("use number(key), with the default declared in the entry's Setting")]] [[nodiscard]] double
    number(std::string_view key, double fallback) const;
    // Every key and its value, in the order that the entry declares them.
    [[nodiscard]] const std::vector<std::pair<std::string, double>>& values() const;

private:
    std::vector<std::pair<std::string, double>> entries;
};

// A policy that the lab can run: its name on the command line, one line on
// what it does, how to make one with its settings' values, and the settings
// it declares (none, if left out).
struct PolicyEntry {
    std::string name;
    std::string summary;
    std::function<std::unique_ptr<Policy>(const Parameters&)> make;
    std::vector<Setting> settings{};
    // The same policy written for many runs at once (see BatchPolicy), if
    // it is: the lab then plays each block of runs in step with it, and
    // each run's choices must be those that `make`'s policy makes for it.
    std::function<std::unique_ptr<BatchPolicy>(const Parameters&)> makeBatch{};
    // For a batch policy whose every call costs much whatever its runs (one
    // written in Python): the blocks of runs that one such policy plays in
    // step, when the lab plays the blocks on one thread. It is then started
    // with the seeds of all their runs and chooses for all of them in one
    // call (BatchPolicy::chooseAcross). The results are the same for any
    // value.
    int batchBlocks = 1;
};

// The lab's own policies, in the order that `all` runs them.
const std::vector<PolicyEntry>& builtInPolicies();

// One experiment: every policy makes `runs` runs; run i (from 0) plays a
// casino seeded with firstSeed + i, modulo 2^32, and starts the policy's own
// chance from the same seed.
struct Experiment {
    int runs = 10000;
    std::uint32_t firstSeed = 0;
    double expA = 1.2;  // as given to the casino: a negative one is hidden
    double expB = 1.1;
    int money = 1000;
    int plays = 720;
    // Values that override the defaults of the policies' declared settings,
    // by policy name and key; a setting not given here keeps its default.
    std::map<std::string, std::map<std::string, double, std::less<>>, std::less<>> overrides{};
};

// A setting of an experiment or of a policy that cannot be run: setting() is
// its name (such as "plays", "exp-a" or "epsilon-greedy.epsilon"), and what()
// says "<setting>: <what is wrong>".
class SettingError : public std::invalid_argument {
public:
    SettingError(std::string setting, const std::string& problem);
    [[nodiscard]] const std::string& setting() const { return name; }
    [[nodiscard]] const std::string& problem() const { return text; }

private:
    std::string name;
    std::string text;
};

// One run of one policy.
struct RunResult {
    int run = 0;
    std::uint32_t seed = 0;
    BuiltExpectations built;
    int playsA = 0;
    int playsB = 0;
    int finalBankroll = 0;
    // The best machine's exact mean payout minus the other's, times the plays
    // on the other; zero when the means are equal.
    double pseudoRegret = 0.0;
    int bestMachinePlays = 0;  // plays on a machine whose mean is the highest
};

namespace detail {

// What RunBatch keeps of its runs, lane by lane (one lane a run), in one
// object, so that the compiler sees that no two arrays overlap.
struct BatchLanes {
    static constexpr std::size_t size = 64;
    template <typename T>
    using Lanes = std::array<T, size>;
    // One machine as seen by every run, and the generator values at which
    // each run's machine pays more: a value below bound[0] pays 0, below
    // bound[1] 1, below bound[2] 5, and any other 100.
    struct Record {
        Lanes<int> plays{};
        Lanes<std::int64_t> won{};
        std::array<Lanes<int>, SlotMachine::payouts.size()> paid{};
        std::array<Lanes<int>, SlotMachine::payouts.size() - 1> bound{};
    };
    Lanes<std::uint32_t> state{};    // each run's casino generator
    std::array<Record, 2> record{};  // A's, then B's
    Lanes<int> onB{};                // 1 where the next play is B's
};

}  // namespace detail

// Runs of one experiment played in step: every run has its own casino, seed
// and history, and one play() advances every run by one play of the machine
// chosen for it, working on several runs at once. A run sees, pays and ends
// exactly as it does when played alone. What each run has seen is kept
// machine by machine as arrays over the runs, ready for a policy that looks
// at all runs at once (and for numpy).
class RunBatch {
public:
    // The most runs in one batch.
    static constexpr std::size_t capacity = detail::BatchLanes::size;

    // Runs first to first + count - 1 of `experiment`, 1 <= count <=
    // capacity, each with its casino built and nothing played. The
    // experiment is not checked (see runPolicy). Throws std::invalid_argument
    // for a count outside 1..capacity.
    RunBatch(const Experiment& experiment, int first, std::size_t count);

    [[nodiscard]] std::size_t size() const { return count; }
    // The plays that every run has made so far.
    [[nodiscard]] int plays() const { return made; }
    // Each run's seed, which also starts its policy's chance.
    [[nodiscard]] std::span<const std::uint32_t> seeds() const { return {seed.data(), count}; }
    // The expectations that run i's machines were built with.
    [[nodiscard]] BuiltExpectations built(std::size_t run) const { return builtWith[run]; }
    // Each run's casino generator state: its next value is drawn from the
    // state's next step.
    [[nodiscard]] std::span<const std::uint32_t> generatorStates() const {
        return {lanes.state.data(), count};
    }

    // What each run has seen of `machine`: its plays, coins won, and plays
    // that paid SlotMachine::payouts[tier] (tier 0 to 3; paid throws
    // std::out_of_range for another).
    [[nodiscard]] std::span<const int> plays(Machine machine) const {
        return {lanes.record[index(machine)].plays.data(), count};
    }
    [[nodiscard]] std::span<const std::int64_t> won(Machine machine) const {
        return {lanes.record[index(machine)].won.data(), count};
    }
    [[nodiscard]] std::span<const int> paid(Machine machine, std::size_t tier) const {
        return {lanes.record[index(machine)].paid.at(tier).data(), count};
    }
    // What run i has seen, as a policy of one run sees it.
    [[nodiscard]] History history(std::size_t run) const;

    // One play of every run: run i plays choices[i] (as many as the runs).
    // Throws std::invalid_argument for another number of choices.
    void play(std::span<const Machine> choices);
    // One play of every run, each on `machine`.
    void play(Machine machine);

private:
    static std::size_t index(Machine machine) { return machine == Machine::A ? 0 : 1; }

    std::size_t count;
    int made = 0;
    std::array<std::uint32_t, capacity> seed{};
    std::array<BuiltExpectations, capacity> builtWith{};
    detail::BatchLanes lanes;
};

// A policy written for many runs at once: it chooses the next machine of
// every run of a RunBatch in one call. Each run keeps its own chance and
// state, and its choices are the same as when the run is played alone.
class BatchPolicy {
public:
    BatchPolicy() = default;
    BatchPolicy(const BatchPolicy&) = delete;
    BatchPolicy& operator=(const BatchPolicy&) = delete;
    BatchPolicy(BatchPolicy&&) = delete;
    BatchPolicy& operator=(BatchPolicy&&) = delete;
    virtual ~BatchPolicy() = default;

    // Starts the runs of a batch, at most RunBatch::capacity: run i's own
    // chance restarts from seeds[i], and nothing carries over from earlier
    // runs.
    virtual void start(std::span<const std::uint32_t> seeds) = 0;
    // The machine of every run's next play: choices[i] for run i of `batch`,
    // the batch that start() was given the seeds of.
    virtual void choose(const RunBatch& batch, std::span<Machine> choices) = 0;
    // The machine of every run's next play when start() was given the seeds
    // of several batches played in step, batch after batch: `choices` holds
    // the first batch's runs, then the next one's. By default, for a single
    // batch, choose(); more throw std::logic_error.
    virtual void chooseAcross(std::span<const RunBatch> batches, std::span<Machine> choices);
};

// A 95% confidence interval of a mean: mean - t sd / sqrt(n) to
// mean + t sd / sqrt(n), where t is the 0.975 quantile of Student's t with
// n - 1 degrees of freedom (12.706 for n = 2, 2.776 for 5, 1.96 as n grows).
struct Interval {
    double low = 0.0;
    double high = 0.0;
};

// Count, mean and spread of a stream of values, by Welford's update; two
// summaries of consecutive stretches merge into the summary of both. Every
// result depends only on the values and the order in which they are added or
// merged.
class RunningStats {
public:
    void add(double value);
    // Appends the values summarised by `later`, which followed this one's.
    void merge(const RunningStats& later);

    [[nodiscard]] std::int64_t count() const { return n; }
    [[nodiscard]] double mean() const { return average; }
    // The sample standard deviation (divisor n - 1); none for fewer than two
    // values.
    [[nodiscard]] std::optional<double> sd() const;
    // None for fewer than two values.
    [[nodiscard]] std::optional<Interval> ci95() const;

private:
    std::int64_t n = 0;
    double average = 0.0;
    double squares = 0.0;  // the sum of squared deviations from the mean
};

// What the lab reports of a policy's final bankrolls.
struct BankrollSummary {
    double mean = 0.0;
    std::optional<double> sd;  // none for one run
    std::optional<Interval> ci95;
    int min = 0;
    int p05 = 0;
    int median = 0;
    int p95 = 0;
    int max = 0;
};

// The pseudo-regret after one play of the curve, over a policy's runs.
struct CurvePoint {
    int play = 0;
    double mean = 0.0;
    std::optional<Interval> ci95;  // none for one run
};

// What the lab reports of one policy.
struct PolicyResult {
    std::string name;
    Parameters parameters;  // the settings it ran with
    BankrollSummary bankroll;
    RunningStats pseudoRegret;
    double bestMachineShare = 0.0;  // of all plays of all runs
    std::vector<CurvePoint> curve;  // empty unless asked for
};

// How to run: none of these changes a result.
struct RunOptions {
    int threads = 1;
    bool curve = false;  // collect PolicyResult::curve
    // Called with every run, in run order, on the calling thread.
    std::function<void(const RunResult&)> onRun;
    // Called on the calling thread now and then with the runs done so far.
    std::function<void(int)> onProgress;
};

// Runs every run of `policy` in `experiment`, split across threads in fixed
// blocks of runs whose results are merged in block order. Throws SettingError
// for runs or plays below 1, a NaN or infinite expectation, a bankroll that
// could leave a signed 32-bit integer, threads below 1, a setting that the
// entry does not declare or a value that its check refuses; and whatever the
// policy or a callback throws.
PolicyResult runPolicy(const Experiment& experiment, const PolicyEntry& policy, const RunOptions& options);

// Where the lab writes. Progress goes to `err` only when it is a terminal.
struct Streams {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;
};

// Runs the command line of a lab program, with `policies` beside the
// built-in ones, and returns its exit status: 0 on success and for --help and
// --version; 2 for a bad option or value, after one line on stderr that names
// the option and what is wrong and one line that points to --help, and for a
// policy whose name is a built-in one's, "all", repeated, empty or holds a
// comma, after one line; 1 if an output cannot be written, after one line. A
// failed run writes nothing to stdout and leaves no file behind.
// The program's name, which its usage line, its version and every message
// give, is `program`; without it (or where it is empty), the file name of
// argv[0] (on Windows without its .exe), or minicasino-lab where argv[0] is
// missing or empty.
int runLab(int argc, char** argv, const std::vector<PolicyEntry>& policies = {});
int runLab(std::string_view program, int argc, char** argv, const std::vector<PolicyEntry>& policies = {});
// The same for the command line `args` (the program's name first), written to
// `streams`.
int runLab(std::span<const char* const> args, Streams streams, const std::vector<PolicyEntry>& policies = {});
int runLab(std::string_view program, std::span<const char* const> args, Streams streams,
           const std::vector<PolicyEntry>& policies = {});

}  // namespace minicasino::lab
