// The engine of minicasino.env.VecCasinoEnv: a batch of casinos, one coin a
// play, each with a generator state, machines and episode of its own, reset
// and stepped over the whole batch per call, with the GIL released while it
// steps.
//
// Environment i plays exactly what a CasinoEnv plays: a reset with a seed
// builds its casino as MiniCasino(expA, expB, seed) does (hidden
// expectations take the first draws of the seed's sequence, A's first), each
// play is one step of its own state paid by the machine's value bounds, and
// a reset without a seed goes on with the same casino and state. The
// environments share nothing, so the threads of a step share them in ranges,
// whichever thread takes which, with the same numbers for any count of
// threads.

#include "VecEnv.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <minicasino/MiniCasino.h>
#include "Lab.h"
#include "PlatformRandom.h"

namespace py = pybind11;

namespace {

// When a finished environment starts its next episode.
enum class Autoreset : std::uint8_t {
    NextStep,  // the step after its last one resets it, with a reward of 0
    SameStep,  // its last step resets it at once, its final observation and info beside
    Disabled,  // only reset() does, for the environments that its mask names
};

// Where an environment is in its episode.
enum class Phase : std::uint8_t {
    Unbuilt,  // never reset: no casino yet
    Playing,  // within an episode
    Ended,    // its last step ended the episode; the next needs a reset
};

// What a step of one environment reads and writes, together.
struct Episode {
    std::array<std::int64_t, 4> seen{};          // plays on A, won on A, plays on B, won on B
    std::int64_t bankroll = 0;                   // coins left
    std::int64_t steps = 0;                      // plays in this episode
    std::array<std::array<int, 3>, 2> bounds{};  // A's and B's SlotMachine::valueBounds
    std::uint32_t state = 0;                     // the casino's own generator state
    Phase phase = Phase::Unbuilt;
};

// What the casino was built with: read at a reset and at an episode's end.
struct Built {
    std::int64_t seed = 0;
    double meanA = 0.0;
    double meanB = 0.0;
};

// Threads that share the ranges of one job at a time. run(total, job) splits
// 0 to total into ranges, calls job(first, last) once for each, on the
// calling thread and on the workers, and returns the sum of what the calls
// returned once all are done. A range is at least `smallest` entries, so
// that a step too short to share wakes no thread and every range is worth
// the hand-over.
//
// A job is published as one word: its number and a bit for each of its
// ranges (at most 32), set once a thread has taken that range. A thread
// takes a range by setting its bit, and only while the word still names
// the job it looked at, so that a worker that comes late to a job that is
// already done takes nothing from the next one. Each thread takes its own
// share of the ranges first, the same share every step, so that an
// environment's state stays in the cache of the core that stepped it last;
// then it takes any left, so that a thread that the system leaves asleep
// holds nothing back but the range it is in. The caller waits until every
// range is done. Between jobs the workers wait 0.2 ms awake, spinning and
// then yielding their core, since the next step usually follows within
// microseconds and waking a sleeping thread costs more than a range's work,
// and then sleep until the next job.
class Workers {
public:
    using Job = std::function<py::ssize_t(py::ssize_t, py::ssize_t)>;

    // At most `mostRanges` ranges a job, and so as many threads.
    static constexpr unsigned mostRanges = 32;

