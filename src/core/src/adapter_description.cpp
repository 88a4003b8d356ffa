/*
 * Builds a one-line adapter text, "vendor device (backend)", from plain strings and a raw backend
 * number.
 */
#include "src/core/adapter_description.h"

#include <fmt/format.h>

namespace vexa
{

// The numbers are WGPUBackendType's values, which describeAdapter casts to uint32_t; the undefined
// and null backends (0 and 1) fall to "Unknown".
const char* backendTypeName(uint32_t backendType)
{
    switch (backendType)
    {
    case 2:
        return "WebGPU";
    case 3:
        return "D3D11";
    case 4:
        return "D3D12";
    case 5:
        return "Metal";
    case 6:
        return "Vulkan";
    case 7:
        return "OpenGL";
    case 8:
        return "OpenGLES";
    default:
        return "Unknown";
    }
}

std::string describeAdapterText(std::string_view vendor, std::string_view device, uint32_t backendType)
{
    // With both names empty and backend 6 the text is "GPU (Vulkan)".
    const std::string_view deviceText = device.empty() ? std::string_view("GPU") : device;
    if (vendor.empty())
        return fmt::format("{} ({})", deviceText, backendTypeName(backendType));
    return fmt::format("{} {} ({})", vendor, deviceText, backendTypeName(backendType));
}

} // namespace vexa
