#pragma once

#include <minicasino/lab.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plan/Plan.h"
#include "run/Experiment.h"
#include "run/Paired.h"

// One point of an experiment: every policy run at the point's settings, the
// baseline's runs first and the others paired with them as their runs
// complete. The lab's program and the Python module both run points so.

namespace minicasino::lab {

// One point of the experiment: its swept settings as written (none without a
// sweep), its experiment and every policy's result, with the paired
// comparison of each (none for the baseline itself) when a baseline is set.
struct PointResults {
    std::vector<std::pair<std::string, std::string>> settings;
    Experiment experiment;
    std::vector<PolicyResult> results;
    std::vector<std::optional<PairedSummary>> paired;  // empty without a baseline
};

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

// Runs point `index` of `plan.sweep` (0 without a sweep): its settings, its
// experiment, every policy's result in the policies' order and, with a
// baseline, the paired figures of the others.
PointResults runPoint(const detail::Plan& plan, std::int64_t index, const PointHooks& hooks);

}  // namespace minicasino::lab
