#include "output/Progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace lab = minicasino::lab;

namespace {

using namespace std::chrono_literals;

// A clock that stands still until the test moves it.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    lab::Progress::Clock clock() {
        return [this] { return now; };
    }
};

// What was written, split where the line returns to its start.
std::vector<std::string> rewrites(const std::ostringstream& err) {
    std::vector<std::string> pieces;
    std::istringstream stream(err.str());
    for (std::string piece; std::getline(stream, piece, '\r');) {
        pieces.push_back(piece);
    }
    return pieces;
}

TEST(LabProgress, ShowsThePolicyTheRunsAndTheTimeLeftFromThatPolicysSpeed) {
    FakeClock time;
    std::ostringstream err;
    lab::Progress progress(err, 2, 100, 1000000, time.clock());
    progress.startPolicy("always-a");
    time.now += 300ms;
    progress.update(0);  // no speed measured yet
    time.now += 200ms;
    progress.update(50);  // 100 runs a second, for this policy and the next
    time.now += 500ms;
    progress.startPolicy("thompson");
    time.now += 2s;
    progress.update(10);  // 5 runs a second: the rest takes 18 s
    progress.finish();

    const std::vector<std::string> expected{
        "",
        "always-a: 0 of 200 runs",
        "always-a: 50 of 200 runs, 100.0 million plays/s, 2 s left",
        "thompson: 110 of 200 runs, 5.0 million plays/s, 18 s left",
        std::string(57, ' '),
    };
    EXPECT_EQ(rewrites(err), expected);
    EXPECT_EQ(err.str().back(), '\r');
}

TEST(LabProgress, APolicyNotStartedCostsWhatTheSlowestMeasuredOneCosts) {
    struct Case {
        std::chrono::milliseconds first;  // the first policy's 200 runs
        int secondRuns;                   // of the second's, after 2 s
        const char* line;
    };
    for (const Case& each : {
             // 200 then 5 runs a second: 190 runs and 200 more at 5 a second.
             Case{1s, 10, "b: 210 of 600 runs, 0.5 million plays/s, 1 min 18 s left"},
             // 20 then 100 runs a second: 0 runs left, 200 at 20 a second.
             Case{10s, 200, "b: 400 of 600 runs, 10.0 million plays/s, 10 s left"},
         }) {
        FakeClock time;
        std::ostringstream err;
        lab::Progress progress(err, 3, 200, 100000, time.clock());
        progress.startPolicy("a");
        time.now += each.first;
        progress.startPolicy("b");
        time.now += 2s;
        progress.update(each.secondRuns);
        EXPECT_EQ(rewrites(err), (std::vector<std::string>{"", each.line})) << each.line;
    }
}

TEST(LabProgress, APolicyNotStartedCostsWhatTheSlowestOfTheFinishedOnesCost) {
    FakeClock time;
    std::ostringstream err;
    lab::Progress progress(err, 4, 200, 100000, time.clock());
    progress.startPolicy("a");
    time.now += 60s;  // 200 runs in a minute
    progress.startPolicy("b");
    time.now += 1s;  // 200 runs a second
    progress.startPolicy("c");
    time.now += 2s;
    progress.update(200);  // done; d takes a minute, as a did
    EXPECT_EQ(rewrites(err),
              (std::vector<std::string>{"", "c: 600 of 800 runs, 10.0 million plays/s, 1 min 0 s left"}));
}

TEST(LabProgress, UnderASweepOfThePlaysEachPolicyRunsAtItsOwn) {
    // 100 runs of 1 million plays, then 100 of 3 million: not the 720 of the
    // experiment's own --plays.
    FakeClock time;
    std::ostringstream err;
    lab::Progress progress(err, 2, 100, 720, time.clock());
    progress.expectPlays(4e8);
    progress.startPolicy("a", 1000000);
    time.now += 500ms;
    progress.update(50);  // 0.5 s for its other 50 runs, 3 s for b's 3e8 plays
    time.now += 500ms;
    progress.startPolicy("b", 3000000);
    time.now += 1s;
    progress.update(10);  // 9 s for its other 90 runs
    EXPECT_EQ(rewrites(err),
              (std::vector<std::string>{"", "a: 50 of 200 runs, 100.0 million plays/s, 4 s left",
                                        "b: 110 of 200 runs, 30.0 million plays/s, 9 s left"}));
}

TEST(LabProgress, WritesAtMostFiveTimesASecondAndNothingAfterItEnds) {
    FakeClock time;
    std::ostringstream err;
    lab::Progress progress(err, 1, 1000, 10, time.clock());
    progress.startPolicy("ucb1");
    for (int runs = 1; runs <= 10; ++runs) {
        time.now += 30ms;  // 300 ms in all: one line, at 210 ms
        progress.update(runs);
    }
    EXPECT_EQ(rewrites(err).size(), 2U) << err.str();

    const std::string shortRun = [&time] {
        std::ostringstream quick;
        lab::Progress progress(quick, 1, 1000, 10, time.clock());
        progress.startPolicy("ucb1");
        time.now += 199ms;
        progress.update(1000);
        progress.finish();
        return quick.str();
    }();
    EXPECT_EQ(shortRun, "") << "a run shorter than a fifth of a second shows no line";

    progress.finish();
    const std::string ended = err.str();
    time.now += 1s;
    progress.update(20);
    progress.finish();
    EXPECT_EQ(err.str(), ended);
}

}  // namespace
