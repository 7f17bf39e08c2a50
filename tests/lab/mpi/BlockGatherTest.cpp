// Runs under mpirun with any number of ranks. Without arguments it checks
// BlockGather with GoogleTest on every rank; with "fail compute|size RANK" or
// "fail consume BLOCK" it makes a block fail, for MpiAbortTest.cmake to see
// the job end.
#include "BlockGather.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdint>
#include <cstring>
#include <mutex>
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
    std::vector<int> computed;           // how often each block was computed, on all ranks
    std::vector<std::int64_t> consumed;  // on rank 0
    std::vector<std::int64_t> wrong;     // consumed with other bytes than its own
};

Gathered gather(lab::BlockGather& gatherer, std::int64_t blocks, int threads, std::size_t resultsAhead,
                std::size_t firstBlocks) {
    Gathered gathered;
    std::vector<int> mine(static_cast<std::size_t>(blocks), 0);
    std::mutex mutex;
    lab::BlockWork work;
    work.blocks = blocks;
    work.threads = threads;
    work.resultsAhead = resultsAhead;
    work.firstBlocks = firstBlocks;
    work.compute = [&](std::int64_t block) {
        {
            const std::lock_guard lock(mutex);
            ++mine[static_cast<std::size_t>(block)];
        }
        return resultOf(block);
    };
    work.consume = [&](std::int64_t block, std::string_view bytes) {
        gathered.consumed.push_back(block);
        if (bytes != resultOf(block)) {
            gathered.wrong.push_back(block);
        }
    };
    gatherer.run(work);
    gathered.computed.resize(mine.size());
    MPI_Allreduce(mine.data(), gathered.computed.data(), static_cast<int>(mine.size()), MPI_INT, MPI_SUM,
                  MPI_COMM_WORLD);
    return gathered;
}

TEST(GatherBlocks, GivesRankZeroEveryResultOnceInBlockOrder) {
    // Fewer blocks than ranks, none, and many; one thread a rank and three;
    // ranks that may hold one block ahead, two and more; every block handed
    // out, the first of each rank taken unasked, and all of them for the
    // smaller works. The works follow one another on one gather, as the lab's
    // do, so that a rank's last sends of one work are still under way in the
    // next, and ranks run ahead into works of first blocks only.
    lab::BlockGather gatherer(MPI_COMM_WORLD, "lab-mpi-test");
    for (const std::int64_t blocks : {0, 1, 2, 7, 61}) {
        for (const int threads : {1, 3}) {
            for (const std::size_t ahead : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
                for (const std::size_t first : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
                    const Gathered gathered = gather(gatherer, blocks, threads, ahead, first);
                    const std::string which = std::to_string(blocks) + " blocks, " + std::to_string(threads) +
                                              " threads, " + std::to_string(ahead) + " ahead, " +
                                              std::to_string(first) + " first";
                    EXPECT_EQ(gathered.computed, std::vector<int>(static_cast<std::size_t>(blocks), 1))
                        << which;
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
    gatherer.finish();
}

// Forty blocks, of which one fails as `how` says: for "compute" and "size"
// the fourth that rank `at` computes, of the four each rank takes unasked,
// for "consume" block `at`. (An abort just as the job starts can crash Open
// MPI's launcher as it ends.)
void fail(std::string_view how, int at) {
    lab::BlockWork work;
    work.blocks = 40;
    work.firstBlocks = 4;
    int computed = 0;
    work.compute = [&](std::int64_t block) {
        const bool failing = how != "consume" && rank() == at && ++computed == 4;
        if (failing && how == "compute") {
            throw std::runtime_error("block " + std::to_string(block) + " cannot be computed");
        }
        return std::string(failing && how == "size" ? 11 : 10, 'x');
    };
    work.consume = [&](std::int64_t block, std::string_view /*bytes*/) {
        if (how == "consume" && block == at) {
            throw std::runtime_error("block " + std::to_string(block) + " cannot be written");
        }
    };
    work.maxResultBytes = 10;
    lab::gatherBlocks(MPI_COMM_WORLD, work, "lab-mpi-test");
}

}  // namespace

int main(int argc, char** argv) {
    int provided = MPI_THREAD_SINGLE;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int status = 0;
    if (argc == 4 && std::strcmp(argv[1], "fail") == 0) {
        fail(argv[2], std::stoi(argv[3]));
    } else {
        // Every rank checks and reports; any rank's failure fails the job.
        testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    MPI_Finalize();
    return status;
}
