/*
 * Does the arithmetic behind the GPU sort without touching a device: pass counts, scratch sizes,
 * dispatch limits and shader text. Keys are split into blocks and blocks into groups, and the byte
 * sizes and workgroup limits all follow from those two counts.
 */
#include "src/core/sort_plan.h"

#include <algorithm>

#include <fmt/format.h>

namespace vexa
{

uint32_t sortPassCount(uint32_t requested)
{
    if (requested == 0)
        return kSortMaxPasses;
    const uint32_t passes = std::min(requested, kSortMaxPasses);
    // Adds one to an odd count so that the result lands back in the first buffer pair: 3 becomes
    // 4, 2 stays 2.
    return passes + (passes & 1u);
}

uint64_t sortBlockCount(uint64_t keyCount)
{
    // Rounds up, so one key past a full block opens another; zero keys give zero blocks.
    return (keyCount + kSortBlockKeys - 1) / kSortBlockKeys;
}

uint64_t sortGroupCount(uint64_t keyCount)
{
    return (sortBlockCount(keyCount) + kSortGroupBlocks - 1) / kSortGroupBlocks;
}

uint64_t sortCountsBytes(uint64_t keyCount)
{
    // 64 bytes leave room for sixteen 4-byte counters per block, one for each value of a 4-bit
    // digit.
    return 64 * sortBlockCount(keyCount);
}

uint64_t sortReducedBytes(uint64_t keyCount)
{
    return 64 * sortGroupCount(keyCount);
}

std::string sortDispatchProblem(uint64_t keyCount, uint32_t maxWorkgroupsPerDimension)
{
    const uint64_t blocks = sortBlockCount(keyCount);
    const uint64_t rowWidth = std::min<uint64_t>(blocks, kSortMaxWorkgroupsX);
    if (rowWidth > maxWorkgroupsPerDimension)
        return fmt::format("SortEngine: {} workgroups per row exceed maxComputeWorkgroupsPerDimension ({})", rowWidth,
                           maxWorkgroupsPerDimension);
    // Zero blocks would otherwise divide by zero.
    const uint64_t rows = rowWidth == 0 ? 0 : (blocks + rowWidth - 1) / rowWidth;
    if (rows > maxWorkgroupsPerDimension)
        return fmt::format("SortEngine: {} keys need {} rows of workgroups, more than "
                           "maxComputeWorkgroupsPerDimension ({})",
                           keyCount, rows, maxWorkgroupsPerDimension);
    const uint64_t groups = sortGroupCount(keyCount);
    if (groups > maxWorkgroupsPerDimension)
        return fmt::format("SortEngine: {} reduce workgroups exceed maxComputeWorkgroupsPerDimension ({})", groups,
                           maxWorkgroupsPerDimension);
    return std::string();
}

bool forcePortableSort(const char* value)
{
    // Looks at the first character only, so "false" also forces the portable path.
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

std::string assembleSortSource(std::string_view helpers, std::string_view kernel, bool subgroups)
{
    // Empty output tells the caller that a source is missing.
    if (helpers.empty() || kernel.empty())
        return std::string();
    std::string source;
    source.reserve(helpers.size() + kernel.size() + 32);
    if (subgroups)
        source += "enable subgroups;\n";
    source += helpers;
    source += "\n";
    source += kernel;
    return source;
}

} // namespace vexa
