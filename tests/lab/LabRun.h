#pragma once

// The lab run in-process by tests, and the files it writes read back.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <minicasino/lab.h>

#include "app/LabBackend.h"

namespace lab = minicasino::lab;

namespace labtest {

// The lab's exit status for `args` (the program's name left out).
// With stderr a terminal, the progress line's clock moves a second at every
// reading, so that the line is written whenever the lab would update it.
inline int runLab(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  bool errIsTerminal = false) {
    std::vector<const char*> argv = {"minicasino-lab"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::chrono::steady_clock::time_point now{};
    const auto secondBySecond = [&now] { return now += std::chrono::seconds(1); };
    lab::LabBackend backend;
    backend.clock = secondBySecond;
    return lab::runLab(argv, {out, err, errIsTerminal}, {}, backend);
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline Outcome runLab(const std::vector<std::string>& args, bool errIsTerminal = false) {
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    outcome.status = runLab(args, out, err, errIsTerminal);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

inline std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        found.push_back(line);
    }
    return found;
}

}  // namespace labtest
