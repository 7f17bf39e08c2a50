// Memory that the lab asks for and cannot have: the user reads what needed
// it and how much, never "std::bad_alloc". Runs in its own program, whose
// operator new refuses any one request of more than 1 GiB, as a machine
// without that memory would, whatever the machine running the test has.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "LabRun.h"
#include "core/Memory.h"
#include "run/Paired.h"

void* operator new(std::size_t size) {
    constexpr std::size_t most = std::size_t{1} << 30U;
    if (size <= most) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) {
            return block;
        }
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }

namespace {

TEST(LabMemory, ARunTooLargeToHoldSaysWhatNeededTheMemoryAndHowMuch) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The baseline keeps one RunOutcome a run, whose size is the platform's:
    // 16 bytes on x86-64, 12 on i686, where a double inside a struct is
    // aligned to 4. 2^31 - 1 runs of it need about twice its size in GiB.
    constexpr std::uint64_t outcome = sizeof(lab::RunOutcome);
    const std::vector<Case> cases = {
        {{"--policy", "always-a,uniform", "--runs", "2147483647", "--baseline"},
         "minicasino-lab: not enough memory for the baseline's outcomes of 2147483647 runs, which need " +
             std::to_string(2147483647U * outcome) + " bytes (" + std::to_string(2 * outcome) + " GiB)\n"},
        {{"--policy", "uniform", "--runs", "2147483647"},
         "minicasino-lab: not enough memory for the final bankrolls of 2147483647 runs of uniform, which "
         "need 8589934588 bytes (8 GiB)\n"},
    };
    for (const Case& each : cases) {
        const labtest::Outcome outcome = labtest::runLab(each.args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, each.line);
    }
}

TEST(LabMemory, AnyOtherShortageIsNamedAsTheExperimentsNotByItsType) {
    lab::PolicyEntry greedy{
        "greedy",
        "wants more than there is",
        [](const lab::Parameters&) -> std::unique_ptr<lab::Policy> { throw std::bad_alloc(); },
        {}};
    std::vector<const char*> argv{"minicasino-lab", "--policy", "greedy", "--runs", "3"};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(lab::runLab(argv, {out, err, false}, {greedy}), 1);
    EXPECT_EQ(err.str(), "minicasino-lab: not enough memory for the experiment\n");
}

TEST(LabMemory, ReserveForNamesItsPurposeAndTheBytesOrThatNoVectorHoldsThem) {
    const auto refusal = [](auto& values, std::uint64_t count) {
        try {
            lab::reserveFor(values, count, [] { return std::string("the test"); });
        } catch (const lab::MemoryShortage& shortage) {
            // Caught as what it is, for those that know no other.
            const std::bad_alloc& general = shortage;
            return std::string(general.what());
        }
        return std::string();
    };
    std::vector<char> bytes;
    EXPECT_EQ(refusal(bytes, 1000), "");
    EXPECT_GE(bytes.capacity(), 1000U);
    // Below 1 GiB no size in GiB; past what a vector holds, the bytes still.
    EXPECT_EQ(refusal(bytes, (std::uint64_t{1} << 30U) + 1),
              "not enough memory for the test, which need 1073741825 bytes (1 GiB)");
    EXPECT_EQ(refusal(bytes, std::uint64_t{1} << 63U),
              "not enough memory for the test, which need 9223372036854775808 bytes (8589934592 GiB)");
    std::vector<std::int64_t> wide;
    EXPECT_EQ(refusal(wide, std::uint64_t{1} << 62U),
              "not enough memory for the test, which need more than 18446744073709551615 bytes");
    EXPECT_EQ(lab::MemoryShortage("the test", 1023).what(),
              std::string("not enough memory for the test, which need 1023 bytes"));
    EXPECT_EQ(lab::MemoryShortage("the test", (std::uint64_t{3} << 29U) - 1).what(),
              std::string("not enough memory for the test, which need 1610612735 bytes (1 GiB)"));
    EXPECT_EQ(lab::MemoryShortage("the test", std::uint64_t{3} << 29U).what(),
              std::string("not enough memory for the test, which need 1610612736 bytes (2 GiB)"));
}

}  // namespace
