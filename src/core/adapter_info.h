#pragma once

// The adapter line of the interface and the usage events, read from a WebGPU adapter.

#include <optional>
#include <string>

#include <webgpu/webgpu.h>

namespace vexa
{

// "<vendor> <device> (<backend>)" from wgpuAdapterGetInfo (describeAdapterText); "Unknown" for a null
// adapter or when the info cannot be read.
std::string describeAdapter(WGPUAdapter adapter);

// The adapter's backend; nothing for a null adapter or when the info cannot be read.
std::optional<WGPUBackendType> adapterBackendType(WGPUAdapter adapter);

} // namespace vexa
