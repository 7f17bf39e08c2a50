#pragma once

#include <minicasino/lab.h>
#include <cstdint>
#include <vector>

// The statistics the lab reports over a policy's runs, beside RunningStats.
// Every result depends only on the values and their order, never on how many
// threads produced them.

namespace minicasino::lab {

// The 95% interval of a mean from its sample standard deviation and count.
Interval meanInterval(double mean, double sd, std::int64_t count);

// Summarises `bankrolls`, which must not be empty, and sorts it. The mean is
// the exact sum divided by the count; percentiles are by nearest rank: the
// p-th is the value at rank ceil(p/100 * n) in ascending order.
BankrollSummary summarizeBankrolls(std::vector<int>& bankrolls);

}  // namespace minicasino::lab
