#include "output/OutputFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Scratch.h"
#include "app/CommandLine.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lab = minicasino::lab;

namespace {

namespace fs = std::filesystem;

std::error_code code(std::errc error) { return std::make_error_code(error); }

// The real file system with a fault put in wherever a test says.
class FaultyFiles final : public lab::FileOperations {
public:
    // Each returns the error the operation fails with, or none to let it run.
    std::function<std::error_code(const fs::path&)> onOpen = [](const fs::path&) {
        return std::error_code();
    };
    std::function<std::error_code(int)> onClose = [](int) { return std::error_code(); };  // by count, from 0
    std::function<std::error_code(const fs::path&, const fs::path&)> onRename =
        [](const fs::path&, const fs::path&) { return std::error_code(); };
    std::function<std::error_code()> onLock = [] { return std::error_code(); };
    // Called before every operation once `counting` is set, with its count
    // from 0 and what it is.
    std::function<std::error_code(int, const std::string&)> onStep = [](int, const std::string&) {
        return std::error_code();
    };
    bool counting = false;
    int steps = 0;
    // False: exchange() says the file system cannot, as off Linux, and the
    // commit takes the way of its record.
    bool exchanges = true;
    // What status() says, given what the real one says.
    std::function<void(const fs::path&, lab::PathStatus&)> onStatus = [](const fs::path&, lab::PathStatus&) {
    };

    std::error_code makeFolders(const fs::path& folder) override {
        if (const std::error_code error = step("makeFolders " + folder.filename().string())) {
            return error;
        }
        return real.makeFolders(folder);
    }
    std::error_code makeFolder(const fs::path& folder) override {
        if (const std::error_code error = step("makeFolder " + folder.filename().string())) {
            return error;
        }
        return real.makeFolder(folder);
    }
    std::error_code open(std::ofstream& stream, const fs::path& file) override {
        if (const std::error_code error = step("open " + file.filename().string())) {
            return error;
        }
        const std::error_code error = onOpen(file);
        return error ? error : real.open(stream, file);
    }
    std::error_code close(std::ofstream& stream) override {
        if (const std::error_code error = step("close")) {
            stream.close();
            return error;
        }
        // The file is closed whatever the fault, as a failed close leaves it.
        const std::error_code error = real.close(stream);
        const std::error_code fault = onClose(closes++);
        return fault ? fault : error;
    }
    std::error_code sync(const fs::path& path) override {
        if (const std::error_code error = step("sync " + path.filename().string())) {
            return error;
        }
        return real.sync(path);
    }
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        if (const std::error_code error = step("rename " + from.filename().string() + " " + to.string())) {
            return error;
        }
        const std::error_code error = onRename(from, to);
        return error ? error : real.rename(from, to);
    }
    std::error_code exchange(const fs::path& first, const fs::path& second) override {
        if (const std::error_code error = step("exchange " + first.filename().string())) {
            return error;
        }
        return exchanges ? real.exchange(first, second) : code(std::errc::operation_not_supported);
    }
    std::error_code link(const fs::path& from, const fs::path& to) override {
        if (const std::error_code error = step("link " + from.filename().string())) {
            return error;
        }
        return real.link(from, to);
    }
    std::error_code matchFolder(const fs::path& like, const fs::path& folder) override {
        if (const std::error_code error = step("matchFolder " + like.filename().string())) {
            return error;
        }
        return real.matchFolder(like, folder);
    }
    std::error_code remove(const fs::path& path) override {
        if (const std::error_code error = step("remove " + path.filename().string())) {
            return error;
        }
        return real.remove(path);
    }
    std::error_code lock(const fs::path& file, std::unique_ptr<lab::FileLock>& held) override {
        const std::error_code error = onLock();
        return error ? error : real.lock(file, held);
    }
    std::error_code status(const fs::path& path, lab::PathStatus& status) override {
        const std::error_code error = real.status(path, status);
        onStatus(path, status);
        return error;
    }
    std::error_code readLink(const fs::path& link, fs::path& target) override {
        return real.readLink(link, target);
    }
    std::uint32_t user() override { return real.user(); }

private:
    std::error_code step(const std::string& what) {
        return counting ? onStep(steps++, what) : std::error_code();
    }

