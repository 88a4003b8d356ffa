#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "src/core/gpu_render_handles.h"
#include "tests/support/imgui_gpu_test.h"
#include "ui/imgui_wgpu_backend.h"

namespace
{

using namespace vexa;
using test::Image;
using test::kHeight;
using test::kWidth;
using test::Rgba;
using test::UiContext;

constexpr const char* kBrokenWgsl = "@vertex fn main() -> this is not wgsl";

// The reference frame: an opaque red rectangle, a half-transparent blue one, text and a window.
void drawReferenceFrame()
{
    ImDrawList* drawList = ImGui::GetForegroundDrawList();
    drawList->AddRectFilled(ImVec2(8, 8), ImVec2(40, 32), IM_COL32(255, 0, 0, 255));
    drawList->AddRectFilled(ImVec2(48, 8), ImVec2(80, 32), IM_COL32(0, 0, 255, 128));
    drawList->AddText(ImVec2(8, 44), IM_COL32(255, 255, 255, 255), "Pellix 0123");
    ImGui::SetNextWindowPos(ImVec2(0, 64));
    ImGui::SetNextWindowSize(ImVec2(128, 32));
    ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::Text("Hello");
    ImGui::End();
}

class ImguiBackendTest : public test::ImguiGpuTest
{
protected:
    Image renderReference(const ImguiWgpuInitInfo& info, ImguiWgpuStats* stats = nullptr)
    {
        UiContext ui(info);
        EXPECT_TRUE(ui.initialised);
        Image image = renderFrame(drawReferenceFrame);
        if (stats)
            *stats = imguiWgpuStats();
        return image;
    }
};

void expectPixel(const Image& image, uint32_t x, uint32_t y, Rgba expected, int tolerance = 0)
{
    const Rgba got = image.at(x, y);
    EXPECT_NEAR(got.r, expected.r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.g, expected.g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.b, expected.b, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.a, expected.a, tolerance) << "at " << x << "," << y;
}

// Checks the reference frame's content: rectangle colours where drawn, blending, black elsewhere, and
// grey-only text pixels in the text row (the font atlas was uploaded and sampled).
void expectReferenceContent(const Image& image)
{
    ASSERT_EQ(image.bytes.size(), size_t(kWidth) * kHeight * 4);
    expectPixel(image, 9, 9, {255, 0, 0, 255});
    expectPixel(image, 24, 20, {255, 0, 0, 255});
    expectPixel(image, 39, 31, {255, 0, 0, 255});
    expectPixel(image, 41, 20, {0, 0, 0, 255});
    expectPixel(image, 64, 20, {0, 0, 128, 255}, 1);
    expectPixel(image, 100, 20, {0, 0, 0, 255});
    int litTextPixels = 0;
    for (uint32_t y = 42; y < 60; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const Rgba p = image.at(x, y);
            EXPECT_TRUE(p.r == p.g && p.g == p.b) << "coloured text pixel at " << x << "," << y;
            litTextPixels += p.r > 128 ? 1 : 0;
        }
    EXPECT_GT(litTextPixels, 40);
}

int maxDifference(const Image& a, const Image& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); ++i)
        worst = std::max(worst, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
    return a.bytes.size() == b.bytes.size() ? worst : 256;
}

// Checks that the built-in WGSL is accepted (no SPIR-V module is made) and draws the reference frame.
TEST_F(ImguiBackendTest, DrawsRectanglesAndTextThroughWgsl)
{
    ImguiWgpuStats stats;
    const Image image = renderReference(initInfo(), &stats);
    EXPECT_FALSE(stats.vertexFromSpirv);
    EXPECT_FALSE(stats.fragmentFromSpirv);
    EXPECT_EQ(stats.deviceObjectBuilds, 1u);
    EXPECT_EQ(stats.liveTextures, 1u);
    expectReferenceContent(image);
}

