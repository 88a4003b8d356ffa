#pragma once

// Helpers of the simplifier's OpenMP loops: when a loop is worth a parallel region, and carrying an
// exception out of one. An exception must not leave a parallel region (the run-time would end the
// process), so each iteration's body runs through ParallelErrors::run, the first exception is kept,
// later iterations are skipped, and the calling thread rethrows it after the region.

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>

namespace vexa::simplify
{

// Below these iteration counts a loop runs on the calling thread: waking a whole team costs more
// than the work, and on a busy machine every region waits for its slowest thread to be scheduled.
inline constexpr size_t kMinParallelQueries = 512; // KD-tree queries and pair merges
inline constexpr size_t kMinParallelCopies = 8192; // copies, costs and finiteness checks

class ParallelErrors
{
public:
    // Runs `body` unless an earlier body failed; keeps the first exception thrown by any thread.
    template <typename Body>
    void run(Body&& body) noexcept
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
