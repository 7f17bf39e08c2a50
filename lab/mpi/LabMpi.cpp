#include <minicasino/lab_mpi.h>
#include <mpi.h>

#include <cstdint>
#include <iostream>
#include <map>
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
// A rank computes its next `threads` blocks at once on that many threads and
// hands them over one by one.
void scheduleOnRanks(std::int64_t blocks, int threads, const BlockCompute& compute,
                     const BlockConsume& consume) {
    int ranks = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    std::map<std::int64_t, std::string> ready;
    BlockWork work;
    work.blocks = blocks;
    work.compute = [&](std::int64_t block) {
        auto found = ready.find(block);
        if (found == ready.end()) {
            std::vector<std::int64_t> batch;
            for (std::int64_t next = block; next < blocks && static_cast<int>(batch.size()) < threads;
                 next += ranks) {
                batch.push_back(next);
            }
            std::size_t merged = 0;
            inBlockOrder(
                static_cast<std::int64_t>(batch.size()), threads,
                [&batch, &compute](std::int64_t at) { return compute(batch[static_cast<std::size_t>(at)]); },
                [&](BlockResult&& result) { ready.emplace(batch[merged++], blockBytes(result)); });
            found = ready.find(block);
        }
        std::string bytes = std::move(found->second);
        ready.erase(found);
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
