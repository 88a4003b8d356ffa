/*
 * Compares the byte images made by the uniform builders with expected values at literal byte
 * offsets, and checks the camera projection and the rasterizer choice. In the two large layout
 * tests, distinctParams and testCamera supply the inputs, frameGeometry and frameProjection derive
 * sizes and camera values, and a builder packs the result. f32At, u32At and expectMat4At then read
 * single fields back out of the bytes. Moving a field in a builder therefore means changing its
 * offset here too. Float comparisons are exact apart from one sign check, so a recomputed
 * expectation must round just as the tested code does.
 */
#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "src/core/render_uniforms.h"

namespace vexa
{
namespace
{

// Copies four bytes out instead of casting the pointer, because a byte array promises no float
// alignment and a cast would break the aliasing rules. The offset is not checked against N, so a
// caller must keep offset + 4 within the array.
template <size_t N> float f32At(const std::array<uint8_t, N>& bytes, size_t offset)
{
    float v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// The choice between this reader and f32At also tests the type a field is stored as: 1.0f has the
// bits 0x3f800000, which read here as 1065353216, not 1. Only a zero field looks the same through
// both.
template <size_t N> uint32_t u32At(const std::array<uint8_t, N>& bytes, size_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Expects the matrix column by column, 16 bytes per column, which is how glm indexes it
// (m[column][row]). Column 2, row 1 is read at offset + 2 * 16 + 1 * 4 = offset + 36, so a
// transposed matrix fails unless it is symmetric.
template <size_t N>
void expectMat4At(const std::array<uint8_t, N>& bytes, size_t offset, const glm::mat4& m, const char* what)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(f32At(bytes, offset + size_t(c * 16 + r * 4)), m[c][r])
                << what << " column " << c << " row " << r;
}

// A parameter set where every field has a distinct value, so a field at a wrong offset shows.
RendererParams distinctParams()
{
    RendererParams p;
    p.background.backgroundMode = BackgroundMode::ProceduralSky;
    p.background.clearColor = {0.1f, 0.2f, 0.3f, 0.4f};
    p.background.gradientTop = {0.11f, 0.12f, 0.13f, 0.14f};
    p.background.gradientBottom = {0.21f, 0.22f, 0.23f, 0.24f};
    p.background.tint = {0.31f, 0.32f, 0.33f, 0.34f};
    p.background.exposure = 1.5f;
    p.background.gamma = 2.2f;
    p.background.saturation = 0.7f;
    p.background.contrast = 1.3f;
    p.background.opacity = 0.9f;
    p.background.ambientStrength = 1.7f;
    p.points = {PointDisplayMode::Points, PointColorMode::Index, 6.5f, 0.45f, true};
    p.effect = {7, 12.5f, 0.8f, 3.0f};
    p.renderMode = RenderMode::TileHeatmap;
    // The scale applies first and the translation second, so the last column stays (1, 2, 3, 1)
    // instead of being doubled.
    p.modelMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) * glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    p.grid = {true, {4, 5, 6}, 50.0f, 2.5f, 0.6f};
    p.bounds = {true, {-7, -8, -9}, {7, 8, 9}, 0.35f};
    p.shDegree = 2;
    p.minPixelRadius = 1.25f;
    return p;
}

// Looks at the origin from a point off every axis, so the view matrix mixes rotation and
// translation. Custom intrinsics are left unset, which makes the focal length depend on the 50
// degree field of view.
FrameCamera testCamera()
{
    FrameCamera camera;
    camera.position = {0.5f, -1.0f, 4.0f};
    camera.view = glm::lookAt(camera.position, glm::vec3(0.0f), glm::vec3(0, 1, 0));
    camera.fovDeg = 50.0f;
    return camera;
}

// Checks V' (third row negated), the focal length from the vertical field of view and the centred principal point.
TEST(RenderUniforms, FrameProjectionFromFov)
{
    const FrameCamera camera = testCamera();
    const FrameProjection p = frameProjection(camera, 640, 360);
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(p.viewPrime[c][0], camera.view[c][0]);
        EXPECT_EQ(p.viewPrime[c][1], camera.view[c][1]);
        // lookAt puts what the camera faces at negative z; negating this row alone makes depth
        // positive in front and leaves x and y as they were.
        EXPECT_EQ(p.viewPrime[c][2], -camera.view[c][2]);
        EXPECT_EQ(p.viewPrime[c][3], camera.view[c][3]);
    }
    // Half the height over the tangent of half the angle: 360 / (2 * tan(25 degrees)) is about 386
    // pixels. The width plays no part, and both axes share the value.
    const float f = 360.0f / (2.0f * std::tan(50.0f * 0.017453292f * 0.5f));
    EXPECT_EQ(p.focal, glm::vec2(f, f));
    EXPECT_EQ(p.principal, glm::vec2(320.0f, 180.0f));
    // The point the camera looks at lies in front (positive z) after V'.
    EXPECT_GT((p.viewPrime * glm::vec4(0, 0, 0, 1)).z, 0.0f);
}

// Checks that custom intrinsics replace the derived focal length and principal point.
TEST(RenderUniforms, FrameProjectionCustomIntrinsics)
{
    // The field of view stays at 50 degrees, so the test also shows that the custom values take
    // precedence over it. They come through unscaled by the 640 x 360 size.
    FrameCamera camera = testCamera();
    camera.hasCustomIntrinsics = true;
    camera.focalLength = {800.0f, 790.0f};
    camera.principalPoint = {300.5f, 170.25f};
    const FrameProjection p = frameProjection(camera, 640, 360);
    EXPECT_EQ(p.focal, glm::vec2(800.0f, 790.0f));
    EXPECT_EQ(p.principal, glm::vec2(300.5f, 170.25f));
}

// Checks every field of the projection uniform image at its byte offset.
TEST(RenderUniforms, ProjectUniformLayout)
{
    const RendererParams params = distinctParams();
    const FrameGeometry g = frameGeometry(1920, 1080);
    const FrameCamera camera = testCamera();
    const FrameProjection proj = frameProjection(camera, 1920, 1080);
    const BoundSplatInfo splats{12345, 3, 42.5f};
    const auto b = projectUniformBytes(g, proj, camera.position, splats, params);
    expectMat4At(b, 0, proj.viewPrime, "V'");
    expectMat4At(b, 64, params.modelMatrix, "model");
    EXPECT_EQ(f32At(b, 128), proj.focal.x);
    EXPECT_EQ(f32At(b, 132), proj.focal.y);
    EXPECT_EQ(u32At(b, 136), 1920u);
    EXPECT_EQ(u32At(b, 140), 1080u);
    // Tiles are 16 pixels wide and high and partial ones count: 1920 / 16 = 120, and 1080 / 16 =
    // 67.5 becomes 68.
    EXPECT_EQ(u32At(b, 144), 120u);
    EXPECT_EQ(u32At(b, 148), 68u);
    EXPECT_EQ(f32At(b, 152), 960.0f);
    EXPECT_EQ(f32At(b, 156), 540.0f);
    EXPECT_EQ(f32At(b, 160), 0.5f);
    EXPECT_EQ(f32At(b, 164), -1.0f);
    EXPECT_EQ(f32At(b, 168), 4.0f);
    // The camera position fills three floats of a 16-byte slot, and the fourth is expected to be
    // zero.
    EXPECT_EQ(f32At(b, 172), 0.0f);
    // Two three-float vectors, each in a 16-byte slot closed by a zero. They hold -1 and 1
    // although the parameters carry bounds of -7 to 9, so those guide bounds must not end up here.
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(f32At(b, 176 + 4 * i), -1.0f);
        EXPECT_EQ(f32At(b, 192 + 4 * i), 1.0f);
    }
    EXPECT_EQ(f32At(b, 188), 0.0f);
    EXPECT_EQ(f32At(b, 204), 0.0f);
    EXPECT_EQ(u32At(b, 208), 2u); // min(splat degree 3, renderer degree 2)
    EXPECT_EQ(u32At(b, 212), 12345u);
    EXPECT_EQ(u32At(b, 216), 0u);  // the GPU fills in the visible count
    EXPECT_EQ(u32At(b, 220), 16u); // (3 + 1)^2 coefficients stored per channel
    EXPECT_EQ(f32At(b, 224), 1.25f);
    EXPECT_EQ(u32At(b, 228), 0u);
    EXPECT_EQ(u32At(b, 232), 0u);
    EXPECT_EQ(u32At(b, 236), 0u);
    EXPECT_EQ(f32At(b, 240), 12.5f);
    EXPECT_EQ(f32At(b, 244), 0.8f);
    EXPECT_EQ(f32At(b, 248), 3.0f);
    EXPECT_EQ(f32At(b, 252), 42.5f);
    // The effect's integer comes first in the parameters but is stored after its three floats, in
    // a slot of its own padded with zeros.
    EXPECT_EQ(u32At(b, 256), 7u);
    EXPECT_EQ(u32At(b, 260), 0u);
    EXPECT_EQ(u32At(b, 264), 0u);
    EXPECT_EQ(u32At(b, 268), 0u);
}

