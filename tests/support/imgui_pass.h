#pragma once

// Records ImGui's finished frame into a render pass, as the viewer does each frame; shared by the tests
// that draw the interface into a window surface or an offscreen target.

#include <imgui.h>
#include <webgpu/webgpu.h>

#include "src/core/gpu_render_handles.h"
#include "ui/imgui_wgpu_backend.h"

namespace vexa::test
{

// Clears `view` to opaque black and draws ImGui's current draw data over it, in one pass on `encoder`.
inline void encodeImguiPass(WGPUCommandEncoder encoder, WGPUTextureView view)
{
    WGPURenderPassColorAttachment attachment = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
    attachment.view = view;
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    attachment.clearValue = {0.0, 0.0, 0.0, 1.0};
    WGPURenderPassDescriptor passDesc = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
    passDesc.colorAttachmentCount = 1;
    passDesc.colorAttachments = &attachment;
    GpuRenderPass pass(wgpuCommandEncoderBeginRenderPass(encoder, &passDesc));
    imguiWgpuRenderDrawData(ImGui::GetDrawData(), pass.get());
    wgpuRenderPassEncoderEnd(pass.get());
}

} // namespace vexa::test
