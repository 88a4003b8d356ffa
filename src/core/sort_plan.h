#pragma once

// Pure rules of the GPU radix sort's host side: pass counts, buffer sizes, dispatch shapes, the
// variant switch and the assembly of shader sources.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa
{

inline constexpr uint32_t kSortBlockKeys = 1024;       // keys per count / scatter workgroup
inline constexpr uint32_t kSortGroupBlocks = 1024;     // blocks per reduce / scan_add workgroup
inline constexpr uint32_t kSortMaxPasses = 8;          // 4-bit digits of a 32-bit key
inline constexpr uint32_t kSortMaxWorkgroupsX = 65535; // the kernels' row width for wide dispatches

// 0 gives 8; otherwise min(requested, 8) rounded up to an even number, so results end in pair A.
uint32_t sortPassCount(uint32_t requested);

uint64_t sortBlockCount(uint64_t keyCount);
uint64_t sortGroupCount(uint64_t keyCount);
uint64_t sortCountsBytes(uint64_t keyCount);  // 16 u32 per block of 1024 keys
uint64_t sortReducedBytes(uint64_t keyCount); // 16 u32 per group of 1024 blocks

// "" when the count and scatter dispatches of `keyCount` keys fit the device's per-dimension
// workgroup limit (rows of kSortMaxWorkgroupsX, then a second dimension), else why not.
std::string sortDispatchProblem(uint64_t keyCount, uint32_t maxWorkgroupsPerDimension);

// The VEXA_FORCE_PORTABLE_SORT rule: set, non-empty and not starting with '0'.
bool forcePortableSort(const char* value);

// The module source of one kernel: empty when either text is empty, else the optional
// "enable subgroups;" line, the helpers, a newline and the kernel.
std::string assembleSortSource(std::string_view helpers, std::string_view kernel, bool subgroups);

} // namespace vexa
