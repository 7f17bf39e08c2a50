#pragma once

#include <mpi.h>

#include <climits>
#include <cstddef>
#include <cstdint>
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
    // The result of one block as bytes; called on the rank that owns it.
    std::function<std::string(std::int64_t block)> compute;
    // Takes one block's result; called on rank 0 only, for every block, in
    // block order.
    std::function<void(std::int64_t block, std::string_view bytes)> consume;
    // The most bytes one result may have: what one MPI message carries.
    std::size_t maxResultBytes = INT_MAX;
    // The rank that owns block 0, from 0 to ranks - 1: block b belongs to
    // rank (firstRank + b) % ranks. Successive works that start where the
    // last one ended share the ranks evenly however few blocks each has.
    int firstRank = 0;
    // The results a rank may have sent that rank 0 has not yet received, at
    // least 1: what a rank may run ahead of rank 0.
    std::size_t resultsAhead = 2;
};

// Computes `work`'s blocks on the ranks of `comm` and hands their results to
// `work.consume` on rank 0 in block order. Every rank of `comm` calls it,
// with the same `work.blocks` and `work.firstRank`. Block b belongs to rank
// (firstRank + b) % ranks: the split is fixed, so no rank asks for work, and
// blocks of different cost fall to the ranks in turn. Rank 0 computes its own
// blocks as their turn comes and receives the others' in order; a rank runs
// at most `work.resultsAhead` results ahead of rank 0, so memory does not
// grow with the blocks. The messages travel on `comm` itself, in order
// between each pair of ranks, so successive calls on one communicator keep
// apart; give it one of their own (MPI_Comm_dup, once) when other traffic
// shares it. No collective call is made, so the ranks do not wait for one
// another between calls.
//
// A rank that waits, for a result or for rank 0 to take one, does not hold a
// core: it tests for the message and sleeps between tests, a little longer
// each time up to a quarter of a millisecond, so that ranks beyond the
// machine's cores leave them to the ranks that compute. (An MPI library's
// blocking calls poll without pause.)
//
// If `compute` or `consume` throws, or a result is larger than
// `work.maxResultBytes`, the rank writes one line "PROGRAM: rank R: REASON" to
// standard error and ends the whole job with MPI_Abort (status 1), so that no
// rank waits for ever and rank 0 writes nothing more.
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
