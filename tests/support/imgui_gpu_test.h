#pragma once

// GPU tests of interface drawing: an ImGui context with the program's WebGPU backend installed, and a
// fixture that renders one ImGui frame into an offscreen RGBA8 target and reads it back.

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "src/core/gpu_render_handles.h"
#include "tests/support/gpu_test_fixture.h"
#include "tests/support/imgui_pass.h"
#include "ui/imgui_wgpu_backend.h"

namespace vexa::test
{

// The size of the target and of ImGui's display.
constexpr uint32_t kWidth = 128; // 512 bytes per row: already a multiple of 256 for the copy
constexpr uint32_t kHeight = 96;

struct Rgba
{
    int r, g, b, a;
};

// The target's pixels, RGBA, row by row.
struct Image
{
    std::vector<uint8_t> bytes;
    Rgba at(uint32_t x, uint32_t y) const
    {
        const size_t i = (size_t(y) * kWidth + x) * 4;
        return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }
};

// One ImGui context with our backend installed, destroyed in the right order.
class UiContext
{
public:
    explicit UiContext(const ImguiWgpuInitInfo& info)
    {
        previous = ImGui::GetCurrentContext();
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(static_cast<float>(kWidth), static_cast<float>(kHeight));
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        initialised = imguiWgpuInit(info);
    }
    ~UiContext()
    {
        ImGui::SetCurrentContext(context);
        if (initialised)
            imguiWgpuShutdown();
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
    }
    void makeCurrent() { ImGui::SetCurrentContext(context); }
    bool initialised = false;

private:
    ImGuiContext* context = nullptr;
    ImGuiContext* previous = nullptr;
};

// A texture the interface can sample, and its view.
struct SampledTexture
{
    GpuTexture texture;
    GpuTextureView view;
};

class ImguiGpuTest : public GpuTest
{
protected:
    // An RGBA8 texture of `width` x `height` holding `texels` (4 bytes each, row by row).
    SampledTexture uploadTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& texels)
    {
        WGPUTextureDescriptor desc = WGPU_TEXTURE_DESCRIPTOR_INIT;
        desc.label = {"ui_test_texture", WGPU_STRLEN};
        desc.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
        desc.size = {width, height, 1};
        desc.format = WGPUTextureFormat_RGBA8Unorm;
        SampledTexture out;
        out.texture = GpuTexture(wgpuDeviceCreateTexture(device(), &desc));
        WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
        destination.texture = out.texture.get();
        WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
        layout.bytesPerRow = width * 4;
        layout.rowsPerImage = height;
        const WGPUExtent3D extent = {width, height, 1};
        GpuQueue queue(wgpuDeviceGetQueue(device()));
        wgpuQueueWriteTexture(queue.get(), &destination, texels.data(), texels.size(), &layout, &extent);
        out.view = GpuTextureView(wgpuTextureCreateView(out.texture.get(), nullptr));
        return out;
    }

    ImguiWgpuInitInfo initInfo() const
    {
        ImguiWgpuInitInfo info;
        info.device = device();
        info.renderTargetFormat = WGPUTextureFormat_RGBA8Unorm;
        return info;
    }

    // Runs one ImGui frame of `draw` in the current context and renders it into a cleared target.
    Image renderFrame(const std::function<void()>& draw)
    {
        imguiWgpuNewFrame();
        ImGui::NewFrame();
        draw();
        ImGui::Render();

        WGPUTextureDescriptor desc = WGPU_TEXTURE_DESCRIPTOR_INIT;
        desc.label = {"ui_test_target", WGPU_STRLEN};
        desc.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
        desc.size = {kWidth, kHeight, 1};
        desc.format = WGPUTextureFormat_RGBA8Unorm;
        GpuTexture target(wgpuDeviceCreateTexture(device(), &desc));
        GpuTextureView view(wgpuTextureCreateView(target.get(), nullptr));

        GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
        test::encodeImguiPass(encoder.get(), view.get());

        const uint64_t sizeBytes = uint64_t(kWidth) * kHeight * 4;
        GpuBuffer readback = uploadBuffer("ui_test_readback", std::vector<uint8_t>(sizeBytes, 0));
        WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
        source.texture = target.get();
        WGPUTexelCopyBufferInfo destination = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
        destination.buffer = readback.get();
        destination.layout.bytesPerRow = kWidth * 4;
        destination.layout.rowsPerImage = kHeight;
        const WGPUExtent3D extent = {kWidth, kHeight, 1};
        wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &extent);
        submitAndWait(encoder);
        return Image{readBuffer(readback.get(), 0, sizeBytes)};
    }
};

} // namespace vexa::test
