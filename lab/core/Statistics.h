#pragma once

#include <minicasino/lab.h>
#include <cstdint>
#include <vector>

// The statistics the lab reports over a policy's runs, beside RunningStats.
// Every result depends only on the values and their order, never on how many
// threads produced them.

namespace minicasino::lab {

// The 0.975 quantile of Student's t with `degrees` (at least 1) degrees of
// freedom: for 1 to 30 from a table of decimal constants, correctly rounded
// to 13 significant digits; beyond, the first five terms of its series in
// 1 / degrees about the normal quantile 1.959963984540054, within 1.3e-8
// relative of the true value (at 31, and less above). Only IEEE additions,
// multiplications and divisions, so the same on every platform.
double studentT975(std::int64_t degrees);

// The constants of studentT975's series: the normal quantile z and the
// terms' g1(z) to g4(z), each written as its value correctly rounded to 16
// significant digits.
struct StudentT975Series {
    double z;
    double g1;
    double g2;
    double g3;
    double g4;
};
inline constexpr StudentT975Series studentT975Series{1.959963984540054, 2.372271230298563, 2.822498615739612,
                                                     2.555849679507723, 1.589534053393824};

// The 95% interval of a mean from its sample standard deviation and count,
// which must be at least 2.
Interval meanInterval(double mean, double sd, std::int64_t count);

// Summarises `bankrolls`, which must not be empty, and reorders it (not
// necessarily into ascending order). The mean is
// the exact sum divided by the count; percentiles are by nearest rank: the
// p-th is the value at rank ceil(p/100 * n) in ascending order.
BankrollSummary summarizeBankrolls(std::vector<int>& bankrolls);

}  // namespace minicasino::lab
