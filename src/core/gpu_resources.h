#pragma once

// Checked creation of GPU objects. Dawn hands back error objects rather than null when creation
// fails, so every helper here wraps creation in error scopes, waits for them and returns a null
// owner (after one error log line) when any scope caught an error.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <webgpu/webgpu.h>

#include "src/core/buffer_limits.h"
#include "src/core/gpu_handle.h"

namespace vexa
{

// Pushes Validation, OutOfMemory and Internal scopes; finish() pops all three.
class GpuErrorScope
{
public:
    explicit GpuErrorScope(WGPUDevice device);
    ~GpuErrorScope(); // pops without waiting when finish() was not called

    GpuErrorScope(const GpuErrorScope&) = delete;
    GpuErrorScope& operator=(const GpuErrorScope&) = delete;

    // Pops the scopes and waits for them; returns "" when none caught an error, else the messages
    // as "<type>: <message>" joined by "; ". A failed wait counts as an error.
    std::string finish();

private:
    WGPUDevice device;
    bool finished = false;
};

// Creates a buffer of `sizeBytes` rounded up to 4; null plus an error log line prefixed with `owner`
// when the size breaks a device limit or creation fails.
GpuBuffer createBuffer(WGPUDevice device, std::string_view owner, std::string_view label, WGPUBufferUsage usage,
                       uint64_t sizeBytes);

// A buffer mapped at creation and its whole mapped range, to be filled and then unmapped
// (wgpuBufferUnmap) before the GPU uses it.
struct MappedBuffer
{
    GpuBuffer buffer;
    std::span<uint8_t> bytes; // wgpuBufferGetSize(buffer) bytes; empty when buffer is null
};

// Creates a buffer of `sizeBytes` rounded up to 4, mapped at creation, so its contents can be written
// in place rather than staged in host memory and copied through the queue. Null buffer and empty
// range plus an error log line prefixed with `owner` as for createBuffer, or when there is no mapped
// range.
MappedBuffer createMappedBuffer(WGPUDevice device, std::string_view owner, std::string_view label,
                                WGPUBufferUsage usage, uint64_t sizeBytes);

// Creates the buffer and writes `bytes` at offset 0 through the device's queue.
GpuBuffer createBufferWithData(WGPUDevice device, std::string_view owner, std::string_view label, WGPUBufferUsage usage,
                               std::span<const uint8_t> bytes);

// A WGSL module; null plus a log line with the compiler's messages when it does not compile.
GpuShaderModule createShaderModule(WGPUDevice device, std::string_view owner, std::string_view label,
                                   std::string_view code);

// A compute pipeline with entry point "main" over one bind group layout; its pipeline layout is
// labelled like the pipeline. Null plus a log line on any error.
GpuComputePipeline createComputePipeline(WGPUDevice device, std::string_view owner, std::string_view label,
                                         WGPUShaderModule module, WGPUBindGroupLayout layout);

// One pipeline of a ComputePipelineBatch.
struct ComputePipelineRequest
{
    std::string_view label;
    WGPUShaderModule module = nullptr;
    WGPUBindGroupLayout layout = nullptr;
};

// Pipelines of createComputePipeline requested one after another and compiled by the device side by
// side: each starts compiling when requested, so the caller may build the next shader module
// meanwhile. finish() waits for all of them and returns one per request in request order, each that
// failed null with its log line; the lines come in request order once every pipeline has settled.
// A batch dropped before finish() still waits for what it requested, and logs nothing.
class ComputePipelineBatch
{
public:
    ComputePipelineBatch(WGPUDevice device, std::string_view owner);
    ~ComputePipelineBatch();

    ComputePipelineBatch(const ComputePipelineBatch&) = delete;
    ComputePipelineBatch& operator=(const ComputePipelineBatch&) = delete;

    void request(const ComputePipelineRequest& request);
    std::vector<GpuComputePipeline> finish();

    struct Outcome; // what the device's callback delivers for one request

private:
    void waitForAll();

    WGPUDevice device;
    std::string owner;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    std::vector<WGPUFutureWaitInfo> waits;
};

// A batch of all `requests` at once, finished.
std::vector<GpuComputePipeline> createComputePipelines(WGPUDevice device, std::string_view owner,
                                                       std::span<const ComputePipelineRequest> requests);

// "Over" blending of straight-alpha colours: colour weighted by source alpha, alpha accumulated.
WGPUBlendState alphaOverBlend();

// A sampler descriptor with linear min, mag and `mipmapFilter` filtering, clamped to the edge on every
// axis; the LOD range and the label stay at their defaults.
WGPUSamplerDescriptor linearClampSamplerDescriptor(WGPUMipmapFilterMode mipmapFilter);

// Device limits (zero-initialised on failure).
WGPULimits deviceLimits(WGPUDevice device);

// Whether the device can run the subgroup variants of the kernels (subgroupKernelsFit).
bool deviceFitsSubgroupKernels(WGPUDevice device);

} // namespace vexa
