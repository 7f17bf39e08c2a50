#include "BlockGather.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace minicasino::lab {

namespace {

constexpr int resultTag = 1;
constexpr int blockTag = 2;

// The pauses between the tests of a wait: the first short, so that a message
// just about to come costs little, each one twice the last, up to a quarter
// of a millisecond, so that a long wait costs a core little (a few thousand
// wake-ups a second) and a block, a few milliseconds of work, is not held
// back much longer than it took.
class Pause {
public:
    void operator()() { std::this_thread::sleep_for(grow()); }
    // Starts again from the shortest pause.
    void reset() { length = shortest; }
    // The pause to make now; the next is twice as long, up to the longest.
    std::chrono::microseconds grow() {
        const std::chrono::microseconds now = length;
        length = std::min(length * 2, longest);
        return now;
    }

private:
    static constexpr std::chrono::microseconds shortest{10};
    static constexpr std::chrono::microseconds longest{250};
    std::chrono::microseconds length = shortest;
};

// The size check of the result of `block`, where it was computed.
void checkSize(const BlockWork& work, std::int64_t block, const std::string& bytes) {
    if (bytes.size() > work.maxResultBytes) {
        throw std::length_error("the result of block " + std::to_string(block) + " has " +
                                std::to_string(bytes.size()) + " bytes, more than the " +
                                std::to_string(work.maxResultBytes) + " that a message carries");
    }
}

// The longest wait of a rank whose threads compute blocks: a result wakes it
// at once, and the blocks it holds keep it busy until then.
constexpr std::chrono::milliseconds busyPause{2};

// What a message from rank 0 says after a work's last block for the rank.
constexpr std::int64_t noMoreBlocks = -1;

// A block's result.
struct Computed {
    std::int64_t block = 0;
    // Read through the std::optional that take returns, which cppcheck does
    // not follow.
    // cppcheck-suppress unusedStructMember
    std::string bytes;
};

// The blocks that one rank computes, on threads of their own: the thread
// that made it adds blocks as they are handed out and takes the results as
// they come, in any order. The first failure is kept and thrown by take.
// Destroying it stops the threads after the blocks under way.
class Workers {
public:
    Workers(const BlockWork& work, int threads) : work(work) {
        for (int i = 0; i < std::max(threads, 1); ++i) {
            pool.emplace_back([this] { computeAll(); });
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        blockIn.notify_all();
        for (std::thread& thread : pool) {
            thread.join();
        }
    }

    void add(std::int64_t block) {
        {
            const std::lock_guard lock(mutex);
            blocks.push_back(block);
        }
        blockIn.notify_one();
    }

    // A result that has come, if any; throws the first failure.
    std::optional<Computed> take() {
        const std::lock_guard lock(mutex);
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (results.empty()) {
            return std::nullopt;
        }
        Computed result = std::move(results.front());
        results.pop_front();
        return result;
    }

    // Waits until there is a result or a failure to take, or for `longest`.
    void waitFor(std::chrono::microseconds longest) {
        std::unique_lock lock(mutex);
        resultIn.wait_for(lock, longest, [this] { return failure || !results.empty(); });
    }

private:
    void computeAll() {
        for (;;) {
            std::unique_lock lock(mutex);
            blockIn.wait(lock, [this] { return stop || !blocks.empty(); });
            if (stop) {
                return;
            }
            const std::int64_t block = blocks.front();
            blocks.pop_front();
            lock.unlock();
            try {
                std::string bytes = work.compute(block);
                checkSize(work, block, bytes);
                lock.lock();
                results.push_back({block, std::move(bytes)});
            } catch (...) {
                lock.lock();
                if (!failure) {
                    failure = std::current_exception();
                }
            }
            lock.unlock();
            resultIn.notify_one();
        }
    }

    const BlockWork& work;
    std::mutex mutex;
    std::condition_variable blockIn;
    std::condition_variable resultIn;
    std::deque<std::int64_t> blocks;
    std::deque<Computed> results;
    std::exception_ptr failure;
    bool stop = false;
    std::vector<std::thread> pool;
};

}  // namespace

BlockGather::BlockGather(MPI_Comm comm, std::string_view program) : comm(comm), program(program) {
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &ranks);
}

BlockGather::~BlockGather() { finish(); }

