#include <minicasino/lab_mpi.h>
#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iostream>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BlockGather.h"
#include "Experiment.h"
#include "LabBackend.h"

namespace minicasino::lab {
namespace {

constexpr std::string_view program = "minicasino-lab-mpi";

// A stream buffer that takes everything and keeps nothing: the output of
// every rank but 0.
class Discard : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
};

// Each policy's blocks over the ranks, rank 0 merging them in block order.
// gatherBlocks asks a rank for its blocks in ascending order; at the first of
// every `threads` of them the rank computes them all at once on that many
// threads, then hands them over one by one.
void scheduleOnRanks(std::int64_t blocks, int threads, const BlockCompute& compute,
                     const BlockConsume& consume) {
    int ranks = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    // This rank's blocks computed and not yet handed over, the next first.
    std::deque<std::string> ready;
    BlockWork work;
    work.blocks = blocks;
    work.compute = [&](std::int64_t block) {
        if (ready.empty()) {
            // The rank's next `threads` blocks, or those left: `ranks` apart
            // from `block` on.
            const std::int64_t batch = std::min<std::int64_t>(threads, (blocks - 1 - block) / ranks + 1);
            inBlockOrder(
                batch, threads, [&](std::int64_t at) { return compute(block + at * ranks); },
                [&ready](BlockResult&& result) { ready.push_back(blockBytes(result)); });
        }
        std::string bytes = std::move(ready.front());
        ready.pop_front();
        return bytes;
    };
    work.consume = [&consume](std::int64_t /*block*/, std::string_view bytes) {
        consume(blockFromBytes(bytes));
    };
    gatherBlocks(MPI_COMM_WORLD, work, program);
}

}  // namespace

int runLabMpi(int argc, char** argv, const std::vector<PolicyEntry>& policies) {
    int initialised = 0;
    MPI_Initialized(&initialised);
    if (initialised == 0) {
        MPI_Init(&argc, &argv);
    }
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);

    Discard discard;
    std::ostream nowhere(&discard);
    const bool root = rank == 0;
    const Streams streams{root ? std::cout : nowhere, root ? std::cerr : nowhere, root && stderrIsTerminal()};
    LabBackend backend;
    backend.schedule = scheduleOnRanks;
    backend.writes = root;
    backend.fail = [rank](const std::string& reason) { abortJob(MPI_COMM_WORLD, program, rank, reason); };
    std::vector<const char*> args(argv, argv + argc);
    const int status = runLab(std::span<const char* const>(args), streams, policies, backend);
    if (initialised == 0) {
        MPI_Finalize();
    }
    return status;
}

}  // namespace minicasino::lab