// Checks that refused WGSL falls back to the SPIR-V stages, one stage or both, without an uncaptured
// error, and that every combination matches the WGSL image within one step per channel.
TEST_F(ImguiBackendTest, SpirvFallbackMatchesWgsl)
{
    const Image wgsl = renderReference(initInfo());
    struct Case
    {
        bool breakVertex;
        bool breakFragment;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}})
    {
        ImguiWgpuInitInfo info = initInfo();
        if (c.breakVertex)
            info.vertexWgsl = kBrokenWgsl;
        if (c.breakFragment)
            info.fragmentWgsl = kBrokenWgsl;
        ImguiWgpuStats stats;
        const Image image = renderReference(info, &stats);
        EXPECT_EQ(stats.vertexFromSpirv, c.breakVertex);
        EXPECT_EQ(stats.fragmentFromSpirv, c.breakFragment);
        expectReferenceContent(image);
        EXPECT_LE(maxDifference(image, wgsl), 1)
            << "vertex broken " << c.breakVertex << ", fragment broken " << c.breakFragment;
    }
}

// Checks that a refused WGSL module comes back empty (and its error stays inside the scope), while a
// valid one comes back with the entry point "main".
TEST_F(ImguiBackendTest, ShaderModuleCreationDiscardsInvalidWgsl)
{
    const ImguiWgpuShaderStage broken = imguiWgpuCreateShaderModule(device(), kBrokenWgsl);
    EXPECT_FALSE(broken.module);
    const ImguiWgpuShaderStage good =
        imguiWgpuCreateShaderModule(device(), "@fragment fn main() -> @location(0) vec4f { return vec4f(1.0); }");
    EXPECT_TRUE(good.module);
    EXPECT_STREQ(good.entryPoint, "main");
}

// Checks that two contexts keep separate backends: each draws its own frame after the other was used.
TEST_F(ImguiBackendTest, ContextsKeepTheirOwnState)
{
    UiContext first(initInfo());
    UiContext second(initInfo());
    ASSERT_TRUE(first.initialised && second.initialised);
    auto drawColour = [](ImU32 colour)
    { return [colour] { ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(64, 48), colour); }; };
    first.makeCurrent();
    expectPixel(renderFrame(drawColour(IM_COL32(0, 255, 0, 255))), 10, 10, {0, 255, 0, 255});
    second.makeCurrent();
    expectPixel(renderFrame(drawColour(IM_COL32(255, 255, 0, 255))), 10, 10, {255, 255, 0, 255});
    first.makeCurrent();
    const Image again = renderFrame(drawColour(IM_COL32(0, 0, 255, 255)));
    expectPixel(again, 10, 10, {0, 0, 255, 255});
    expectPixel(again, 100, 80, {0, 0, 0, 255});
}

// Checks that steady frames reuse the geometry buffers, that a mesh past 65535 vertices (16-bit indices
// with vertex offsets) grows them and still puts its last rectangle in place.
TEST_F(ImguiBackendTest, GrowsBuffersWithSlackAndDrawsLargeMeshes)
{
    UiContext ui(initInfo());
    ASSERT_TRUE(ui.initialised);
    (void)renderFrame(drawReferenceFrame);
    const ImguiWgpuStats first = imguiWgpuStats();
    for (int frame = 0; frame < 3; ++frame)
        expectReferenceContent(renderFrame(drawReferenceFrame));
    const ImguiWgpuStats steady = imguiWgpuStats();
    EXPECT_EQ(steady.geometryBufferCreations, first.geometryBufferCreations);
    EXPECT_EQ(steady.vertexCapacityBytes, first.vertexCapacityBytes);

    const Image large = renderFrame(
        []
        {
            ImDrawList* drawList = ImGui::GetForegroundDrawList();
            for (int i = 0; i < 20000; ++i) // 80000 vertices
                drawList->AddRectFilled(ImVec2(0, 0), ImVec2(1, 1), IM_COL32(0, 255, 0, 255));
            drawList->AddRectFilled(ImVec2(100, 60), ImVec2(120, 80), IM_COL32(255, 0, 255, 255));
        });
    const ImguiWgpuStats grown = imguiWgpuStats();
    EXPECT_GT(grown.vertexCapacityBytes, uint64_t(80000) * sizeof(ImDrawVert));
    EXPECT_GT(grown.geometryBufferCreations, steady.geometryBufferCreations);
    expectPixel(large, 110, 70, {255, 0, 255, 255});
    expectPixel(large, 0, 0, {0, 255, 0, 255});
    expectPixel(large, 50, 50, {0, 0, 0, 255});
}

