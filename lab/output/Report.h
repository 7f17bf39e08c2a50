#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Decimal.h"
#include "output/OutputFolder.h"
#include "plan/Plan.h"
#include "run/Experiment.h"
#include "run/Paired.h"
#include "run/RunPoint.h"

// What the lab writes: the table, the JSON summary and the CSV files. Nothing
// in them varies between runs of the same experiment: no time, host, path or
// thread count.

namespace minicasino::lab {

// The version of the files' layout; a reader refuses any other.
inline constexpr int schemaVersion = 2;

// The table of one or more points: the swept settings as leading columns and
// one row per point and policy; with a baseline, a column with each policy's
// regret difference from it and the interval of that difference. The first
// line gives the settings that no sweep varies. The characters are the same
// whatever the stream's locale.
void writeTable(std::ostream& out, const std::vector<std::string>& sweptKeys,
                const std::vector<PointResults>& points, const std::optional<std::string>& baseline);

// `value` as JSON writes a number: the shortest digits that read back as the
// same double (shortest's), laid out as the JSON library lays out its own
// (which, as Grisu2, gives such digits, but not always the fewest): a
// point and a digit after it for a whole number ("1000.0", "-0.0"), digits
// and a point from 10^-4 to below 10^15 ("0.0001", "916.010641603642"),
// else an exponent of at least two digits ("1e+15", "-1.3877787807814457e-17").
// NaN and the infinities are null.
std::string jsonNumber(double value);

// `document` as nlohmann's dump(indent) writes it (pretty printed by `indent`
// spaces a level, or on one line for -1), every double as jsonNumber writes
// it.
std::string jsonText(const nlohmann::ordered_json& document, int indent = -1);

// The summary of the experiment and of every policy, keys in a fixed order.
nlohmann::ordered_json summaryJson(const Experiment& experiment, const std::vector<PolicyResult>& results,
                                   std::string_view version);
// The same for one point, each policy with its "paired" figures when a
// baseline is set.
nlohmann::ordered_json summaryJson(const PointResults& point, const std::optional<std::string>& baseline,
                                   std::string_view version);
// The summary of a sweep: the sweep's keys and count of points, and for each
// point its settings (numbers keyed by the swept keys), experiment and
// policies as summaryJson gives them.
nlohmann::ordered_json sweepJson(const std::vector<std::string>& sweptKeys,
                                 const std::vector<PointResults>& points,
                                 const std::optional<std::string>& baseline, std::string_view version);

// The summary of every point of `plan`, in order: sweepJson's under a
// sweep, else the one point's summaryJson.
nlohmann::ordered_json summaryJson(const detail::Plan& plan, const std::vector<PointResults>& points,
                                   std::string_view version);

// sweep.csv: its header, and one row per policy of `point`.
std::string sweepHeader(const std::vector<std::string>& sweptKeys, bool paired);
void writeSweepRows(std::ostream& out, const PointResults& point, const std::optional<std::string>& baseline);

inline constexpr std::string_view runsHeader =
    "policy,run,seed,built_exp_a,built_exp_b,plays_a,plays_b,final_bankroll,pseudo_regret";
inline constexpr std::string_view curvesHeader = "policy,play,mean_pseudo_regret,ci95_low,ci95_high";

// One row of runs.csv after `prefix` (such as "3," for point 3 of a sweep),
// with its line end.
std::string runsRow(std::string_view prefix, std::string_view policy, const RunResult& run);
// Every row of curves.csv for one policy, each after `prefix` as runsRow's,
// whatever the stream's locale; the interval's fields are empty where it is
// not defined.
void writeCurveRows(std::ostream& out, const PolicyResult& result, std::string_view prefix);

}  // namespace minicasino::lab