// Checks that the SH degree evaluated is the smaller of the splats' and the renderer's.
TEST(RenderUniforms, ProjectUniformShDegree)
{
    RendererParams params;
    const FrameGeometry g = frameGeometry(8, 8);
    const FrameProjection proj = frameProjection(FrameCamera{}, 8, 8);
    // The stride follows the degree the splats are stored with, not the one evaluated. For {3, 1,
    // 1, 16} only degree 1 is evaluated, yet each channel still steps over (3 + 1)^2 = 16
    // coefficients.
    const struct
    {
        uint32_t splatDegree, rendererDegree, evaluated, stride;
    } cases[] = {{0, 3, 0, 1}, {1, 3, 1, 4}, {3, 1, 1, 16}, {2, 2, 2, 9}, {3, 0, 0, 16}};
    for (const auto& c : cases)
    {
        params.shDegree = c.rendererDegree;
        const auto b = projectUniformBytes(g, proj, glm::vec3(0.0f), {10, c.splatDegree, 5.0f}, params);
        EXPECT_EQ(u32At(b, 208), c.evaluated);
        EXPECT_EQ(u32At(b, 220), c.stride);
    }
}

// Checks the tile-mapping uniform image.
TEST(RenderUniforms, MapUniformLayout)
{
    const RendererParams params = distinctParams();
    // 33 x 17 is one pixel past a tile edge both ways, so rounding up gives 3 x 2 tiles where
    // rounding down would give 2 x 1.
    const auto b = mapUniformBytes(frameGeometry(33, 17), {777, 0, 5.0f}, params);
    EXPECT_EQ(u32At(b, 0), 3u);
    EXPECT_EQ(u32At(b, 4), 2u);
    EXPECT_EQ(u32At(b, 8), 777u);
    EXPECT_EQ(u32At(b, 12), 1u);
    EXPECT_EQ(f32At(b, 16), 6.5f);
    for (size_t o = 20; o < 32; o += 4)
        EXPECT_EQ(u32At(b, o), 0u);
}

