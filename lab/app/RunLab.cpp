// The lab's program as a library function: parses the command line, then
// runs the experiment, shows its progress and writes its results.

#include <minicasino/Version.h>
#include <minicasino/lab.h>
#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/CommandLine.h"
#include "app/LabBackend.h"
#include "core/Memory.h"
#include "output/Progress.h"
#include "output/Report.h"
#include "run/Experiment.h"
#include "run/RunPoint.h"

#ifdef _WIN32
#include <io.h>
#define MINICASINO_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define MINICASINO_ISATTY(fd) isatty(fd)
#endif

namespace minicasino::lab {
namespace {

// The name of a program whose command line names none.
constexpr std::string_view defaultProgram = "minicasino-lab";

// 0 once everything written to `out` has gone, else 1 after one line on `err`
// that names `program`.
int flushOut(Streams streams, std::string_view program) {
    streams.out.flush();
    if (!streams.out) {
        streams.err << program << ": cannot write to standard output\n";
        return 1;
    }
    return 0;
}

// SIGINT's and SIGTERM's name, else the signal's number.
std::string signalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "signal " + std::to_string(signal);
}

void stopOnSignal(int signal) {
    // A second signal ends the lab at once: the next run on the folder
    // removes what it had begun to write.
    if (stopRequested() != 0) {
        std::_Exit(128 + signal);
    }
    requestStop(signal);
}

// SIGINT and SIGTERM ask the runs to stop while the object lives; the
// handlers it replaced are put back after.
class StopOnSignals {
public:
    StopOnSignals() {
        clearStop();
        interrupt = std::signal(SIGINT, stopOnSignal);
        terminate = std::signal(SIGTERM, stopOnSignal);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;
    StopOnSignals(StopOnSignals&&) = delete;
    StopOnSignals& operator=(StopOnSignals&&) = delete;
    ~StopOnSignals() {
        std::signal(SIGINT, interrupt == SIG_ERR ? SIG_DFL : interrupt);
        std::signal(SIGTERM, terminate == SIG_ERR ? SIG_DFL : terminate);
    }

private:
    using Handler = void (*)(int);
    Handler interrupt = SIG_DFL;
    Handler terminate = SIG_DFL;
};

// The prefix of a point's rows in runs.csv and curves.csv: its index under a
// sweep, else nothing.
std::string pointPrefix(bool swept, std::size_t index) {
    return swept ? std::to_string(index) + "," : std::string();
}

// The plays of every run of every policy at every point of `plan`: each
// of the plays sweep's values at as many points as the others make, if the
// plays are swept.
double allPlays(const detail::Plan& plan) {
    const auto points = static_cast<double>(plan.sweep.size());
    const double runs = static_cast<double>(plan.experiment.runs) * static_cast<double>(plan.policies.size());
    const std::vector<detail::Sweep>& sweeps = plan.sweep.sweeps();
    const auto played = std::find_if(sweeps.begin(), sweeps.end(),
                                     [](const detail::Sweep& sweep) { return sweep.key == "plays"; });
    if (played == sweeps.end()) {
        return points * static_cast<double>(plan.experiment.plays) * runs;
    }
    const double plays = std::accumulate(
        played->values.begin(), played->values.end(), 0.0, [&played](double sum, const std::string& value) {
            return sum + static_cast<double>(detail::sweptNumber(played->key, value).integer);
        });
    return plays * (points / static_cast<double>(played->values.size())) * runs;
}

// The experiment of `plan`, every point of its sweep in turn, and what it
// writes: the table or the JSON on `streams.out`, the files into their folder,
// the progress line.
class ExperimentRun {
public:
    ExperimentRun(const detail::Plan& plan, std::string_view program, const Streams& streams,
                  const LabBackend& backend)
        : plan(plan),
          program(program),
          streams(streams),
          backend(backend),
          threads(plan.threads || backend.defaultThreads <= 0 ? threadsOr(plan.threads)
                                                              : backend.defaultThreads),
          sweptKeys(plan.sweep.keys()) {}

