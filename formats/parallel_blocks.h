#pragma once

// The readers' and writers' per-splat loops over all cores. Large files are bound by memory traffic
// and page faults as much as by arithmetic, and both spread over the cores: a fault costs each thread
// only its own share.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace tes
{

// The OpenMP threads a parallel region gets, and the calling thread's number in it. A build without
// OpenMP (the fuzz build) runs every loop on the calling thread: 1 and 0.
inline int parallelThreadCount()
{
#ifdef _OPENMP
    return omp_get_max_threads();
#else
    return 1;
#endif
}

// The threads of the parallel region the caller runs in (1 outside one, or without OpenMP).
inline int parallelTeamSize()
{
#ifdef _OPENMP
    return omp_get_num_threads();
#else
    return 1;
#endif
}

inline int parallelThreadIndex()
{
#ifdef _OPENMP
    return omp_get_thread_num();
#else
    return 0;
#endif
}

// Splats per block: enough work per block to pay for handing it out, small enough to balance.
inline constexpr size_t kParallelBlockSplats = 16384;

// Below this many bytes in all, the loop over a file's few compressed streams runs on the calling
// thread: waking the thread team would cost more than (de)compressing them.
inline constexpr size_t kParallelStreamsBytes = size_t(256) << 10;

// Calls body(first, last) for consecutive blocks of [0, count), each at most `blockSize` long, on all
// OpenMP threads (on the calling thread when there is only one block). Every call writes its own
// splats only. The body must not throw: an exception cannot leave an OpenMP region.
template <typename Body> void forEachBlock(size_t count, size_t blockSize, Body&& body)
{
    const size_t blocks = blockSize == 0 ? 0 : (count + blockSize - 1) / blockSize;
#pragma omp parallel for schedule(dynamic, 1) if (blocks > 1)
    for (int64_t b = 0; b < static_cast<int64_t>(blocks); ++b)
    {
        const size_t first = static_cast<size_t>(b) * blockSize;
        body(first, std::min(count, first + blockSize));
    }
}

} // namespace tes