// Checks that a user texture drawn by id is sampled, and that its cached bind group is dropped once the
// texture is no longer drawn (so a released view is not kept alive).
TEST_F(ImguiBackendTest, DrawsUserTexturesAndForgetsUnusedOnes)
{
    UiContext ui(initInfo());
    ASSERT_TRUE(ui.initialised);
    std::vector<uint8_t> texels(16, 0);
    for (size_t i = 0; i < 4; ++i)
    {
        texels[i * 4 + 1] = 128;
        texels[i * 4 + 2] = 255;
        texels[i * 4 + 3] = 255;
    }
    const test::SampledTexture teal = uploadTexture(2, 2, texels);
    const ImTextureID id = static_cast<ImTextureID>(reinterpret_cast<uintptr_t>(teal.view.get()));

    const Image image = renderFrame(
        [id]
        {
            drawReferenceFrame();
            ImGui::GetForegroundDrawList()->AddImage(ImTextureRef(id), ImVec2(90, 60), ImVec2(120, 90));
        });
    expectPixel(image, 105, 75, {0, 128, 255, 255});
    const uint32_t withImage = imguiWgpuStats().cachedBindGroups;
    EXPECT_EQ(withImage, 2u); // the font atlas and the user texture
    for (int frame = 0; frame < 10; ++frame)
        (void)renderFrame(drawReferenceFrame);
    EXPECT_EQ(imguiWgpuStats().cachedBindGroups, withImage - 1);
}

// Checks that user callbacks run with the render state published, and that a reset restores the state
// for the draws after it.
TEST_F(ImguiBackendTest, RunsDrawCallbacksWithRenderState)
{
    UiContext ui(initInfo());
    ASSERT_TRUE(ui.initialised);
    struct Seen
    {
        int calls = 0;
        bool hadPass = false;
        WGPUDevice device = nullptr;
    } seen;
    const Image image = renderFrame(
        [&seen]
        {
            ImDrawList* drawList = ImGui::GetForegroundDrawList();
            drawList->AddRectFilled(ImVec2(0, 0), ImVec2(20, 20), IM_COL32(255, 0, 0, 255));
            drawList->AddCallback(
                [](const ImDrawList*, const ImDrawCmd* cmd)
                {
                    Seen* s = static_cast<Seen*>(cmd->UserCallbackData);
                    const ImguiWgpuRenderState* state =
                        static_cast<const ImguiWgpuRenderState*>(ImGui::GetPlatformIO().Renderer_RenderState);
                    s->calls += 1;
                    s->hadPass = state && state->renderPass;
                    s->device = state ? state->device : nullptr;
                    // leave a different viewport behind; the reset below must undo it
                    wgpuRenderPassEncoderSetViewport(state->renderPass, 0, 0, 8, 8, 0, 1);
                },
                &seen);
            drawList->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
            drawList->AddRectFilled(ImVec2(60, 60), ImVec2(80, 80), IM_COL32(0, 255, 0, 255));
        });
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.hadPass);
    EXPECT_EQ(seen.device, device());
    EXPECT_EQ(ImGui::GetPlatformIO().Renderer_RenderState, nullptr);
    expectPixel(image, 10, 10, {255, 0, 0, 255});
    expectPixel(image, 70, 70, {0, 255, 0, 255});
}

// Checks that invalidated device objects and textures are rebuilt on the next frame, which draws as before.
TEST_F(ImguiBackendTest, RebuildsAfterInvalidation)
{
    UiContext ui(initInfo());
    ASSERT_TRUE(ui.initialised);
    expectReferenceContent(renderFrame(drawReferenceFrame));
    imguiWgpuInvalidateDeviceObjects();
    EXPECT_EQ(imguiWgpuStats().liveTextures, 0u);
    expectReferenceContent(renderFrame(drawReferenceFrame));
    EXPECT_EQ(imguiWgpuStats().deviceObjectBuilds, 2u);
    EXPECT_EQ(imguiWgpuStats().liveTextures, 1u);
}

} // namespace
