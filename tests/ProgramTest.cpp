// The program end to end: run as a user would, with what it must ignore.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ReferenceModel.h"

namespace {

struct Outcome {
    int status = -1;  // the exit status, or -1 if the program did not exit
    std::string out;
    std::string err;
};

std::string readAll(int fd) {
    std::string text;
    std::array<char, 256> buffer{};
    for (ssize_t n = 0; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// Runs the program with `args` and `env`, standard input closed. Standard
// output goes to `outPath` if one is given, else it is captured.
Outcome run(std::vector<std::string> args, std::vector<std::string> env, const char* outPath = nullptr) {
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    if (pipe(out.data()) != 0 || pipe(err.data()) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, 0);
    if (outPath != nullptr) {
        posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    args.insert(args.begin(), MINICASINO_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    outcome.out = readAll(out[0]);
    outcome.err = readAll(err[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << argv[0];
        return outcome;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The fixed run worked out from the generator's formula and machine A's
// tiers: seed 3690, 720 one-coin plays from 1000 coins.
std::string expectedLine() { return std::to_string(reference::bankrollAfter(3690, 1000, 720)) + "\n"; }

TEST(Program, PrintsTheFinalBankrollAndNothingElse) {
    const Outcome outcome = run({}, {});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, expectedLine());
    EXPECT_EQ(outcome.err, "");
}

TEST(Program, IgnoresArgumentsAndEnvironment) {
    const Outcome outcome = run({"--seed", "1", "-h"}, {"SEED=1", "LANG=C", "HOME=/nonexistent"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, expectedLine());
    EXPECT_EQ(outcome.err, "");
}

TEST(Program, FailsWhenTheBankrollCannotBeWritten) {
    const Outcome outcome = run({}, {}, "/dev/full");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err, "");
}

}  // namespace
