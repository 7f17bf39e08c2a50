// A program of its own: it installs a global locale, which no other test
// should see.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "GamblerAgent.h"
#include "MiniCasino.h"
#include "Scratch.h"
#include "app/CommandLine.h"
#include "app/LabBackend.h"

namespace lab = minicasino::lab;

namespace {

namespace fs = std::filesystem;

// Groups digits in threes with '.' and writes ',' for the decimal point, as
// many users' locales do; a facet needs no locale installed on the machine.
class Grouping final : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The casino's replies to many requests, one a line, and the agent's
// bankroll: a seed and expectations that pay 100 and 5 often.
std::string casinoAndAgent() {
    MiniCasino casino(5.3, 5.0, 11);
    std::string replies;
    for (int i = 0; i < 300; ++i) {
        for (const char* request : {"A", "B", "AB"}) {
            replies += casino.play(request) + '\n';
        }
    }
    MiniCasino agentsCasino(1.2, 1.1, 3690);
    GamblerAgent agent(&agentsCasino, 1000, 120);
    return replies + std::to_string(agent.gamble()) + '\n';
}

// The lab's table and its three files, with a progress line forced on.
std::string labOutput(const std::string& name) {
    const fs::path folder = scratch(name);
    const std::string out = folder.string();
    const std::vector<const char*> args{
        "minicasino-lab", "--policy",  "all",     "--runs", "300",     "--plays", "1200",
        "--money",        "100000",    "--exp-a", "-1",     "--exp-b", "2.5",     "--out",
        out.c_str(),      "--epsilon", "0.25"};
    std::ostringstream table;
    std::ostringstream progress;
    // A clock a second ahead at every look, so that the line is written.
    static std::atomic<std::int64_t> seconds{0};
    const auto clock = [] { return std::chrono::steady_clock::time_point(std::chrono::seconds(++seconds)); };
    lab::LabBackend backend;
    backend.clock = clock;
    EXPECT_EQ(lab::runLab(args, {table, progress, true}, {}, backend), 0) << progress.str();
    // The progress line's figures depend on time; it must show them, with no
    // digits grouped and no decimal comma.
    EXPECT_NE(progress.str().find(" of 2100 runs"), std::string::npos) << progress.str();
    EXPECT_FALSE(std::regex_search(progress.str(), std::regex("[0-9][.,][0-9]{3}|[0-9],[0-9]")))
        << progress.str();
    return table.str() + contents(folder / "summary.json") + contents(folder / "runs.csv") +
           contents(folder / "curves.csv");
}

TEST(Locale, AGlobalLocaleChangesNoNumber) {
    const std::string casinoClassic = casinoAndAgent();
    const std::string labClassic = labOutput("classic");

    std::locale::global(std::locale(std::locale::classic(), new Grouping));
    std::ostringstream check;
    check << 1234567 << ' ' << 0.5;
    ASSERT_EQ(check.str(), "1.234.567 0,5") << "the grouping locale is not in force";

    EXPECT_TRUE(casinoAndAgent() == casinoClassic) << "the casino's replies or the agent's bankroll differ";
    EXPECT_TRUE(labOutput("grouping") == labClassic) << "the lab's table or files differ";
    std::locale::global(std::locale::classic());
}

}  // namespace
