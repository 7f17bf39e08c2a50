// The lab's program as a library function: parses the command line, then
// runs the experiment, shows its progress and writes its results.

#include <minicasino/Version.h>
#include <minicasino/lab.h>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <variant>
#include <vector>

#include "CommandLine.h"
#include "Progress.h"
#include "Report.h"

#ifdef _WIN32
#include <io.h>
#define MINICASINO_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define MINICASINO_ISATTY(fd) isatty(fd)
#endif

namespace minicasino::lab {
namespace {

// 0 once everything written to `out` has gone, else 1 after one line on `err`.
int flushOut(Streams streams) {
    streams.out.flush();
    if (!streams.out) {
        streams.err << "minicasino-lab: cannot write to standard output\n";
        return 1;
    }
    return 0;
}

// Runs the experiment of `settings` and writes what it asks for: the table or
// the JSON on `streams.out`, the files into their folder, the progress line.
int runExperiment(const Settings& settings, Streams streams) {
    const Experiment& experiment = settings.experiment;
    const std::vector<PolicyEntry>& policies = settings.policies;
    const unsigned hardware = std::thread::hardware_concurrency();
    const int threads = settings.threads.value_or(hardware == 0 ? 1 : static_cast<int>(hardware));

    std::unique_ptr<OutputFolder> folder;
    std::ofstream* runsCsv = nullptr;
    if (!settings.out.empty()) {
        folder = std::make_unique<OutputFolder>(settings.out);
        runsCsv = &folder->open("runs.csv");
        *runsCsv << runsHeader << '\n';
    }

    std::optional<Progress> progress;
    if (streams.errIsTerminal && !settings.quiet) {
        progress.emplace(streams.err, static_cast<int>(policies.size()), experiment.runs, experiment.plays,
                         streams.clock ? streams.clock : Progress::Clock(&std::chrono::steady_clock::now));
    }
    std::vector<PolicyResult> results;
    for (const PolicyEntry& policy : policies) {
        RunOptions options;
        options.threads = threads;
        options.curve = folder != nullptr;
        if (runsCsv != nullptr) {
            options.onRun = [&](const RunResult& run) { *runsCsv << runsRow(policy.name, run); };
        }
        if (progress) {
            progress->startPolicy(policy.name);
            options.onProgress = [&progress](int runsDone) { progress->update(runsDone); };
        }
        results.push_back(runPolicy(experiment, policy, options));
    }
    if (progress) {
        progress->finish();
    }

    const nlohmann::ordered_json summary = summaryJson(experiment, results, MINICASINO_VERSION);
    if (folder) {
        folder->open("summary.json") << summary.dump(2) << '\n';
        std::ofstream& curves = folder->open("curves.csv");
        curves << curvesHeader << '\n';
        for (const PolicyResult& result : results) {
            writeCurveRows(curves, result);
        }
        folder->commit();
    }
    if (settings.json) {
        streams.out << summary.dump(2) << '\n';
    } else {
        writeTable(streams.out, experiment, results);
    }
    return flushOut(streams);
}

}  // namespace

int runLab(std::span<const char* const> args, Streams streams, const std::vector<PolicyEntry>& policies) {
    std::variant<Settings, int> parsed = parseCommandLine(args, streams, policies);
    if (const int* status = std::get_if<int>(&parsed)) {
        // 0 after --help or --version, whose text must reach the output too.
        return *status == 0 ? flushOut(streams) : *status;
    }
    try {
        return runExperiment(std::get<Settings>(parsed), streams);
    } catch (const std::exception& error) {
        streams.err << "minicasino-lab: " << error.what() << '\n';
        return 1;
    }
}

int runLab(int argc, char** argv, const std::vector<PolicyEntry>& policies) {
    const bool errIsTerminal = MINICASINO_ISATTY(2) != 0;
    return runLab(std::span<const char* const>(argv, static_cast<std::size_t>(argc)),
                  {std::cout, std::cerr, errIsTerminal}, policies);
}

}  // namespace minicasino::lab
