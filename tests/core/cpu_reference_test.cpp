#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "tests/support/cpu_reference_renderer.h"
#include "tests/support/test_clouds.h"
#include "tests/support/tiny_clouds.h"

namespace vexa::test
{
namespace
{

std::array<uint8_t, 4> pixelAt(const ReferenceFrame& f, uint32_t width, uint32_t x, uint32_t y)
{
    const uint8_t* p = &f.rgba[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

uint8_t unorm8(float v)
{
    return static_cast<uint8_t>(std::floor(0.5f + 255.0f * std::clamp(v, 0.0f, 1.0f)));
}

// Checks that a frame without visible splats is exactly the clear colour everywhere.
TEST(CpuReference, BackgroundOnly)
{
    RendererParams params;
    params.background.clearColor = {0.2f, 0.4f, 0.6f, 1.0f};
    const tes::SplatCloud behind = makeTinyCloud({{{0, 0, 5}, 0.0f, 5.0f, {1, 1, 1}}}); // behind the camera
    const ReferenceFrame f = renderReference(behind, FrameCamera{}, 17, 9, params);
    EXPECT_EQ(f.visible, 0u);
    ASSERT_EQ(f.rgba.size(), 17u * 9 * 4);
    for (size_t i = 0; i < f.rgba.size(); i += 4)
    {
        EXPECT_EQ(f.rgba[i + 0], unorm8(0.2f));
        EXPECT_EQ(f.rgba[i + 1], unorm8(0.4f));
        EXPECT_EQ(f.rgba[i + 2], unorm8(0.6f));
        EXPECT_EQ(f.rgba[i + 3], 255);
    }
}

// Checks that one large opaque splat shows its SH0 colour (at the 0.99 alpha cap) at the centre and background at the
// corners.
TEST(CpuReference, OneOpaqueSplat)
{
    RendererParams params;
    params.background.clearColor = {0.0f, 0.0f, 1.0f, 1.0f};
    const glm::vec3 dc(1.0f, -0.5f, 0.25f);
    const tes::SplatCloud cloud = makeTinyCloud({{{0, 0, -5}, std::log(0.3f), 10.0f, dc}});
    // An odd size puts the principal point on the centre of pixel (31, 31).
    const ReferenceFrame f = renderReference(cloud, FrameCamera{}, 63, 63, params);
    EXPECT_EQ(f.visible, 1u);
    const glm::vec3 c = glm::vec3(0.5f) + 0.28209479177387814f * dc;
    const std::array<uint8_t, 4> centre = pixelAt(f, 63, 31, 31);
    EXPECT_EQ(centre[0], unorm8(0.99f * c.r));
    EXPECT_EQ(centre[1], unorm8(0.99f * c.g));
    EXPECT_EQ(centre[2], unorm8(0.99f * c.b + 0.01f));
    for (auto [x, y] : {std::pair{0u, 0u}, {62u, 0u}, {0u, 62u}, {62u, 62u}})
        EXPECT_EQ(pixelAt(f, 63, x, y), (std::array<uint8_t, 4>{0, 0, 255, 255})) << x << "," << y;
}

// Checks that the nearer of two overlapping opaque splats wins, whatever their order in the cloud.
TEST(CpuReference, FrontSplatWins)
{
    RendererParams params;
    const TinySplat red{{0, 0, -4}, std::log(0.3f), 10.0f, {1.7f, -1.7f, -1.7f}};
    const TinySplat green{{0, 0, -6}, std::log(0.3f), 10.0f, {-1.7f, 1.7f, -1.7f}};
    for (const tes::SplatCloud& cloud : {makeTinyCloud({red, green}), makeTinyCloud({green, red})})
    {
        const std::array<uint8_t, 4> centre =
            pixelAt(renderReference(cloud, FrameCamera{}, 31, 31, params), 31, 15, 15);
        EXPECT_GT(centre[0], 240);
        EXPECT_LT(centre[1], 10);
    }
}

// Checks the orientation: view +x is to the right (higher columns), view +y is up (lower rows).
TEST(CpuReference, ImageOrientation)
{
    RendererParams params;
    const uint32_t size = 64;
    auto brightest = [&](const tes::SplatCloud& cloud)
    {
        const ReferenceFrame f = renderReference(cloud, FrameCamera{}, size, size, params);
        uint32_t best = 0, bestValue = 0;
        for (uint32_t i = 0; i < size * size; ++i)
        {
            if (f.rgba[i * 4] > bestValue)
            {
                bestValue = f.rgba[i * 4];
                best = i;
            }
        }
        return std::pair{best % size, best / size};
    };
    const auto [rx, ry] = brightest(makeTinyCloud({{{1.5f, 0, -5}, std::log(0.1f), 10.0f, {1.7f, 0, 0}}}));
    EXPECT_GT(rx, size / 2 + 4);
    EXPECT_NEAR(double(ry), size / 2.0, 1.0);
    const auto [ux, uy] = brightest(makeTinyCloud({{{0, 1.5f, -5}, std::log(0.1f), 10.0f, {1.7f, 0, 0}}}));
    EXPECT_LT(uy, size / 2 - 4);
    EXPECT_NEAR(double(ux), size / 2.0, 1.0);
}

// Checks the signs of the degree-1 SH basis: seen straight along -z, only the z coefficient counts, with -C1.
TEST(CpuReference, ShDegreeOneSigns)
{
    tes::SplatCloud cloud = makeTinyCloud({{{0, 0, -5}, std::log(0.5f), 10.0f, {0, 0, 0}}});
    cloud.shDegree = 1;
    // Coefficient-major: the y basis on red, the z basis on green, the x basis on blue.
    cloud.sh = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f};
    RendererParams params;
    const FrameGeometry g = frameGeometry(32, 32);
    const FrameProjection p = frameProjection(FrameCamera{}, 32, 32);
    const ReferenceSplat s = projectReferenceSplat(cloud, 0, g, p, glm::vec3(0.0f), params);
    ASSERT_TRUE(s.visible);
    const float c1 = 0.4886025119029199f;
    // d = (0, 0, -1): -C1*y*coef1 + C1*z*coef2 - C1*x*coef3 = -C1 * coef2.
    EXPECT_FLOAT_EQ(s.colorR, 0.5f);
    EXPECT_FLOAT_EQ(s.colorG, 0.5f - c1 * 0.5f);
    EXPECT_FLOAT_EQ(s.colorB, 0.5f);
    // Seen from +x the direction is (-1, 0, 0): only the x basis counts, -C1 * x = +C1.
    const ReferenceSplat side = projectReferenceSplat(cloud, 0, g, p, glm::vec3(5.0f, 0.0f, -5.0f), params);
    EXPECT_FLOAT_EQ(side.colorB, 0.5f + c1 * 0.5f);
    EXPECT_FLOAT_EQ(side.colorR, 0.5f);
}

// Checks that the result does not depend on the number of threads.
TEST(CpuReference, ThreadCountDoesNotMatter)
{
    const tes::SplatCloud cloud = makeTestCloud(500, 2, 11);
    FrameCamera camera;
    camera.view = glm::mat4(1.0f);
    camera.view[3] = glm::vec4(0, 0, -25, 1); // camera at z = +25 looking at the cloud
    camera.position = {0, 0, 25};
    const RendererParams params;
    const ReferenceFrame one = renderReference(cloud, camera, 96, 80, params, 1);
    const ReferenceFrame many = renderReference(cloud, camera, 96, 80, params, 6);
    EXPECT_GT(one.visible, 400u);
    EXPECT_GT(one.intersections, uint64_t(one.visible));
    EXPECT_EQ(one.rgba, many.rgba);
    EXPECT_EQ(one.intersections, many.intersections);
}

// Checks the PSNR helper on known differences.
TEST(CpuReference, Psnr)
{
    std::vector<uint8_t> a(400, 100), b(400, 100);
    EXPECT_TRUE(std::isinf(psnrRgb(a, b)));
    for (size_t i = 0; i < b.size(); ++i)
        if (i % 4 != 3)
            b[i] = 110; // error 10 everywhere: 20 log10(255 / 10)
    b[3] = 0;           // alpha is ignored
    EXPECT_NEAR(psnrRgb(a, b), 20.0 * std::log10(25.5), 1e-9);
}

} // namespace
} // namespace vexa::test
