#include "OutputFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Scratch.h"

namespace lab = minicasino::lab;

namespace {

namespace fs = std::filesystem;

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

    std::error_code makeFolders(const fs::path& folder) override { return real.makeFolders(folder); }
    std::error_code makeFolder(const fs::path& folder) override { return real.makeFolder(folder); }
    std::error_code open(std::ofstream& stream, const fs::path& file) override {
        const std::error_code error = onOpen(file);
        return error ? error : real.open(stream, file);
    }
    std::error_code close(std::ofstream& stream) override {
        // The file is closed whatever the fault, as a failed close leaves it.
        const std::error_code error = real.close(stream);
        const std::error_code fault = onClose(closes++);
        return fault ? fault : error;
    }
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        const std::error_code error = onRename(from, to);
        return error ? error : real.rename(from, to);
    }
    std::error_code remove(const fs::path& path) override { return real.remove(path); }
    std::error_code lock(const fs::path& file, std::unique_ptr<lab::FileLock>& held) override {
        const std::error_code error = onLock();
        return error ? error : real.lock(file, held);
    }

private:
    lab::FileOperations& real = lab::fileSystem();
    int closes = 0;
};

std::error_code code(std::errc error) { return std::make_error_code(error); }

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

// A folder `out` inside a parent of its own, holding an earlier experiment's
// summary.json and runs.csv (but no curves.csv) and a file of the user's.
struct Earlier {
    fs::path parent;
    fs::path out;
    std::map<std::string, std::string> before;  // the parent's
    std::map<std::string, std::string> inside;  // the folder's