// Checks every field of the rasterizer uniform image at its byte offset, including range and spacing order.
TEST(RenderUniforms, RasterUniformLayout)
{
    const RendererParams params = distinctParams();
    const FrameGeometry g = frameGeometry(17, 9);
    const FrameCamera camera = testCamera();
    const FrameProjection proj = frameProjection(camera, 17, 9);
    const auto b = rasterUniformBytes(g, proj, {99, 3, 5.0f}, params, true);
    // Inverts the same viewPrime again with glm, so the expected elements can be compared exactly.
    expectMat4At(b, 0, glm::inverse(proj.viewPrime), "inverse V'");
    EXPECT_EQ(u32At(b, 64), 2u);
    EXPECT_EQ(u32At(b, 68), 1u);
    EXPECT_EQ(u32At(b, 72), 17u);
    EXPECT_EQ(u32At(b, 76), 9u);
    EXPECT_EQ(f32At(b, 80), proj.focal.x);
    EXPECT_EQ(f32At(b, 84), proj.focal.y);
    EXPECT_EQ(f32At(b, 88), 8.5f);
    EXPECT_EQ(f32At(b, 92), 4.5f);
    const float colors[4][4] = {{0.1f, 0.2f, 0.3f, 0.4f},
                                {0.11f, 0.12f, 0.13f, 0.14f},
                                {0.21f, 0.22f, 0.23f, 0.24f},
                                {0.31f, 0.32f, 0.33f, 0.34f}};
    // The colours follow one another in 16-byte slots: clear, gradient top, gradient bottom, tint.
    // For k = 2 and i = 1 the offset is 96 + 32 + 4 = 132, holding 0.22.
    for (size_t k = 0; k < 4; ++k)
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(f32At(b, 96 + 16 * k + 4 * i), colors[k][i]) << "colour block " << k;
    EXPECT_EQ(f32At(b, 160), 1.5f);
    EXPECT_EQ(f32At(b, 164), 2.2f);
    EXPECT_EQ(f32At(b, 168), 0.7f);
    EXPECT_EQ(f32At(b, 172), 1.3f);
    EXPECT_EQ(f32At(b, 176), 0.9f);
    EXPECT_EQ(f32At(b, 180), 1.7f);
    EXPECT_EQ(f32At(b, 184), 0.0f);
    EXPECT_EQ(f32At(b, 188), 0.0f);
    EXPECT_EQ(f32At(b, 192), 6.5f);
    EXPECT_EQ(f32At(b, 196), 0.45f);
    // A row of 17 pixels takes 68 bytes and is padded to 256, so the stride in four-byte pixels is
    // 64, not the width of 17.
    EXPECT_EQ(u32At(b, 208), 64u); // 256-byte pitch / 4
    EXPECT_EQ(u32At(b, 212), 2u);
    EXPECT_EQ(u32At(b, 216), 1u);
    EXPECT_EQ(u32At(b, 220), 3u);
    EXPECT_EQ(u32At(b, 224), 99u);
    EXPECT_EQ(u32At(b, 228), 1u);
    EXPECT_EQ(u32At(b, 232), 4u);
    EXPECT_EQ(u32At(b, 236), 1u);
    EXPECT_EQ(f32At(b, 240), 4.0f);
    EXPECT_EQ(f32At(b, 244), 5.0f);
    EXPECT_EQ(f32At(b, 248), 6.0f);
    // The grid's on flag travels as a float in the fourth component behind its three coordinates;
    // the bounds do the same at 348.
    EXPECT_EQ(f32At(b, 252), 1.0f);
    EXPECT_EQ(f32At(b, 256), 2.5f); // spacing before range in the image
    EXPECT_EQ(f32At(b, 260), 50.0f);
    EXPECT_EQ(f32At(b, 264), 0.6f);
    expectMat4At(b, 272, params.modelMatrix, "model");
    EXPECT_EQ(f32At(b, 336), -7.0f);
    EXPECT_EQ(f32At(b, 340), -8.0f);
    EXPECT_EQ(f32At(b, 344), -9.0f);
    EXPECT_EQ(f32At(b, 348), 1.0f);
    EXPECT_EQ(f32At(b, 352), 7.0f);
    EXPECT_EQ(f32At(b, 356), 8.0f);
    EXPECT_EQ(f32At(b, 360), 9.0f);
    EXPECT_EQ(f32At(b, 364), 0.35f);
}

