// Runs under mpirun with any number of ranks. Without arguments it checks
// gatherBlocks with GoogleTest on every rank; with "fail compute|consume|size
// BLOCK" it makes that block fail, for MpiAbortTest.cmake to see the job end.
#include "BlockGather.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lab = minicasino::lab;

namespace {

int rank() {
    int value = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &value);
    return value;
}

int ranks() {
    int value = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &value);
    return value;
}

// A block's result: its own bytes, of sizes from none to far more than one
// eager message, so that the sizes and the order both show.
std::string resultOf(std::int64_t block) {
    std::size_t size = static_cast<std::size_t>(block * 7919 % 5000);
    if (block % 4 == 1) {
        size = 0;
    } else if (block % 10 == 3) {
        size = 300'000;
    }
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((static_cast<std::size_t>(block) * 31 + i) % 251);
    }
    return bytes;
}

struct Gathered {
    std::vector<std::int64_t> computed;  // by this rank
    std::vector<std::int64_t> consumed;  // on rank 0
    std::vector<std::int64_t> wrong;     // consumed with other bytes than its own
};

Gathered gather(std::int64_t blocks, int firstRank, std::size_t resultsAhead) {
    Gathered gathered;
    lab::BlockWork work;
    work.blocks = blocks;
    work.firstRank = firstRank;
    work.resultsAhead = resultsAhead;
    work.compute = [&](std::int64_t block) {
        gathered.computed.push_back(block);
        return resultOf(block);
    };
    work.consume = [&](std::int64_t block, std::string_view bytes) {
        gathered.consumed.push_back(block);
        if (bytes != resultOf(block)) {
            gathered.wrong.push_back(block);
        }
    };
    lab::gatherBlocks(MPI_COMM_WORLD, work, "lab-mpi-test");
    return gathered;
}

TEST(GatherBlocks, GivesRankZeroEveryResultInBlockOrderFromTheRanksInTurn) {
    // Fewer blocks than ranks, none, and many; block 0 on the first rank, the
    // second and the last; ranks that may run one result ahead, two and more.
    // The works follow one another on one communicator, as the lab's do.
    for (const std::int64_t blocks : {0, 1, 2, 7, 61}) {
        for (const int firstRank : {0, 1 % ranks(), ranks() - 1}) {
            for (const std::size_t ahead : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
                const Gathered gathered = gather(blocks, firstRank, ahead);
                const std::string which = std::to_string(blocks) + " blocks from rank " +
                                          std::to_string(firstRank) + ", " + std::to_string(ahead) + " ahead";
                std::vector<std::int64_t> mine;
                for (std::int64_t block = 0; block < blocks; ++block) {
                    if ((firstRank + block) % ranks() == rank()) {
                        mine.push_back(block);
                    }
                }
                EXPECT_EQ(gathered.computed, mine) << which;
                std::vector<std::int64_t> all;
                if (rank() == 0) {
                    for (std::int64_t block = 0; block < blocks; ++block) {
                        all.push_back(block);
                    }
                }
                EXPECT_EQ(gathered.consumed, all) << which;
                EXPECT_TRUE(gathered.wrong.empty()) << which;
            }
        }
    }
}

// Ten blocks, of which block `failing` fails as `how` says.
void fail(std::string_view how, std::int64_t failing) {
    lab::BlockWork work;
    work.blocks = 10;
    work.compute = [&](std::int64_t block) {
        if (how == "compute" && block == failing) {
            throw std::runtime_error("block " + std::to_string(block) + " cannot be computed");
        }
        return std::string(how == "size" && block == failing ? 11 : 10, 'x');
    };
    work.consume = [&](std::int64_t block, std::string_view /*bytes*/) {
        if (how == "consume" && block == failing) {
            throw std::runtime_error("block " + std::to_string(block) + " cannot be written");
        }
    };
    work.maxResultBytes = 10;
    lab::gatherBlocks(MPI_COMM_WORLD, work, "lab-mpi-test");
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int status = 0;
    if (argc == 4 && std::strcmp(argv[1], "fail") == 0) {
        fail(argv[2], std::stoll(argv[3]));
    } else {
        // Every rank checks and reports; any rank's failure fails the job.
        testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    MPI_Finalize();
    return status;
}
