#pragma once

// Owners of the WebGPU handles used for drawing: textures, views, samplers, render pipelines, render
// passes and surfaces (the compute-side owners are in gpu_handle.h).

#include <webgpu/webgpu.h>

#include "src/core/gpu_handle.h"

namespace vexa
{

using GpuTexture = GpuHandle<WGPUTexture, wgpuTextureRelease>;
using GpuTextureView = GpuHandle<WGPUTextureView, wgpuTextureViewRelease>;
using GpuSampler = GpuHandle<WGPUSampler, wgpuSamplerRelease>;
using GpuRenderPipeline = GpuHandle<WGPURenderPipeline, wgpuRenderPipelineRelease>;
using GpuRenderPass = GpuHandle<WGPURenderPassEncoder, wgpuRenderPassEncoderRelease>;
using GpuSurface = GpuHandle<WGPUSurface, wgpuSurfaceRelease>;

} // namespace vexa
