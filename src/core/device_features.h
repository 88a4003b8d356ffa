#pragma once

// Pure rules of the device request: which features to ask for and which buffer limits to require.
// Feature names are WebGPU's 32-bit feature values, so the rules can be tested without a GPU.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexa
{

inline constexpr uint32_t kFeatureTimestampQuery = 9;
inline constexpr uint32_t kFeatureSubgroups = 18;

struct FeatureSelection
{
    bool ok = true;                    // false when a required feature is missing
    std::vector<uint32_t> features;    // required ones in order, then the optional ones the adapter has
    std::vector<std::string> warnings; // one warn-level log text per missing feature
};

// Every required feature must be present (the first missing one ends the selection with ok = false);
// optional features are added once each when the adapter has them.
FeatureSelection selectDeviceFeatures(std::span<const uint32_t> required, std::span<const uint32_t> optional,
                                      const std::function<bool(uint32_t)>& adapterHas);

struct BufferLimits
{
    uint64_t maxBufferSize = 0;
    uint64_t maxStorageBufferBindingSize = 0;
};

// The limits to require from the adapter's two buffer limits; none when either is undefined
// (`undefinedValue`, all ones in webgpu.h). The binding size never exceeds the buffer size.
std::optional<BufferLimits> selectBufferLimits(uint64_t adapterMaxBufferSize, uint64_t adapterMaxBindingSize,
                                               uint64_t undefinedValue = UINT64_MAX);

// The subgroup variants of the kernels (the sort's and the rasterizers') run each workgroup of
// kSubgroupKernelWidth invocations as one subgroup and share data only through subgroup operations:
// on a CPU device, invocations that wait at a barrier run as coroutines whose loops cost several times
// their arithmetic. They need the Subgroups feature and subgroups of at least that many invocations;
// a minimum size of 0 (not reported) counts as too small.
inline constexpr uint32_t kSubgroupKernelWidth = 8;
bool subgroupKernelsFit(bool hasSubgroups, uint32_t subgroupMinSize);

// Whether GPU validation and robustness stay on: the VEXA_GPU_VALIDATION switch when it is set,
// otherwise on in debug builds (NDEBUG undefined) and off in release builds.
bool gpuValidationRequested();

} // namespace vexa
