/*
 * Checks that runs played in step, one play across a whole batch at a time, give bit for bit what
 * the same runs give alone. The parameterised test plays each block twice through playBlock, with
 * the entry's batch policy and with a copy that has none, and hands both results to expectSame.
 * The RunBatch tests drive a batch directly against real casinos, or wrap built-in batch policies
 * to take several batches at once through runPolicy. The last test uses the stop request, state
 * that outlives a block and has to be cleared before anything else is played.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BuiltIn.h"
#include "MiniCasino.h"
#include "run/Experiment.h"

namespace {

// The same entry without its batch: its blocks are played one run at a time.
lab::PolicyEntry oneRunAtATime(const lab::PolicyEntry& entry) {
    // Works on a copy, because the entry passed in is also the one that plays the batch side of
    // the comparison.
    lab::PolicyEntry alone = entry;
    alone.makeBatch = nullptr;
    return alone;
}

// One row serves every policy: the settings of all of them share one map, and each key's part
// before the dot says whose override it is.
struct BatchCase {
    // Becomes part of the GoogleTest name, so it may hold only letters, digits and underscores and
    // must differ from row to row.
    const char* name;
    int runs;
    double expA;
    double expB;
    int plays;
    std::map<std::string, double, std::less<>> settings;  // by "policy.key"
};

// Holds nothing of its own; it ties the table of cases to the TEST_P below by its name.
class BatchPlays : public testing::TestWithParam<BatchCase> {};

// The bits of a double, so that equal figures compare equal bit for bit.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The ASSERT macros need a function returning void, and a failure leaves this function only: the
// caller goes on to its next comparison.
void expectSame(const lab::RunningStats& got, const lab::RunningStats& want, const std::string& what) {
    ASSERT_EQ(got.count(), want.count()) << what;
    ASSERT_EQ(bits(got.mean()), bits(want.mean())) << what;
    // A missing deviation is read as -1, which no deviation can be, so a missing one never equals
    // a present one, not even 0.
    ASSERT_EQ(bits(got.sd().value_or(-1.0)), bits(want.sd().value_or(-1.0))) << what;
}

// Every figure of two blocks' results, bit for bit.
void expectSame(const lab::BlockResult& got, const lab::BlockResult& want, const std::string& what) {
    // Has to come first and end the function on failure, since the loop indexes both vectors by
    // the length of one.
    ASSERT_EQ(got.runs.size(), want.runs.size()) << what;
    for (std::size_t i = 0; i < got.runs.size(); ++i) {
        // Runs are paired by position, so both sides must hold them in the same order; the run
        // number is then compared before the figures.
        const lab::RunResult& a = got.runs[i];
        const lab::RunResult& b = want.runs[i];
        const std::string run = what + ", run " + std::to_string(b.run);
        ASSERT_EQ(a.run, b.run) << run;
        ASSERT_EQ(a.seed, b.seed) << run;
        ASSERT_EQ(bits(a.built.a), bits(b.built.a)) << run;
        ASSERT_EQ(bits(a.built.b), bits(b.built.b)) << run;
        ASSERT_EQ(a.playsA, b.playsA) << run;
        ASSERT_EQ(a.playsB, b.playsB) << run;
        ASSERT_EQ(a.finalBankroll, b.finalBankroll) << run;
        ASSERT_EQ(bits(a.pseudoRegret), bits(b.pseudoRegret)) << run;
        ASSERT_EQ(a.bestMachinePlays, b.bestMachinePlays) << run;
    }
    ASSERT_EQ(got.bankrolls, want.bankrolls) << what;
    ASSERT_EQ(got.bestMachinePlays, want.bestMachinePlays) << what;
    expectSame(got.pseudoRegret, want.pseudoRegret, what + ", regret");
    ASSERT_EQ(got.curve.size(), want.curve.size()) << what;
    for (std::size_t i = 0; i < got.curve.size(); ++i) {
        expectSame(got.curve[i], want.curve[i], what + ", curve point " + std::to_string(i));
    }
}

// The rows vary the block's fill, the length of a run and the policies' settings. In EqualMeans
// both expectations lie below 0.6: the 5-coin bound 0.95 + (5.35 - exp) / 95 is about 1.003 for
// 0.3 and 1.001 for 0.5, above every draw. A SlotMachine of either therefore never pays 100 and
// both have the same mean, (11468 + 5 * 1639) / 32768, about 0.6. ExtremeSettings takes the
// expectations 5.35 and 0.6, where the 5-coin bound is 0.95 and 1.0.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BatchPlays,
    testing::Values(BatchCase{"Defaults", 64, 1.2, 1.1, 720, {}},
                    BatchCase{"HiddenPartialBlock", 130, -1.0, -1.0, 300, {}},
                    BatchCase{"OneHiddenOnePlay", 70, -1.0, 1.1, 1, {}},
                    BatchCase{"EqualMeans",
                              65,
                              0.3,
                              0.5,
                              200,
                              {{"ucb1.c", 0.0}, {"epsilon-greedy.epsilon", 1.0}, {"thompson.prior", 0.4}}},
                    BatchCase{"ExtremeSettings",
                              3,
                              5.35,
                              0.6,
                              9000,
                              {{"ucb1.c", 1e-300},
                               {"epsilon-greedy.epsilon", 0.0},
                               {"explore-then-commit.explore", 0},
                               {"thompson.prior", 1e6}}},
                    BatchCase{"LongExploration",
                              5,
                              1.2,
                              1.1,
                              2000,
                              {{"ucb1.c", 1e300},
                               {"explore-then-commit.explore", 1500},
                               {"epsilon-greedy.epsilon", 0.7}}}),
    [](const testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// Every block of every built-in policy with a batch, played in step, gives
// the runs, bankrolls, regrets and curve that its runs give one at a time.
TEST_P(BatchPlays, AsTheirRunsPlayAlone) {
    const BatchCase& row = GetParam();
    lab::Experiment experiment;
    experiment.runs = row.runs;
    // Seeds are 32-bit and count up from here: runs 0 to 25 get 4294967270 to 4294967295, and run
    // 26 gets 0.
    experiment.firstSeed = 4294967270U;  // wraps to 0 in the first block
    experiment.expA = row.expA;
    experiment.expB = row.expB;
    experiment.plays = row.plays;
    for (const auto& [setting, value] : row.settings) {
        // Splits at the first dot: "ucb1.c" sets key "c" of policy "ucb1". Every key in the table
        // needs a dot, as without one both parts would be the whole text.
        const std::size_t dot = setting.find('.');
        experiment.overrides[setting.substr(0, dot)][setting.substr(dot + 1)] = value;
    }
    const std::vector<int> checkpoints = lab::curvePlays(row.plays);
    // Rounds up so that a short last block is played too: with 64 runs to a block, 130 runs would
    // give (130 + 63) / 64 = 3.
    const std::int64_t blocks = (row.runs + lab::blockRuns - 1) / lab::blockRuns;
    for (const lab::PolicyEntry& entry : lab::builtInPolicies()) {
        // Without a batch both sides would be played one run at a time, and the comparison would
        // show nothing.
        if (!entry.makeBatch) {
            continue;
        }
        const lab::Parameters parameters = lab::policyParameters(experiment, entry);
        for (std::int64_t block = 0; block < blocks; ++block) {
            const lab::BlockResult batch =
                lab::playBlock(experiment, entry, parameters, block, checkpoints, true);
            const lab::BlockResult alone =
                lab::playBlock(experiment, oneRunAtATime(entry), parameters, block, checkpoints, true);
            expectSame(batch, alone, entry.name + ", block " + std::to_string(block));
            // Two empty results would also compare equal, so this makes sure that runs were
            // compared at all.
            ASSERT_FALSE(batch.runs.empty());
        }
    }
}

// Run i plays B on the plays where (seed + play) is a multiple of 3, so that
// every step mixes the two machines across the runs.
bool playsB(std::uint32_t seed, int play) { return (seed + static_cast<std::uint32_t>(play)) % 3U == 0; }

// Plays 37 runs under a fixed pattern of choices, then replays each on a casino of its own with
// the same seed and choices. The second pass negates both expectations, and builtExpectations says
// what each seed's casino has in that case.
TEST(RunBatch, MixedChoicesPayAndRecordAsTheCasinoDoes) {
    lab::Experiment experiment;
    experiment.firstSeed = 4000000000U;
    for (const double hidden : {1.0, -1.0}) {
        experiment.expA = 1.2 * hidden;
        experiment.expB = 4.0 * hidden;
        constexpr std::size_t runs = 37;
        // The batch starts at run 5, so its seeds are 4000000005 to 4000000041; a batch that
        // counted from run 0 would fail the seed check.
        lab::RunBatch batch(experiment, 5, runs);
        std::vector<std::unique_ptr<MiniCasino>> casinos;
        std::vector<lab::History> seen(runs);
        for (std::size_t i = 0; i < runs; ++i) {
            ASSERT_EQ(batch.seeds()[i], experiment.firstSeed + 5 + i);
            const BuiltExpectations built =
                builtExpectations(experiment.expA, experiment.expB, batch.seeds()[i]);
            EXPECT_EQ(batch.built(i).a, built.a);
            EXPECT_EQ(batch.built(i).b, built.b);
        }
        std::vector<lab::Machine> choices(runs);
        for (int play = 0; play < 400; ++play) {
            for (std::size_t i = 0; i < runs; ++i) {
                // At play 0 the run with seed 4000000005, a multiple of 3, plays B and the next
                // two play A. Over 400 plays that first run plays B 134 times and A 266 times.
                choices[i] = playsB(batch.seeds()[i], play) ? lab::Machine::B : lab::Machine::A;
            }
            batch.play(choices);
        }
        ASSERT_EQ(batch.plays(), 400);
        // Each casino is played after the batch: building one reseeds the
        // thread's generator.
        for (std::size_t i = 0; i < runs; ++i) {
            MiniCasino casino(experiment.expA, experiment.expB, batch.seeds()[i]);
            lab::History expected;
            for (int play = 0; play < 400; ++play) {
                const auto machine = playsB(batch.seeds()[i], play) ? lab::Machine::B : lab::Machine::A;
                // The casino has to be asked in the same order of machines as the batch, because
                // both machines draw from one generator and a swapped pair of plays would get each
                // other's draws.
                expected.record(machine, casino.playMachine(machine));
            }
            const lab::History history = batch.history(i);
            for (const auto& [got, want] :
                 {std::pair{history.a, expected.a}, std::pair{history.b, expected.b}}) {
                ASSERT_EQ(got.plays, want.plays) << "run " << i;
                ASSERT_EQ(got.won, want.won) << "run " << i;
                ASSERT_EQ(got.paid, want.paid) << "run " << i;
            }
            // The batch's per-machine columns are read directly as well, as policies can see them,
            // and must agree with the history put together for the run.
            EXPECT_EQ(batch.won(lab::Machine::B)[i], expected.b.won);
            EXPECT_EQ(batch.paid(lab::Machine::A, 3)[i], expected.a.paid[3]);
        }
    }
}

// A batch needs at least one run and at most its capacity, and a play needs exactly one choice per
// run.
TEST(RunBatch, RefusesSizesThatDoNotFit) {
    const lab::Experiment experiment;
    EXPECT_THROW(lab::RunBatch(experiment, 0, 0), std::invalid_argument);
    EXPECT_THROW(lab::RunBatch(experiment, 0, lab::RunBatch::capacity + 1), std::invalid_argument);
    lab::RunBatch batch(experiment, 0, 3);
    const std::vector<lab::Machine> two(2, lab::Machine::A);
    EXPECT_THROW(batch.play(two), std::invalid_argument);
    // The number of payouts is the first index past the last tier.
    EXPECT_THROW((void)batch.paid(lab::Machine::A, SlotMachine::payouts.size()), std::out_of_range);
    // The refused play must not have been counted.
    EXPECT_EQ(batch.plays(), 0);
}

TEST(RunBatch, AnEntryWhoseBatchIsMissingFailsItsRuns) {
    lab::PolicyEntry entry = builtIn("always-a");
    // The factory is there but returns a null pointer. That differs from an entry with no factory,
    // whose runs are played one at a time: here the runs must fail.
    entry.makeBatch = [](const lab::Parameters&) { return std::unique_ptr<lab::BatchPolicy>(); };
    lab::Experiment experiment;
    experiment.runs = 3;
    EXPECT_THROW(lab::runPolicy(experiment, entry, {}), std::runtime_error);
}

// A built-in batch policy over several batches in step: one of its own for
// each batch's runs, each choosing for its batch alone. Counts the most
// batches that it was given at once.
class InStep final : public lab::BatchPolicy {
public:
    // Keeps references to the entry and to the counter, so both must outlive the policy; the
    // parameters are its own copy.
    InStep(const lab::PolicyEntry& entry, lab::Parameters parameters, std::size_t& widest)
        : entry(entry), parameters(std::move(parameters)), widest(widest) {}

    void start(std::span<const std::uint32_t> seeds) override {
        // Drops the policies of an earlier start, so that starting again leaves one policy per
        // batch and no stale ones.
        inner.clear();
        for (std::size_t first = 0; first < seeds.size(); first += lab::RunBatch::capacity) {
            inner.push_back(entry.makeBatch(parameters));
            // Assumes that each batch but the last is full. The last may be short, and subspan
            // must not be asked for more seeds than remain.
            inner.back()->start(
                seeds.subspan(first, std::min(lab::RunBatch::capacity, seeds.size() - first)));
        }
    }
    void choose(const lab::RunBatch& batch, std::span<lab::Machine> choices) override {
        // Treats the single batch as a span of one, so it is counted in widest and checked like
        // several.
        chooseAcross({&batch, 1}, choices);
    }
    void chooseAcross(std::span<const lab::RunBatch> batches, std::span<lab::Machine> choices) override {
        widest = std::max(widest, batches.size());
        ASSERT_EQ(batches.size(), inner.size());
        std::size_t first = 0;
        for (std::size_t b = 0; b < batches.size(); ++b) {
            // The choices of all batches lie end to end, so each inner policy gets the slice that
            // starts after the runs of the batches before it.
            inner[b]->choose(batches[b], choices.subspan(first, batches[b].size()));
            first += batches[b].size();
        }
        // Together the batches must cover the choices exactly, with no run left without one.
        ASSERT_EQ(first, choices.size());
    }

private:
    const lab::PolicyEntry& entry;
    lab::Parameters parameters;
    std::size_t& widest;
    std::vector<std::unique_ptr<lab::BatchPolicy>> inner;
};

// What runPolicy gives, with every run.
struct Played {
    lab::PolicyResult result;
    lab::BlockResult runs;
};

Played played(const lab::Experiment& experiment, const lab::PolicyEntry& entry, int threads) {
    Played out;
    lab::RunOptions options;
    options.threads = threads;
    options.curve = true;
    // Fills only the list of runs; the block's other figures stay at their defaults on both sides,
    // and the summaries are compared through result instead. The runs are compared by position, so
    // they must arrive in the same order whatever the number of threads.
    options.onRun = [&out](const lab::RunResult& run) { out.runs.runs.push_back(run); };
    out.result = lab::runPolicy(experiment, entry, options);
    return out;
}

TEST(RunBatch, BlocksPlayedInStepByOneBatchPolicyGiveTheSameResults) {
    lab::Experiment experiment;
    experiment.runs = 7 * lab::blockRuns + 5;  // blocks in step 3, 3 and the last 2, one of them short
    experiment.firstSeed = 4294967000U;
    experiment.expA = -1.0;
    experiment.expB = -1.0;
    experiment.plays = 300;
    for (const char* name : {"epsilon-greedy", "thompson"}) {
        const lab::PolicyEntry& entry = builtIn(name);
        const Played want = played(experiment, entry, 2);
        std::size_t widest = 0;
        lab::PolicyEntry inStep = entry;
        inStep.batchBlocks = 3;
        // Captures the built-in entry, not the altered copy, so InStep builds the built-in policy
        // inside rather than another InStep.
        inStep.makeBatch = [&entry, &widest](const lab::Parameters& parameters) {
            return std::make_unique<InStep>(entry, parameters, widest);
        };
        // With more threads than one, the blocks are played a batch at a time.
        for (const auto& [threads, batches] : {std::pair{1, std::size_t{3}}, std::pair{3, std::size_t{1}}}) {
            // The counter only grows, so the 3 of the first pass would hide the 1 expected of the
            // second.
            widest = 0;
            const Played got = played(experiment, inStep, threads);
            const std::string what = std::string(name) + ", threads " + std::to_string(threads);
            // Shows that the blocks really were played in step; equal results alone would not
            // tell.
            EXPECT_EQ(widest, batches) << what;
            expectSame(got.runs, want.runs, what);
            expectSame(got.result.pseudoRegret, want.result.pseudoRegret, what);
            EXPECT_EQ(bits(got.result.bankroll.mean), bits(want.result.bankroll.mean)) << what;
            EXPECT_EQ(got.result.bankroll.median, want.result.bankroll.median) << what;
            EXPECT_EQ(bits(got.result.bestMachineShare), bits(want.result.bestMachineShare)) << what;
            ASSERT_EQ(got.result.curve.size(), want.result.curve.size()) << what;
            for (std::size_t i = 0; i < want.result.curve.size(); ++i) {
                EXPECT_EQ(bits(got.result.curve[i].mean), bits(want.result.curve[i].mean)) << what;
                EXPECT_EQ(bits(got.result.curve[i].ci95->high), bits(want.result.curve[i].ci95->high))
                    << what;
            }
        }
    }
}

// Raising batchBlocks is not enough by itself: the batch policy must also take several batches in
// chooseAcross, as InStep does.
TEST(RunBatch, ABatchPolicyOfOneBatchAtATimeRefusesSeveral) {
    lab::PolicyEntry entry = builtIn("epsilon-greedy");
    entry.batchBlocks = 2;
    lab::Experiment experiment;
    experiment.runs = 3 * lab::blockRuns;
    EXPECT_THROW(lab::runPolicy(experiment, entry, {}), std::logic_error);
    // On several threads its blocks are played one at a time.
    lab::RunOptions threads;
    threads.threads = 2;
    EXPECT_NO_THROW(lab::runPolicy(experiment, entry, threads));
}

// A batch policy that asks the runs to stop as they start, as Ctrl-C would.
class StopsAtTheStart final : public lab::BatchPolicy {
public:
    void start(std::span<const std::uint32_t> /*seeds*/) override { lab::requestStop(2); }
    void choose(const lab::RunBatch& /*batch*/, std::span<lab::Machine> choices) override {
        std::fill(choices.begin(), choices.end(), lab::Machine::A);
    }
};

TEST(RunBatch, AStopEndsABlockWithinAFewThousandPlays) {
    lab::PolicyEntry entry = builtIn("always-a");
    entry.makeBatch = [](const lab::Parameters&) { return std::make_unique<StopsAtTheStart>(); };
    lab::Experiment experiment;
    experiment.runs = 64;
    experiment.plays = 2'000'000;  // hundreds of looks
    // Catches by hand rather than with EXPECT_THROW so that the signal number carried by the
    // exception can be read.
    try {
        lab::playBlock(experiment, entry, {}, 0, {}, false);
        ADD_FAILURE() << "the block played to its end";
    } catch (const lab::Stopped& stopped) {
        EXPECT_EQ(stopped.signal(), 2);
    }
    // A stop asked for before the block: none of it is played.
    EXPECT_THROW(lab::playBlock(experiment, builtIn("always-a"), {}, 0, {}, false), lab::Stopped);
    // The request stays set after the exception, which is why the second block stopped too; left
    // in place it would stop whatever this program plays next.
    lab::clearStop();
}

}  // namespace
