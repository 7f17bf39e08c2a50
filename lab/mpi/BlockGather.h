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
};

// Computes `work`'s blocks on the ranks of `comm` and hands their results to
// `work.consume` on rank 0 in block order. Every rank of `comm` calls it.
// Block b belongs to rank b % ranks: the split is fixed, so no rank asks for
// work, and blocks of different cost fall to the ranks in turn. Rank 0
// computes its own blocks as their turn comes and receives the others' in
// order; a rank runs at most two results ahead of rank 0, so memory does not
// grow with the blocks. The messages travel on a duplicate of `comm`, apart
// from any other traffic on it.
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

}  // namespace minicasino::lab
