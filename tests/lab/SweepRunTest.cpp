// Sweeps and paired comparisons, run through the lab's command line.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "LabRun.h"
#include "ScratchFolder.h"

namespace {

using labtest::contents;
using labtest::lines;
using Json = nlohmann::ordered_json;

// Json is an ordered_json, so parsing keeps members in the order the lab wrote them, and comparing
// two dumps also compares that order. A failed status is reported with the lab's error text before
// the parse, which throws if the output is no JSON.
Json labJson(std::vector<std::string> args) {
    args.emplace_back("--json");
    const labtest::Outcome outcome = labtest::runLab(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return Json::parse(outcome.out);
}

// The fields of one CSV line.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> found;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, ',');) {
        found.push_back(field);
    }
    // getline gives no field after a final comma, so the empty last one is added here. "a,,"
    // yields "a" and "" from the loop and a third, empty field from this step; an empty line
    // yields no fields.
    if (!line.empty() && line.back() == ',') {
        found.emplace_back();
    }
    return found;
}

// Shared by the swept runs and the single runs set against them, so that the two differ in nothing
// but the settings under test.
const std::vector<std::string> common{
    "--runs", "5", "--threads", "2", "--policy", "uniform,ucb1,thompson", "--baseline", "ucb1"};

TEST(LabSweep, EachPointIsWhatTheLabGivesForItsSettingsAlone) {
    std::vector<std::string> args = common;
    args.insert(args.end(),
                {"--sweep", "exp-b=0.6:1.6:3", "--sweep", "ucb1.c=1,2.5", "--sweep", "plays=40,41"});
    // Three values of exp-b, two of ucb1.c and two of plays make 3 * 2 * 2 = 12 points.
    const Json swept = labJson(args);
    EXPECT_EQ(swept["generator"]["schema"], 2);
    EXPECT_EQ(swept["sweep"].dump(), R"({"keys":["exp-b","ucb1.c","plays"],"points":12})");
    ASSERT_EQ(swept["points"].size(), 12U);

    // The last sweep varies fastest.
    const std::vector<std::string> expB{"0.6", "1.1", "1.6"};
    const std::vector<std::string> c{"1", "2.5"};
    const std::vector<std::string> plays{"40", "41"};
    // The index is taken apart as 4 * exp-b + 2 * ucb1.c + plays. Index 7 gives 7 / 4 = 1, so 1.1;
    // 7 / 2 % 2 = 1, so 2.5; and 7 % 2 = 1, so 41.
    for (std::size_t index = 0; index < 12; ++index) {
        const std::string b = expB[index / 4];
        const std::string constant = c[index / 2 % 2];
        const std::string play = plays[index % 2];
        const Json& point = swept["points"][index];
        // Compared as text, which also fixes the order of the keys and the kind of number: a
        // double dumps as 1.0, a whole number as 40.
        EXPECT_EQ(point["settings"].dump(),
                  Json({{"exp-b", std::stod(b)}, {"ucb1.c", std::stod(constant)}, {"plays", std::stoi(play)}})
                      .dump());
        std::vector<std::string> alone = common;
        alone.insert(alone.end(), {"--exp-b", b, "--param", "ucb1.c=" + constant, "--plays", play});
        const Json single = labJson(alone);
        // Both sections must match to the last digit, so a point may not depend on the points run
        // before it.
        EXPECT_EQ(point["experiment"].dump(), single["experiment"].dump()) << index;
        EXPECT_EQ(point["policies"].dump(), single["policies"].dump()) << index;
    }
}

