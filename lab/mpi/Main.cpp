// minicasino-lab-mpi: minicasino-lab across the ranks of an MPI job, with the
// same output for any number of ranks.

#include <minicasino/lab_mpi.h>

int main(int argc, char** argv) { return minicasino::lab::runLabMpi("minicasino-lab-mpi", argc, argv); }
