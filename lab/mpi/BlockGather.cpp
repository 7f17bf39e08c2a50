#include "BlockGather.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace minicasino::lab {

namespace {

constexpr int resultTag = 1;
// Results a rank may have sent that rank 0 has not yet received.
constexpr std::size_t resultsAhead = 2;

int rankOf(MPI_Comm comm) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    return rank;
}

int ranksOf(MPI_Comm comm) {
    int ranks = 0;
    MPI_Comm_size(comm, &ranks);
    return ranks;
}

std::string computed(const BlockWork& work, std::int64_t block) {
    std::string bytes = work.compute(block);
    if (bytes.size() > work.maxResultBytes) {
        throw std::length_error("the result of block " + std::to_string(block) + " has " +
                                std::to_string(bytes.size()) + " bytes, more than the " +
                                std::to_string(work.maxResultBytes) + " that a message carries");
    }
    return bytes;
}

// Rank 0: every block in order, its own computed here, the others received
// from their ranks, which send theirs in the same order.
void gatherOnRankZero(MPI_Comm comm, int ranks, const BlockWork& work) {
    for (std::int64_t block = 0; block < work.blocks; ++block) {
        const auto owner = static_cast<int>(block % ranks);
        if (owner == 0) {
            work.consume(block, computed(work, block));
            continue;
        }
        MPI_Status status;
        MPI_Probe(owner, resultTag, comm, &status);
        int size = 0;
        MPI_Get_count(&status, MPI_BYTE, &size);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        MPI_Recv(bytes.data(), size, MPI_BYTE, owner, resultTag, comm, MPI_STATUS_IGNORE);
        work.consume(block, bytes);
    }
}

// Any other rank: its blocks in order, each result sent synchronously, so
// that a send completes only once rank 0 receives it.
void sendToRankZero(MPI_Comm comm, int rank, int ranks, const BlockWork& work) {
    // A deque keeps its elements in place as it grows at the back and shrinks
    // at the front, so each buffer stays put until its send completes.
    std::deque<std::pair<std::string, MPI_Request>> sending;
    for (std::int64_t block = rank; block < work.blocks; block += ranks) {
        if (sending.size() == resultsAhead) {
            MPI_Wait(&sending.front().second, MPI_STATUS_IGNORE);
            sending.pop_front();
        }
        auto& [bytes, request] = sending.emplace_back(computed(work, block), MPI_REQUEST_NULL);
        MPI_Issend(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, resultTag, comm, &request);
    }
    for (auto& [bytes, request] : sending) {
        MPI_Wait(&request, MPI_STATUS_IGNORE);
    }
}

}  // namespace

void gatherBlocks(MPI_Comm comm, const BlockWork& work, std::string_view program) {
    MPI_Comm own = MPI_COMM_NULL;
    MPI_Comm_dup(comm, &own);
    const int rank = rankOf(own);
    try {
        if (rank == 0) {
            gatherOnRankZero(own, ranksOf(own), work);
        } else {
            sendToRankZero(own, rank, ranksOf(own), work);
        }
    } catch (const std::exception& error) {
        abortJob(own, program, rank, error.what());
    }
    MPI_Comm_free(&own);
}

void abortJob(MPI_Comm comm, std::string_view program, int rank, std::string_view reason) {
    std::string line(program);
    line += ": rank " + std::to_string(rank) + ": ";
    line += reason;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    MPI_Abort(comm, 1);
    // MPI_Abort does not return; should an implementation's do so, the rank
    // ends all the same.
    std::abort();
}

}  // namespace minicasino::lab
