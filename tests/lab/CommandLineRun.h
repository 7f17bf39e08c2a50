#pragma once

// The lab's command line run in-process, with its status, standard output
// and standard error kept: for the tests of what it accepts and refuses and
// of what a run writes.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <minicasino/lab.h>

namespace cltest {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The lab run on `args` (the program's name left out), with `policies`
// beside the built-in ones; its standard error is not a terminal.
inline Outcome lab(std::vector<std::string> args,
                   const std::vector<minicasino::lab::PolicyEntry>& policies = {}) {
    args.insert(args.begin(), "minicasino-lab");
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    outcome.status = minicasino::lab::runLab(argv, {out, err, false}, policies);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// `text` split into its lines, without their ends.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        found.push_back(line);
    }
    return found;
}

// The bytes of the file at `path`.
inline std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace cltest
