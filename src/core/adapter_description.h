#pragma once

// The one-line adapter text shown to the user and sent with usage events, from the adapter's own
// strings; the WebGPU query lives with the GPU code, this part is pure.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa
{

// "WebGPU", "D3D11", "D3D12", "Metal", "Vulkan", "OpenGL", "OpenGLES" for the WGPUBackendType values
// 2 to 8, "Unknown" otherwise.
const char* backendTypeName(uint32_t backendType);

// "<vendor> <device> (<backend>)", or "<device> (<backend>)" without a vendor; an empty device is "GPU".
std::string describeAdapterText(std::string_view vendor, std::string_view device, uint32_t backendType);

} // namespace vexa