    Workers(unsigned count, py::ssize_t smallest) : smallest(smallest) {
        for (unsigned worker = 1; worker < std::min(count, mostRanges); ++worker) {
            threads.emplace_back([this, worker] { work(worker); });
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    Workers(Workers&&) = delete;
    Workers& operator=(Workers&&) = delete;
    ~Workers() {
        {
            const std::lock_guard lock(mutex);
            stopping.store(true);
            word.fetch_add(jobOne);
        }
        wake.notify_all();
        for (auto& thread : threads) {
            thread.join();
        }
    }

    // `job` must not throw.
    py::ssize_t run(py::ssize_t total, const Job& job) {
        // A few ranges a thread, so that one that starts late leaves its
        // share to the others.
        const auto helpers = static_cast<py::ssize_t>(threads.size() + 1);
        const py::ssize_t ranges =
            std::clamp<py::ssize_t>(std::min<py::ssize_t>(total / smallest, helpers * 4), 1, mostRanges);
        if (threads.empty() || ranges == 1) {
            return job(0, total);
        }
        current = &job;
        size = total;
        width = (total + ranges - 1) / ranges;
        count.store(static_cast<unsigned>(ranges), std::memory_order_relaxed);
        done.store(0);
        sum.store(0);
        // The bits beyond the job's ranges are set from the start.
        const std::uint64_t unused = ranges == mostRanges ? 0 : ~std::uint64_t{0} << ranges & rangeBits;
        const std::uint64_t number = (word.load() >> jobShift) + 1;
        word.store(number << jobShift | unused);
        if (sleeping.load() > 0) {
            { const std::lock_guard lock(mutex); }
            wake.notify_all();
        }
        const std::uint64_t taken = drain(number, 0);
        for (std::uint32_t spins = 0; done.load() != static_cast<std::uint64_t>(ranges) - taken; ++spins) {
            relax(spins);
        }
        return sum.load();
    }

private:
    static constexpr unsigned jobShift = 32;
    static constexpr std::uint64_t rangeBits = 0xffffffffU;
    static constexpr std::uint64_t jobOne = std::uint64_t{1} << jobShift;

    // A pause in a wait: a spin at first, then a yield to the system, so
    // that on a machine with more threads to run than cores a waiting thread
    // leaves its core to the thread that it waits for.
    static void relax(std::uint32_t spins) {
        if (spins < 256) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }

    // Takes and does ranges of job `number` while it has some left, its own
    // share first: thread `helper` of the caller (0) and the workers. Returns
    // how many it did; a worker's are counted in `done` as well.
    std::uint64_t drain(std::uint64_t number, unsigned helper) {
        std::uint64_t did = 0;
        std::uint64_t seen = word.load();
        std::uint64_t own = 0;  // the bits of this thread's share, once the job is known
        for (;;) {
            const std::uint64_t free = ~seen & rangeBits;
            if (seen >> jobShift != number || free == 0) {
                return did;
            }
            if (own == 0) {
                // This thread's share of the job's ranges; a late thread may
                // read the next job's count, but then takes nothing.
                const unsigned ranges = count.load(std::memory_order_relaxed);
                const unsigned helpers = static_cast<unsigned>(threads.size()) + 1;
                const unsigned first = ranges * helper / helpers;
                const unsigned last = ranges * (helper + 1) / helpers;
                own = (last - first == mostRanges ? rangeBits
                                                  : ((std::uint64_t{1} << (last - first)) - 1) << first) |
                      (std::uint64_t{1} << jobShift);  // never empty
            }
            const std::uint64_t mine = free & own;
            const auto range = static_cast<unsigned>(std::countr_zero(mine != 0 ? mine : free));
            if (!word.compare_exchange_weak(seen, seen | std::uint64_t{1} << range)) {
                continue;
            }
            // The job cannot end while this range is not done.
            const auto first = static_cast<py::ssize_t>(range) * width;
            const py::ssize_t result = (*current)(std::min(first, size), std::min(first + width, size));
            sum.fetch_add(result);
            ++did;
            seen = word.load();
        }
    }

    void work(unsigned helper) {
        std::uint64_t number = word.load() >> jobShift;
        for (;;) {
            // Spin a while for the next job, then sleep until it comes.
            const auto until = std::chrono::steady_clock::now() + spinFor;
            std::uint32_t spins = 0;
            while (word.load() >> jobShift == number && !stopping.load()) {
                if (++spins % 64 == 0 && std::chrono::steady_clock::now() > until) {
                    std::unique_lock lock(mutex);
                    sleeping.fetch_add(1);
                    wake.wait(lock, [this, number] {
                        return word.load() >> jobShift != number || stopping.load();
                    });
                    sleeping.fetch_sub(1);
                    break;
                }
                relax(spins);
            }
            if (stopping.load()) {
                return;
            }
            number = word.load() >> jobShift;
            done.fetch_add(drain(number, helper));
        }
    }

    // How long a worker spins after a job before it sleeps.
    static constexpr std::chrono::microseconds spinFor{200};

    const py::ssize_t smallest;
    // The job's settings, written by the caller before it publishes the job
    // and read by a thread only while a range of it is free or taken by it.
    const Job* current = nullptr;
    py::ssize_t size = 0;
    py::ssize_t width = 0;
    // Its ranges: atomic, since a thread that comes late may read it while
    // the next job is set up, and then takes nothing.
    std::atomic<unsigned> count{0};
    // The job's number and the bits of its ranges taken.
    std::atomic<std::uint64_t> word{0};
    std::atomic<std::uint64_t> done{0};  // ranges that workers have finished
    std::atomic<py::ssize_t> sum{0};
    std::atomic<int> sleeping{0};
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::thread> threads;
};

template <typename T>
py::array_t<T> vector(py::ssize_t count) {
    return py::array_t<T>(count);
}

template <typename T>
py::array_t<T> zeros(std::vector<py::ssize_t> shape) {
    py::array_t<T> array(std::move(shape));
    std::fill_n(array.mutable_data(), array.size(), T{});
    return array;
}

bool any(const py::array_t<bool>& mask) {
    const bool* entry = mask.data();
    return std::any_of(entry, entry + mask.size(), [](bool value) { return value; });
}

// Adds `key` with its values and `_key` with the mask of the environments
// that have one, as a vector environment batches its environments' infos,
// where `present`: when some environment has one.
template <typename T>
void addInfo(py::dict& infos, const char* key, const py::array_t<T>& values, const py::array_t<bool>& mask,
             bool present) {
    if (present) {
        infos[key] = values;
        infos[py::str("_") + py::str(key)] = mask;
    }
}

class VecCasino {
public:
    VecCasino(py::ssize_t count, double expA, double expB, std::int64_t money, std::int64_t plays,
              Autoreset autoreset, unsigned threads)
        : count(count),
          expA(expA),
          expB(expB),
          money(money),
          plays(plays),
          autoreset(autoreset),
          episodes(static_cast<std::size_t>(count)),
          built(static_cast<std::size_t>(count)),
          unbuilt(count),
          // No more threads than ranges of a step.
          workers(static_cast<unsigned>(
                      std::clamp<py::ssize_t>(threads, 1, std::max<py::ssize_t>(1, count / chunk))),
                  chunk) {}

    // Whether each environment has a casino: false until its first reset.
    [[nodiscard]] py::array_t<bool> hasCasino() const {
        auto result = vector<bool>(count);
        bool* out = result.mutable_data();
        for (py::ssize_t i = 0; i < count; ++i) {
            out[i] = at(i).phase != Phase::Unbuilt;
        }
        return result;
    }

    // Starts an episode in each environment that `mask` names: one whose
    // seed is from 0 to 2**32 - 1 gets its casino built anew from it, one
    // whose seed is -1 goes on with its casino. Returns the observations of
    // all environments (the others' stay as they were) and the infos of the
    // reset ones.
    py::tuple reset(const py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>& seeds,
                    const py::array_t<bool, py::array::c_style | py::array::forcecast>& mask) {
        if (seeds.size() != count || mask.size() != count) {
            throw py::value_error("reset: seeds and mask must have one entry per environment");
        }
        const std::int64_t* seed = seeds.data();
        const bool* chosen = mask.data();
        for (py::ssize_t i = 0; i < count; ++i) {
            if (chosen[i] &&
                (seed[i] < -1 || seed[i] > 0xffffffffLL || (seed[i] == -1 && !hasBeenBuilt(i)))) {
                throw py::value_error("reset: environment " + std::to_string(i) +
                                      " has no seed to build its casino with");
            }
        }
        auto seedInfo = zeros<std::int64_t>({count});
        auto bankrollInfo = zeros<std::int64_t>({count});
        std::int64_t* seedOut = seedInfo.mutable_data();
        std::int64_t* bankrollOut = bankrollInfo.mutable_data();
        for (py::ssize_t i = 0; i < count; ++i) {
            if (!chosen[i]) {
                continue;
            }
            Episode& episode = at(i);
            if (seed[i] >= 0) {
                build(i, static_cast<std::uint32_t>(seed[i]));
            }
            unbuilt -= static_cast<py::ssize_t>(episode.phase == Phase::Unbuilt);
            ended -= static_cast<py::ssize_t>(episode.phase == Phase::Ended);
            startEpisode(episode);
            seedOut[i] = built[static_cast<std::size_t>(i)].seed;
            bankrollOut[i] = money;
        }
        py::dict infos;
        const bool some = any(mask);
        addInfo(infos, "seed", seedInfo, mask, some);
        addInfo(infos, "bankroll", bankrollInfo, mask, some);
        return py::make_tuple(observations(), infos);
    }

    // Plays one coin in each environment, on A for the action 0 and B for 1,
    // and returns (observations, rewards, terminations, truncations, infos)
    // as the autoreset mode has them. `given` is what np.asarray makes an
    // array of integers of one entry per environment from. Refuses another
    // dtype (TypeError), another shape or other actions (ValueError), an
    // environment never reset, and in Disabled mode one whose episode has
    // ended (RuntimeError), before anything changes.
    py::tuple step(const py::object& given) {
        const py::array array = py::isinstance<py::array>(given)
                                    ? py::reinterpret_borrow<py::array>(given)
                                    : py::array(py::module_::import("numpy").attr("asarray")(given));
        const char kind = array.dtype().kind();
        if (kind != 'i' && kind != 'u') {
            throw py::type_error("actions must be integers (0 or 1), not an array of " +
                                 py::str(array.dtype()).cast<std::string>());
        }
        if (array.ndim() != 1 || array.shape(0) != count) {
            throw py::value_error("actions must have the shape (" + std::to_string(count) + ",), not " +
                                  py::str(array.attr("shape")).cast<std::string>());
        }
        if (kind == 'u' && array.itemsize() == 8) {
            // Above 2**63 - 1 an unsigned value would come back as a small one.
            const auto values =
                py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(array);
            const std::uint64_t* const first = values.data();
            const auto* bad =
                std::find_if(first, first + count, [](std::uint64_t value) { return value > 1; });
            if (bad != first + count) {
                throw py::value_error("actions: each must be 0 (machine A) or 1 (machine B); environment " +
                                      std::to_string(bad - first) + " has " + std::to_string(*bad));
            }
        }
        const auto actions =
            py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(array);
        const std::int64_t* action = actions.data();
        const std::int64_t* const end = action + count;
        std::int64_t outside = 0;
        for (const std::int64_t* entry = action; entry != end; ++entry) {
            outside |= *entry & ~std::int64_t{1};
        }
        if (outside != 0) {
            const auto* bad =
                std::find_if(action, end, [](std::int64_t value) { return value != 0 && value != 1; });
            throw py::value_error("actions: each must be 0 (machine A) or 1 (machine B); environment " +
                                  std::to_string(bad - action) + " has " + std::to_string(*bad));
        }
        if (unbuilt > 0) {
            throw std::runtime_error("environment " + std::to_string(firstIn(Phase::Unbuilt)) +
                                     " has not begun an episode: call reset() first");
        }
        if (autoreset == Autoreset::Disabled && ended > 0) {
            throw std::runtime_error("environment " + std::to_string(firstIn(Phase::Ended)) +
                                     " has ended its episode: with autoreset_mode Disabled, reset it with "
                                     "reset(options={\"reset_mask\": ...}) first");
        }
        return stepChecked(action);
    }

private:
    [[nodiscard]] Episode& at(py::ssize_t i) { return episodes[static_cast<std::size_t>(i)]; }
    [[nodiscard]] const Episode& at(py::ssize_t i) const { return episodes[static_cast<std::size_t>(i)]; }
    [[nodiscard]] bool hasBeenBuilt(py::ssize_t i) const { return at(i).phase != Phase::Unbuilt; }

    [[nodiscard]] py::ssize_t firstIn(Phase phase) const {
        const auto found = std::find_if(episodes.begin(), episodes.end(),
                                        [phase](const Episode& episode) { return episode.phase == phase; });
        return found == episodes.end() ? -1 : found - episodes.begin();
    }

    // The casino of MiniCasino(expA, expB, seed), with the state that its
    // draws have left: the thread's own sequence is put back afterwards.
    void build(py::ssize_t i, std::uint32_t seed) {
        const std::uint32_t thread = platform::getState();
        const BuiltExpectations expectations = builtExpectations(expA, expB, seed);
        Episode& episode = at(i);
        episode.state = platform::getState();
        platform::setState(thread);
        const SlotMachine machineA(expectations.a);
        const SlotMachine machineB(expectations.b);
        episode.bounds = {machineA.valueBounds(), machineB.valueBounds()};
        built[static_cast<std::size_t>(i)] = {seed, machineA.exactMean(), machineB.exactMean()};
    }

    void startEpisode(Episode& episode) const {
        episode.seen = {};
        episode.bankroll = money;
        episode.steps = 0;
        episode.phase = Phase::Playing;
    }

    [[nodiscard]] py::array_t<std::int64_t> observations() const {
        py::array_t<std::int64_t> result({count, py::ssize_t{4}});
        std::int64_t* out = result.mutable_data();
        for (const Episode& episode : episodes) {
            out = std::copy(episode.seen.begin(), episode.seen.end(), out);
        }
        return result;
    }

    py::tuple stepChecked(const std::int64_t* action);

    // The fewest environments a thread steps at a time, about 3
    // microseconds' work: a step of fewer than twice as many is the calling
    // thread's alone.
    static constexpr py::ssize_t chunk = 512;

    py::ssize_t count;
    double expA;
    double expB;
    std::int64_t money;
    std::int64_t plays;
    Autoreset autoreset;
    std::vector<Episode> episodes;
    std::vector<Built> built;
    py::ssize_t unbuilt;    // environments never reset
    py::ssize_t ended = 0;  // environments whose episode has ended, awaiting a reset
    Workers workers;
};

py::tuple VecCasino::stepChecked(const std::int64_t* action) {
    py::array_t<std::int64_t> observed({count, py::ssize_t{4}});
    auto rewards = vector<double>(count);
    auto terminations = vector<bool>(count);
    auto truncations = vector<bool>(count);
    auto payout = vector<std::int64_t>(count);
    auto payoutMask = vector<bool>(count);
    auto bankroll = vector<std::int64_t>(count);
    auto bankrollMask = vector<bool>(count);
    // Every environment has a bankroll, and all but those that start an
    // episode have a payout.
    std::fill_n(payoutMask.mutable_data(), count, true);
    std::fill_n(bankrollMask.mutable_data(), count, true);
    // In NextStep mode, the environments whose episode has ended start the
    // next one in this step instead of playing; only they have a seed in
    // the infos.
    const py::ssize_t resets = autoreset == Autoreset::NextStep ? ended : 0;
    auto seedInfo = zeros<std::int64_t>({resets > 0 ? count : 0});
    auto seedMask = zeros<bool>({resets > 0 ? count : 0});

    std::int64_t* const observedOut = observed.mutable_data();
    double* const rewardOut = rewards.mutable_data();
    bool* const terminatedOut = terminations.mutable_data();
    bool* const truncatedOut = truncations.mutable_data();
    std::int64_t* const payoutOut = payout.mutable_data();
    bool* const payoutMaskOut = payoutMask.mutable_data();
    std::int64_t* const bankrollOut = bankroll.mutable_data();
    std::int64_t* seedOut = seedInfo.mutable_data();
    bool* seedMaskOut = seedMask.mutable_data();

    const Workers::Job job = [&](py::ssize_t first, py::ssize_t last) {
        const std::int64_t stake = money;
        const std::int64_t episodePlays = plays;
        py::ssize_t endedHere = 0;
        for (py::ssize_t i = first; i < last; ++i) {
            Episode& episode = at(i);
            std::int64_t* const row = observedOut + 4 * i;
            if (episode.phase == Phase::Ended) {
                // Only in NextStep mode: this step is the reset.
                startEpisode(episode);
                std::fill_n(row, 4, 0);
                rewardOut[i] = 0.0;
                terminatedOut[i] = false;
                truncatedOut[i] = false;
                payoutOut[i] = 0;
                payoutMaskOut[i] = false;
                bankrollOut[i] = stake;
                seedOut[i] = built[static_cast<std::size_t>(i)].seed;
                seedMaskOut[i] = true;
                continue;
            }
            // The counters in locals, updated without indexing them by the
            // machine: a store at a computed place in an array that is read
            // back whole at once stalls the read until the store is done.
            const std::int64_t onB = action[i];
            const std::int64_t onA = 1 - onB;
            const auto machine = static_cast<std::size_t>(onB);
            const int paid = SlotMachine::payoutFor(platform::next(episode.state), episode.bounds[machine]);
            const std::int64_t playsA = episode.seen[0] + onA;
            const std::int64_t wonA = episode.seen[1] + onA * paid;
            const std::int64_t playsB = episode.seen[2] + onB;
            const std::int64_t wonB = episode.seen[3] + onB * paid;
            const std::int64_t left = episode.bankroll + paid - 1;
            const std::int64_t steps = episode.steps + 1;
            episode.seen = {playsA, wonA, playsB, wonB};
            episode.bankroll = left;
            episode.steps = steps;
            const bool broke = left <= 0;
            const bool outOfPlays = !broke && steps >= episodePlays;
            if (broke || outOfPlays) {
                episode.phase = Phase::Ended;
                ++endedHere;
            }
            row[0] = playsA;
            row[1] = wonA;
            row[2] = playsB;
            row[3] = wonB;
            rewardOut[i] = static_cast<double>(paid - 1);
            terminatedOut[i] = broke;
            truncatedOut[i] = outOfPlays;
            payoutOut[i] = paid;
            bankrollOut[i] = left;
        }
        return endedHere;
    };
    {
        const py::gil_scoped_release release;
        // In NextStep mode every environment that had ended was reset above.
        ended = workers.run(count, job);
    }

    py::dict infos;
    if (ended == 0) {
        addInfo(infos, "payout", payout, payoutMask, resets < count);
        addInfo(infos, "bankroll", bankroll, bankrollMask, true);
        addInfo(infos, "seed", seedInfo, seedMask, resets > 0);
        return py::make_tuple(observed, rewards, terminations, truncations, infos);
    }

    // The end of an episode: both machines' exact means and its pseudo-regret.
    auto meanA = zeros<double>({count});
    auto meanB = zeros<double>({count});
    auto regret = zeros<double>({count});
    auto endMask = zeros<bool>({count});
    bool* const endOut = endMask.mutable_data();
    for (py::ssize_t i = 0; i < count; ++i) {
        if (!terminatedOut[i] && !truncatedOut[i]) {
            continue;
        }
        const Built& casino = built[static_cast<std::size_t>(i)];
        const Episode& episode = at(i);
        const std::int64_t worsePlays = casino.meanA < casino.meanB   ? episode.seen[0]
                                        : casino.meanB < casino.meanA ? episode.seen[2]
                                                                      : 0;
        endOut[i] = true;
        meanA.mutable_data()[i] = casino.meanA;
        meanB.mutable_data()[i] = casino.meanB;
        regret.mutable_data()[i] = std::fabs(casino.meanA - casino.meanB) * static_cast<double>(worsePlays);
    }
    const auto maskCopy = [&endMask] { return py::array_t<bool>(endMask.attr("copy")()); };

    if (autoreset != Autoreset::SameStep) {
        addInfo(infos, "payout", payout, payoutMask, resets < count);
        addInfo(infos, "bankroll", bankroll, bankrollMask, true);
        addInfo(infos, "seed", seedInfo, seedMask, resets > 0);
        addInfo(infos, "mean_a", meanA, maskCopy(), true);
        addInfo(infos, "mean_b", meanB, maskCopy(), true);
        addInfo(infos, "pseudo_regret", regret, endMask, true);
        return py::make_tuple(observed, rewards, terminations, truncations, infos);
    }

    // SameStep: the last step's observation and info go to final_obs and
    // final_info, and the environment starts its next episode at once, with
    // the infos of that reset.
    auto finalObserved = zeros<std::int64_t>({count, py::ssize_t{4}});
    auto finalPayout = zeros<std::int64_t>({count});
    auto finalBankroll = zeros<std::int64_t>({count});
    seedInfo = zeros<std::int64_t>({count});
    seedMask = zeros<bool>({count});
    seedOut = seedInfo.mutable_data();
    seedMaskOut = seedMask.mutable_data();
    for (py::ssize_t i = 0; i < count; ++i) {
        if (!endOut[i]) {
            continue;
        }
        Episode& episode = at(i);
        std::copy(episode.seen.begin(), episode.seen.end(), finalObserved.mutable_data() + 4 * i);
        finalPayout.mutable_data()[i] = payoutOut[i];
        finalBankroll.mutable_data()[i] = bankrollOut[i];
        startEpisode(episode);
        std::fill_n(observedOut + 4 * i, 4, 0);
        payoutOut[i] = 0;
        payoutMaskOut[i] = false;
        bankrollOut[i] = money;
        seedOut[i] = built[static_cast<std::size_t>(i)].seed;
        seedMaskOut[i] = true;
    }
    const py::ssize_t finished = ended;
    ended = 0;
    py::dict finalInfo;
    addInfo(finalInfo, "payout", finalPayout, maskCopy(), true);
    addInfo(finalInfo, "bankroll", finalBankroll, maskCopy(), true);
    addInfo(finalInfo, "mean_a", meanA, maskCopy(), true);
    addInfo(finalInfo, "mean_b", meanB, maskCopy(), true);
    addInfo(finalInfo, "pseudo_regret", regret, maskCopy(), true);
    infos["final_obs"] = finalObserved;
    infos["_final_obs"] = maskCopy();
    infos["final_info"] = finalInfo;
    infos["_final_info"] = endMask;
    addInfo(infos, "payout", payout, payoutMask, finished < count);
    addInfo(infos, "bankroll", bankroll, bankrollMask, true);
    addInfo(infos, "seed", seedInfo, seedMask, true);
    return py::make_tuple(observed, rewards, terminations, truncations, infos);
}

Autoreset autoresetNamed(const std::string& name) {
    if (name == "NextStep") {
        return Autoreset::NextStep;
    }
    if (name == "SameStep") {
        return Autoreset::SameStep;
    }
    if (name == "Disabled") {
        return Autoreset::Disabled;
    }
    throw py::value_error("autoreset_mode must be \"NextStep\", \"SameStep\" or \"Disabled\", not " +
                          py::repr(py::str(name)).cast<std::string>());
}

constexpr const char* vecCasinoDoc = R"(The engine of minicasino.env.VecCasinoEnv; use that class instead.

_VecCasino(num_envs, exp_a, exp_b, money, plays, autoreset_mode, threads):
num_envs casinos, each with a generator state of its own, stepped together
on ``threads`` threads with the GIL released.
)";

}  // namespace

void bindVecEnv(py::module_& module) {
    py::class_<VecCasino>(module, "_VecCasino", vecCasinoDoc)
        .def(py::init([](py::ssize_t count, double expA, double expB, std::int64_t money, std::int64_t plays,
                         const std::string& autoreset, py::ssize_t threads) {
                 if (count < 1 || money < 1 || plays < 1 || threads < 1) {
                     throw py::value_error("num_envs, money, plays and threads must each be at least 1");
                 }
                 return std::make_unique<VecCasino>(
                     count, checkedExpectation("exp_a", expA), checkedExpectation("exp_b", expB), money,
                     plays, autoresetNamed(autoreset), static_cast<unsigned>(threads));
             }),
             py::arg("num_envs"), py::arg("exp_a"), py::arg("exp_b"), py::arg("money"), py::arg("plays"),
             py::arg("autoreset_mode"), py::arg("threads"))
        .def(
            "reset", &VecCasino::reset, py::arg("seeds"), py::arg("mask"),
            "Starts the episodes that mask names: seeds of -1 go on with their casino, others build it anew.")
        .def("step", &VecCasino::step, py::arg("actions"),
             "Plays one coin in every environment: 0 on machine A, 1 on B.")
        .def("has_casino", &VecCasino::hasCasino, "Whether each environment has been reset at least once.");
}
