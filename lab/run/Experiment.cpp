#include "run/Experiment.h"

#include <minicasino/MiniCasino.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/Memory.h"
#include "core/Statistics.h"
#include "run/Scheduler.h"

namespace minicasino::lab {

double machineMean(double builtExpectation) { return SlotMachine(builtExpectation).exactMean(); }

std::vector<int> curvePlays(int plays) {
    std::vector<int> checkpoints;
    if (plays <= 1000) {
        for (int play = 1; play <= plays; ++play) {
            checkpoints.push_back(play);
        }
        return checkpoints;
    }
    for (std::int64_t k = 1; k <= 1000; ++k) {
        checkpoints.push_back(static_cast<int>((k * plays + 999) / 1000));
    }
    return checkpoints;
}

namespace {

// The signal that asked to stop, 0 for none: lock-free, so that a signal
// handler may set it.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void requestStop(int signal) noexcept { stopSignal.store(signal, std::memory_order_relaxed); }

int stopRequested() noexcept { return stopSignal.load(std::memory_order_relaxed); }

void clearStop() noexcept { stopSignal.store(0, std::memory_order_relaxed); }

Stopped::Stopped(int signal) : std::runtime_error("stopped"), number(signal) {}

void throwIfStopped() {
    if (const int signal = stopRequested(); signal != 0) {
        throw Stopped(signal);
    }
}

RunResult playRun(const Experiment& experiment, Policy& policy, int run, const std::vector<int>& checkpoints,
                  std::vector<double>* regretAfter) {
    RunResult result;
    result.run = run;
    result.seed = experiment.firstSeed + static_cast<std::uint32_t>(run);
    result.built = ::builtExpectations(experiment.expA, experiment.expB, result.seed);
    const double meanA = machineMean(result.built.a);
    const double meanB = machineMean(result.built.b);
    const double gap = std::abs(meanA - meanB);

    // The casino's machines, played on this thread's generator, which
    // builtExpectations has seeded and taken the hidden draws from, as
    // building a MiniCasino would: the same draws and payouts as its
    // requests "A" and "B", without building a reply stream for every run.
    const SlotMachine machineA(result.built.a);
    const SlotMachine machineB(result.built.b);
    policy.start(result.seed);
    History seen;
    // The plays so far on the machine with the lower mean; none when the
    // means are equal.
    const auto worsePlays = [&] { return meanA < meanB ? seen.a.plays : meanB < meanA ? seen.b.plays : 0; };
    int money = experiment.money;
    std::size_t checkpoint = 0;
    for (int play = 1; play <= experiment.plays; ++play) {
        // The stop hook: a few thousand plays at most between two looks.
        if (play % stopCheckPlays == 0) {
            throwIfStopped();
        }
        const Machine machine = policy.choose(seen);
        --money;
        const int payout = (machine == Machine::A ? machineA : machineB).play();
        money += payout;
        seen.record(machine, payout);
        if (regretAfter != nullptr && checkpoint < checkpoints.size() && checkpoints[checkpoint] == play) {
            (*regretAfter)[checkpoint++] = gap * worsePlays();
        }
    }

    result.playsA = seen.a.plays;
    result.playsB = seen.b.plays;
    result.finalBankroll = money;
    result.pseudoRegret = gap * worsePlays();
    result.bestMachinePlays = experiment.plays - worsePlays();
    return result;
}

namespace {

static_assert(RunBatch::capacity == blockRuns, "a block of runs is played as one batch");

// Each run's regret a play on the machine with the lower mean, and which
// machine that is (none when the means are equal), run after run of all the
// batches.
struct Gaps {
    std::vector<double> gap;
    std::vector<std::optional<Machine>> worse;

