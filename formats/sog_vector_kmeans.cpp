#include "formats/sog_vector_kmeans.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

namespace tes
{

namespace
{

// The assignment is a matrix product in disguise (every row against every centroid), so it is laid
// out like one: centroids are packed in blocks of kLanes, column-major inside a block, and a tile of
// rows walks a block with one broadcast multiply-add per row and column. The distance of one row to
// one centroid is always summed over the columns in the same order, whatever the tile, the thread or
// the instruction set, so the labels do not depend on how the rows are shared out.
constexpr size_t kLanes = 16;       // centroids per packed block: one 64-byte vector
constexpr size_t kGroupRows = 64;   // rows that share one sweep over a chunk of centroids
constexpr size_t kChunkBlocks = 64; // 1024 centroids per chunk: at most 192 KiB, stays in L2
constexpr size_t kRowAlign = 8;     // working rows are padded to whole tiles of the widest kernel
// Loops over fewer values than this run on the calling thread: waking a team costs more than they do.
constexpr size_t kParallelMinValues = size_t(1) << 16;

typedef float FloatLanes __attribute__((vector_size(64)));
typedef int32_t IntLanes __attribute__((vector_size(64)));
static_assert(sizeof(FloatLanes) == kLanes * sizeof(float));

size_t roundUp(size_t value, size_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

struct AssignJob
{
    const float* rows = nullptr;   // working rows, `width` floats each, padded to kRowAlign rows
    size_t width = 0;              // padded row width
    const float* packed = nullptr; // block b, column d, lane l at (b * width + d) * kLanes + l
    const float* norms = nullptr;  // squared norm per packed lane; +inf for lanes beyond k
    size_t blockCount = 0;
    size_t rowValueCount = 0;    // floats at `rows`
    size_t packedValueCount = 0; // floats at `packed`
};

using AssignGroupFn = void (*)(const AssignJob& job, size_t firstRow, size_t rowCount, uint16_t* labels,
                               size_t labelCount);

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma")
namespace avx512
{
#include "formats/sog_assign_kernel.inc"
} // namespace avx512
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2
{
#include "formats/sog_assign_kernel.inc"
} // namespace avx2
#pragma GCC pop_options
#endif

namespace portable
{
#include "formats/sog_assign_kernel.inc"
} // namespace portable

#if defined(__x86_64__)
// Eight rows by two blocks: 16 independent multiply-add chains in 32 vector registers, and each
// broadcast row value feeds two multiply-adds.
void assignGroupAvx512(const AssignJob& job, size_t firstRow, size_t rowCount, uint16_t* labels, size_t labelCount)
{
    avx512::assignGroupAnyWidth<8, 2>(job, firstRow, rowCount, labels, labelCount);
}

// Four rows of two 8-lane halves fill 8 of the 16 vector registers with accumulators.
void assignGroupAvx2(const AssignJob& job, size_t firstRow, size_t rowCount, uint16_t* labels, size_t labelCount)
{
    avx2::assignGroupAnyWidth<4, 1>(job, firstRow, rowCount, labels, labelCount);
}
#endif

void assignGroupPortable(const AssignJob& job, size_t firstRow, size_t rowCount, uint16_t* labels, size_t labelCount)
{
    portable::assignGroupAnyWidth<4, 1>(job, firstRow, rowCount, labels, labelCount);
}

bool cpuHasAvx512()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

bool cpuHasAvx2()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// The requested kernel, or the widest this processor runs for KmeansKernel::Widest; null when the
// processor lacks the requested one.
AssignGroupFn pickAssignKernel(KmeansKernel kernel)
{
    switch (kernel)
    {
    case KmeansKernel::Widest:
        return pickAssignKernel(cpuHasAvx512() ? KmeansKernel::Avx512
                                : cpuHasAvx2() ? KmeansKernel::Avx2
                                               : KmeansKernel::Portable);
    case KmeansKernel::Avx512:
#if defined(__x86_64__)
        return cpuHasAvx512() ? assignGroupAvx512 : nullptr;
#else
        return nullptr;
#endif
    case KmeansKernel::Avx2:
#if defined(__x86_64__)
        return cpuHasAvx2() ? assignGroupAvx2 : nullptr;
#else
        return nullptr;
#endif
    case KmeansKernel::Portable:
        return assignGroupPortable;
    }
    return assignGroupPortable;
}

void assignNearestCentroids(const AssignJob& job, AssignGroupFn assignGroup, size_t paddedRowCount, uint16_t* labels,
                            size_t labelCount)
{
    const int64_t groupCount = static_cast<int64_t>((paddedRowCount + kGroupRows - 1) / kGroupRows);
    // Groups are independent and equal, but a core shared with other work would hold a static share
    // back; handing groups out as threads come free keeps every core busy. Labels do not depend on it.
#pragma omp parallel for schedule(dynamic) if (groupCount > 1)
    for (int64_t group = 0; group < groupCount; ++group)
    {
        const size_t firstRow = static_cast<size_t>(group) * kGroupRows;
        assignGroup(job, firstRow, std::min(kGroupRows, paddedRowCount - firstRow), labels, labelCount);
    }
}

template <size_t FixedWidth>
void rowSquaredNormsKernel(const float* rows, size_t width, size_t rowCount, float* norms)
{
    const size_t w = FixedWidth ? FixedWidth : width;
#pragma omp parallel for schedule(static) if (rowCount * w >= kParallelMinValues)
    for (int64_t i = 0; i < static_cast<int64_t>(rowCount); ++i)
    {
        const float* row = rows + static_cast<size_t>(i) * w;
        float sum = 0.0f;
        for (size_t d = 0; d < w; ++d)
            sum += row[d] * row[d];
        norms[i] = sum;
    }
}

void computeRowSquaredNorms(const float* rows, size_t width, size_t rowCount, float* norms)
{
    switch (width)
    {
    case 12:
        return rowSquaredNormsKernel<12>(rows, width, rowCount, norms);
    case 24:
        return rowSquaredNormsKernel<24>(rows, width, rowCount, norms);
    case 48:
        return rowSquaredNormsKernel<48>(rows, width, rowCount, norms);
    default:
        return rowSquaredNormsKernel<0>(rows, width, rowCount, norms);
    }
}

// Copies `count` rows of srcWidth floats to the start of rows of dstWidth floats (parallel over rows).
void copyRowPrefixes(float* dst, size_t dstWidth, const float* src, size_t srcWidth, size_t copyWidth, size_t count)
{
#pragma omp parallel for schedule(static) if (count * copyWidth >= kParallelMinValues)
    for (int64_t i = 0; i < static_cast<int64_t>(count); ++i)
        std::memcpy(dst + static_cast<size_t>(i) * dstWidth, src + static_cast<size_t>(i) * srcWidth,
                    copyWidth * sizeof(float));
}

// Lays the centroid rows out in lane blocks with their norms; lanes beyond k get norm +inf so they
// never win (their columns are 0, so their value is +inf too).
void packCentroids(std::span<const float> centroids, std::span<const float> norms, size_t width, size_t k,
                   std::vector<float>& packed, std::vector<float>& packedNorms)
{
    const int64_t blockCount = static_cast<int64_t>(packedNorms.size() / kLanes);
#pragma omp parallel for schedule(static) if (packed.size() >= kParallelMinValues)
    for (int64_t b = 0; b < blockCount; ++b)
    {
        float* block = packed.data() + static_cast<size_t>(b) * width * kLanes;
        for (size_t l = 0; l < kLanes; ++l)
        {
            const size_t c = static_cast<size_t>(b) * kLanes + l;
            const bool real = c < k;
            packedNorms[c] = real ? norms[c] : std::numeric_limits<float>::infinity();
            for (size_t d = 0; d < width; ++d)
                block[d * kLanes + l] = real ? centroids[c * width + d] : 0.0f;
        }
    }
}

} // namespace

int paddedShWidth(int dims)
{
    if (dims == 9)
        return 12;
    if (dims == 45)
        return 48;
    return dims;
}

std::vector<float> padShVectors(std::span<const float> rows, size_t numRows, int dims, int paddedDims)
{
    assert(dims >= 0 && paddedDims >= dims && rows.size() >= numRows * size_t(dims));
    std::vector<float> padded(numRows * static_cast<size_t>(paddedDims), 0.0f);
    copyRowPrefixes(padded.data(), size_t(paddedDims), rows.data(), size_t(dims), size_t(dims), numRows);
    return padded;
}

bool kmeansKernelAvailable(KmeansKernel kernel)
{
    return pickAssignKernel(kernel) != nullptr;
}

VectorKmeansResult kmeansVectors(std::span<const float> rows, uint32_t numRows, int32_t dims, uint32_t k,
                                 int32_t maxIterations, KmeansKernel kernel)
{
    VectorKmeansResult result;
    const AssignGroupFn assignGroup = pickAssignKernel(kernel);
    if (numRows == 0 || dims <= 0 || k == 0 || !assignGroup)
        return result;
    assert(k <= 65536 && "labels are 16-bit");
    assert(rows.size() >= size_t(numRows) * size_t(dims));

    const size_t n = numRows;
    const size_t kc = k;
    const size_t inWidth = static_cast<size_t>(dims);
    const size_t width = static_cast<size_t>(paddedShWidth(dims));

    // working rows, widened and padded to whole tiles with zero rows
    const size_t paddedRowCount = roundUp(n, kRowAlign);
    std::vector<float> work(paddedRowCount * width, 0.0f);
    copyRowPrefixes(work.data(), width, rows.data(), inWidth, inWidth, n);

    std::vector<float> centroids(kc * width, 0.0f);
    std::vector<uint16_t> labels(n, 0);
    auto copyRow = [&](size_t centroid, size_t row) {
        std::memcpy(centroids.data() + centroid * width, work.data() + row * width, width * sizeof(float));
    };

    if (kc >= n)
    {
        // every row is its own centroid; the rest repeat the last row
        for (size_t c = 0; c < kc; ++c)
            copyRow(c, std::min(c, n - 1));
        for (size_t i = 0; i < n; ++i)
            labels[i] = static_cast<uint16_t>(i);
    }
    else
    {
        auto seedRow = [n, kc](size_t c) { return std::min(n - 1, static_cast<size_t>(uint64_t(n) * c / kc)); };
        for (size_t c = 0; c < kc; ++c)
            copyRow(c, seedRow(c));

        // scratch for every pass, allocated once
        const size_t blockCount = (kc + kLanes - 1) / kLanes;
        std::vector<float> norms(kc);
        std::vector<float> packed(blockCount * width * kLanes);
        std::vector<float> packedNorms(blockCount * kLanes);
        std::vector<float> sums(kc * width);
        std::vector<uint32_t> counts(kc);
        std::vector<uint16_t> previous(n);
        AssignJob job;
        job.rows = work.data();
        job.width = width;
        job.packed = packed.data();
        job.norms = packedNorms.data();
        job.blockCount = blockCount;
        job.rowValueCount = work.size();
        job.packedValueCount = packed.size();

        for (int32_t pass = 0; pass < maxIterations; ++pass)
        {
            std::fill(sums.begin(), sums.end(), 0.0f);
            std::fill(counts.begin(), counts.end(), 0u);
            previous = labels;

            // assignment
            computeRowSquaredNorms(centroids.data(), width, kc, norms.data());
            packCentroids(centroids, norms, width, kc, packed, packedNorms);
            assignNearestCentroids(job, assignGroup, paddedRowCount, labels.data(), n);

            // sums in row order, serially, so they do not depend on the thread count
            size_t changed = 0;
            for (size_t i = 0; i < n; ++i)
            {
                const size_t c = labels[i];
                ++counts[c];
                float* sum = sums.data() + c * width;
                const float* row = work.data() + i * width;
                for (size_t d = 0; d < width; ++d)
                    sum[d] += row[d];
                changed += labels[i] != previous[i];
            }

            // update; an empty centroid goes back to its seed row
            for (size_t c = 0; c < kc; ++c)
            {
                if (counts[c] == 0)
                {
                    copyRow(c, seedRow(c));
                    continue;
                }
                const float scale = 1.0f / static_cast<float>(counts[c]);
                for (size_t d = 0; d < width; ++d)
                    centroids[c * width + d] = scale * sums[c * width + d];
            }

            if (pass != 0 && static_cast<float>(changed) / static_cast<float>(n) < 0.01f)
                break;
        }
    }

    result.centroids.resize(kc * inWidth);
    copyRowPrefixes(result.centroids.data(), inWidth, centroids.data(), width, inWidth, kc);
    result.labels = std::move(labels);
    return result;
}

} // namespace tes