TEST(LabSweep, TheTableAndTheFilesHaveARowForEveryPointAndPolicy) {
    const ScratchFolder folder("lab-sweep");
    std::vector<std::string> args = common;
    args.insert(args.end(),
                {"--sweep", "exp-a=1,1.2", "--sweep", "money=10,20,30", "--out", folder.path().string()});
    const labtest::Outcome outcome = labtest::runLab(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    const std::vector<std::string> table = lines(outcome.out);
    // Two heading lines, then a row for each of the 2 * 3 = 6 points and 3 policies.
    ASSERT_EQ(table.size(), 2U + 6 * 3);
    EXPECT_NE(table[0].find("machine A (swept)"), std::string::npos) << table[0];
    EXPECT_NE(table[0].find("(swept) coins"), std::string::npos) << table[0];
    EXPECT_EQ(fields(table[1]).size(), 0U + 1);  // one line, no commas
    EXPECT_EQ(table[1].rfind("exp-a  money", 0), 0U) << table[1];
    EXPECT_EQ(table.back().rfind("1.2", 0), 0U) << table.back();

    const std::vector<std::string> sweep = lines(contents(folder.path() / "sweep.csv"));
    ASSERT_EQ(sweep.size(), 1U + 6 * 3);
    const std::vector<std::string> header = fields(sweep[0]);
    EXPECT_EQ(header[0], "exp-a");
    EXPECT_EQ(header[1], "money");
    EXPECT_EQ(header[2], "policy");
    EXPECT_EQ(header.back(), "better_share");
    // An empty field still counts in fields(), so a row that lacks a comma shows up here even
    // where its values are blank.
    for (std::size_t row = 1; row < sweep.size(); ++row) {
        EXPECT_EQ(fields(sweep[row]).size(), header.size()) << sweep[row];
    }
    // rfind with position 0 tests for a prefix. The rows go point by point and, within a point, in
    // the order of --policy, so the first is uniform at 1 and 10 and the last is thompson at 1.2
    // and 30. The 5 is the number of runs.
    EXPECT_EQ(sweep[1].rfind("1,10,uniform,5,", 0), 0U) << sweep[1];
    EXPECT_EQ(sweep.back().rfind("1.2,30,thompson,5,", 0), 0U) << sweep.back();
    // The baseline's own paired fields are empty.
    EXPECT_NE(sweep[2].find(",ucb1,,,,,,"), std::string::npos) << sweep[2];

    const std::vector<std::string> runs = lines(contents(folder.path() / "runs.csv"));
    // One row for each point, policy and run. Points and runs are numbered from 0, so the last row
    // is point 5, run 4.
    ASSERT_EQ(runs.size(), 1U + 6 * 3 * 5);
    EXPECT_EQ(runs[0].rfind("point,policy,run,", 0), 0U);
    EXPECT_EQ(runs.back().rfind("5,thompson,4,", 0), 0U) << runs.back();
    const std::string curves = contents(folder.path() / "curves.csv");
    EXPECT_EQ(curves.rfind("point,policy,play,", 0), 0U);
    // The leading newline ties the match to the start of a row.
    EXPECT_NE(curves.find("\n5,thompson,720,"), std::string::npos);
}

// The paired figures against those worked out from runs.csv, seed by seed.
TEST(LabPaired, ComparesEveryPolicyWithTheBaselineOnTheSameSeeds) {
    const ScratchFolder folder("lab-paired");
    // No setting is swept, so runs.csv has no point column here and starts with the policy.
    const std::vector<std::string> args{"--runs",     "131",
                                        "--policy",   "uniform,thompson,always-b",
                                        "--baseline", "thompson",
                                        "--exp-a",    "-1",
                                        "--exp-b",    "-1",
                                        "--plays",    "50",
                                        "--out",      folder.path().string()};
    std::vector<std::string> one = args;
    one.insert(one.end(), {"--threads", "1"});
    const Json summary = labJson(one);
    // 131 runs divide evenly among neither 3 nor 8 threads, so uneven shares must give the same
    // summary as a single thread. Each call writes to the same folder; the runs.csv read below is
    // there after the last of them.
    for (const char* threads : {"3", "8"}) {
        std::vector<std::string> more = args;
        more.insert(more.end(), {"--threads", threads});
        EXPECT_EQ(labJson(more).dump(), summary.dump()) << threads;
    }

    std::map<std::string, std::vector<std::pair<int, double>>> outcomes;
    const std::vector<std::string> runs = lines(contents(folder.path() / "runs.csv"));
    for (std::size_t row = 1; row < runs.size(); ++row) {
        const std::vector<std::string> run = fields(runs[row]);
        // Field 7 is the final bankroll and field 8 the pseudo-regret. Rows are appended in file
        // order, and the position in each list is what pairs a policy's run with the baseline's
        // below.
        outcomes[run[0]].emplace_back(std::stoi(run[7]), std::stod(run[8]));
    }
    const auto& baseline = outcomes["thompson"];
    ASSERT_EQ(baseline.size(), 131U);
    for (const Json& policy : summary["policies"]) {
        const std::string name = policy["name"];
        if (name == "thompson") {
            EXPECT_TRUE(policy["paired"].is_null());
            continue;
        }
        const Json& paired = policy["paired"];
        EXPECT_EQ(paired["baseline"], "thompson");
        double bankroll = 0.0;
        double regret = 0.0;
        int halves = 0;
        for (std::size_t run = 0; run < baseline.size(); ++run) {
            const auto& [final, pseudoRegret] = outcomes[name][run];
            bankroll += final - baseline[run].first;
            regret += pseudoRegret - baseline[run].second;
            // Counted in halves to stay in whole numbers: 2 for a better bankroll, 1 for a tie, 0
            // for a worse one. 100 better runs and 10 ties make 210 of the 2 * 131 = 262 possible
            // halves.
            halves += final > baseline[run].first ? 2 : (final == baseline[run].first ? 1 : 0);
        }
        // The sums here may round differently from the lab's own way of averaging, hence the
        // tolerance. The share below is one division of whole numbers and can be compared exactly.
        EXPECT_NEAR(paired["bankroll_difference"]["mean"].get<double>(), bankroll / 131, 1e-9) << name;
        EXPECT_NEAR(paired["regret_difference"]["mean"].get<double>(), regret / 131, 1e-9) << name;
        EXPECT_EQ(paired["better_share"].get<double>(), halves / 262.0) << name;
        const Json& interval = paired["regret_difference"]["ci95"];
        EXPECT_LT(interval[0].get<double>(), interval[1].get<double>()) << name;
    }
}

TEST(LabPaired, OneRunLeavesTheIntervalsUndefinedAndTheTableShowsTheDifference) {
    // --baseline without a name takes the first policy listed, here ucb1. One run gives one
    // difference, which has a mean but no spread to build an interval from.
    const Json summary = labJson({"--runs", "1", "--policy", "ucb1,uniform", "--baseline"});
    EXPECT_TRUE(summary["policies"][0]["paired"].is_null());
    const Json& paired = summary["policies"][1]["paired"];
    EXPECT_EQ(paired["baseline"], "ucb1");
    EXPECT_TRUE(paired["regret_difference"]["ci95"].is_null());
    EXPECT_TRUE(paired["bankroll_difference"]["ci95"].is_null());

    const labtest::Outcome table = labtest::runLab({"--runs", "4", "--policy", "ucb1,uniform", "--baseline"});
    const std::vector<std::string> rows = lines(table.out);
    // Two heading lines and one row for each policy. The baseline's row ends in a dash instead of
    // a difference; with four runs the other row ends in the bracket that closes its interval.
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_NE(rows[1].find("regret - ucb1 [95%]"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[2].substr(rows[2].size() - 2), " -") << rows[2];
    EXPECT_EQ(rows[3].back(), ']') << rows[3];
}

}  // namespace
