// The name that a lab program gives itself: the one runLab is given, else the
// file name of its argv[0], in its usage line, its version, its examples and
// every message; and the version that <minicasino/lab.h> gives.

// First, so that the version comes from lab.h alone.
#include <minicasino/lab.h>

#if !defined(MINICASINO_VERSION_NUMBER) || MINICASINO_VERSION_NUMBER < 10300
#error "<minicasino/lab.h> gives no MINICASINO_VERSION_NUMBER that the preprocessor compares"
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "LabRun.h"
#include "Scratch.h"
#include "app/LabBackend.h"

namespace {

namespace fs = std::filesystem;

// One way for a program to come by its name; each is expected to end in my_lab.
struct Named {
    // Ends the test's name and the name of its scratch file, so it must be unique and hold only
    // letters, digits or underscores.
    const char* how;
    std::string_view program;  // given to runLab; empty: none
    const char* argv0;
};

// Runs the lab in this process and collects its exit status and both streams.
labtest::Outcome run(const Named& named, const std::vector<std::string>& args,
                     const std::vector<lab::PolicyEntry>& policies = {}) {
    // The pointers refer to the strings in args, which outlive the call.
    std::vector<const char*> argv{named.argv0};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    labtest::Outcome outcome;
    // An empty program selects the overload without a name, which leaves argv[0] to supply it.
    outcome.status = named.program.empty() ? lab::runLab(argv, {out, err, false}, policies)
                                           : lab::runLab(named.program, argv, {out, err, false}, policies);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

class LabProgramName : public testing::TestWithParam<Named> {};

TEST_P(LabProgramName, NamesItselfInHelpVersionAndEveryMessage) {
    const Named& named = GetParam();
    EXPECT_EQ(run(named, {"--version"}).out, "my_lab " MINICASINO_VERSION "\n");

    const std::string help = run(named, {"--help"}).out;
    // The leading newline pins the usage to the start of a line.
    EXPECT_NE(help.find("\nUsage: my_lab [OPTIONS]\n"), std::string::npos) << help;
    EXPECT_NE(help.find("\nExamples:\n  my_lab                          The program's own experiment\n"
                        "  my_lab --policy all --exp-a -1 --exp-b -1\n"),
              std::string::npos)
        << help;
    // The lab's name stays only where the help points to its manual page.
    EXPECT_EQ(help.find("minicasino-lab"), help.find("man minicasino-lab (FILES).") + 4) << help;

    // A clash of policy names, an output folder that cannot be made, and an
    // output that cannot be written.
    lab::PolicyEntry clashing = lab::builtInPolicies().front();
    // Adding a built-in policy a second time makes the clash. Searching backwards from position 0
    // can match only there, so this asks whether the message starts with the name.
    EXPECT_EQ(run(named, {}, {clashing}).err.rfind("my_lab: ", 0), 0U);
    const fs::path file = scratch(std::string("not-a-folder-") + named.how);
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // lab runs.
    std::ofstream(file, std::ios::binary) << "a file, not a folder\n";
    // No folder can be made beneath a regular file, so this fails whatever rights the user has.
    const labtest::Outcome unmade = run(named, {"--runs", "1", "--out", (file / "out").string()});
    EXPECT_EQ(unmade.status, 1);
    EXPECT_EQ(unmade.err.rfind("my_lab: ", 0), 0U) << unmade.err;

    // Calls runLab directly, because run makes its own working streams.
    std::vector<const char*> argv{named.argv0, "--runs", "1"};
    std::ostringstream out;
    // With badbit set beforehand, every write to out fails.
    out.setstate(std::ios::badbit);
    std::ostringstream err;
    const int status = named.program.empty() ? lab::runLab(argv, {out, err, false})
                                             : lab::runLab(named.program, argv, {out, err, false});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "my_lab: cannot write to standard output\n");
}

// The first case has a different argv[0], to show that the given name wins; the last shows that
// the folders are dropped. These tests run under Ways/LabProgramName, apart from the plain
// LabProgramName tests below.
INSTANTIATE_TEST_SUITE_P(Ways, LabProgramName,
                         testing::Values(Named{"Given", "my_lab", "minicasino-lab"},
                                         Named{"FromArgv0", "", "my_lab"},
                                         Named{"FromArgv0sFileName", "", "/opt/lab/bin/my_lab"}),
                         [](const testing::TestParamInfo<Named>& info) {
                             return std::string(info.param.how);
                         });

TEST(LabProgramName, IsArgv0sFileNameOrElseMinicasinoLab) {
    struct Case {
        const char* argv0;
        const char* name;
    };
    // An empty path or one ending in a slash has no file name, so the default steps in. An
    // extension such as .x stays.
    std::vector<Case> cases{{"", "minicasino-lab"},
                            {"bin/", "minicasino-lab"},
                            {"lab", "lab"},
                            {"./lab", "lab"},
                            {"/a/b/lab.x", "lab.x"}};
#ifdef _WIN32
    // Here backslashes and the drive's colon separate too, and .exe goes in either case, unless it
    // is the whole name.
    cases.insert(cases.end(),
                 {{"C:\\lab\\My_Lab.EXE", "My_Lab"}, {"C:my_lab.exe", "my_lab"}, {".exe", ".exe"}});
#else
    // Elsewhere a backslash is an ordinary character of a file name, and .exe is kept.
    cases.insert(cases.end(), {{"a\\my_lab", "a\\my_lab"}, {"my_lab.exe", "my_lab.exe"}});
#endif
    for (const Case& each : cases) {
        EXPECT_EQ(lab::programName(each.argv0), each.name) << each.argv0;
    }
}

TEST(LabProgramName, ALongNamePutsWhatAnExampleDoesOnTheLineBelow) {
    // With its indent of 2 the name reaches column 42, past the 34 where descriptions start, so
    // the description moves to the next line, indented by 34 spaces.
    const std::string name(40, 'x');
    std::vector<const char*> argv{"minicasino-lab", "--help"};
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(lab::runLab(name, argv, {out, err, false}), 0);
    EXPECT_NE(out.str().find("\nExamples:\n  " + name + "\n" + std::string(34, ' ') +
                             "The program's own experiment\n  " + name + " --policy all"),
              std::string::npos)
        << out.str();
}

TEST(LabVersion, TheNumberIsTheVersionsPartsInTwoDigitsEach) {
    // For example, 10300 splits into 1, 103 % 100 = 3 and 0, which reads 1.3.0. The parts carry no
    // leading zeros in the text.
    constexpr int number = MINICASINO_VERSION_NUMBER;
    EXPECT_EQ(std::to_string(number / 10000) + "." + std::to_string(number / 100 % 100) + "." +
                  std::to_string(number % 100),
              MINICASINO_VERSION);
}

}  // namespace
