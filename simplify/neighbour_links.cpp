#include "simplify/neighbour_links.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <vector>

#include "simplify/parallel_loops.h"

namespace vexa::simplify
{

namespace
{

// Rows per bucket, as a shift: a bucket's links to larger indices are put in order where they fit in
// the cache.
constexpr size_t kBucketShift = 12;
constexpr size_t kBucketRows = size_t(1) << kBucketShift;
static_assert(kBucketRows <= 65536, "a link's row within its bucket is kept in 16 bits");

// Rows per chunk of the partition passes. Each chunk keeps its own count per bucket, so the passes need
// no atomics and every bucket receives its links in row order.
constexpr size_t kChunkRows = size_t(1) << 14;

// The entries of `row` (`width`, up to the marked end) above b, ascending, written to `above`; returns
// how many.
size_t sortedAbove(const uint32_t* row, size_t width, size_t b, uint32_t* above)
{
    size_t count = 0;
    for (size_t r = 0; r < width && row[r] != kNoNeighbour; ++r)
    {
        // an insertion sort: a row holds a few entries above its index
        const uint32_t j = row[r];
        if (j <= b)
            continue;
        size_t i = count++;
        for (; i > 0 && above[i - 1] > j; --i)
            above[i] = above[i - 1];
        above[i] = j;
    }
    return count;
}

// Whether the row at `row` (`width` entries) lists t. The marked end never equals a row index, so the
// whole row is compared without a branch per entry.
bool rowLists(const uint32_t* row, size_t width, uint32_t t)
{
    bool listed = false;
    for (size_t r = 0; r < width; ++r)
        listed |= row[r] == t;
    return listed;
}

} // namespace

// Row b lists its links to larger indices itself; a link to a smaller index j is moved to j. The links
// are partitioned by blocks of kBucketRows smaller ends in two streaming passes (count, then place,
// chunk by chunk), and each block is then ordered by its smaller end in the cache (a stable counting
// sort, so each row receives its incoming links ascending). A row's edges are its own larger entries,
// sorted, merged with its incoming links, a link listed by both ends kept once.
std::vector<Edge> linkNeighbourRows(std::span<const uint32_t> rows, size_t m, size_t width,
                                    std::span<const uint32_t> treeToCloud, ProgressReporter* progress)
{
    assert(rows.size() >= m * width && (treeToCloud.empty() || treeToCloud.size() >= m));
    const size_t bucketCount = (m + kBucketRows - 1) / kBucketRows;
    const size_t chunkCount = (m + kChunkRows - 1) / kChunkRows;
    const auto forEachLinkDown = [&rows, m, width](size_t chunk, auto&& visit)
    {
        for (size_t t = chunk * kChunkRows; t < std::min(m, (chunk + 1) * kChunkRows); ++t)
            for (size_t r = 0; r < width && rows[t * width + r] != kNoNeighbour; ++r)
                if (rows[t * width + r] < t)
                    visit(t, rows[t * width + r]);
    };

    // each chunk's count of links down per bucket, then their places (bucket by bucket, chunk by chunk)
    std::vector<size_t> place(chunkCount * bucketCount, 0);
#pragma omp parallel for schedule(static) if (m >= kMinParallelCopies)
    for (int64_t c = 0; c < static_cast<int64_t>(chunkCount); ++c)
    {
        size_t* counts = place.data() + static_cast<size_t>(c) * bucketCount;
        forEachLinkDown(static_cast<size_t>(c), [counts](size_t, size_t j) { ++counts[j >> kBucketShift]; });
    }
    std::vector<size_t> bucketStart(bucketCount + 1, 0);
    for (size_t g = 0; g < bucketCount; ++g)
    {
        size_t next = bucketStart[g];
        for (size_t c = 0; c < chunkCount; ++c)
        {
            const size_t count = place[c * bucketCount + g];
            place[c * bucketCount + g] = next;
            next += count;
        }
        bucketStart[g + 1] = next;
    }
    const size_t downCount = bucketStart[bucketCount];
    if (!keepGoing(progress))
        return {};

    // Uninitialised: every place is written here, on all cores (a zero-fill would touch the pages on
    // this thread alone).
    const std::unique_ptr<uint32_t[]> from(new uint32_t[downCount]);
    const std::unique_ptr<uint16_t[]> toInBucket(new uint16_t[downCount]);
#pragma omp parallel for schedule(static) if (m >= kMinParallelCopies)
    for (int64_t c = 0; c < static_cast<int64_t>(chunkCount); ++c)
    {
        size_t* next = place.data() + static_cast<size_t>(c) * bucketCount;
        forEachLinkDown(static_cast<size_t>(c),
                        [&](size_t t, size_t j)
                        {
                            const size_t p = next[j >> kBucketShift]++;
                            from[p] = static_cast<uint32_t>(t);
                            toInBucket[p] = static_cast<uint16_t>(j & (kBucketRows - 1));
                        });
    }
    std::vector<size_t>().swap(place);
    if (!keepGoing(progress))
        return {};

    // each bucket's incoming links by row (ascending within a row: they were placed in row order), and
    // each row's count of incoming links and of edges
    const std::unique_ptr<uint32_t[]> incoming(new uint32_t[downCount]);
    const std::unique_ptr<uint32_t[]> incomingCount(new uint32_t[m]);
    const std::unique_ptr<uint32_t[]> edgeCount(new uint32_t[m]);
#pragma omp parallel if (m >= kMinParallelCopies)
    {
        std::vector<size_t> fill(kBucketRows + 1);
#pragma omp for schedule(dynamic, 1)
        for (int64_t s = 0; s < static_cast<int64_t>(bucketCount); ++s)
        {
            const size_t g = static_cast<size_t>(s);
            const size_t first = g * kBucketRows;
            const size_t rowCount = std::min(m - first, kBucketRows);
            std::fill(fill.begin(), fill.end(), 0);
            for (size_t p = bucketStart[g]; p < bucketStart[g + 1]; ++p)
                ++fill[toInBucket[p] + 1];
            for (size_t b = 0; b < rowCount; ++b)
            {
                incomingCount[first + b] = static_cast<uint32_t>(fill[b + 1]);
                fill[b + 1] += fill[b];
            }
            for (size_t p = bucketStart[g]; p < bucketStart[g + 1]; ++p)
                incoming[bucketStart[g] + fill[toInBucket[p]]++] = from[p];

            // a row's edges: its entries above it, and its incoming links that it does not list itself
            const uint32_t* in = incoming.get() + bucketStart[g];
            for (size_t b = first; b < first + rowCount; ++b)
            {
                const uint32_t* row = rows.data() + b * width;
                size_t count = 0;
                for (size_t r = 0; r < width && row[r] != kNoNeighbour; ++r)
                    count += row[r] > b;
                for (size_t i = 0; i < incomingCount[b]; ++i)
                    count += !rowLists(row, width, in[i]);
                edgeCount[b] = static_cast<uint32_t>(count);
                in += incomingCount[b];
            }
        }
    }
    if (!keepGoing(progress))
        return {};

    std::vector<size_t> start(m + 1, 0);
    for (size_t b = 0; b < m; ++b)
        start[b + 1] = start[b] + edgeCount[b];
    std::vector<Edge> edges(start[m]);
    const auto toCloud = [&treeToCloud](size_t t)
    { return treeToCloud.empty() ? static_cast<uint32_t>(t) : treeToCloud[t]; };
#pragma omp parallel if (m >= kMinParallelCopies)
    {
        std::vector<uint32_t> above(width);
#pragma omp for schedule(dynamic, 1)
        for (int64_t s = 0; s < static_cast<int64_t>(bucketCount); ++s)
        {
            const size_t first = static_cast<size_t>(s) * kBucketRows;
            const uint32_t* in = incoming.get() + bucketStart[static_cast<size_t>(s)];
            for (size_t b = first; b < std::min(m, first + kBucketRows); ++b)
            {
                const size_t aboveCount = sortedAbove(rows.data() + b * width, width, b, above.data());
                Edge* out = edges.data() + start[b];
                const uint32_t* own = above.data();
                const uint32_t* ownEnd = own + aboveCount;
                const uint32_t* inEnd = in + incomingCount[b];
                while (own != ownEnd && in != inEnd)
                {
                    const uint32_t a = *own;
                    const uint32_t c = *in;
                    own += a <= c;
                    in += c <= a;
                    *out++ = {toCloud(b), toCloud(std::min(a, c))};
                }
                for (; own != ownEnd; ++own)
                    *out++ = {toCloud(b), toCloud(*own)};
                for (; in != inEnd; ++in)
                    *out++ = {toCloud(b), toCloud(*in)};
                assert(out == edges.data() + start[b + 1]);
            }
        }
    }
    return edges;
}

} // namespace vexa::simplify