    explicit Gaps(const std::vector<RunBatch>& batches) {
        for (const RunBatch& batch : batches) {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                const double meanA = machineMean(batch.built(i).a);
                const double meanB = machineMean(batch.built(i).b);
                gap.push_back(std::abs(meanA - meanB));
                worse.push_back(meanA < meanB   ? std::optional(Machine::A)
                                : meanB < meanA ? std::optional(Machine::B)
                                                : std::nullopt);
            }
        }
    }
    // The plays of run i of `batch`, run `run` of all, on its worse machine.
    [[nodiscard]] int worsePlays(const RunBatch& batch, std::size_t i, std::size_t run) const {
        return worse[run] ? batch.plays(*worse[run])[i] : 0;
    }
};

// The runs of `batch`, block `block`, once they have played: `from` is its
// first run among all the batches of `gaps`.
void finishBlock(const Experiment& experiment, const RunBatch& batch, std::int64_t block, const Gaps& gaps,
                 std::size_t from, bool keepRuns, BlockResult& result) {
    result.bankrolls.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::size_t run = from + i;
        RunResult played;
        played.run = static_cast<int>(block * blockRuns) + static_cast<int>(i);
        played.seed = batch.seeds()[i];
        played.built = batch.built(i);
        played.playsA = batch.plays(Machine::A)[i];
        played.playsB = batch.plays(Machine::B)[i];
        // The gambler's bankroll stays within 32 bits (checkExperiment), and
        // so does every sum on the way to it.
        played.finalBankroll = static_cast<int>(experiment.money - experiment.plays +
                                                batch.won(Machine::A)[i] + batch.won(Machine::B)[i]);
        played.pseudoRegret = gaps.gap[run] * gaps.worsePlays(batch, i, run);
        played.bestMachinePlays = experiment.plays - gaps.worsePlays(batch, i, run);
        result.bankrolls.push_back(played.finalBankroll);
        result.pseudoRegret.add(played.pseudoRegret);
        result.bestMachinePlays += played.bestMachinePlays;
        if (keepRuns) {
            result.runs.push_back(played);
        }
    }
}

// Plays the runs of `count` blocks from block `firstBlock` in step, a batch
// a block, with one batch policy that chooses for all of them at once; each
// block's result is that of its batch played alone.
std::vector<BlockResult> playBatches(const Experiment& experiment, const PolicyEntry& policy,
                                     const Parameters& parameters, std::int64_t firstBlock,
                                     std::int64_t count, const std::vector<int>& checkpoints, bool keepRuns) {
    std::vector<RunBatch> batches;
    batches.reserve(static_cast<std::size_t>(count));
    std::vector<std::uint32_t> seeds;
    for (std::int64_t block = firstBlock; block < firstBlock + count; ++block) {
        const auto first = static_cast<int>(block * blockRuns);
        const auto last = static_cast<int>(std::min<std::int64_t>(experiment.runs, (block + 1) * blockRuns));
        const RunBatch& batch =
            batches.emplace_back(experiment, first, static_cast<std::size_t>(last - first));
        seeds.insert(seeds.end(), batch.seeds().begin(), batch.seeds().end());
    }
    const std::unique_ptr<BatchPolicy> agent = policy.makeBatch(parameters);
    if (!agent) {
        throw std::runtime_error("the policy " + policy.name + " made no policy to play");
    }
    agent->start(seeds);
    const Gaps gaps(batches);

    std::vector<BlockResult> results(batches.size());
    for (BlockResult& result : results) {
        result.curve.resize(checkpoints.size());
    }
    std::vector<Machine> choices(seeds.size());
    std::size_t checkpoint = 0;
    // The stop hook: a look every stopCheckPlays plays of the blocks'
    // runs together, which the batches make a step at a time.
    const auto stepsBetweenLooks = std::max<std::int64_t>(1, stopCheckPlays / (blockRuns * count));
    for (int play = 1; play <= experiment.plays; ++play) {
        if (play % stepsBetweenLooks == 0) {
            throwIfStopped();
        }
        agent->chooseAcross(batches, choices);
        std::size_t from = 0;
        for (RunBatch& batch : batches) {
            batch.play(std::span<const Machine>(choices).subspan(from, batch.size()));
            from += batch.size();
        }
        if (checkpoint < checkpoints.size() && checkpoints[checkpoint] == play) {
            std::size_t run = 0;
            for (std::size_t b = 0; b < batches.size(); ++b) {
                for (std::size_t i = 0; i < batches[b].size(); ++i, ++run) {
                    results[b].curve[checkpoint].add(gaps.gap[run] * gaps.worsePlays(batches[b], i, run));
                }
            }
            ++checkpoint;
        }
    }

    std::size_t from = 0;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        finishBlock(experiment, batches[b], firstBlock + static_cast<std::int64_t>(b), gaps, from, keepRuns,
                    results[b]);
        from += batches[b].size();
    }
    return results;
}

}  // namespace

// Plays the runs of one block: in step as one batch for a policy written so,
// else one at a time, each with a fresh policy.
BlockResult playBlock(const Experiment& experiment, const PolicyEntry& policy, const Parameters& parameters,
                      std::int64_t block, const std::vector<int>& checkpoints, bool keepRuns) {
    const auto first = static_cast<int>(block * blockRuns);
    const auto last = static_cast<int>(std::min<std::int64_t>(experiment.runs, (block + 1) * blockRuns));
    if (policy.makeBatch) {
        throwIfStopped();
        return std::move(
            playBatches(experiment, policy, parameters, block, 1, checkpoints, keepRuns).front());
    }
    const bool curve = !checkpoints.empty();
    BlockResult result;
    result.curve.resize(checkpoints.size());
    std::vector<double> regretAfter(checkpoints.size());
    result.bankrolls.reserve(static_cast<std::size_t>(last - first));
    for (int run = first; run < last; ++run) {
        throwIfStopped();
        const std::unique_ptr<Policy> agent = policy.make(parameters);
        if (!agent) {
            throw std::runtime_error("the policy " + policy.name + " made no policy to play");
        }
        const RunResult played =
            playRun(experiment, *agent, run, checkpoints, curve ? &regretAfter : nullptr);
        result.bankrolls.push_back(played.finalBankroll);
        result.pseudoRegret.add(played.pseudoRegret);
        result.bestMachinePlays += played.bestMachinePlays;
        for (std::size_t i = 0; i < regretAfter.size(); ++i) {
            result.curve[i].add(regretAfter[i]);
        }
        if (keepRuns) {
            result.runs.push_back(played);
        }
    }
    return result;
}

