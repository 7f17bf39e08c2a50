// The scheduler with many more blocks than threads: blocks of 64 runs, a
// window of a few blocks a thread, and many times round it. A block lost or
// computed twice gives other figures than one thread does, or leaves the lab
// waiting for it (which the test's time limit turns into a failure).

#include <gtest/gtest.h>

#include <string>

#include "LabRun.h"
#include "ScratchFolder.h"

namespace {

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
