#include <minicasino/lab_mpi.h>
#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "BlockBytes.h"
#include "BlockGather.h"
#include "app/LabBackend.h"
#include "run/Experiment.h"

namespace minicasino::lab {
namespace {

// A stream buffer that takes everything and keeps nothing: the output of
// every rank but 0.
class Discard : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
};

// Each policy's blocks over the ranks of `comm`, each rank computing
// `threads` at once, rank 0 handing them out and merging them in block order.
// One gather for all the policies, so that a rank's last results of one
// policy are on their way while it starts the next; finish waits for them.
class RankSchedule {
public:
    RankSchedule(MPI_Comm comm, std::string_view program) : gather(comm, program) {}

    void finish() { gather.finish(); }

    void operator()(std::int64_t blocks, int threads, const BlockCompute& compute,
                    const BlockConsume& consume) {
        BlockWork work;
        work.blocks = blocks;
        work.threads = threads;
        // Each thread's block, and as many more to start on while the
        // results go to rank 0 and the next blocks come back.
        work.resultsAhead = 4 * static_cast<std::size_t>(threads);
        // A few blocks each without asking: all of a point's when it has few.
        work.firstBlocks = 4;
        work.compute = [&compute](std::int64_t block) { return blockBytes(compute(block)); };
        work.consume = [&consume](std::int64_t /*block*/, std::string_view bytes) {
            consume(blockFromBytes(bytes));
        };
        gather.run(work);
    }

private:
    BlockGather gather;
};

// The ranks of `comm` on this rank's node, the ones that share its memory.
int ranksOnNode(MPI_Comm comm) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm node = MPI_COMM_NULL;
    MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &node);
    int size = 1;
    MPI_Comm_size(node, &size);
    MPI_Comm_free(&node);
    return size;
}

// The hardware threads that this rank may run on: `cores`, or fewer where
// the launcher binds it to some (Open MPI's mpirun binds each of one or two
// ranks to a single core, unless given --bind-to none).
int threadsAllowed(int cores) {
#ifdef __linux__
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return std::clamp(CPU_COUNT(&allowed), 1, cores);
    }
#endif
    return cores;
}

// Whether this rank's standard error ends on a terminal. A launcher such as
// mpirun gives its ranks a pipe, which it copies to its own standard error,
// so the rank's own is a terminal only when run without one; else, on Linux,
// /proc tells whether the launcher's, that of this rank's parent, is a
// terminal. A rank on another node than the launcher has a daemon as its
// parent, whose standard error is none.
bool errEndsOnTerminal(bool launched) {
    if (stderrIsTerminal()) {
        return true;
    }
#ifdef __linux__
    struct stat own {};
    if (!launched || fstat(2, &own) != 0 || !S_ISFIFO(own.st_mode)) {
        return false;
    }
    const std::string parentErr = "/proc/" + std::to_string(getppid()) + "/fd/2";
    struct stat target {};
    if (stat(parentErr.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) {
        return false;
    }
    const int fd = open(parentErr.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool terminal = isatty(fd) != 0;
    close(fd);
    return terminal;
#else
    (void)launched;
    return false;
#endif
}

}  // namespace

int runLabMpi(std::string_view program, int argc, char** argv, const std::vector<PolicyEntry>& policies) {
    // Open MPI's launcher sets it for each rank it starts.
    const bool launched = std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr;
    int initialised = 0;
    MPI_Initialized(&initialised);
    if (initialised == 0) {
        // Each rank computes on threads of its own, and calls MPI from this
        // one alone.
        int provided = MPI_THREAD_SINGLE;
        MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    }
    int rank = 0;
    int ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    // The blocks' messages on a communicator of their own, made once: a
    // duplicate is made by all ranks together, which would hold each of them
    // back until the slowest came.
    MPI_Comm blocks = MPI_COMM_NULL;
    MPI_Comm_dup(MPI_COMM_WORLD, &blocks);
    // The node's hardware threads shared among its ranks, but no more than
    // this rank may run on.
    const int nodeRanks = ranksOnNode(MPI_COMM_WORLD);
    const int cores = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1U));
    const int allowed = threadsAllowed(cores);
    const int threads = std::clamp(cores / nodeRanks, 1, allowed);

    Discard discard;
    std::ostream nowhere(&discard);
    const bool root = rank == 0;
    const Streams streams{root ? std::cout : nowhere, root ? std::cerr : nowhere,
                          root && errEndsOnTerminal(launched)};
    // The name first, as the messages give it, then the options.
    const std::string name =
        !program.empty() ? std::string(program) : programName(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    RankSchedule schedule(blocks, name);
    LabBackend backend;
    backend.schedule = std::ref(schedule);
    backend.writes = root;
    backend.fail = [rank, &name](const std::string& reason) { abortJob(MPI_COMM_WORLD, name, rank, reason); };
    backend.defaultThreads = threads;
    backend.progressHeading = [&name, ranks, nodeRanks, cores, allowed](int chosen) {
        const auto counted = [](int count, const char* noun) {
            return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
        };
        return name + ": " + counted(ranks, "rank") + " of " + counted(chosen, "thread") +
               " each; rank 0's node has " + counted(cores, "hardware thread") + " for " +
               counted(nodeRanks, "rank") + ", of which rank 0 may run on " + std::to_string(allowed);
    };
    std::vector<const char*> args{name.c_str()};
    if (argc > 1) {
        args.insert(args.end(), argv + 1, argv + argc);
    }
    const int status = runLab(std::span<const char* const>(args), streams, policies, backend);
    schedule.finish();
    // The ranks that finish first wait here for the last without holding a
    // core, as they would in MPI_Finalize.
    barrierIdly(blocks);
    MPI_Comm_free(&blocks);
    if (initialised == 0) {
        MPI_Finalize();
    }
    return status;
}

int runLabMpi(int argc, char** argv, const std::vector<PolicyEntry>& policies) {
    return runLabMpi({}, argc, argv, policies);
}

}  // namespace minicasino::lab