// Checks that guides with opacity 0 are written as off, and the environment flag follows its argument.
TEST(RenderUniforms, RasterUniformGuideFlags)
{
    RendererParams params = distinctParams();
    // The two guides are turned off in different ways: the grid stays enabled but has no opacity,
    // while the bounds keep their opacity of 0.35 but are disabled. Both must give a flag of 0.
    params.grid.opacity = 0.0f;
    params.bounds.enabled = false;
    const auto b = rasterUniformBytes(frameGeometry(4, 4), frameProjection(FrameCamera{}, 4, 4), {}, params, false);
    EXPECT_EQ(f32At(b, 252), 0.0f);
    EXPECT_EQ(f32At(b, 348), 0.0f);
    EXPECT_EQ(u32At(b, 236), 0u);
}

// Checks the FXAA uniform image.
TEST(RenderUniforms, FxaaUniformLayout)
{
    const auto b = fxaaUniformBytes(640, 480);
    EXPECT_EQ(f32At(b, 0), 640.0f);
    EXPECT_EQ(f32At(b, 4), 480.0f);
    EXPECT_EQ(f32At(b, 8), 1.0f / 640.0f);
    EXPECT_EQ(f32At(b, 12), 1.0f / 480.0f);
}

// Checks the rasterizer choice for every combination that matters.
TEST(RenderUniforms, RasterizerChoice)
{
    // The rows show the precedence. A nonzero point or render mode, or bounds that are enabled
    // with some opacity, leads to General even when the grid is on. Otherwise a visible grid gives
    // BeautyGrid, and a guide with opacity 0 counts as absent.
    const struct
    {
        uint32_t pointMode, renderMode;
        bool gridEnabled;
        float gridOpacity;
        bool boundsEnabled;
        float boundsOpacity;
        RasterizerKind expected;
    } cases[] = {
        {0, 0, false, 0.5f, false, 0.5f, RasterizerKind::Beauty},
        {0, 0, true, 0.5f, false, 0.5f, RasterizerKind::BeautyGrid},
        {0, 0, true, 0.0f, false, 0.5f, RasterizerKind::Beauty},
        {0, 0, false, 0.5f, true, 0.5f, RasterizerKind::General},
        {0, 0, true, 0.5f, true, 0.0f, RasterizerKind::BeautyGrid},
        {1, 0, false, 0.5f, false, 0.5f, RasterizerKind::General},
        {2, 0, true, 0.5f, false, 0.5f, RasterizerKind::General},
        {0, 1, false, 0.5f, false, 0.5f, RasterizerKind::General},
        {0, 5, true, 0.5f, false, 0.5f, RasterizerKind::General},
    };
    for (const auto& c : cases)
    {
        RendererParams p;
        p.points.displayMode = static_cast<PointDisplayMode>(c.pointMode);
        p.renderMode = static_cast<RenderMode>(c.renderMode);
        p.grid.enabled = c.gridEnabled;
        p.grid.opacity = c.gridOpacity;
        p.bounds.enabled = c.boundsEnabled;
        p.bounds.opacity = c.boundsOpacity;
        EXPECT_EQ(chooseRasterizer(p), c.expected)
            << c.pointMode << " " << c.renderMode << " " << c.gridEnabled << " " << c.boundsEnabled;
    }
}

} // namespace
} // namespace vexa
