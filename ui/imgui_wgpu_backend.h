#pragma once

// The interface's Dear ImGui renderer backend for WebGPU (Dawn). It follows ImGui 1.92's backend
// protocol: large meshes through ImDrawCmd::VtxOffset, textures created, updated and destroyed on
// ImTextureData requests, draw callbacks with ImDrawCallback_ResetRenderState, and the render state
// for callbacks in ImGuiPlatformIO::Renderer_RenderState. All state lives in one record reached
// through the current ImGui context, so several contexts can each have their own backend.
//
// Each WGSL stage is created inside a validation error scope that is waited on; a stage whose WGSL is
// refused is built from SPIR-V compiled from the same shaders at build time instead.
//
// Use: imguiWgpuInit after ImGui::CreateContext; each frame imguiWgpuNewFrame before ImGui::NewFrame
// and imguiWgpuRenderDrawData(ImGui::GetDrawData(), pass) inside a render pass; imguiWgpuShutdown
// before ImGui::DestroyContext. One RenderDrawData per queue submission: vertex data is written through
// the queue, so a second call before submitting would overwrite the first one's vertices.

#include <cstdint>
#include <string>

#include <imgui.h>
#include <webgpu/webgpu.h>

#include "src/core/gpu_handle.h"

namespace vexa
{

struct ImguiWgpuInitInfo
{
    WGPUDevice device = nullptr;
    WGPUTextureFormat renderTargetFormat = WGPUTextureFormat_Undefined;
    WGPUTextureFormat depthStencilFormat = WGPUTextureFormat_Undefined; // Undefined: no depth attachment
    uint32_t sampleCount = 1;
    // Replacement WGSL for the two stages; empty keeps the built-in shaders. A text that does not
    // validate makes that stage use its SPIR-V build, which is how tests reach the fallback path.
    std::string vertexWgsl;
    std::string fragmentWgsl;
};

// Selected render state shared with draw callbacks through ImGuiPlatformIO::Renderer_RenderState
// (valid only during imguiWgpuRenderDrawData).
struct ImguiWgpuRenderState
{
    WGPUDevice device = nullptr;
    WGPURenderPassEncoder renderPass = nullptr;
};

// Counters for tests and diagnostics.
struct ImguiWgpuStats
{
    bool vertexFromSpirv = false;         // the last device-object build used the SPIR-V vertex stage
    bool fragmentFromSpirv = false;       // ... and the SPIR-V fragment stage
    uint32_t deviceObjectBuilds = 0;      // successful imguiWgpuCreateDeviceObjects calls
    uint32_t geometryBufferCreations = 0; // vertex or index buffer (re)creations
    uint64_t vertexCapacityBytes = 0;
    uint64_t indexCapacityBytes = 0;
    uint32_t liveTextures = 0;     // textures created for ImTextureData and not yet destroyed
    uint32_t cachedBindGroups = 0; // texture bind groups currently cached
};

// Installs the backend into the current ImGui context (which must have none). False when the device
// or the format is missing.
bool imguiWgpuInit(const ImguiWgpuInitInfo& info);

// Destroys every GPU object and the textures this context still owns, and uninstalls the backend.
void imguiWgpuShutdown();

// Creates the device objects when they do not exist yet.
void imguiWgpuNewFrame();

// Records the draw data into `pass`: uploads texture requests, grows the geometry buffers when needed,
// sets the render state and issues one draw per command. Draw data with no area draws nothing.
void imguiWgpuRenderDrawData(ImDrawData* drawData, WGPURenderPassEncoder pass);

// Builds the pipeline, bind group layouts, sampler and uniform buffer. True on success.
bool imguiWgpuCreateDeviceObjects();

// Releases the device objects and every texture of this context; the next frame builds them again.
void imguiWgpuInvalidateDeviceObjects();

// Honours one texture request (create, update or destroy); RenderDrawData calls it for every texture
// of the draw data whose status is not OK.
void imguiWgpuUpdateTexture(ImTextureData* texture);

ImguiWgpuStats imguiWgpuStats();

// One shader stage: a module (null when there is none) and its entry point.
struct ImguiWgpuShaderStage
{
    GpuShaderModule module;
    const char* entryPoint = "main";
};

// Creates a WGSL module inside a Validation error scope and waits for the scope's outcome before
// looking at it. A module that failed validation (or whose outcome never arrived) is released and the
// stage comes back empty.
ImguiWgpuShaderStage imguiWgpuCreateShaderModule(WGPUDevice device, const char* wgslSource);

// The pop-error-scope callback: sets *static_cast<int32_t*>(userdata1) to 1 for a Validation error
// and leaves it alone for every other status and type (no error, out of memory, internal, unknown).
void imguiWgpuOnShaderScopePopped(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message,
                                  void* userdata1, void* userdata2);

} // namespace vexa