    lab::FileOperations& real = lab::fileSystem();
    int closes = 0;
};

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every file below `folder` but the lock's, by its path from there, with its
// contents.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).generic_string();
        if (entry.path().filename() != lab::lockFileName) {
            files[name] = entry.is_directory() ? "<folder>" : contents(entry.path());
        }
    }
    return files;
}

// What a reader of the folder sees: snapshot() without the lab's own
// dot-files, the staging folder and the record of a commit.
std::map<std::string, std::string> experimentOf(const fs::path& folder) {
    std::map<std::string, std::string> files = snapshot(folder);
    std::erase_if(files, [](const auto& entry) {
        return entry.first.rfind(".minicasino-lab.", 0) == 0 ||
               entry.first.find("/.minicasino-lab.") != std::string::npos;
    });
    return files;
}

// A folder `out` inside a parent of its own, holding an earlier experiment's
// summary.json, runs.csv, sweep.csv and picture (but no curves.csv) and a file
// of the user's.
struct Earlier {
    fs::path parent;
    fs::path out;
    std::map<std::string, std::string> before;  // the parent's
    std::map<std::string, std::string> inside;  // the folder's
    // The parent's once write() has committed.
    std::map<std::string, std::string> after{{"out", "<folder>"},
                                             {"out/curves.csv", "new curves.csv\n"},
                                             {"out/notes.txt", "mine\n"},
                                             {"out/runs.csv", "new runs.csv\n"},
                                             {"out/summary.json", "new summary.json\n"}};

    explicit Earlier(const std::string& name, const std::string& folderName = "out")
        : parent(scratch(name)), out(parent / folderName) {
        fs::create_directories(out);
        for (const auto& [file, text] :
             std::map<std::string, std::string>{{"summary.json", "earlier summary\n"},
                                                {"runs.csv", "earlier runs\n"},
                                                {"sweep.csv", "earlier sweep\n"},
                                                {"lab.png", "earlier picture\n"},
                                                {"notes.txt", "mine\n"}}) {
            std::ofstream(out / file, std::ios::binary) << text;
        }
        before = snapshot(parent);
        inside = snapshot(out);
    }

    // Writes the three files of a new experiment through `files` and commits.
    void write(lab::FileOperations& files) const {
        lab::OutputFolder folder(out, files);
        for (const char* name : {"summary.json", "runs.csv", "curves.csv"}) {
            folder.open(name) << "new " << name << '\n';
        }
        if (auto* faulty = dynamic_cast<FaultyFiles*>(&files)) {
            faulty->counting = true;
        }
        folder.commit();
    }
};

// Runs `write` and returns the message it throws, or "" if none.
std::string failureOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// What the next run on `folder` does first: completes or removes what a
// killed one left.
void tidy(const fs::path& folder) { const lab::OutputFolder next(folder); }

// An earlier experiment's sweep.csv and picture go with it, and so does
// everything the commit used; the user's own file stays.
TEST(OutputFolder, CommitReplacesTheExperimentAndLeavesNothingBeside) {
    const Earlier earlier("replaced");
    earlier.write(lab::fileSystem());
    EXPECT_EQ(snapshot(earlier.parent), earlier.after);
}

