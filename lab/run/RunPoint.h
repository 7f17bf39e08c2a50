#pragma once

#include <minicasino/lab.h>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "output/Report.h"

// One point of an experiment: every policy run at the point's settings, the
// baseline's runs first and the others paired with them as their runs
// complete. The lab's program and the Python module both run points so.

namespace minicasino::lab {

// The threads asked for, else the machine's hardware threads.
int threadsOr(std::optional<int> threads);

struct PointHooks {
    int threads = 1;
    bool curve = false;
    // Called, where set, before each policy's runs start.
    std::function<void(const PolicyEntry& policy)> startPolicy;
    // Called, where set, with every run in the order the runs are merged.
    std::function<void(const PolicyEntry& policy, const RunResult& run)> onRun;
    // The options' onProgress, where set.
    std::function<void(int runsDone)> onProgress;
    // Runs one policy; none: runPolicy on the options' threads.
    std::function<PolicyResult(const Experiment& experiment, const PolicyEntry& policy,
                               const RunOptions& options)>
        run;
};

// Runs point `index` of `settings.sweep` (0 without a sweep): its settings,
// its experiment, every policy's result in the policies' order and, with a
// baseline, the paired figures of the others.
PointResults runPoint(const Settings& settings, std::int64_t index, const PointHooks& hooks);

// The summary of every point of `settings`, in order: sweepJson's under a
// sweep, else the one point's summaryJson.
nlohmann::ordered_json summaryJson(const Settings& settings, const std::vector<PointResults>& points,
                                   std::string_view version);

}  // namespace minicasino::lab
