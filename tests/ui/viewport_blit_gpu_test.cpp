// The viewport's blit of rendered images into the interface's render pass, on the GPU.

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "src/core/gpu_render_handles.h"
#include "tests/support/imgui_gpu_test.h"
#include "tests/support/log_capture.h"
#include "ui/viewport_panel.h"

namespace
{

using namespace vexa;
using test::Image;
using test::Rgba;
using test::UiContext;

class ViewportBlitTest : public test::ImguiGpuTest
{
protected:
    // A 4 x 4 texture of one colour that the blit can sample.
    test::SampledTexture solid(std::array<uint8_t, 4> rgba)
    {
        std::vector<uint8_t> texels;
        for (int i = 0; i < 16; ++i)
            texels.insert(texels.end(), rgba.begin(), rgba.end());
        return uploadTexture(4, 4, texels);
    }
};

// What the draw callback blits: two images, each over a rectangle of its own.
struct TwoBlits
{
    ViewportPanel* panel = nullptr;
    WGPUTextureView left = nullptr;
    WGPUTextureView right = nullptr;
    bool ready = false;
};

void blitBoth(const ImDrawList*, const ImDrawCmd* cmd)
{
    TwoBlits* blits = static_cast<TwoBlits*>(cmd->UserCallbackData);
    const auto* state = static_cast<const ImguiWgpuRenderState*>(ImGui::GetPlatformIO().Renderer_RenderState);
    blits->ready = blits->panel->ensureBlitPipeline();
    if (!blits->ready || state == nullptr)
        return;
    const ScreenRect left{8, 8, 56, 88};
    const ScreenRect right{72, 8, 120, 88};
    blits->panel->drawBlit(state->renderPass, blits->left, left, left, 1.0f);
    blits->panel->drawBlit(state->renderPass, blits->right, right, right, 1.0f);
}

// Checks that two blits of one frame over different rectangles each draw their own image where they
// were asked to (they used to share one vertex range, so both drew at the last rectangle written), and
// that the next frame does the same.
TEST_F(ViewportBlitTest, EveryBlitOfAFrameKeepsItsOwnQuad)
{
    UiContext ui(initInfo());
    ASSERT_TRUE(ui.initialised);
    const test::SampledTexture red = solid({255, 0, 0, 255});
    const test::SampledTexture green = solid({0, 255, 0, 255});
    ViewportPanel panel;
    panel.setDevice(device(), WGPUTextureFormat_RGBA8Unorm);
    TwoBlits blits{&panel, red.view.get(), green.view.get()};
    const auto draw = [&]
    {
        ImDrawList* drawList = ImGui::GetForegroundDrawList();
        drawList->AddRectFilled(ImVec2(0, 0), ImVec2(2, 2), IM_COL32(0, 0, 255, 255)); // a list with vertices
        drawList->AddCallback(blitBoth, &blits);
        drawList->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    };
    for (int frame = 0; frame < 2; ++frame)
    {
        const Image image = renderFrame(draw);
        ASSERT_TRUE(blits.ready);
        const Rgba leftPixel = image.at(32, 48);
        const Rgba rightPixel = image.at(96, 48);
        const Rgba between = image.at(64, 48);
        EXPECT_EQ(leftPixel.r, 255) << "frame " << frame;
        EXPECT_EQ(leftPixel.g, 0) << "frame " << frame;
        EXPECT_EQ(rightPixel.r, 0) << "frame " << frame;
        EXPECT_EQ(rightPixel.g, 255) << "frame " << frame;
        EXPECT_EQ(between.r + between.g, 0) << "frame " << frame << ": nothing is drawn between the quads";
    }
    EXPECT_EQ(panel.blitCount(), 4u);
}

// Checks that blit objects that cannot be made (a depth format is no colour target) are reported
// once, with the reason, and not made again every frame.
TEST_F(ViewportBlitTest, UnbuildableBlitIsLoggedOnce)
{
    test::LogCapture log;
    ViewportPanel panel;
    panel.setDevice(device(), WGPUTextureFormat_Depth32Float);
    EXPECT_FALSE(panel.ensureBlitPipeline());
    EXPECT_FALSE(panel.ensureBlitPipeline());
    EXPECT_FALSE(panel.ensureBlitPipeline());
    EXPECT_EQ(log.count("ViewportPanel: the viewport blit objects could not be created"), 1u) << log.text();
    EXPECT_TRUE(log.contains("Validation")) << log.text();

    panel.setDevice(device(), WGPUTextureFormat_RGBA8Unorm); // another format is tried afresh
    EXPECT_TRUE(panel.ensureBlitPipeline());
}

} // namespace
