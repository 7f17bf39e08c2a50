#include "BlockGather.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace minicasino::lab {

namespace {

constexpr int resultTag = 1;

// The pauses between the tests of a wait: the first short, so that a message
// just about to come costs little, each one twice the last, up to a quarter
// of a millisecond, so that a long wait costs a core little (a few thousand
// wake-ups a second) and a block, a few milliseconds of work, is not held
// back much longer than it took.
class Pause {
public:
    void operator()() {
        std::this_thread::sleep_for(length);
        length = std::min(length * 2, longest);
    }

private:
    static constexpr std::chrono::microseconds longest{250};
    std::chrono::microseconds length{10};
};

// Waits until a message from `source` with `tag` has come on `comm`.
MPI_Status probeIdly(MPI_Comm comm, int source, int tag) {
    MPI_Status status;
    Pause pause;
    for (int found = 0;;) {
        MPI_Iprobe(source, tag, comm, &found, &status);
        if (found != 0) {
            return status;
        }
        pause();
    }
}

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
        const auto owner = static_cast<int>((work.firstRank + block) % ranks);
        if (owner == 0) {
            work.consume(block, computed(work, block));
            continue;
        }
        MPI_Status status = probeIdly(comm, owner, resultTag);
        int size = 0;
        MPI_Get_count(&status, MPI_BYTE, &size);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        MPI_Request request = MPI_REQUEST_NULL;
        MPI_Irecv(bytes.data(), size, MPI_BYTE, owner, resultTag, comm, &request);
        waitIdly(request, MPI_STATUS_IGNORE);
        work.consume(block, bytes);
    }
}

// Any other rank: its blocks in order, each result sent synchronously, so
// that a send completes only once rank 0 receives it.
void sendToRankZero(MPI_Comm comm, int rank, int ranks, const BlockWork& work) {
    // A deque keeps its elements in place as it grows at the back and shrinks
    // at the front, so each buffer stays put until its send completes.
    std::deque<std::pair<std::string, MPI_Request>> sending;
    const std::size_t ahead = std::max<std::size_t>(work.resultsAhead, 1);
    // The first block of this rank: the one at or after 0 that is `rank`
    // after firstRank in turn.
    const std::int64_t first = ((rank - work.firstRank) % ranks + ranks) % ranks;
    for (std::int64_t block = first; block < work.blocks; block += ranks) {
        if (sending.size() == ahead) {
            waitIdly(sending.front().second, MPI_STATUS_IGNORE);
            sending.pop_front();
        }
        auto& [bytes, request] = sending.emplace_back(computed(work, block), MPI_REQUEST_NULL);
        MPI_Issend(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, resultTag, comm, &request);
    }
    for (auto& [bytes, request] : sending) {
        waitIdly(request, MPI_STATUS_IGNORE);
    }
}

}  // namespace

void gatherBlocks(MPI_Comm comm, const BlockWork& work, std::string_view program) {
    const int rank = rankOf(comm);
    try {
        if (rank == 0) {
            gatherOnRankZero(comm, ranksOf(comm), work);
        } else {
            sendToRankZero(comm, rank, ranksOf(comm), work);
        }
    } catch (const std::exception& error) {
        abortJob(comm, program, rank, error.what());
    }
}

void waitIdly(MPI_Request& request, MPI_Status* status) {
    Pause pause;
    for (int done = 0;;) {
        MPI_Test(&request, &done, status);
        if (done != 0) {
            return;
        }
        pause();
    }
}

void barrierIdly(MPI_Comm comm) {
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Ibarrier(comm, &request);
    waitIdly(request, MPI_STATUS_IGNORE);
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
