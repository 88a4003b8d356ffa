#include "simplify/radix_sort.h"

#include <algorithm>

#include "formats/parallel_blocks.h"
#include "simplify/parallel_loops.h"
#include "simplify/progress_reporter.h"

namespace vexa::simplify
{

namespace
{

constexpr int kDigitBits = 11; // 2048 buckets: each thread's counts stay in its L1 cache
constexpr size_t kBuckets = static_cast<size_t>(1) << kDigitBits;
constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;

// Below this size a comparison sort beats building histograms.
constexpr size_t kMinRadixKeys = static_cast<size_t>(1) << 14;

size_t digitOf(uint64_t key, int shift)
{
    return static_cast<size_t>((key >> shift) & (kBuckets - 1));
}

// Thread `thread` of `threads` owns keys [begin, end).
void sliceOf(size_t count, size_t thread, size_t threads, size_t& begin, size_t& end)
{
    const size_t per = (count + threads - 1) / threads;
    begin = std::min(count, thread * per);
    end = std::min(count, begin + per);
}

} // namespace

bool radixSortKeys(std::vector<uint64_t>& keys, ProgressReporter* progress)
{
    const size_t count = keys.size();
    if (count < kMinRadixKeys)
    {
        std::sort(keys.begin(), keys.end());
        return true;
    }

    // Bits that differ from the first key somewhere: digits without any are skipped.
    const uint64_t reference = keys.front();
    uint64_t varying = 0;
#pragma omp parallel for schedule(static) reduction(| : varying) if (count >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(count); ++s)
        varying |= keys[static_cast<size_t>(s)] ^ reference;

    const size_t maxThreads = static_cast<size_t>(std::max(tes::parallelThreadCount(), 1));
    std::vector<size_t> offsets(maxThreads * kBuckets);
    std::vector<uint64_t> scratch(count);
    for (int d = 0; d < kDigits; ++d)
    {
        const int shift = d * kDigitBits;
        if (((varying >> shift) & (kBuckets - 1)) == 0)
            continue;
        if (!keepGoing(progress))
            return false;

#pragma omp parallel if (count >= kMinParallelCopies)
        {
            const size_t threads = static_cast<size_t>(tes::parallelTeamSize());
            const size_t thread = static_cast<size_t>(tes::parallelThreadIndex());
            size_t begin = 0;
            size_t end = 0;
            sliceOf(count, thread, threads, begin, end);
            size_t* own = offsets.data() + thread * kBuckets;
            std::fill(own, own + kBuckets, static_cast<size_t>(0));
            for (size_t i = begin; i < end; ++i)
                ++own[digitOf(keys[i], shift)];

#pragma omp barrier
#pragma omp single
            {
                // Bucket by bucket, thread by thread: each thread's keys of a bucket follow those of
                // the threads before it, so the pass is stable.
                size_t offset = 0;
                for (size_t b = 0; b < kBuckets; ++b)
                    for (size_t t = 0; t < threads; ++t)
                    {
                        const size_t bucketCount = offsets[t * kBuckets + b];
                        offsets[t * kBuckets + b] = offset;
                        offset += bucketCount;
                    }
            }

            for (size_t i = begin; i < end; ++i)
                scratch[own[digitOf(keys[i], shift)]++] = keys[i];
        }
        keys.swap(scratch);
    }
    return true;
}

} // namespace vexa::simplify
