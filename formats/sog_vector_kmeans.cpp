#include "formats/sog_vector_kmeans.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "formats/parallel_blocks.h"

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

// Large palettes (at least kCoarseSearchMinCentroids entries, fewer than the rows) search through
// coarse groups of about kCoarseGroupCentroids centroids, kCoarseProbes of them per row (see below).
constexpr size_t kCoarseGroupCentroids = 256;
constexpr size_t kCoarseProbes = 16;
constexpr int32_t kCoarseIterations = 4;
constexpr size_t kGroupTaskRows = 1024; // rows of one group per work item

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
    float* bestValues = nullptr; // when set, receives |c|^2 - 2 x.c of each labelled row's centroid
};

using AssignGroupFn = void (*)(const AssignJob& job, size_t firstRow, size_t rowCount, uint16_t* labels,
                               size_t labelCount);
using ScoreLanesFn = void (*)(const AssignJob& job, size_t firstRow, size_t rowCount, float* scores);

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

// The scoring of the coarse groups' centres in the instruction set of the chosen assignment kernel.
ScoreLanesFn scoreLanesFor(AssignGroupFn assignGroup)
{
#if defined(__x86_64__)
    if (assignGroup == assignGroupAvx512)
        return avx512::scoreLanesAnyWidth;
    if (assignGroup == assignGroupAvx2)
        return avx2::scoreLanesAnyWidth;
#endif
    static_cast<void>(assignGroup);
    return portable::scoreLanesAnyWidth;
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

template <size_t FixedWidth> void rowSquaredNormsKernel(const float* rows, size_t width, size_t rowCount, float* norms)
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

// ---- Assignment through coarse groups (large palettes) ----
//
// Against tens of thousands of centroids a full search costs every row a product with every centroid,
// and one pass over a million rows takes several seconds on eight cores. Large palettes therefore
// search like an inverted file: the centroids are clustered into coarse groups (a small k-means of
// their own), every row looks for its nearest centroid only in the few groups whose centres are
// nearest to it, and each group's centroids meet the rows that chose it as one dense product with the
// same kernel as the full search. A centroid found this way is the full search's answer whenever that
// one lies in the groups searched, with the same value bits; otherwise a centroid nearly as near.

// Hands a float's order to an unsigned integer (finite values and infinities).
uint32_t orderedFloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

struct CoarseGroups
{
    size_t count = 0;
    std::vector<float> centres;           // count x width
    std::vector<float> centreNorms;       // per centre
    std::vector<float> packedCentres;     // the centres in lane blocks
    std::vector<float> packedCentreNorms; // per lane; +inf after the last centre
    std::vector<size_t> firstBlock;       // count + 1: the group's packed centroid blocks
    std::vector<uint32_t> members;        // blockCount x kLanes centroid ids, the group's own in id order
    std::vector<float> packed;            // the members' values, block by block (as packCentroids lays them)
    std::vector<float> packedNorms;       // per lane; +inf for the lanes after a group's last member
};

// Clusters the `k` centroid rows (`width` floats each, norms given) into groups and packs every
// group's members for the assignment kernel.
CoarseGroups groupCentroids(std::span<const float> centroids, std::span<const float> norms, size_t width, size_t k)
{
    CoarseGroups groups;
    groups.count = std::max<size_t>(1, k / kCoarseGroupCentroids);
    const VectorKmeansResult coarse =
        kmeansVectors(centroids, static_cast<uint32_t>(k), static_cast<int32_t>(width),
                      static_cast<uint32_t>(groups.count), kCoarseIterations, KmeansKernel::Widest);
    groups.centres = coarse.centroids;
    groups.centreNorms.resize(groups.count);
    computeRowSquaredNorms(groups.centres.data(), width, groups.count, groups.centreNorms.data());
    const size_t centreBlocks = (groups.count + kLanes - 1) / kLanes;
    groups.packedCentres.resize(centreBlocks * width * kLanes);
    groups.packedCentreNorms.resize(centreBlocks * kLanes);
    packCentroids(groups.centres, groups.centreNorms, width, groups.count, groups.packedCentres,
                  groups.packedCentreNorms);

    // members by group, in id order (a counting sort keeps it)
    std::vector<size_t> sizes(groups.count, 0);
    for (size_t c = 0; c < k; ++c)
        ++sizes[coarse.labels[c]];
    groups.firstBlock.assign(groups.count + 1, 0);
    for (size_t g = 0; g < groups.count; ++g)
        groups.firstBlock[g + 1] = groups.firstBlock[g] + (sizes[g] + kLanes - 1) / kLanes;
    const size_t blocks = groups.firstBlock[groups.count];
    groups.members.assign(blocks * kLanes, 0);
    groups.packedNorms.assign(blocks * kLanes, std::numeric_limits<float>::infinity());
    std::vector<size_t> next(groups.count);
    for (size_t g = 0; g < groups.count; ++g)
        next[g] = groups.firstBlock[g] * kLanes;
    for (size_t c = 0; c < k; ++c)
    {
        const size_t lane = next[coarse.labels[c]]++;
        groups.members[lane] = static_cast<uint32_t>(c);
        groups.packedNorms[lane] = norms[c];
    }
    groups.packed.assign(blocks * width * kLanes, 0.0f);
#pragma omp parallel for schedule(static) if (groups.packed.size() >= kParallelMinValues)
    for (int64_t b = 0; b < static_cast<int64_t>(blocks); ++b)
    {
        float* block = groups.packed.data() + static_cast<size_t>(b) * width * kLanes;
        for (size_t l = 0; l < kLanes; ++l)
        {
            const size_t lane = static_cast<size_t>(b) * kLanes + l;
            if (std::isinf(groups.packedNorms[lane]))
                continue; // padding keeps its zeros and its +inf norm
            const float* row = centroids.data() + size_t(groups.members[lane]) * width;
            for (size_t d = 0; d < width; ++d)
                block[d * kLanes + l] = row[d];
        }
    }
    return groups;
}

// Writes the kCoarseProbes groups whose centres are nearest to each row (by |g|^2 - 2 x.g, the lower
// index first on ties) to probes[row * kCoarseProbes ...]. `rows` holds rowCount rows padded to whole
// tiles (kRowAlign).
void nearestGroups(const float* rows, size_t width, size_t rowCount, const CoarseGroups& groups,
                   ScoreLanesFn scoreLanes, uint32_t* probes)
{
    const size_t lanes = groups.packedCentreNorms.size();
    const size_t probeCount = std::min(kCoarseProbes, groups.count);
    AssignJob job;
    job.rows = rows;
    job.width = width;
    job.packed = groups.packedCentres.data();
    job.norms = groups.packedCentreNorms.data();
    job.blockCount = lanes / kLanes;
    job.rowValueCount = roundUp(rowCount, kRowAlign) * width;
    job.packedValueCount = groups.packedCentres.size();
    const int64_t tiles = static_cast<int64_t>((rowCount + kGroupRows - 1) / kGroupRows);
#pragma omp parallel
    {
        std::vector<float> scores(kGroupRows * lanes);
#pragma omp for schedule(dynamic)
        for (int64_t t = 0; t < tiles; ++t)
        {
            const size_t first = static_cast<size_t>(t) * kGroupRows;
            const size_t count = std::min(kGroupRows, rowCount - first);
            scoreLanes(job, first, count, scores.data());
            for (size_t r = 0; r < count; ++r)
            {
                // the kCoarseProbes smallest by insertion: most scores fail the first comparison
                const float* row = scores.data() + r * lanes;
                std::pair<float, uint32_t> kept[kCoarseProbes];
                size_t filled = 0;
                for (uint32_t g = 0; g < groups.count; ++g)
                {
                    const std::pair<float, uint32_t> candidate(row[g], g);
                    if (filled == probeCount && !(candidate < kept[filled - 1]))
                        continue;
                    size_t at = filled < probeCount ? filled++ : filled - 1;
                    while (at > 0 && candidate < kept[at - 1])
                    {
                        kept[at] = kept[at - 1];
                        --at;
                    }
                    kept[at] = candidate;
                }
                uint32_t* out = probes + (first + r) * kCoarseProbes;
                for (size_t p = 0; p < kCoarseProbes; ++p)
                    out[p] = kept[std::min(p, probeCount - 1)].second; // fewer groups: repeats, harmless
            }
        }
    }
}

// Labels every row with its nearest centroid among the members of the groups it probes.
void assignThroughGroups(const float* rows, size_t width, size_t rowCount, std::span<const float> centroids,
                         std::span<const float> norms, size_t k, AssignGroupFn assignGroup, uint16_t* labels)
{
    const CoarseGroups groups = groupCentroids(centroids, norms, width, k);
    std::vector<uint32_t> probes(rowCount * kCoarseProbes);
    nearestGroups(rows, width, rowCount, groups, scoreLanesFor(assignGroup), probes.data());

    // the rows of each group (a counting sort; a group's order does not matter, each pair is scored alone)
    std::vector<size_t> firstRow(groups.count + 1, 0);
    for (const uint32_t g : probes)
        ++firstRow[g + 1];
    for (size_t g = 0; g < groups.count; ++g)
        firstRow[g + 1] += firstRow[g];
    std::vector<uint32_t> groupRows(probes.size());
    {
        std::vector<size_t> next(firstRow.begin(), firstRow.end() - 1);
        for (size_t i = 0; i < probes.size(); ++i)
            groupRows[next[probes[i]]++] = static_cast<uint32_t>(i / kCoarseProbes);
    }

    // work items of at most kGroupTaskRows rows of one group
    std::vector<std::pair<uint32_t, size_t>> tasks; // group, first entry of groupRows
    for (size_t g = 0; g < groups.count; ++g)
        for (size_t at = firstRow[g]; at < firstRow[g + 1]; at += kGroupTaskRows)
            tasks.emplace_back(static_cast<uint32_t>(g), at);

    // best (value, centroid) per row as one ordered 64-bit key, the lower id first on equal values
    std::vector<uint64_t> best(rowCount, ~uint64_t(0));
    const size_t threads = static_cast<size_t>(std::max(parallelThreadCount(), 1));
    const size_t bufferRows = roundUp(kGroupTaskRows, kRowAlign);
    std::vector<float> buffers(threads * bufferRows * width, 0.0f); // before the loop: nothing inside throws
    std::vector<float> values(threads * bufferRows);
    std::vector<uint16_t> local(threads * bufferRows);
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t t = 0; t < static_cast<int64_t>(tasks.size()); ++t)
    {
        const auto [group, at] = tasks[static_cast<size_t>(t)];
        const size_t count = std::min(kGroupTaskRows, firstRow[group + 1] - at);
        const size_t thread = static_cast<size_t>(parallelThreadIndex());
        float* buffer = buffers.data() + thread * bufferRows * width;
        for (size_t i = 0; i < count; ++i)
            std::memcpy(buffer + i * width, rows + size_t(groupRows[at + i]) * width, width * sizeof(float));

        AssignJob job;
        job.rows = buffer;
        job.width = width;
        job.packed = groups.packed.data() + groups.firstBlock[group] * width * kLanes;
        job.norms = groups.packedNorms.data() + groups.firstBlock[group] * kLanes;
        job.blockCount = groups.firstBlock[group + 1] - groups.firstBlock[group];
        job.rowValueCount = bufferRows * width;
        job.packedValueCount = job.blockCount * width * kLanes;
        job.bestValues = values.data() + thread * bufferRows;
        uint16_t* found = local.data() + thread * bufferRows;
        const size_t paddedCount = roundUp(count, kRowAlign);
        for (size_t first = 0; first < paddedCount; first += kGroupRows)
            assignGroup(job, first, std::min(kGroupRows, paddedCount - first), found, count);

        for (size_t i = 0; i < count; ++i)
        {
            const uint32_t centroid = groups.members[groups.firstBlock[group] * kLanes + found[i]];
            const uint64_t key = uint64_t(orderedFloatBits(job.bestValues[i])) << 32 | centroid;
            std::atomic_ref<uint64_t> slot(best[groupRows[at + i]]);
            uint64_t seen = slot.load(std::memory_order_relaxed);
            while (key < seen && !slot.compare_exchange_weak(seen, key, std::memory_order_relaxed))
            {
            }
        }
    }
    for (size_t r = 0; r < rowCount; ++r)
        labels[r] = static_cast<uint16_t>(best[r] & 0xFFFFFFFFu);
}

