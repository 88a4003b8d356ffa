/*
 * Queries a WebGPU adapter's info struct and reduces it to a text or to its backend type, freeing
 * the strings the query filled in before returning.
 */
#include "src/core/adapter_info.h"

#include "src/core/adapter_description.h"
#include "src/core/gpu_context.h"

namespace vexa
{

std::string describeAdapter(WGPUAdapter adapter)
{
    if (!adapter)
        return "Unknown";
    WGPUAdapterInfo info = WGPU_ADAPTER_INFO_INIT;
    if (wgpuAdapterGetInfo(adapter, &info) != WGPUStatus_Success)
        return "Unknown";
    // The text has to be built before the members are freed, because info.vendor and info.device
    // point into that memory.
    std::string text = describeAdapterText(fromStringView(info.vendor), fromStringView(info.device),
                                           static_cast<uint32_t>(info.backendType));
    wgpuAdapterInfoFreeMembers(info);
    return text;
}

// Empty means no adapter or a failed query.
std::optional<WGPUBackendType> adapterBackendType(WGPUAdapter adapter)
{
    if (!adapter)
        return std::nullopt;
    WGPUAdapterInfo info = WGPU_ADAPTER_INFO_INIT;
    if (wgpuAdapterGetInfo(adapter, &info) != WGPUStatus_Success)
        return std::nullopt;
    const WGPUBackendType type = info.backendType;
    wgpuAdapterInfoFreeMembers(info);
    return type;
}

} // namespace vexa