void BlockGather::run(const BlockWork& work) {
    try {
        if (rank == 0) {
            gatherOnRankZero(work);
        } else {
            computeForRankZero(work);
        }
    } catch (const std::exception& error) {
        abortJob(comm, program, rank, error.what());
    }
    firstRank = static_cast<int>((firstRank + firstBlocks(work)) % ranks);
}

std::int64_t BlockGather::firstBlocks(const BlockWork& work) const {
    return std::min<std::int64_t>(work.blocks, static_cast<std::int64_t>(work.firstBlocks) * ranks);
}

int BlockGather::ownerOf(std::int64_t block) const { return static_cast<int>((firstRank + block) % ranks); }

void BlockGather::finish() {
    for (Sending& message : sending) {
        waitIdly(message.request, MPI_STATUS_IGNORE);
    }
    sending.clear();
}

void BlockGather::forgetSent() {
    while (!sending.empty()) {
        int done = 0;
        MPI_Test(&sending.front().request, &done, MPI_STATUS_IGNORE);
        if (done == 0) {
            return;
        }
        sending.pop_front();
    }
}

// Rank 0's account of one work: the blocks handed out, merged, and held by
// each rank (handed to it and not yet received), and the results that came
// before their turn.
struct BlockGather::Dispatch {
    explicit Dispatch(Workers& own) : own(own) {}
    Workers& own;
    std::size_t ahead = 1;
    std::int64_t window = 1;
    std::vector<std::size_t> held;
    std::map<std::int64_t, std::string> early;
    std::int64_t handed = 0;
    std::int64_t merged = 0;
    bool endsSent = false;
};

// Rank 0: takes its own of the first blocks, hands the rest out in order, its
// own workers among the ranks, keeps each rank `resultsAhead` blocks ahead
// while the window allows, and merges the results in block order as they
// come.
void BlockGather::gatherOnRankZero(const BlockWork& work) {
    Workers own(work, work.threads);
    Dispatch account{own};
    account.ahead = std::max<std::size_t>(work.resultsAhead, 1);
    const std::int64_t taken = firstBlocks(work);
    // Room for every rank's blocks ahead twice over, and the first blocks:
    // results may come before their turn by as many as all the ranks hold.
    account.window = std::max<std::int64_t>(
        static_cast<std::int64_t>(2 * account.ahead * static_cast<std::size_t>(ranks)), taken);
    account.held.assign(static_cast<std::size_t>(ranks), 0);
    for (std::int64_t block = 0; block < taken; ++block) {
        const int owner = ownerOf(block);
        ++account.held[static_cast<std::size_t>(owner)];
        if (owner == 0) {
            own.add(block);
        }
    }
    account.handed = taken;
    // No message says the end of a work that has first blocks only.
    account.endsSent = taken == work.blocks;
    Pause pause;
    while (account.merged < work.blocks || !account.endsSent) {
        bool progressed = handOut(work, account);
        while (std::optional<Computed> result = own.take()) {
            account.early.emplace(result->block, std::move(result->bytes));
            --account.held[0];
            progressed = true;
        }
        progressed = receive(account) || progressed;
        for (auto next = account.early.begin(); next != account.early.end() && next->first == account.merged;
             next = account.early.begin()) {
            work.consume(account.merged, next->second);
            account.early.erase(next);
            ++account.merged;
            progressed = true;
        }
        forgetSent();
        if (progressed) {
            pause.reset();
        } else {
            own.waitFor(pause.grow());
        }
    }
}

bool BlockGather::handOut(const BlockWork& work, Dispatch& account) {
    bool handed = false;
    for (int to = 0; to < ranks; ++to) {
        std::size_t& holds = account.held[static_cast<std::size_t>(to)];
        for (; holds < account.ahead && account.handed < work.blocks &&
               account.handed < account.merged + account.window;
             ++holds, ++account.handed) {
            if (to == 0) {
                account.own.add(account.handed);
            } else {
                send(to, account.handed);
            }
            handed = true;
        }
    }
    if (account.handed == work.blocks && !account.endsSent) {
        for (int to = 1; to < ranks; ++to) {
            send(to, noMoreBlocks);
        }
        account.endsSent = true;
    }
    return handed;
}

