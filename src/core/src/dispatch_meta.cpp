/*
 * Turns two counts into one flat array of words: workgroup counts as x, y, z triples for
 * successive levels of blocks, plus the plain block count and the clamped intersection count.
 */
#include "src/core/dispatch_meta.h"

#include <algorithm>

#include "src/core/render_sizing.h"

namespace vexa
{

DispatchMeta prepareDispatchMeta(uint32_t visible, uint32_t intersections, uint32_t capacity)
{
    DispatchMeta meta;
    auto put = [&meta](uint32_t word, const std::array<uint32_t, 3>& xyz)
    {
        meta.words[word + 0] = xyz[0];
        meta.words[word + 1] = xyz[1];
        meta.words[word + 2] = xyz[2];
    };
    const uint32_t blocks = ceilDiv(visible, kScanBlock);
    const uint32_t blocks2 = ceilDiv(blocks, kScanBlock);
    // Keeps both the tile-offset dispatch and the stored count within capacity: 500 intersections
    // with a capacity of 300 give 300.
    const uint32_t clamped = std::min(intersections, capacity);
    put(DispatchMeta::kElementWord, splitWorkgroups(blocks));
    put(DispatchMeta::kBlockSumsWord, splitWorkgroups(blocks2));
    put(DispatchMeta::kBlockSums2Word, splitWorkgroups(ceilDiv(blocks2, kScanBlock)));
    put(DispatchMeta::kTileOffsetsWord, splitWorkgroups(ceilDiv(clamped, kScanBlock)));
    meta.words[DispatchMeta::kBlockCountWord] = blocks;
    meta.words[DispatchMeta::kClampedWord] = clamped;
    put(DispatchMeta::kAdd2Word, splitWorkgroups(blocks2));
    return meta;
}

} // namespace vexa