// The user's own files stay the same files (a folder exchanged whole takes
// a second name of each), and so does a folder of the user's inside, where
// the folder is not exchanged.
TEST(OutputFolder, TheUsersFilesStayTheSameFiles) {
    for (const bool withFolder : {false, true}) {
        SCOPED_TRACE(withFolder ? "with a folder of the user's" : "with files only");
        Earlier earlier(withFolder ? "users-folder" : "users-files");
        if (withFolder) {
            fs::create_directories(earlier.out / "mine");
            std::ofstream(earlier.out / "mine" / "data.txt", std::ios::binary) << "mine too\n";
            earlier.after["out/mine"] = "<folder>";
            earlier.after["out/mine/data.txt"] = "mine too\n";
        }
        const fs::path kept = earlier.parent.parent_path() / (earlier.parent.filename().string() + ".kept");
        fs::create_hard_link(earlier.out / "notes.txt", kept);
        earlier.write(lab::fileSystem());
        EXPECT_TRUE(fs::equivalent(earlier.out / "notes.txt", kept));
        EXPECT_EQ(snapshot(earlier.parent), earlier.after);
    }
}

TEST(OutputFolder, AFolderDestroyedUncommittedLeavesItAsItWas) {
    const Earlier earlier("uncommitted");
    {
        lab::OutputFolder folder(earlier.out);
        folder.open("summary.json") << "half";
    }
    EXPECT_EQ(snapshot(earlier.parent), earlier.before);
}

// The name of a folder may take all the bytes that a name may have: nothing
// the lab makes is named after it.
TEST(OutputFolder, AFolderOfTheLongestNameIsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes a path of more than 260 characters only in its long-path form, and the "
                    "scratch folder with a name of 255 inside it is longer";
#endif
    const Earlier earlier("longest-name", std::string(255, 'n'));
    earlier.write(lab::fileSystem());
    std::map<std::string, std::string> expected;
    for (const auto& [name, text] : earlier.after) {
        if (name != "out") {
            expected[name.substr(4)] = text;
        }
    }
    EXPECT_EQ(snapshot(earlier.out), expected);
    EXPECT_EQ(snapshot(earlier.parent).size(), expected.size() + 1);
}

struct Fault {
    std::string name;
    std::function<void(FaultyFiles&)> set;
    std::string file;  // the file the message must name
    std::errc reason;
};

// True for a rename into the folder `out` (not aside, not back).
bool intoOut(const fs::path& from, const fs::path& to) {
    return to.parent_path().filename() == "out" && from.parent_path().filename() != "earlier";
}

class OutputFolderFault : public testing::TestWithParam<Fault> {};

