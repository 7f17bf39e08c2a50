#include "run/Scheduler.h"

#include <cstddef>
#include <utility>

namespace minicasino::lab {

BlockScheduler::BlockScheduler(std::int64_t blocks, int workers)
    : blocks(blocks),
      workers(workers),
      window(8 * static_cast<std::int64_t>(workers)),
      slots(workers > 1 ? static_cast<std::size_t>(window) : 0) {}

void BlockScheduler::run(const BlockCompute& compute, const BlockConsume& consume) {
    if (workers <= 1) {
        for (std::int64_t block = 0; block < blocks; ++block) {
            consume(compute(block));
        }
        return;
    }
    // The calling thread is one of the workers, so that it computes rather
    // than sleeps while the block it is to consume next is not in: sleeping
    // until each block came in woke it once a block, and on a busy machine
    // every such wake-up waited for a core while the window filled.
    std::vector<std::thread> threads;
    try {
        for (int i = 1; i < workers; ++i) {
            threads.emplace_back([this, &compute] { work(compute); });
        }
        for (std::int64_t block = 0; block < blocks; ++block) {
            std::optional<BlockResult> result = next(block, compute);
            if (!result) {
                break;
            }
            consume(std::move(*result));
        }
    } catch (...) {
        fail(std::current_exception());
    }
    finish(threads);
}

void BlockScheduler::fail(std::exception_ptr error) {
    {
        const std::lock_guard lock(mutex);
        if (!failure) {
            failure = std::move(error);
        }
        stop = true;
    }
    blockIn.notify_all();
    slotOpen.notify_all();
}

void BlockScheduler::finish(std::vector<std::thread>& threads) {
    {
        const std::lock_guard lock(mutex);
        stop = true;
    }
    blockIn.notify_all();
    slotOpen.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void BlockScheduler::work(const BlockCompute& compute) {
    std::int64_t block = 0;
    while (claimForWorker(block)) {
        try {
            deliver(block, compute(block));
        } catch (...) {
            fail(std::current_exception());
        }
    }
}

// Taken from its slot; while it is not in, the calling thread computes the
// next unclaimed block itself, and it sleeps only when the window has none
// left to claim.
std::optional<BlockResult> BlockScheduler::next(std::int64_t block, const BlockCompute& compute) {
    for (;;) {
        std::int64_t own = 0;
        {
            std::unique_lock lock(mutex);
            blockIn.wait(lock, [&] {
                return stop || slot(block).has_value() || (claimed < blocks && claimed < consumed + window);
            });
            if (stop) {
                return std::nullopt;
            }
            if (slot(block).has_value()) {
                return take(block, lock);
            }
            own = claimed++;
        }
        deliver(own, compute(own));
    }
}

std::optional<BlockResult>& BlockScheduler::slot(std::int64_t block) {
    return slots[static_cast<std::size_t>(block % window)];
}

bool BlockScheduler::claimForWorker(std::int64_t& block) {
    std::unique_lock lock(mutex);
    const auto canGoOn = [&] { return stop || claimed == blocks || claimed < consumed + window; };
    if (!canGoOn()) {
        ++sleeping;
        slotOpen.wait(lock, canGoOn);
        --sleeping;
    }
    if (stop || claimed == blocks) {
        return false;
    }
    block = claimed++;
    return true;
}

void BlockScheduler::deliver(std::int64_t block, BlockResult&& result) {
    {
        const std::lock_guard lock(mutex);
        slot(block) = std::move(result);
        if (block != consumed) {
            return;
        }
    }
    blockIn.notify_one();
}

// Workers that found the window full sleep until half of it is open, and then
// all wake: waking one for every block, with the calling thread giving up its
// core to the worker it woke, held the whole window to the pace of those
// wake-ups.
std::optional<BlockResult> BlockScheduler::take(std::int64_t block, std::unique_lock<std::mutex>& lock) {
    std::optional<BlockResult> result = std::move(slot(block));
    slot(block).reset();
    ++consumed;
    const bool wake = sleeping > 0 && claimed - consumed <= window / 2;
    lock.unlock();
    if (wake) {
        slotOpen.notify_all();
    }
    return result;
}

void inBlockOrder(std::int64_t blocks, int workers, const BlockCompute& compute,
                  const BlockConsume& consume) {
    BlockScheduler(blocks, workers).run(compute, consume);
}

}  // namespace minicasino::lab
