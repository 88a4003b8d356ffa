#pragma once

// Helpers of the simplifier's OpenMP loops: when a loop is worth a parallel region, splitting a list
// in order on all cores, and carrying an exception out of one. An exception must not leave a parallel region (the
// run-time would end the process), so each iteration's body runs through ParallelErrors::run, the first exception is
// kept, later iterations are skipped, and the calling thread rethrows it after the region.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

namespace vexa::simplify
{

// Below these iteration counts a loop runs on the calling thread: waking a whole team costs more
// than the work, and on a busy machine every region waits for its slowest thread to be scheduled.
inline constexpr size_t kMinParallelQueries = 512; // KD-tree queries and pair merges
inline constexpr size_t kMinParallelCopies = 8192; // copies, costs and finiteness checks

// Items are split in blocks of this many: each block writes after those of the blocks before it, so
// the outputs keep the input's order without atomics.
inline constexpr size_t kSplitBlock = size_t(1) << 16;

// Of the items at(0) .. at(count - 1), writes those for which pick(item) is 0 to `first` and those for
// which it is 1 to `second` (others to neither), each in order, block by block on all cores. `second`
// may be null.
template <typename Item, typename At, typename Pick>
void splitInOrder(size_t count, At&& at, std::vector<Item>& first, std::vector<Item>* second, Pick&& pick)
{
    const size_t blocks = (count + kSplitBlock - 1) / kSplitBlock;
    std::vector<size_t> before(2 * (blocks + 1), 0); // [0, blocks]: places in `first`, then in `second`
#pragma omp parallel for schedule(static) if (blocks > 1)
    for (int64_t b = 0; b < static_cast<int64_t>(blocks); ++b)
    {
        const size_t begin = static_cast<size_t>(b) * kSplitBlock;
        const size_t end = std::min(count, begin + kSplitBlock);
        size_t picked[2] = {0, 0};
        for (size_t i = begin; i < end; ++i)
        {
            const int side = pick(at(i));
            if (side == 0 || side == 1)
                ++picked[side];
        }
        before[static_cast<size_t>(b) + 1] = picked[0];
        before[blocks + 1 + static_cast<size_t>(b) + 1] = picked[1];
    }
    for (size_t b = 0; b < blocks; ++b)
    {
        before[b + 1] += before[b];
        before[blocks + 1 + b + 1] += before[blocks + 1 + b];
    }
    first.resize(before[blocks]);
    if (second)
        second->resize(before[2 * blocks + 1]);
#pragma omp parallel for schedule(static) if (blocks > 1)
    for (int64_t b = 0; b < static_cast<int64_t>(blocks); ++b)
    {
        const size_t begin = static_cast<size_t>(b) * kSplitBlock;
        const size_t end = std::min(count, begin + kSplitBlock);
        size_t place[2] = {before[static_cast<size_t>(b)], before[blocks + 1 + static_cast<size_t>(b)]};
        for (size_t i = begin; i < end; ++i)
        {
            const Item item = at(i);
            const int side = pick(item);
            if (side == 0)
                first[place[0]++] = item;
            else if (side == 1 && second)
                (*second)[place[1]++] = item;
        }
    }
}

class ParallelErrors
{
public:
    // Runs `body` unless an earlier body failed; keeps the first exception thrown by any thread.
    template <typename Body> void run(Body&& body) noexcept
    {
        if (failed.load(std::memory_order_relaxed))
            return;
        try
        {
            body();
        }
        catch (...)
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!first)
                first = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
        }
    }

    bool anyFailed() const { return failed.load(std::memory_order_relaxed); }

    // Call on the calling thread after the parallel region: rethrows the first kept exception.
    void rethrowFirst()
    {
        if (first)
            std::rethrow_exception(first);
    }

private:
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::exception_ptr first;
};

} // namespace vexa::simplify
