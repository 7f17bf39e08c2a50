#pragma once

#include <mpi.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

// Blocks of work spread across the ranks of an MPI job, their results
// gathered on rank 0 in block order. What rank 0 does with the results is
// then the same for every number of ranks, and so is everything it writes.

namespace minicasino::lab {

struct BlockWork {
    // The blocks 0 to blocks - 1; the same on every rank.
    std::int64_t blocks = 0;
    // The result of one block as bytes; called on the rank that computes it,
    // on up to `threads` threads of the work's own at once.
    std::function<std::string(std::int64_t block)> compute;
    // Takes one block's result; called on rank 0 only, for every block, in
    // block order, on the thread that called run.
    std::function<void(std::int64_t block, std::string_view bytes)> consume;
    // The most bytes one result may have: what one MPI message carries.
    std::size_t maxResultBytes = INT_MAX;
    // The blocks this rank computes at once, at least 1.
    int threads = 1;
    // The blocks each rank takes at the start without being handed them; the
    // same on every rank.
    std::size_t firstBlocks = 0;
    // The blocks rank 0 hands each rank ahead, at least 1: those it computes,
    // waits to compute or has sent and rank 0 has not yet received. Rank 0's
    // value counts for every rank. At least `threads`, so that no thread
    // waits for its next block while a result is on its way.
    std::size_t resultsAhead = 2;
};

// Computes works' blocks on the ranks of a communicator and hands their
// results to `work.consume` on rank 0 in block order, one work after another.
// Every rank of the communicator runs the same works, with the same
// `work.blocks`.
//
// The first `work.firstBlocks` blocks of every rank go to the ranks in turn
// without a message: block b, of the first firstBlocks × ranks, to rank
// (first + b) % ranks, where each work's first rank is the one after the
// rank that took the last work's last such block. So a rank starts a work
// without waiting for rank 0, and runs on through works of few blocks while
// rank 0 merges the last ones. Rank 0 hands the other blocks out in
// ascending order as the ranks ask for them: each rank holds
// `work.resultsAhead` blocks, and each result it sends asks for the next.
// Rank 0 computes blocks too. So a rank that computes faster, or has more of
// a core, computes more blocks, and all end together; which rank computes a
// block changes nothing of its result, and rank 0 merges them in block order.
// Results that come before their turn wait on rank 0; no block is handed out
// more than a window of blocks past the next one to merge, so memory does not
// grow with the blocks.
//
// On every rank, threads of the work's own compute (`work.threads` of them),
// and the thread that called run alone makes MPI calls (the library must
// allow MPI_THREAD_FUNNELED). On any rank but 0, run returns once this rank
// has been told that the work has no more blocks for it and has sent its
// last result; the sends still under way complete during the next run, or in
// finish. The messages travel on the communicator itself, in order between
// each pair of ranks, so successive works on one communicator keep apart;
// give it one of their own (MPI_Comm_dup, once) when other traffic shares
// it. No collective call is made.
//
// A rank that waits, for a result, a block or for rank 0 to take a result,
// does not hold a core: it tests for the message and sleeps between tests, a
// little longer each time up to a quarter of a millisecond, so that ranks
// beyond the machine's cores leave them to the ranks that compute. (An MPI
// library's blocking calls poll without pause.)
//
// If `compute` or `consume` throws, or a result is larger than
// `work.maxResultBytes`, the rank writes one line "PROGRAM: rank R: REASON" to
// standard error and ends the whole job with MPI_Abort (status 1), so that no
// rank waits for ever and rank 0 writes nothing more.
class BlockGather {
public:
    BlockGather(MPI_Comm comm, std::string_view program);
    BlockGather(const BlockGather&) = delete;
    BlockGather& operator=(const BlockGather&) = delete;
    // Finishes, if finish was not called.
    ~BlockGather();

    void run(const BlockWork& work);
    // Waits until rank 0 has received every result this rank sent.
    void finish();

private:
    // Rank 0's account of one work.
    struct Dispatch;
    void gatherOnRankZero(const BlockWork& work);
    // Hands blocks to the ranks that hold fewer than resultsAhead, and says
    // the end to every rank once all are handed out; whether it handed any.
    bool handOut(const BlockWork& work, Dispatch& account);
    // Receives a result from each rank that has one of this work's on its
    // way; whether any came.
    bool receive(Dispatch& account);
    void computeForRankZero(const BlockWork& work);
    // Sends `block`, or noMoreBlocks, to rank `to`.
    void send(int to, std::int64_t block);
    // How many of the work's blocks go to the ranks in turn, unasked.
    [[nodiscard]] std::int64_t firstBlocks(const BlockWork& work) const;
    [[nodiscard]] int ownerOf(std::int64_t block) const;
    // Forgets the sends that have completed, from the oldest on, without
    // waiting.
    void forgetSent();

    MPI_Comm comm;
    std::string program;
    int rank = 0;
    int ranks = 1;
    // The rank that takes the next work's block 0.
    int firstRank = 0;
    struct Sending {
        std::string bytes;
        MPI_Request request = MPI_REQUEST_NULL;
    };
    // This rank's messages on their way, the oldest first: a deque keeps its
    // elements in place as it grows at the back and shrinks at the front, so
    // each buffer stays put until its send completes.
    std::deque<Sending> sending;
};

// One work on a BlockGather of its own, finished before it returns.
void gatherBlocks(MPI_Comm comm, const BlockWork& work, std::string_view program);

// Writes "PROGRAM: rank R: REASON" to standard error in one write, so that the
// launcher's own notice of the abort, which it may print at the same time,
// cannot split the line, then ends the whole job with MPI_Abort (status 1).
[[noreturn]] void abortJob(MPI_Comm comm, std::string_view program, int rank, std::string_view reason);

// Completes `request` as MPI_Wait does, but with the test and sleep of
// gatherBlocks' waits in place of polling without pause.
void waitIdly(MPI_Request& request, MPI_Status* status);

// MPI_Barrier on `comm` with the waits of waitIdly.
void barrierIdly(MPI_Comm comm);

}  // namespace minicasino::lab