// A rank's results come in the order it sent them, so while it holds blocks
// of this work its next result is one of them, and not one of a later work
// that it has run ahead to.
bool BlockGather::receive(Dispatch& account) {
    bool received = false;
    for (int from = 1; from < ranks; ++from) {
        std::size_t& holds = account.held[static_cast<std::size_t>(from)];
        int found = 0;
        MPI_Status status;
        if (holds > 0) {
            MPI_Iprobe(from, resultTag, comm, &found, &status);
        }
        if (found == 0) {
            continue;
        }
        int size = 0;
        MPI_Get_count(&status, MPI_BYTE, &size);
        std::string message(static_cast<std::size_t>(size), '\0');
        MPI_Request request = MPI_REQUEST_NULL;
        MPI_Irecv(message.data(), size, MPI_BYTE, from, resultTag, comm, &request);
        waitIdly(request, MPI_STATUS_IGNORE);
        // Every result's message starts with its block's number.
        std::int64_t block = 0;
        std::memcpy(&block, message.data(), std::min(sizeof block, message.size()));
        account.early.emplace(block, message.substr(std::min(sizeof block, message.size())));
        --holds;
        received = true;
    }
    return received;
}

// Any other rank: computes its own of the first blocks and those that rank 0
// hands it, and sends each result as it comes, after the block's number,
// until rank 0 says there are no more and the last result is sent. Before it
// starts, it waits until fewer than resultsAhead of its results are on their
// way, so that a rank that runs ahead through works of first blocks only
// does not pile up results.
void BlockGather::computeForRankZero(const BlockWork& work) {
    const std::size_t ahead = std::max<std::size_t>(work.resultsAhead, 1);
    while (sending.size() >= ahead) {
        waitIdly(sending.front().request, MPI_STATUS_IGNORE);
        sending.pop_front();
    }
    const std::int64_t taken = firstBlocks(work);
    Workers mine(work, work.threads);
    std::size_t computing = 0;
    for (std::int64_t block = ((rank - firstRank) % ranks + ranks) % ranks; block < taken; block += ranks) {
        mine.add(block);
        ++computing;
    }
    bool ended = taken == work.blocks;
    std::int64_t incoming = 0;
    MPI_Request next = MPI_REQUEST_NULL;
    if (!ended) {
        MPI_Irecv(&incoming, 1, MPI_INT64_T, 0, blockTag, comm, &next);
    }
    Pause pause;
    while (!ended || computing > 0) {
        bool progressed = false;
        int done = 0;
        if (!ended) {
            MPI_Test(&next, &done, MPI_STATUS_IGNORE);
        }
        if (done != 0) {
            progressed = true;
            if (incoming == noMoreBlocks) {
                ended = true;
            } else {
                mine.add(incoming);
                ++computing;
                MPI_Irecv(&incoming, 1, MPI_INT64_T, 0, blockTag, comm, &next);
            }
        }
        while (std::optional<Computed> result = mine.take()) {
            std::string message(sizeof result->block, '\0');
            std::memcpy(message.data(), &result->block, sizeof result->block);
            message += result->bytes;
            sending.push_back(Sending{std::move(message), MPI_REQUEST_NULL});
            Sending& sent = sending.back();
            MPI_Isend(sent.bytes.data(), static_cast<int>(sent.bytes.size()), MPI_BYTE, 0, resultTag, comm,
                      &sent.request);
            --computing;
            progressed = true;
        }
        forgetSent();
        if (progressed) {
            pause.reset();
        } else if (computing > 0) {
            // Nothing to do until a result comes, but to let the sends go on
            // where the library moves a message only when its sender calls
            // it; the blocks held keep the threads busy meanwhile.
            mine.waitFor(busyPause);
        } else {
            mine.waitFor(pause.grow());
        }
    }
}

void BlockGather::send(int to, std::int64_t block) {
    std::string bytes(sizeof block, '\0');
    std::memcpy(bytes.data(), &block, sizeof block);
    sending.push_back(Sending{std::move(bytes), MPI_REQUEST_NULL});
    Sending& sent = sending.back();
    MPI_Isend(sent.bytes.data(), static_cast<int>(sent.bytes.size()), MPI_BYTE, to, blockTag, comm,
              &sent.request);
}

void gatherBlocks(MPI_Comm comm, const BlockWork& work, std::string_view program) {
    BlockGather gather(comm, program);
    gather.run(work);
    gather.finish();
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
