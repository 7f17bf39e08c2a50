// The lab with its standard error on a terminal, and with a standard output
// that cannot be written.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "LabRun.h"

namespace {

using Args = std::vector<std::string>;

// Two policies of 20 runs: 40 runs in all.
const Args table = {"--policy", "ucb1,uniform", "--runs", "20", "--plays", "30"};
const Args json = {"--policy", "ucb1,uniform", "--runs", "20", "--plays", "30", "--json"};

TEST(LabTerminal, ProgressGoesToTheTerminalAndNeverIntoTheOutput) {
    for (const auto& args : {table, json}) {
        const labtest::Outcome piped = labtest::runLab(args, false);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");

        const labtest::Outcome shown = labtest::runLab(args, true);
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.out, piped.out);
        // Rewritten in place, then wiped.
        EXPECT_EQ(shown.err.rfind('\r', 0), 0U) << shown.err;
        EXPECT_NE(shown.err.find("\runiform: 40 of 40 runs, "), std::string::npos) << shown.err;
        EXPECT_TRUE(shown.err.ends_with(std::string(30, ' ') + "\r")) << shown.err;
        EXPECT_EQ(shown.err.find('\n'), std::string::npos) << shown.err;

        // --progress asks for the line whatever stderr is.
        Args progressArgs = args;
        progressArgs.push_back("--progress");
        const labtest::Outcome asked = labtest::runLab(progressArgs, false);
        EXPECT_EQ(asked.status, 0);
        EXPECT_EQ(asked.out, piped.out);
        EXPECT_EQ(asked.err, shown.err);

        Args quietArgs = args;
        quietArgs.insert(quietArgs.end(), {"--quiet", "--progress"});
        const labtest::Outcome quiet = labtest::runLab(quietArgs, true);
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.out, piped.out);
        EXPECT_EQ(quiet.err, "");
    }
}

TEST(LabTerminal, UnderASweepTheRunsOfEveryPointAreCounted) {
    // Three points of two policies of 20 runs: 120 runs in all. The clock
    // moves a second at every reading, so that every update is written.
    const labtest::Outcome swept =
        labtest::runLab({"--policy", "ucb1,uniform", "--runs", "20", "--sweep", "plays=10,20,30"}, true);
    EXPECT_EQ(swept.status, 0);
    for (const char* line : {"\rucb1: 20 of 120 runs, ", "\runiform: 40 of 120 runs, ",
                             "\rucb1: 100 of 120 runs, ", "\runiform: 120 of 120 runs, "}) {
        EXPECT_NE(swept.err.find(line), std::string::npos) << line << swept.err;
    }
    // Each point's policies at its own plays: 20 runs of 100000 plays in a
    // second, then 14 million plays to come, at that speed; the last at 6.
    const labtest::Outcome plays =
        labtest::runLab({"--policy", "ucb1,uniform", "--runs", "20", "--sweep", "plays=100000,300000"}, true);
    EXPECT_EQ(plays.status, 0);
    for (const char* line : {"\rucb1: 20 of 80 runs, 2.0 million plays/s, 7 s left",
                             "\runiform: 80 of 80 runs, 6.0 million plays/s, 0 s left"}) {
        EXPECT_NE(plays.err.find(line), std::string::npos) << line << plays.err;
    }
}

// A stream buffer whose every write fails, as on a full disk or a closed pipe.
class FailingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type /*c*/) override { return traits_type::eof(); }
};

TEST(LabTerminal, AStandardOutputThatCannotBeWrittenFailsWithOneLine) {
    for (const auto& args : {table, json, Args{"--help"}, Args{"--version"}}) {
        FailingBuffer failing;
        std::ostream out(&failing);
        std::ostringstream err;
        EXPECT_EQ(labtest::runLab(args, out, err), 1) << args.front();
        EXPECT_EQ(err.str(), "minicasino-lab: cannot write to standard output\n") << args.front();
    }
}

}  // namespace
