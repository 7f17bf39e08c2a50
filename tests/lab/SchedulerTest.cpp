// The scheduler on its own, and the lab on it with many more blocks than
// threads: blocks of 64 runs, a window of a few blocks a thread, and many
// times round it. A block lost or computed twice gives other figures than one
// thread does, or leaves the lab waiting for it (which the test's time limit
// turns into a failure).

#include "run/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LabRun.h"
#include "ScratchFolder.h"

namespace lab = minicasino::lab;

namespace {

// A block's result that names its block; some blocks take longer, so that
// they come in out of order.
lab::BlockResult resultOf(std::int64_t block) {
    if (block % 5 == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    lab::BlockResult result;
    result.bestMachinePlays = block;
    return result;
}

TEST(Scheduler, ConsumesEveryBlockOnceInOrderOnTheCallingThreadWithFewAhead) {
    struct Case {
        std::int64_t blocks;
        int workers;
    };
    for (const Case c : {Case{0, 3}, Case{1, 4}, Case{5, 8}, Case{200, 1}, Case{200, 2}, Case{500, 4}}) {
        const std::string which = std::to_string(c.blocks) + " blocks on " + std::to_string(c.workers);
        std::mutex mutex;
        std::vector<int> computed(static_cast<std::size_t>(c.blocks), 0);
        std::vector<std::int64_t> consumed;
        std::atomic<std::int64_t> mostAhead{0};
        bool elsewhere = false;
        const std::thread::id caller = std::this_thread::get_id();
        lab::inBlockOrder(
            c.blocks, c.workers,
            [&](std::int64_t block) {
                {
                    const std::lock_guard lock(mutex);
                    ++computed[static_cast<std::size_t>(block)];
                    const auto ahead = block - static_cast<std::int64_t>(consumed.size());
                    mostAhead = std::max<std::int64_t>(mostAhead, ahead);
                }
                return resultOf(block);
            },
            [&](lab::BlockResult&& result) {
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
                const std::lock_guard lock(mutex);
                consumed.push_back(result.bestMachinePlays);
            });
        std::vector<std::int64_t> inOrder;
        for (std::int64_t block = 0; block < c.blocks; ++block) {
            inOrder.push_back(block);
        }
        EXPECT_EQ(consumed, inOrder) << which;
        EXPECT_EQ(computed, std::vector<int>(static_cast<std::size_t>(c.blocks), 1)) << which;
        EXPECT_FALSE(elsewhere) << which;
        // A block is counted consumed once it is taken, just before consume
        // sees it, so one more may be under way by then.
        EXPECT_LE(mostAhead, 8 * c.workers) << which;
    }
}

TEST(Scheduler, TheFirstFailureOnEitherSideEndsItAndComesBack) {
    // A worker's block fails: the exception comes back from inBlockOrder,
    // once every thread has finished, and no block after it is consumed.
    for (const int workers : {1, 4}) {
        std::int64_t last = -1;
        EXPECT_THROW(lab::inBlockOrder(
                         100, workers,
                         [](std::int64_t block) {
                             if (block == 37) {
                                 throw std::domain_error("block 37");
                             }
                             return resultOf(block);
                         },
                         [&last](lab::BlockResult&& result) { last = result.bestMachinePlays; }),
                     std::domain_error)
            << workers << " workers";
        EXPECT_LT(last, 37) << workers << " workers";
    }
    // Consuming fails: no block further than the window is computed.
    std::atomic<std::int64_t> furthest{0};
    EXPECT_THROW(lab::inBlockOrder(
                     1000, 3,
                     [&furthest](std::int64_t block) {
                         furthest = std::max<std::int64_t>(furthest, block);
                         return resultOf(block);
                     },
                     [](lab::BlockResult&& result) {
                         if (result.bestMachinePlays == 10) {
                             throw std::length_error("block 10");
                         }
                     }),
                 std::length_error);
    EXPECT_LE(furthest, 10 + 8 * 3);
}

// The table and every file of 20000 short runs (313 blocks) on `threads`.
std::string everything(const std::string& threads) {
    const ScratchFolder folder("lab-scheduler");
    const labtest::Outcome outcome =
        labtest::runLab({"--policy", "uniform,thompson", "--runs", "20000", "--plays", "6", "--exp-a", "-1",
                         "--exp-b", "-1", "--threads", threads, "--out", folder.path().string()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.out + labtest::contents(folder.path() / "summary.json") +
           labtest::contents(folder.path() / "runs.csv") + labtest::contents(folder.path() / "curves.csv");
}

TEST(Scheduler, ManyBlocksOnFewThreadsGiveWhatOneThreadGives) {
    const std::string one = everything("1");
    EXPECT_TRUE(everything("3") == one) << "3 threads differ from one";
}

}  // namespace
