#pragma once

// Move-only owners of WebGPU handles: each wrapper holds exactly one reference and releases it when
// it is destroyed or reset. Raw handles leave the wrapper only for the wgpu* call that needs them.

#include <string_view>
#include <utility>

#include <webgpu/webgpu.h>

namespace vexa
{

template <typename H, void (*ReleaseFn)(H)> class GpuHandle
{
public:
    GpuHandle() = default;
    explicit GpuHandle(H adopted) : handle(adopted) {} // takes over the creation reference
    GpuHandle(GpuHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    GpuHandle& operator=(GpuHandle&& other) noexcept
    {
        H taken = std::exchange(other.handle, nullptr); // safe on self-move
        reset();
        handle = taken;
        return *this;
    }
    ~GpuHandle() { reset(); } // copying is deleted by the moves above

    void reset()
    {
        if (handle)
            ReleaseFn(handle);
        handle = nullptr;
    }
    H get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }

private:
    H handle = nullptr;
};

using GpuInstance = GpuHandle<WGPUInstance, wgpuInstanceRelease>;
using GpuAdapter = GpuHandle<WGPUAdapter, wgpuAdapterRelease>;
using GpuDevice = GpuHandle<WGPUDevice, wgpuDeviceRelease>;
using GpuQueue = GpuHandle<WGPUQueue, wgpuQueueRelease>;
using GpuBuffer = GpuHandle<WGPUBuffer, wgpuBufferRelease>;
using GpuShaderModule = GpuHandle<WGPUShaderModule, wgpuShaderModuleRelease>;
using GpuBindGroupLayout = GpuHandle<WGPUBindGroupLayout, wgpuBindGroupLayoutRelease>;
using GpuBindGroup = GpuHandle<WGPUBindGroup, wgpuBindGroupRelease>;
using GpuPipelineLayout = GpuHandle<WGPUPipelineLayout, wgpuPipelineLayoutRelease>;
using GpuComputePipeline = GpuHandle<WGPUComputePipeline, wgpuComputePipelineRelease>;
using GpuCommandEncoder = GpuHandle<WGPUCommandEncoder, wgpuCommandEncoderRelease>;
using GpuCommandBuffer = GpuHandle<WGPUCommandBuffer, wgpuCommandBufferRelease>;
using GpuComputePass = GpuHandle<WGPUComputePassEncoder, wgpuComputePassEncoderRelease>;
using GpuQuerySet = GpuHandle<WGPUQuerySet, wgpuQuerySetRelease>;

// A string view over a literal or std::string_view for descriptor labels and shader code.
inline WGPUStringView toStringView(std::string_view text)
{
    return WGPUStringView{text.data(), text.size()};
}

} // namespace vexa