// True when the `n` rows of `width` floats are all bit for bit the first.
bool allRowsEqual(std::span<const float> rows, size_t n, size_t width)
{
    const size_t rowBytes = width * sizeof(float);
    for (size_t i = 1; i < n; ++i)
        if (std::memcmp(rows.data() + i * width, rows.data(), rowBytes) != 0)
            return false;
    return true;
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
                                 int32_t maxIterations, KmeansKernel kernel, KmeansSearch search)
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
    const bool coarse =
        search == KmeansSearch::Auto && kc >= kCoarseSearchMinCentroids && n >= kCoarseSearchMinRowsPerCentroid * kc;

    // working rows, widened and padded to whole tiles with zero rows
    const size_t paddedRowCount = roundUp(n, kRowAlign);
    std::vector<float> work(paddedRowCount * width, 0.0f);
    copyRowPrefixes(work.data(), width, rows.data(), inWidth, inWidth, n);

    std::vector<float> centroids(kc * width, 0.0f);
    std::vector<uint16_t> labels(n, 0);
    auto copyRow = [&](size_t centroid, size_t row)
    { std::memcpy(centroids.data() + centroid * width, work.data() + row * width, width * sizeof(float)); };

    if (kc >= n)
    {
        // every row is its own centroid; the rest repeat the last row
        for (size_t c = 0; c < kc; ++c)
            copyRow(c, std::min(c, n - 1));
        for (size_t i = 0; i < n; ++i)
            labels[i] = static_cast<uint16_t>(i);
    }
    else if (allRowsEqual(rows, n, inWidth))
    {
        // One row repeated (an all-zero SH palette): every seed is that row and every row ties with
        // every centroid, so the passes would label all rows 0 and keep every centroid on the row. That
        // is the answer without them; a search over centroids that all tie would also defeat the coarse
        // groups, which it clusters into one.
        for (size_t c = 0; c < kc; ++c)
            copyRow(c, 0);
    }
    else
    {
        auto seedRow = [n, kc](size_t c) { return std::min(n - 1, static_cast<size_t>(uint64_t(n) * c / kc)); };
        for (size_t c = 0; c < kc; ++c)
            copyRow(c, seedRow(c));

        // scratch for every pass, allocated once
        const size_t blockCount = (kc + kLanes - 1) / kLanes;
        std::vector<float> norms(kc);
        std::vector<float> packed(coarse ? 0 : blockCount * width * kLanes); // full search only
        std::vector<float> packedNorms(coarse ? 0 : blockCount * kLanes);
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

            // assignment: a full search, or through coarse groups for a large palette
            computeRowSquaredNorms(centroids.data(), width, kc, norms.data());
            if (coarse)
            {
                assignThroughGroups(work.data(), width, n, centroids, norms, kc, assignGroup, labels.data());
            }
            else
            {
                packCentroids(centroids, norms, width, kc, packed, packedNorms);
                assignNearestCentroids(job, assignGroup, paddedRowCount, labels.data(), n);
            }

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