    // True once the experiment's files are in their folder.
    bool committed = false;

    int run() {
        if (!plan.out.empty() && backend.writes) {
            folder = std::make_unique<OutputFolder>(plan.out);
            runsCsv = &folder->open("runs.csv");
            *runsCsv << (swept() ? "point," : "") << runsHeader << '\n';
        }
        if ((streams.errIsTerminal || plan.progress) && !plan.quiet && backend.writes) {
            const auto policyRuns = static_cast<std::int64_t>(plan.policies.size()) * plan.sweep.size();
            progress.emplace(
                streams.err, static_cast<int>(std::min<std::int64_t>(policyRuns, INT_MAX)),
                plan.experiment.runs, plan.experiment.plays,
                backend.clock ? backend.clock : Progress::Clock(&std::chrono::steady_clock::now));
            progress->expectPlays(allPlays(plan));
            if (backend.progressHeading) {
                streams.err << backend.progressHeading(threads) << '\n';
            }
        }
        std::vector<PointResults> points;
        for (std::int64_t index = 0; index < plan.sweep.size(); ++index) {
            points.push_back(runPoint(index));
        }
        if (progress) {
            progress->finish();
        }
        if (!backend.writes) {
            return 0;
        }
        const nlohmann::ordered_json summary = summaryJson(plan, points, MINICASINO_VERSION);
        if (folder) {
            throwIfStopped();
            writeFiles(points, summary);
            // A stop asked for during the commit, which always completes.
            committed = true;
            throwIfStopped();
        }
        if (plan.json) {
            streams.out << jsonText(summary, 2) << '\n';
        } else {
            writeTable(streams.out, sweptKeys, points, plan.baseline);
        }
        return flushOut(streams, program);
    }

private:
    [[nodiscard]] bool swept() const { return !sweptKeys.empty(); }

    // Every policy at point `index`, its runs written to runs.csv as they
    // complete.
    PointResults runPoint(std::int64_t index) {
        const std::string prefix = pointPrefix(swept(), static_cast<std::size_t>(index));
        PointHooks hooks;
        hooks.threads = threads;
        // The same on every process that computes blocks, whether it writes
        // or not: the blocks carry the curve and the runs for the one that
        // writes runs.csv and curves.csv.
        if (!plan.out.empty()) {
            hooks.curve = true;
            hooks.onRun = [this, &prefix](const PolicyEntry& policy, const RunResult& run) {
                if (runsCsv != nullptr) {
                    *runsCsv << runsRow(prefix, policy.name, run);
                }
            };
        }
        if (progress) {
            const int plays = plan.experimentAt(index).plays;
            hooks.startPolicy = [this, plays](const PolicyEntry& policy) {
                progress->startPolicy(policy.name, plays);
            };
            hooks.onProgress = [this](int runsDone) { progress->update(runsDone); };
        }
        hooks.run = [this](const Experiment& experiment, const PolicyEntry& policy,
                           const RunOptions& options) {
            return runPolicy(experiment, policy, options, backend.schedule);
        };
        return minicasino::lab::runPoint(plan, index, hooks);
    }

    void writeFiles(const std::vector<PointResults>& points, const nlohmann::ordered_json& summary) {
        folder->open("summary.json") << jsonText(summary, 2) << '\n';
        std::ofstream& curves = folder->open("curves.csv");
        curves << (swept() ? "point," : "") << curvesHeader << '\n';
        for (std::size_t index = 0; index < points.size(); ++index) {
            for (const PolicyResult& result : points[index].results) {
                writeCurveRows(curves, result, pointPrefix(swept(), index));
            }
        }
        if (swept()) {
            std::ofstream& sweepCsv = folder->open("sweep.csv");
            sweepCsv << sweepHeader(sweptKeys, plan.baseline.has_value()) << '\n';
            for (const PointResults& point : points) {
                writeSweepRows(sweepCsv, point, plan.baseline);
            }
        }
        folder->commit();
    }

