// The lab with its standard error on a terminal, and with a standard output
// that cannot be written.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

int runLab(std::vector<const char*> args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
    args.insert(args.begin(), "minicasino-lab");
    return lab::runLab(args, {out, err, errIsTerminal});
}

Outcome lab(const std::vector<const char*>& args, bool errIsTerminal) {
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    outcome.status = runLab(args, out, err, errIsTerminal);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// Two policies of 20 runs: 40 runs in all.
const std::vector<const char*> table = {"--policy", "ucb1,uniform", "--runs", "20", "--plays", "30"};
const std::vector<const char*> json = {"--policy", "ucb1,uniform", "--runs", "20", "--plays", "30", "--json"};

TEST(LabTerminal, ProgressGoesToTheTerminalAndNeverIntoTheOutput) {
    for (const auto& args : {table, json}) {
        const Outcome piped = lab(args, false);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");

        const Outcome shown = lab(args, true);
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.out, piped.out);
        // Rewritten in place, always once at the end, then wiped.
        EXPECT_EQ(shown.err.rfind('\r', 0), 0U) << shown.err;
        EXPECT_NE(shown.err.find("\r40 of 40 runs, "), std::string::npos) << shown.err;
        EXPECT_TRUE(shown.err.ends_with("\r" + std::string(72, ' ') + "\r")) << shown.err;
        EXPECT_EQ(shown.err.find('\n'), std::string::npos) << shown.err;

        std::vector<const char*> quietArgs = args;
        quietArgs.push_back("--quiet");
        const Outcome quiet = lab(quietArgs, true);
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.out, piped.out);
        EXPECT_EQ(quiet.err, "");
    }
}

// A stream buffer whose every write fails, as on a full disk or a closed pipe.
class FailingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type /*c*/) override { return traits_type::eof(); }
};

TEST(LabTerminal, AStandardOutputThatCannotBeWrittenFailsWithOneLine) {
    for (const auto& args :
         {table, json, std::vector<const char*>{"--help"}, std::vector<const char*>{"--version"}}) {
        FailingBuffer failing;
        std::ostream out(&failing);
        std::ostringstream err;
        EXPECT_EQ(runLab(args, out, err, false), 1) << args.front();
        EXPECT_EQ(err.str(), "minicasino-lab: cannot write to standard output\n") << args.front();
    }
}

}  // namespace