    explicit Earlier(const std::string& name) : parent(scratch(name)), out(parent / "out") {
        fs::create_directories(out);
        for (const auto& [file, text] :
             std::map<std::string, std::string>{{"summary.json", "earlier summary\n"},
                                                {"runs.csv", "earlier runs\n"},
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

TEST(OutputFolder, CommitReplacesTheLabsFilesAndLeavesNothingBeside) {
    const Earlier earlier("replaced");
    earlier.write(lab::fileSystem());
    const std::map<std::string, std::string> expected{{"out", "<folder>"},
                                                      {"out/curves.csv", "new curves.csv\n"},
                                                      {"out/notes.txt", "mine\n"},
                                                      {"out/runs.csv", "new runs.csv\n"},
                                                      {"out/summary.json", "new summary.json\n"}};
    EXPECT_EQ(snapshot(earlier.parent), expected);
}

TEST(OutputFolder, AFolderDestroyedUncommittedLeavesItAsItWas) {
    const Earlier earlier("uncommitted");
    {
        lab::OutputFolder folder(earlier.out);
        folder.open("summary.json") << "half";
    }
    EXPECT_EQ(snapshot(earlier.parent), earlier.before);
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
                    Fault{"MovingAnEarlierFileAsideFails",
                          [](FaultyFiles& files) {
                              files.onRename = [](const fs::path& from, const fs::path& to) {
                                  return to.parent_path().filename() == "earlier" &&
                                                 from.filename() == "runs.csv"
                                             ? code(std::errc::permission_denied)
                                             : std::error_code();
                              };
                          },
                          "runs.csv", std::errc::permission_denied},
                    Fault{"ARenameFailsAfterAnotherSucceeded",
                          [](FaultyFiles& files) {
                              files.onRename = [](const fs::path& from, const fs::path& to) {
                                  return intoOut(from, to) && to.filename() == "curves.csv"
                                             ? code(std::errc::io_error)
                                             : std::error_code();
                              };
                          },
                          "curves.csv", std::errc::io_error}),
    [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

TEST_P(OutputFolderFault, LeavesTheFolderAsItWasAndNamesTheFinalFile) {
    const Earlier earlier(GetParam().name);
    FaultyFiles files;
    GetParam().set(files);
    const std::string message = failureOf([&] { earlier.write(files); });
    EXPECT_EQ(message, "cannot write " + (earlier.out / GetParam().file).string() + ": " +
                           code(GetParam().reason).message());
    EXPECT_EQ(snapshot(earlier.parent), earlier.before);
}

// A new file that had no earlier one of its name is taken out again when a
// later file cannot be moved in.
TEST(OutputFolder, AFailedMoveTakesOutTheNewFilesThatReplacedNothing) {
    Earlier earlier("replaced-nothing");
    fs::remove(earlier.out / "summary.json");
    earlier.before = snapshot(earlier.parent);
    FaultyFiles files;
    files.onRename = [](const fs::path& from, const fs::path& to) {
        return intoOut(from, to) && to.filename() == "curves.csv" ? code(std::errc::io_error)
                                                                  : std::error_code();
    };
    EXPECT_EQ(
        failureOf([&] { earlier.write(files); }),
        "cannot write " + (earlier.out / "curves.csv").string() + ": " + code(std::errc::io_error).message());
    EXPECT_EQ(snapshot(earlier.parent), earlier.before);
}

TEST(OutputFolder, EarlierFilesThatCannotBePutBackAreKeptAndNamed) {
    const Earlier earlier("not-put-back");
    FaultyFiles files;
    files.onRename = [](const fs::path& from, const fs::path& to) {
        const bool back = from.parent_path().filename() == "earlier";
        return back || (intoOut(from, to) && to.filename() == "curves.csv") ? code(std::errc::io_error)
                                                                            : std::error_code();
    };
    const std::string message = failureOf([&] { earlier.write(files); });
    const std::string kept = "; the folder's earlier files could not all be put back and are in ";
    ASSERT_NE(message.find(kept), std::string::npos) << message;
    const fs::path aside = message.substr(message.find(kept) + kept.size());
    EXPECT_EQ(contents(aside / "summary.json"), "earlier summary\n");
    EXPECT_EQ(contents(aside / "runs.csv"), "earlier runs\n");
}

TEST(OutputFolder, AFolderThatDisappearsFailsNamingTheFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows cannot remove a folder while its lock file is open";
#else
    const Earlier earlier("disappears");
    FaultyFiles files;
    bool removed = false;
    files.onRename = [&](const fs::path&, const fs::path&) {
        if (!removed) {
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

TEST(OutputFolder, ALockThatFailsIsReportedAndTouchesNothing) {
    const Earlier earlier("lock-fails");
    FaultyFiles files;
    files.onLock = [] { return code(std::errc::no_lock_available); };
    EXPECT_EQ(failureOf([&] { earlier.write(files); }), "cannot lock the folder " + earlier.out.string() +
                                                            ": " +
                                                            code(std::errc::no_lock_available).message());
    EXPECT_EQ(snapshot(earlier.parent), earlier.before);
}

TEST(OutputFolder, ASecondWriterIsRefusedUntilTheFirstIsDone) {
    const Earlier earlier("second-writer");
    const std::string refused = "the folder " + earlier.out.string() +
                                " is being written by another minicasino-lab; it was left as it is";
    {
        lab::OutputFolder first(earlier.out);
        first.open("summary.json") << "first\n";
        EXPECT_EQ(failureOf([&] { earlier.write(lab::fileSystem()); }), refused);

        // The lab itself says so in one line and exits 1, writing nothing.
        const std::string out = earlier.out.string();
        const std::vector<const char*> args{"minicasino-lab", "--runs", "2", "--out", out.c_str()};
        std::ostringstream output;
        std::ostringstream errors;
        EXPECT_EQ(lab::runLab(args, {output, errors, false}), 1);
        EXPECT_EQ(output.str(), "");
        EXPECT_EQ(errors.str(), "minicasino-lab: " + refused + "\n");
        EXPECT_EQ(snapshot(earlier.out), earlier.inside);
        first.commit();
    }
    earlier.write(lab::fileSystem());
    EXPECT_EQ(contents(earlier.out / "curves.csv"), "new curves.csv\n");
}

}  // namespace