INSTANTIATE_TEST_SUITE_P(
    Faults, OutputFolderFault,
    testing::Values(Fault{"OpenFails",
                          [](FaultyFiles& files) {
                              files.onOpen = [](const fs::path& file) {
                                  return file.filename() == "runs.csv" ? code(std::errc::too_many_files_open)
                                                                       : std::error_code();
                              };
                          },
                          "runs.csv", std::errc::too_many_files_open},
                    Fault{"SecondCloseFails",
                          [](FaultyFiles& files) {
                              files.onClose = [](int count) {
                                  return count == 1 ? code(std::errc::no_space_on_device) : std::error_code();
                              };
                          },
                          "runs.csv", std::errc::no_space_on_device},
                    Fault{"MoveAsideFails",
                          [](FaultyFiles& files) {
                              files.onRename = [](const fs::path& from, const fs::path& to) {
                                  return to.parent_path().filename() == "earlier" &&
                                                 from.filename() == "runs.csv"
                                             ? code(std::errc::permission_denied)
                                             : std::error_code();
                              };
                          },
                          "runs.csv", std::errc::permission_denied},
                    Fault{"SecondMoveInFails",
                          [](FaultyFiles& files) {
                              files.onRename = [](const fs::path& from, const fs::path& to) {
                                  return intoOut(from, to) && to.filename() == "curves.csv"
                                             ? code(std::errc::io_error)
                                             : std::error_code();
                              };
                          },
                          "curves.csv", std::errc::io_error}),
    [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

TEST_P(OutputFolderFault, KeepsTheEarlierFilesAndNamesTheFile) {
    const Earlier earlier(GetParam().name);
    FaultyFiles files;
    files.exchanges = false;
    GetParam().set(files);
    const std::string message = failureOf([&] { earlier.write(files); });
    EXPECT_EQ(message, "cannot write " + (earlier.out / GetParam().file).string() + ": " +
                           code(GetParam().reason).message());
    EXPECT_EQ(snapshot(earlier.parent), earlier.before);
}

// Every operation of a commit fails in turn: a commit that says it failed
// leaves the earlier experiment, one that says nothing the new one, each
// whole at once, and whatever a failed tidying left, the next run removes.
TEST(OutputFolder, AFaultAtAnyStepOfACommitLeavesOneWholeExperiment) {
    for (const bool exchanges : {true, false}) {
        int steps = 0;
        for (int fault = 0; fault <= steps; ++fault) {
            SCOPED_TRACE(std::string(exchanges ? "exchanged" : "by the record") + ", the fault at step " +
                         std::to_string(fault));
            const Earlier earlier("fault-at-" + std::to_string(fault) + (exchanges ? "x" : ""));
            FaultyFiles files;
            files.exchanges = exchanges;
            std::string failed;
            files.onStep = [&](int step, const std::string& what) {
                steps = std::max(steps, step + 1);
                if (step == fault) {
                    failed = what;
                    return code(std::errc::io_error);
                }
                return std::error_code();
            };
            const std::string message = failureOf([&] { earlier.write(files); });
            SCOPED_TRACE("which is " + failed + ", and said '" + message + "'");
            const auto& expected = message.empty() ? earlier.after : earlier.before;
            EXPECT_EQ(experimentOf(earlier.parent), expected);
            tidy(earlier.out);
            EXPECT_EQ(snapshot(earlier.parent), expected);
        }
        EXPECT_GT(steps, 12);
    }
}

#ifndef _WIN32
// The process is killed (SIGKILL) at every step of a real commit in turn:
// the next run on the folder finds one whole experiment, the new one once
// the commit's record was written, and nothing else of the commit's.
TEST(OutputFolder, AKillAtAnyStepOfACommitLeavesOneWholeExperiment) {
    for (const bool exchanges : {true, false}) {
        bool finished = false;
        int earlierOnes = 0;
        int newOnes = 0;
        for (int kill = 0; !finished; ++kill) {
            SCOPED_TRACE(std::string(exchanges ? "exchanged" : "by the record") + ", the kill at step " +
                         std::to_string(kill));
            const Earlier earlier("kill-at-" + std::to_string(kill) + (exchanges ? "x" : ""));
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                FaultyFiles files;
                files.exchanges = exchanges;
                files.onStep = [kill](int step, const std::string&) {
                    if (step == kill) {
                        std::raise(SIGKILL);
                    }
                    return std::error_code();
                };
                earlier.write(files);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
            // A reader sees one whole experiment already, where the folder is
            // exchanged, or where the commit's record is not yet written.
            const bool recorded = fs::exists(earlier.out / lab::recordName);
            const bool isNew = experimentOf(earlier.parent) == earlier.after;
            EXPECT_TRUE((recorded && !exchanges) || isNew || experimentOf(earlier.parent) == earlier.before);
            tidy(earlier.out);
            EXPECT_EQ(snapshot(earlier.parent), recorded || isNew ? earlier.after : earlier.before);
            (recorded || isNew ? newOnes : earlierOnes) += finished ? 0 : 1;
            ASSERT_LT(kill, 100);
        }
        EXPECT_GT(earlierOnes, 0);
        EXPECT_GT(newOnes, 0);
    }
}
#endif

#ifndef _WIN32
// SIGINT and SIGTERM stop a run of the program in the middle of its one long
// block of runs: one line, the status of the signal, and the folder as it was.
TEST(OutputFolder, ASignalStopsTheRunAndLeavesTheFolderAsItWas) {
    struct Case {
        int signal;
        const char* name;
        const char* threads;
    };
    for (const Case& test : {Case{SIGINT, "SIGINT", "1"}, Case{SIGTERM, "SIGTERM", "3"}}) {
        SCOPED_TRACE(test.name);
        const Earlier earlier(std::string("stopped-by-") + test.name);
        const fs::path errors = earlier.parent.parent_path() / (std::string(test.name) + ".err");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::FILE* err = std::freopen(errors.c_str(), "w", stderr);
            const std::string out = earlier.out.string();
            std::vector<const char*> args{"minicasino-lab", "--policy", "thompson",  "--runs",     "64",
                                          "--plays",        "20000000", "--threads", test.threads, "--out",
                                          out.c_str(),      nullptr};
            const int status =
                lab::runLab(static_cast<int>(args.size() - 1), const_cast<char**>(args.data()));
            std::fflush(err);
            _exit(status);
        }
        // The staging folder is made before the first run begins.
        while (!fs::exists(earlier.out / lab::stagingName)) {
            usleep(1000);
        }
        kill(child, test.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + test.signal);
        EXPECT_EQ(contents(errors), "minicasino-lab: stopped by " + std::string(test.name) + "; the folder " +
                                        earlier.out.string() + " was left as it was\n");
        EXPECT_EQ(snapshot(earlier.parent), earlier.before);
    }
}
#endif

// A new file that had no earlier one of its name is taken out again when a
// later file cannot be moved in.
TEST(OutputFolder, AFailedMoveTakesOutTheNewFilesThatReplacedNothing) {
    Earlier earlier("replaced-nothing");
    fs::remove(earlier.out / "summary.json");
    earlier.before = snapshot(earlier.parent);
    FaultyFiles files;
    files.exchanges = false;
    files.onRename = [](const fs::path& from, const fs::path& to) {
        return intoOut(from, to) && to.filename() == "curves.csv" ? code(std::errc::io_error)
                                                                  : std::error_code();
    };
    EXPECT_EQ(
        failureOf([&] { earlier.write(files); }),
        "cannot write " + (earlier.out / "curves.csv").string() + ": " + code(std::errc::io_error).message());
    EXPECT_EQ(snapshot(earlier.parent), earlier.before);
}

// Where the earlier files cannot all be put back after a failed move, they
// are kept and named, and the next run completes the new experiment.
TEST(OutputFolder, EarlierFilesThatCannotBePutBackAreKeptAndNamed) {
    const Earlier earlier("not-put-back");
    FaultyFiles files;
    files.exchanges = false;
    files.onRename = [](const fs::path& from, const fs::path& to) {
        const bool back = from.parent_path().filename() == "earlier";
        return back || (intoOut(from, to) && to.filename() == "curves.csv") ? code(std::errc::io_error)
                                                                            : std::error_code();
    };
    const std::string message = failureOf([&] { earlier.write(files); });
    const std::string kept = "; the folder's earlier files could not all be put back and are in ";
    const std::string until =
        " until the next run on " + earlier.out.string() + " completes the new experiment";
    ASSERT_NE(message.find(kept), std::string::npos) << message;
    ASSERT_NE(message.find(until), std::string::npos) << message;
    const fs::path aside = message.substr(message.find(kept) + kept.size(),
                                          message.find(until) - message.find(kept) - kept.size());
    EXPECT_EQ(contents(aside / "summary.json"), "earlier summary\n");
    EXPECT_EQ(contents(aside / "runs.csv"), "earlier runs\n");
    tidy(earlier.out);
    EXPECT_EQ(snapshot(earlier.parent), earlier.after);
}

TEST(OutputFolder, AFolderThatDisappearsFailsNamingTheFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows cannot remove a folder while its lock file is open";
#else
    const Earlier earlier("disappears");
    FaultyFiles files;
    files.exchanges = false;
    bool removed = false;
    files.onRename = [&](const fs::path&, const fs::path& to) {
        if (!removed && to.parent_path().filename() == "earlier") {
            removed = true;
            fs::remove_all(earlier.out);
        }
        return std::error_code();
    };
    const std::string message = failureOf([&] { earlier.write(files); });
    EXPECT_EQ(message, "cannot write " + (earlier.out / "summary.json").string() + ": " +
                           code(std::errc::no_such_file_or_directory).message());
    // As it was when the lab came to move its files in: gone, and nothing
    // left beside it.
    EXPECT_TRUE(fs::is_empty(earlier.parent));
#endif
}

// Refusals before anything is touched, each with the sentence that says
// what is wrong.
TEST(OutputFolder, ALockThatFailsIsReportedAndTouchesNothing) {
    const Earlier earlier("lock-fails");
    for (const auto& [error, says] : std::vector<std::pair<std::errc, std::string>>{
             {std::errc::no_lock_available, "cannot lock the folder " + earlier.out.string() + ": " +
                                                code(std::errc::no_lock_available).message()},
             {std::errc::permission_denied,
              "the folder " + earlier.out.string() +
                  " cannot be written into: this user may not make files in it"}}) {
        FaultyFiles files;
        files.onLock = [error = error] { return code(error); };
        EXPECT_EQ(failureOf([&] { earlier.write(files); }), says);
        EXPECT_EQ(snapshot(earlier.parent), earlier.before);
    }
}

#ifndef _WIN32
// A lock file that another user made a symbolic link is never followed: it
// would make the lab create or lock a file wherever the link points.
TEST(OutputFolder, ALockFileThatIsASymbolicLinkIsRefused) {
    const Earlier earlier("lock-link");
    fs::create_symlink(earlier.parent / "victim", earlier.out / lab::lockFileName);
    EXPECT_EQ(failureOf([&] { earlier.write(lab::fileSystem()); }),
              "the lock file " + (earlier.out / lab::lockFileName).string() +
                  " is a symbolic link, which the lab never follows; it was left as it is");
    EXPECT_FALSE(fs::exists(earlier.parent / "victim"));
    EXPECT_EQ(experimentOf(earlier.out), earlier.inside);
}

TEST(OutputFolder, ADanglingLinkIsRefusedNamingWhereItPoints) {
    const fs::path parent = scratch("dangling");
    fs::create_directories(parent);
    fs::create_symlink(parent / "nowhere", parent / "out");
    EXPECT_EQ(failureOf([&] { const lab::OutputFolder folder(parent / "out"); }),
              "the folder " + (parent / "out").string() + " is a symbolic link to " +
                  (parent / "nowhere").string() + ", which does not exist");
    EXPECT_FALSE(fs::exists(parent / "nowhere"));
}

// A link in a folder that every user may write into, whose sticky bit is
// set, is followed only when this user or the folder's owner made it, as
// the kernel's protected_symlinks rule says; the owners here come through
// the seam.
TEST(OutputFolder, ALinkInASharedStickyFolderIsFollowedOnlyWhenOursOrTheFolders) {
    struct Case {
        const char* name;
        bool sticky;
        std::uint32_t linkOwner;
        std::uint32_t folderOwner;
        bool followed;
    };
    const std::uint32_t me = lab::fileSystem().user();
    const std::uint32_t other = me + 1;
    for (const Case& test :
         {Case{"another user's", true, other, other + 1, false}, Case{"mine", true, me, other, true},
          Case{"the folder owner's", true, other, other, true},
          Case{"in a folder that is not sticky", false, other, other + 1, true}}) {
        SCOPED_TRACE(test.name);
        const fs::path parent = scratch("shared");
        fs::create_directories(parent / "shared");
        fs::create_directories(parent / "victim");
        std::ofstream(parent / "victim" / "summary.json") << "the victim's\n";
        fs::create_symlink(parent / "victim", parent / "shared" / "out");
        FaultyFiles files;
        files.onStatus = [&](const fs::path& path, lab::PathStatus& status) {
            if (path == parent / "shared") {
                status.sharedSticky = test.sticky;
                status.owner = test.folderOwner;
            } else if (path == parent / "shared" / "out") {
                status.owner = test.linkOwner;
            }
        };
        const std::string message = failureOf([&] {
            lab::OutputFolder folder(parent / "shared" / "out", files);
            folder.open("summary.json") << "new\n";
            folder.commit();
        });
        EXPECT_EQ(message, test.followed ? ""
                                         : "the folder " + (parent / "shared" / "out").string() +
                                               " is reached through the symbolic link " +
                                               (parent / "shared" / "out").string() +
                                               ", which another user made in a folder that every user may "
                                               "write into; the lab does not follow it");
        EXPECT_EQ(contents(parent / "victim" / "summary.json"), test.followed ? "new\n" : "the victim's\n");
    }
}

// The same with a real second user's link in a real shared folder, where
// this process may give a link away (as root).
TEST(OutputFolder, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make a link that belongs to another user";
    }
    const fs::path parent = scratch("shared-real");
    fs::create_directories(parent / "victim");
    fs::create_directories(parent / "shared");
    fs::permissions(parent / "shared", fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink(parent / "victim", parent / "shared" / "out");
    const uid_t nobody = 65534;
    ASSERT_EQ(lchown((parent / "shared" / "out").c_str(), nobody, nobody), 0);
    const std::string out = (parent / "shared" / "out").string();
    const std::vector<const char*> args{"minicasino-lab", "--runs", "2", "--out", out.c_str()};
    std::ostringstream output;
    std::ostringstream errors;
    EXPECT_EQ(lab::runLab(args, {output, errors, false}), 1);
    EXPECT_EQ(errors.str(),
              "minicasino-lab: the folder " + out + " is reached through the symbolic link " + out +
                  ", which another user made in a folder that every user may write into; the lab "
                  "does not follow it\n");
    EXPECT_TRUE(fs::is_empty(parent / "victim"));
}

// A folder that the user may not write into, tried as a second user: one
// line that says so, and nothing touched.
TEST(OutputFolder, AFolderTheUserMayNotWriteIntoIsRefusedInOneLine) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can run a part of the test as another user";
    }
    const Earlier earlier("not-writable");
    const std::string out = earlier.out.string();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        const gid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0) {
            _exit(99);
        }
        const std::vector<const char*> args{"minicasino-lab", "--runs", "2", "--out", out.c_str()};
        std::ostringstream output;
        std::ostringstream errors;
        const int status = lab::runLab(args, {output, errors, false});
        const std::string said = output.str() + errors.str();
        _exit(write(pipeEnds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? status
                                                                                                : 98);
    }
    close(pipeEnds[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got = 0; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(said, "minicasino-lab: the folder " + out +
                        " cannot be written into: this user may not make files in it\n");
    EXPECT_EQ(snapshot(earlier.parent), earlier.before);
}
#endif

TEST(OutputFolder, ASecondWriterIsRefusedUntilTheFirstIsDone) {
    const Earlier earlier("second-writer");
    const std::string refused = "the folder " + earlier.out.string() +
                                " is being written by another minicasino-lab; it was left as it is";
    {
        lab::OutputFolder first(earlier.out);
        first.open("summary.json") << "first\n";
        EXPECT_EQ(failureOf([&] { earlier.write(lab::fileSystem()); }), refused);

        // The lab itself says so in one line and exits 1, writing nothing
        // and leaving the first writer's files be.
        const std::string out = earlier.out.string();
        const std::vector<const char*> args{"minicasino-lab", "--runs", "2", "--out", out.c_str()};
        std::ostringstream output;
        std::ostringstream errors;
        EXPECT_EQ(lab::runLab(args, {output, errors, false}), 1);
        EXPECT_EQ(output.str(), "");
        EXPECT_EQ(errors.str(), "minicasino-lab: " + refused + "\n");
        EXPECT_EQ(experimentOf(earlier.out), earlier.inside);
        first.commit();
    }
    EXPECT_EQ(contents(earlier.out / "summary.json"), "first\n");
    earlier.write(lab::fileSystem());
    EXPECT_EQ(contents(earlier.out / "curves.csv"), "new curves.csv\n");
}

}  // namespace