namespace {

// Adds the figures of `block`, the next in block order, to a policy's
// `totals` so far, whose curve has as many plays; its runs are not kept.
void mergeBlock(BlockResult& totals, const BlockResult& block) {
    totals.bankrolls.insert(totals.bankrolls.end(), block.bankrolls.begin(), block.bankrolls.end());
    totals.pseudoRegret.merge(block.pseudoRegret);
    totals.bestMachinePlays += block.bestMachinePlays;
    for (std::size_t i = 0; i < totals.curve.size(); ++i) {
        totals.curve[i].merge(block.curve[i]);
    }
}

}  // namespace

PolicyResult runPolicy(const Experiment& experiment, const PolicyEntry& policy, const RunOptions& options) {
    return runPolicy(experiment, policy, options, {});
}

PolicyResult runPolicy(const Experiment& experiment, const PolicyEntry& policy, const RunOptions& options,
                       const BlockSchedule& schedule) {
    checkExperiment(experiment);
    if (options.threads < 1) {
        throw SettingError("threads", "must be at least 1, not " + std::to_string(options.threads));
    }
    if (!policy.make) {
        throw SettingError(policy.name, "the policy's entry has no make");
    }
    const Parameters parameters = policyParameters(experiment, policy);
    const std::vector<int> checkpoints = options.curve ? curvePlays(experiment.plays) : std::vector<int>{};
    const std::int64_t blocks = (static_cast<std::int64_t>(experiment.runs) + blockRuns - 1) / blockRuns;

    BlockResult totals;
    reserveFor(totals.bankrolls, static_cast<std::uint64_t>(experiment.runs), [&experiment, &policy] {
        return "the final bankrolls of " + std::to_string(experiment.runs) + " runs of " + policy.name;
    });
    totals.curve.resize(checkpoints.size());
    const auto workers = static_cast<int>(std::clamp<std::int64_t>(options.threads, 1, blocks));
    // A batch policy that plays several blocks in step does so when they
    // are computed one after another, here in block order: the next
    // policy.batchBlocks blocks are played together when the first is
    // asked for.
    const bool inStep = policy.makeBatch && policy.batchBlocks > 1 && workers == 1 && !schedule;
    std::vector<BlockResult> ahead;
    std::int64_t aheadFrom = 0;
    const auto compute = [&](std::int64_t block) {
        if (!inStep) {
            return playBlock(experiment, policy, parameters, block, checkpoints,
                             static_cast<bool>(options.onRun));
        }
        if (block < aheadFrom || block >= aheadFrom + static_cast<std::int64_t>(ahead.size())) {
            throwIfStopped();
            ahead = playBatches(experiment, policy, parameters, block,
                                std::min<std::int64_t>(policy.batchBlocks, blocks - block), checkpoints,
                                static_cast<bool>(options.onRun));
            aheadFrom = block;
        }
        return std::move(ahead[static_cast<std::size_t>(block - aheadFrom)]);
    };
    const auto consume = [&](BlockResult&& block) {
        mergeBlock(totals, block);
        if (options.onRun) {
            for (const RunResult& run : block.runs) {
                options.onRun(run);
            }
        }
        if (options.onProgress) {
            options.onProgress(static_cast<int>(totals.bankrolls.size()));
        }
    };
    if (schedule) {
        schedule(blocks, workers, compute, consume);
    } else {
        inBlockOrder(blocks, workers, compute, consume);
    }
    PolicyResult result;
    result.name = policy.name;
    result.parameters = parameters;
    if (totals.bankrolls.size() != static_cast<std::size_t>(experiment.runs)) {
        // A schedule that merges the blocks in another process: this one
        // has computed some of them and reports nothing.
        return result;
    }

    result.bankroll = summarizeBankrolls(totals.bankrolls);
    result.pseudoRegret = totals.pseudoRegret;
    result.bestMachineShare = static_cast<double>(totals.bestMachinePlays) /
                              (static_cast<double>(experiment.runs) * static_cast<double>(experiment.plays));
    for (std::size_t i = 0; i < checkpoints.size(); ++i) {
        result.curve.push_back({checkpoints[i], totals.curve[i].mean(), totals.curve[i].ci95()});
    }
    return result;
}

}  // namespace minicasino::lab