    const detail::Plan& plan;
    std::string_view program;
    Streams streams;
    const LabBackend& backend;
    int threads = 1;
    std::vector<std::string> sweptKeys;
    std::unique_ptr<OutputFolder> folder;
    std::ofstream* runsCsv = nullptr;
    std::optional<Progress> progress;
};

}  // namespace

std::string programName(std::string_view argv0) {
#ifdef _WIN32
    const std::size_t slash = argv0.find_last_of("/\\:");
#else
    const std::size_t slash = argv0.rfind('/');
#endif
    std::string_view name = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
#ifdef _WIN32
    constexpr std::string_view exe = ".exe";
    if (name.size() > exe.size() &&
        std::equal(exe.begin(), exe.end(), name.end() - exe.size(), [](char suffix, char given) {
            return suffix == (given >= 'A' && given <= 'Z' ? static_cast<char>(given - 'A' + 'a') : given);
        })) {
        name.remove_suffix(exe.size());
    }
#endif
    return std::string(name.empty() ? defaultProgram : name);
}

int runLab(std::string_view program, std::span<const char* const> args, Streams streams,
           const std::vector<PolicyEntry>& policies) {
    // The name first, as the messages give it, then the options.
    const std::string name = program.empty()
                                 ? programName(args.empty() || args.front() == nullptr ? "" : args.front())
                                 : std::string(program);
    std::vector<const char*> named{name.c_str()};
    if (!args.empty()) {
        named.insert(named.end(), args.begin() + 1, args.end());
    }
    return runLab(named, streams, policies, LabBackend{});
}

int runLab(std::span<const char* const> args, Streams streams, const std::vector<PolicyEntry>& policies) {
    return runLab({}, args, streams, policies);
}

int runLab(std::span<const char* const> args, Streams streams, const std::vector<PolicyEntry>& policies,
           const LabBackend& backend) {
    const std::string_view program = args.empty() ? defaultProgram : args.front();
    std::variant<detail::Plan, int> parsed = detail::parseCommandLine(args, streams, policies);
    if (const int* status = std::get_if<int>(&parsed)) {
        // 0 after --help or --version, whose text must reach the output too.
        return *status == 0 ? flushOut(streams, program) : *status;
    }
    const detail::Plan& plan = std::get<detail::Plan>(parsed);
    bool committed = false;
    try {
        ExperimentRun run(plan, program, streams, backend);
        try {
            return run.run();
        } catch (const Stopped&) {
            committed = run.committed;
            throw;
        }
    } catch (const Stopped& stop) {
        // The run is gone, and with it whatever it had begun to write.
        streams.err << program << ": stopped by " << signalName(stop.signal());
        if (!plan.out.empty() && backend.writes) {
            streams.err << (committed ? "; the folder " + plan.out + " holds the new experiment"
                                      : "; the folder " + plan.out + " was left as it was");
        }
        streams.err << '\n';
        return 128 + stop.signal();
    } catch (const std::exception& error) {
        // The lab's own reservations say what needed the memory; any other
        // std::bad_alloc would say only its type.
        const bool unnamed = dynamic_cast<const std::bad_alloc*>(&error) != nullptr &&
                             dynamic_cast<const MemoryShortage*>(&error) == nullptr;
        const std::string reason = unnamed ? "not enough memory for the experiment" : error.what();
        if (backend.fail) {
            backend.fail(reason);
        }
        streams.err << program << ": " << reason << '\n';
        return 1;
    }
}

bool stderrIsTerminal() { return MINICASINO_ISATTY(2) != 0; }

int runLab(std::string_view program, int argc, char** argv, const std::vector<PolicyEntry>& policies) {
    const bool errIsTerminal = stderrIsTerminal();
    const StopOnSignals stopOnSignals;
    return runLab(program, std::span<const char* const>(argv, static_cast<std::size_t>(std::max(argc, 0))),
                  {std::cout, std::cerr, errIsTerminal}, policies);
}

int runLab(int argc, char** argv, const std::vector<PolicyEntry>& policies) {
    return runLab({}, argc, argv, policies);
}

}  // namespace minicasino::lab
