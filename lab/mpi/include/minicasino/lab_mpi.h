#pragma once

// The lab across the ranks of an MPI job: runLab's command line, with every
// rank computing its share of the blocks of runs and rank 0 merging them in
// block order and writing, so that stdout and the files are the same bytes
// as minicasino-lab's for any number of ranks and threads.

#include <minicasino/lab.h>
#include <string_view>
#include <vector>

namespace minicasino::lab {

// Runs the command line of a lab program, with `policies` beside the
// built-in ones, on every rank of MPI_COMM_WORLD; every rank of the job calls
// it. The program's name, in its usage line, its version and every message,
// is `program`, or as runLab takes it from argv[0]. Initialises MPI if the
// program has not and then also finalises it; a program that initialises it
// itself must ask for MPI_THREAD_FUNNELED at least, since each rank computes
// on threads of its own and calls MPI from the calling one.
// Without --threads a rank runs its machine's hardware threads divided by the
// job's ranks on that machine, at least 1 and at most those it may run on;
// rank 0 says so above the progress line, which it shows when its standard
// error, or on Linux that of the launcher that started it, is a terminal, or
// with --progress. A rank that waits, for results or for the others at the
// end, sleeps rather than polls.
// Returns the same status on every rank, as runLab does: 0, or 2 for a bad
// option or value, whose lines only rank 0 writes. A rank whose part fails
// once the experiment has begun writes one line naming the rank and the
// reason and ends the job with MPI_Abort; no file is left half-written.
int runLabMpi(int argc, char** argv, const std::vector<PolicyEntry>& policies = {});
int runLabMpi(std::string_view program, int argc, char** argv, const std::vector<PolicyEntry>& policies = {});

}  // namespace minicasino::lab
