// The scheduler with many more blocks than threads: blocks of 64 runs, a
// window of a few blocks a thread, and many times round it. A block lost or
// computed twice gives other figures than one thread does, or leaves the lab
// waiting for it (which the test's time limit turns into a failure).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The table and every file of 20000 short runs (313 blocks) on `threads`.
std::string everything(const std::string& threads) {
    const ScratchFolder folder("lab-scheduler");
    const std::string out = folder.path().string();
    const std::vector<const char*> argv = {
        "minicasino-lab", "--policy", "uniform,thompson", "--runs", "20000",     "--plays",       "6",
        "--exp-a",        "-1",       "--exp-b",          "-1",     "--threads", threads.c_str(), "--out",
        out.c_str()};
    std::ostringstream table;
    std::ostringstream err;
    EXPECT_EQ(lab::runLab(argv, {table, err, false}), 0) << err.str();
    return table.str() + contents(folder.path() / "summary.json") + contents(folder.path() / "runs.csv") +
           contents(folder.path() / "curves.csv");
}

TEST(Scheduler, ManyBlocksOnFewThreadsGiveWhatOneThreadGives) {
    const std::string one = everything("1");
    EXPECT_TRUE(everything("3") == one) << "3 threads differ from one";
}

}  // namespace
