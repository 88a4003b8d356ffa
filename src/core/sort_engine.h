#pragma once

// Stable GPU radix sort of 32-bit keys with 32-bit values (least significant 4-bit digit first).
// The key count lives in a 4-byte window of a GPU buffer; the CPU only gives an upper bound for
// sizing, and every count-dependent pass is dispatched indirectly. Work is recorded into the
// caller's command encoder; nothing is submitted or waited for. Steady calls create no GPU objects.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <webgpu/webgpu.h>

namespace vexa
{

// Keys and values of one sort. Pair A holds the input and, afterwards, the result; pair B is
// scratch. All four need Storage usage and room for `upperBound` entries.
struct SortBuffers
{
    WGPUBuffer keysA = nullptr;
    WGPUBuffer valuesA = nullptr;
    WGPUBuffer keysB = nullptr;
    WGPUBuffer valuesB = nullptr;
    WGPUBuffer countBuffer = nullptr; // holds the u32 key count at countOffsetBytes
    uint64_t countOffsetBytes = 0;    // a multiple of minStorageBufferOffsetAlignment
};

// Optional timestamps: the first pass writes beginIndex, the last endIndex (0xFFFFFFFF = none).
struct SortTimestamps
{
    WGPUQuerySet querySet = nullptr;
    uint32_t beginIndex = 0xFFFFFFFFu;
    uint32_t endIndex = 0xFFFFFFFFu;
};

class SortEngine
{
public:
    // Loads the kernels from `shaderFolder` (subgroup variant when the device fits the subgroup kernels,
    // deviceFitsSubgroupKernels, and VEXA_FORCE_PORTABLE_SORT does not force the portable one). Null after an error log
    // line when a file is missing or a module or pipeline cannot be created.
    static std::unique_ptr<SortEngine> create(WGPUDevice device, std::string_view shaderFolder);
    ~SortEngine();

    SortEngine(const SortEngine&) = delete;
    SortEngine& operator=(const SortEngine&) = delete;

    // All 32 key bits (8 passes). False, with nothing recorded, for an upper bound of 0 or buffers
    // that cannot take the sort (logged).
    bool sortDepthKeys(WGPUCommandEncoder encoder, const SortBuffers& buffers, uint32_t upperBound,
                       const SortTimestamps& timestamps = {});

    // The low 4 * sortPassCount(passCount) key bits.
    bool sortTileKeys(WGPUCommandEncoder encoder, const SortBuffers& buffers, uint32_t upperBound, uint32_t passCount,
                      const SortTimestamps& timestamps = {});

    // The engine keeps each kind of sort's bind groups (depth, tile) between calls and makes them again
    // only when it is given other buffers or grows its own scratch. Releases them now, so the buffers
    // they bind can be freed at once; the next sort makes them again.
    void releaseBindGroups();

    bool usesSubgroups() const;
    uint32_t capacity() const; // keys the scratch buffers are sized for; 0 before the first sort
    uint64_t countsBytes() const;
    uint64_t reducedBytes() const;

private:
    SortEngine();
    bool sort(size_t site, WGPUCommandEncoder encoder, const SortBuffers& buffers, uint32_t upperBound,
              uint32_t passCount, const SortTimestamps& timestamps);
    bool ensureCapacity(uint32_t keyCount);

    struct State;
    std::unique_ptr<State> state;
};

} // namespace vexa
