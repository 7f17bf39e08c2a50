// One point of an experiment, the baseline's runs first.

#include "run/RunPoint.h"

#include <string>
#include <thread>
#include <vector>

#include "core/Memory.h"
#include "run/Paired.h"

namespace minicasino::lab {
namespace {

// The order in which the policies of a point run: the baseline first, so
// that its runs are at hand when the others' are paired with them.
std::vector<std::size_t> runOrder(const detail::Plan& plan) {
    std::vector<std::size_t> order;
    for (std::size_t index = 0; index < plan.policies.size(); ++index) {
        if (plan.baseline && plan.policies[index].name == *plan.baseline) {
            order.insert(order.begin(), index);
        } else {
            order.push_back(index);
        }
    }
    return order;
}

}  // namespace

int threadsOr(std::optional<int> threads) {
    const unsigned hardware = std::thread::hardware_concurrency();
    return threads.value_or(hardware == 0 ? 1 : static_cast<int>(hardware));
}

PointResults runPoint(const detail::Plan& plan, std::int64_t index, const PointHooks& hooks) {
    PointResults point;
    for (const detail::SweptValue& value : plan.sweep.point(index)) {
        point.settings.emplace_back(value.key, value.value);
    }
    point.experiment = plan.experimentAt(index);
    point.results.resize(plan.policies.size());
    if (plan.baseline) {
        point.paired.resize(plan.policies.size());
    }
    // The baseline's outcome of every run, which the others' runs are paired
    // with as they complete: 16 bytes a run, for one policy.
    std::vector<RunOutcome> baselineRuns;
    for (const std::size_t at : runOrder(plan)) {
        const PolicyEntry& policy = plan.policies[at];
        const bool isBaseline = plan.baseline && policy.name == *plan.baseline;
        const bool pairs = plan.baseline && !isBaseline;
        if (isBaseline) {
            const int runs = point.experiment.runs;
            reserveFor(baselineRuns, static_cast<std::uint64_t>(runs),
                       [runs] { return "the baseline's outcomes of " + std::to_string(runs) + " runs"; });
        }
        PairedStats paired;
        RunOptions options;
        options.threads = hooks.threads;
        options.curve = hooks.curve;
        if (hooks.onRun || plan.baseline) {
            options.onRun = [&](const RunResult& run) {
                if (hooks.onRun) {
                    hooks.onRun(policy, run);
                }
                const RunOutcome outcome{run.finalBankroll, run.pseudoRegret};
                if (isBaseline) {
                    baselineRuns.push_back(outcome);
                } else if (pairs) {
                    paired.add(outcome, baselineRuns[static_cast<std::size_t>(run.run)]);
                }
            };
        }
        options.onProgress = hooks.onProgress;
        if (hooks.startPolicy) {
            hooks.startPolicy(policy);
        }
        point.results[at] = hooks.run ? hooks.run(point.experiment, policy, options)
                                      : runPolicy(point.experiment, policy, options);
        if (pairs) {
            point.paired[at] = paired.summary();
        }
    }
    return point;
}

}  // namespace minicasino::lab
