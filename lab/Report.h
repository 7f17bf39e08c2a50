#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Experiment.h"
#include "OutputFolder.h"

// What the lab writes: the table, the JSON summary and the CSV files. Nothing
// in them varies between runs of the same experiment: no time, host, path or
// thread count.

namespace minicasino::lab {

// The version of the files' layout; a reader refuses any other.
inline constexpr int schemaVersion = 2;

// `value` in the shortest form that reads back exactly.
std::string shortest(double value);
// `value` with `decimals` digits after the point, correctly rounded.
std::string fixed(double value, int decimals);

// The table: one line with the experiment's settings and the policies'
// own, a header and one row per policy, in the same characters whatever the
// stream's locale.
void writeTable(std::ostream& out, const Experiment& experiment, const std::vector<PolicyResult>& results);

// The summary of the experiment and of every policy, keys in a fixed order.
nlohmann::ordered_json summaryJson(const Experiment& experiment, const std::vector<PolicyResult>& results,
                                   std::string_view version);

inline constexpr std::string_view runsHeader =
    "policy,run,seed,built_exp_a,built_exp_b,plays_a,plays_b,final_bankroll,pseudo_regret";
inline constexpr std::string_view curvesHeader = "policy,play,mean_pseudo_regret,ci95_low,ci95_high";

// One row of runs.csv, with its line end.
std::string runsRow(std::string_view policy, const RunResult& run);
// Every row of curves.csv for one policy, whatever the stream's locale; the
// interval's fields are empty where it is not defined.
void writeCurveRows(std::ostream& out, const PolicyResult& result);

}  // namespace minicasino::lab
