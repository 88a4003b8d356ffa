/*
 * Groups points with equal coordinates by sorting on a position hash instead of comparing every
 * pair. The hash only brings candidates together; the coordinates themselves decide what is equal,
 * so a collision cannot join two positions. Runs of one hash are cut into runs of one position,
 * which are then renumbered by lowest member and written out as the group arrays. Points that
 * share their position with no other still get a group of one.
 */
#include "simplify/position_groups.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "simplify/parallel_loops.h"
#include "simplify/radix_sort.h"

namespace vexa::simplify
{

namespace
{

using PositionKey = std::array<uint32_t, 3>;

// Works on bits, not float values, so NaNs of equal bits match and the keys keep the strict order
// std::sort needs.
PositionKey keyOf(const float* points, size_t i)
{
    PositionKey key;
    for (size_t a = 0; a < 3; ++a)
    {
        const float value = points[3 * i + a] + 0.0f; // -0 + 0 is +0
        std::memcpy(&key[a], &value, sizeof(float));
    }
    return key;
}

// Keeps the upper half of the product, since multiplication carries low input bits upwards.
uint32_t hashOf(const PositionKey& key)
{
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint32_t word : key)
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h >> 32);
}

} // namespace

bool groupEqualPositions(const float* points, size_t m, PositionGroups& groups)
{
    groups = PositionGroups();
    if (m < 2)
        return false;

    // (hash, index) keys sorted: equal positions end up in one run, in index order
    std::vector<uint64_t> keys(m);
#pragma omp parallel for schedule(static) if (m >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(m); ++s)
    {
        const size_t i = static_cast<size_t>(s);
        // The index fills the low 32 bits, so m must not exceed 2^32.
        keys[i] = uint64_t(hashOf(keyOf(points, i))) << 32 | i;
    }
    (void)radixSortKeys(keys); // no progress reporter: it cannot stop
    bool anyShared = false;
    for (size_t r = 1; r < m && !anyShared; ++r)
        anyShared = (keys[r] >> 32) == (keys[r - 1] >> 32) &&
                    keyOf(points, keys[r] & 0xFFFFFFFFu) == keyOf(points, keys[r - 1] & 0xFFFFFFFFu);
    if (!anyShared)
        return false;

    // Runs of one hash split into positions: a run is nearly always one position; hash collisions
    // are sorted by position so each position's members stay in index order.
    std::vector<uint32_t> sorted(m);
    for (size_t r = 0; r < m; ++r)
        sorted[r] = static_cast<uint32_t>(keys[r] & 0xFFFFFFFFu);
    // The swap really releases the 8 bytes per point, which clear() would not; from here hashes
    // are recomputed from the points.
    std::vector<uint64_t>().swap(keys);
    std::vector<uint32_t> runEnds; // end of each position's run in `sorted`
    for (size_t begin = 0; begin < m;)
    {
        size_t end = begin + 1;
        const uint32_t hash = hashOf(keyOf(points, sorted[begin]));
        while (end < m && hashOf(keyOf(points, sorted[end])) == hash)
            ++end;
        const PositionKey first = keyOf(points, sorted[begin]);
        bool onePosition = true;
        for (size_t r = begin + 1; r < end && onePosition; ++r)
            onePosition = keyOf(points, sorted[r]) == first;
        // Indices 4, 7, 9 at positions A, B, A become 4, 9, 7 when A sorts before B.
        if (!onePosition)
            std::sort(sorted.begin() + std::ptrdiff_t(begin), sorted.begin() + std::ptrdiff_t(end),
                      [points](uint32_t a, uint32_t b)
                      {
                          const PositionKey ka = keyOf(points, a);
                          const PositionKey kb = keyOf(points, b);
                          return ka != kb ? ka < kb : a < b;
                      });
        // Testing r == end first closes the run's last position and avoids reading sorted[m].
        for (size_t r = begin + 1; r <= end; ++r)
            if (r == end || keyOf(points, sorted[r]) != keyOf(points, sorted[r - 1]))
                runEnds.push_back(static_cast<uint32_t>(r));
        begin = end;
    }

    // groups numbered by their lowest member: each run starts with it
    const size_t groupCount = runEnds.size();
    std::vector<uint32_t> runOrder(groupCount);
    std::vector<uint32_t> runBegin(groupCount);
    for (size_t g = 0; g < groupCount; ++g)
    {
        runBegin[g] = g == 0 ? 0 : runEnds[g - 1];
        runOrder[g] = static_cast<uint32_t>(g);
    }
    // With sorted = 2 3 | 0 4 | 1 the runs start with 2, 0 and 1, so runOrder is 1, 2, 0, members
    // 0 4 1 2 3 and groupStart 0, 2, 3, 5.
    std::sort(runOrder.begin(), runOrder.end(),
              [&](uint32_t a, uint32_t b) { return sorted[runBegin[a]] < sorted[runBegin[b]]; });
    groups.members.resize(m);
    groups.groupStart.resize(groupCount + 1);
    groups.groupOf.resize(m);
    uint32_t at = 0;
    for (size_t g = 0; g < groupCount; ++g)
    {
        const uint32_t run = runOrder[g];
        groups.groupStart[g] = at;
        for (uint32_t r = runBegin[run]; r < runEnds[run]; ++r)
        {
            groups.members[at++] = sorted[r];
            groups.groupOf[sorted[r]] = static_cast<uint32_t>(g);
        }
    }
    // The closing entry equals m and gives the last group its end.
    groups.groupStart[groupCount] = at;
    return true;
}

} // namespace vexa::simplify
