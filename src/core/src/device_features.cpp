/*
 * Decides what to ask of a GPU device from what its adapter reports: features, buffer limits, and
 * whether subgroup kernels and validation are used. A missing required feature ends the selection,
 * whereas a missing optional one costs only a warning. Adapter facts come in as plain numbers and
 * a callable, so no adapter handle is needed.
 */
#include "src/core/device_features.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "src/core/env_flag.h"

namespace vexa
{

FeatureSelection selectDeviceFeatures(std::span<const uint32_t> required, std::span<const uint32_t> optional,
                                      const std::function<bool(uint32_t)>& adapterHas)
{
    FeatureSelection selection;
    for (uint32_t feature : required)
    {
        if (!adapterHas(feature))
        {
            // The features found so far stay in the list, so check ok before using it.
            selection.ok = false;
            selection.warnings.push_back(fmt::format("Adapter does not support requested feature: {}", feature));
            return selection;
        }
        selection.features.push_back(feature);
    }
    for (uint32_t feature : optional)
    {
        // A feature already taken, as required or earlier in this list, is not requested twice.
        if (std::find(selection.features.begin(), selection.features.end(), feature) != selection.features.end())
            continue;
        if (adapterHas(feature))
            selection.features.push_back(feature);
        else if (feature == kFeatureSubgroups)
            selection.warnings.push_back("Adapter does not support Subgroups; using portable sort shaders");
        else
            selection.warnings.push_back(fmt::format("Adapter does not support optional feature: {}", feature));
    }
    return selection;
}

std::optional<BufferLimits> selectBufferLimits(uint64_t adapterMaxBufferSize, uint64_t adapterMaxBindingSize,
                                               uint64_t undefinedValue)
{
    if (adapterMaxBufferSize == undefinedValue || adapterMaxBindingSize == undefinedValue)
        return std::nullopt;
    // A binding cannot exceed its buffer: limits of 1 GiB per buffer and 2 GiB per binding give 1
    // GiB for both.
    return BufferLimits{adapterMaxBufferSize, std::min(adapterMaxBufferSize, adapterMaxBindingSize)};
}

bool subgroupKernelsFit(bool hasSubgroups, uint32_t subgroupMinSize)
{
    // The smallest width must suffice, because the device may run a shader at any width from there
    // up.
    return hasSubgroups && subgroupMinSize >= kSubgroupKernelWidth;
}

bool gpuValidationRequested()
{
    // an empty value counts as unset here, so the build default applies
    const char* value = std::getenv("VEXA_GPU_VALIDATION");
    if (value != nullptr && value[0] != '\0')
        return envFlagEnabled("VEXA_GPU_VALIDATION");
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

} // namespace vexa
