#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The statistics the lab reports over a policy's runs. Every result depends
// only on the values and the order in which they are added or merged, never on
// how many threads produced them.

namespace lab {

// A 95% confidence interval of a mean: mean - 1.96 sd / sqrt(n) to
// mean + 1.96 sd / sqrt(n).
struct Interval {
    double low = 0.0;
    double high = 0.0;
};

// Count, mean and spread of a stream of values, by Welford's update; two
// summaries of consecutive stretches merge into the summary of both.
class RunningStats {
public:
    void add(double value);
    // Appends the values summarised by `later`, which followed this one's.
    void merge(const RunningStats& later);

    [[nodiscard]] std::int64_t count() const { return n; }
    [[nodiscard]] double mean() const { return average; }
    // The sample standard deviation (divisor n - 1); none for fewer than two
    // values.
    [[nodiscard]] std::optional<double> sd() const;
    // None for fewer than two values.
    [[nodiscard]] std::optional<Interval> ci95() const;

private:
    std::int64_t n = 0;
    double average = 0.0;
    double squares = 0.0;  // the sum of squared deviations from the mean
};

// The 95% interval of a mean from its sample standard deviation and count.
Interval meanInterval(double mean, double sd, std::int64_t count);

// What the lab reports of a policy's final bankrolls.
struct BankrollSummary {
    double mean = 0.0;
    std::optional<double> sd;  // none for one run
    std::optional<Interval> ci95;
    int min = 0;
    int p05 = 0;
    int median = 0;
    int p95 = 0;
    int max = 0;
};

// Summarises `bankrolls`, which must not be empty, and sorts it. The mean is
// the exact sum divided by the count; percentiles are by nearest rank: the
// p-th is the value at rank ceil(p/100 * n) in ascending order.
BankrollSummary summarizeBankrolls(std::vector<int>& bankrolls);

}  // namespace lab
