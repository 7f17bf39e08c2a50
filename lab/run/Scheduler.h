#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "run/Experiment.h"

// The blocks of one piece of work computed on several threads and merged on
// one, in block order, so that what is merged, and so every figure made from
// it, does not depend on the threads.

namespace minicasino::lab {

// Computes blocks 0 to blocks - 1 on `workers` threads, the calling thread
// and workers - 1 others, and hands every result to `consume` on the calling
// thread, in block order.
//
// - `compute` is called once for each block, on any of the threads, for
//   several blocks at once; `consume` only on the calling thread, for blocks
//   0, 1, 2, ... in turn. With one worker, all is done on the calling thread,
//   each block consumed as soon as it is computed.
// - At most `window` blocks past the last one consumed are claimed (8 a
//   worker), so the results that wait to be consumed, and the memory they
//   hold, do not grow with the blocks.
// - No thread spins: while the block it is to consume next is not in, the
//   calling thread computes the next unclaimed block itself, and sleeps only
//   when the window has none left; a worker sleeps while the window is full.
// - The first exception thrown by `compute`, on any thread, or by `consume`
//   ends it: no further block is claimed, the blocks under way are finished,
//   every thread is joined and run rethrows that exception. A stop request
//   (requestStop) ends it so, as the Stopped that compute then throws.
//
// One run per scheduler.
class BlockScheduler {
public:
    BlockScheduler(std::int64_t blocks, int workers);
    BlockScheduler(const BlockScheduler&) = delete;
    BlockScheduler& operator=(const BlockScheduler&) = delete;
    ~BlockScheduler() = default;

    void run(const BlockCompute& compute, const BlockConsume& consume);

private:
    // The worker threads' loop: claims the next block while the window has
    // room, computes it and puts it in its slot, until none is left or a stop.
    void work(const BlockCompute& compute);
    // The result of `block`, the next for the calling thread to consume,
    // computing others meanwhile; none once stopped.
    std::optional<BlockResult> next(std::int64_t block, const BlockCompute& compute);
    // Claims the next block for a worker, waiting while the window is full;
    // false when none is left or on a stop.
    bool claimForWorker(std::int64_t& block);
    // Puts a block's result in its slot, and wakes the calling thread if that
    // is the block it waits for.
    void deliver(std::int64_t block, BlockResult&& result);
    // Takes the result of `block` out of its slot, with `lock` held, and
    // releases the lock, waking the workers when half the window is open.
    std::optional<BlockResult> take(std::int64_t block, std::unique_lock<std::mutex>& lock);
    // Keeps the first failure and stops every thread.
    void fail(std::exception_ptr error);
    // Stops every thread, joins them and rethrows the first failure.
    void finish(std::vector<std::thread>& threads);
    std::optional<BlockResult>& slot(std::int64_t block);

    const std::int64_t blocks;
    const int workers;
    const std::int64_t window;
    std::vector<std::optional<BlockResult>> slots;
    std::mutex mutex;
    // Each waiter is woken only when it can go on: the calling thread when its
    // next block is in, workers when half the window is open, and all of them
    // to stop. Waking every thread for every block costs more than the short
    // blocks themselves on a busy machine.
    std::condition_variable blockIn;
    std::condition_variable slotOpen;
    std::int64_t claimed = 0;
    std::int64_t consumed = 0;
    int sleeping = 0;  // workers waiting for a slot
    bool stop = false;
    std::exception_ptr failure;
};

// BlockScheduler(blocks, workers).run(compute, consume).
void inBlockOrder(std::int64_t blocks, int workers, const BlockCompute& compute, const BlockConsume& consume);

}  // namespace minicasino::lab
