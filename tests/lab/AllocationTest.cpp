// A play of the lab allocates nothing: a run allocates while its casino is
// built, so its count does not grow with the plays. Runs in its
// own program, which counts every allocation it makes.

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "AllocationCounter.h"
#include "BuiltIn.h"
#include "run/Experiment.h"

namespace {

// The allocations of one run of `plays` plays.
std::size_t allocationsOfARun(lab::Policy& policy, int plays) {
    lab::Experiment experiment;
    experiment.plays = plays;
    const std::size_t before = allocation::count;
    const lab::RunResult run = lab::playRun(experiment, policy, 0, {}, nullptr);
    EXPECT_EQ(run.playsA + run.playsB, plays);
    return allocation::count - before;
}

TEST(LabAllocation, PlaysAllocateNothing) {
    for (const lab::PolicyEntry& entry : lab::builtInPolicies()) {
        const auto policy = entry.make(lab::policyParameters({}, entry));
        EXPECT_EQ(allocationsOfARun(*policy, 6000), allocationsOfARun(*policy, 6)) << entry.name;
    }
}

}  // namespace
