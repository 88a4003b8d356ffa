// The subgroup rasterizers against the portable ones: every render mode, point display, guide,
// background and colour setting gives the same pixels, byte for byte.

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "src/core/gpu_resources.h"
#include "src/core/renderer.h"
#include "src/core/splat_data.h"
#include "tests/support/frame_looks.h"
#include "tests/support/gpu_test_fixture.h"
#include "tests/support/test_clouds.h"

namespace vexa
{
namespace
{

// Fields a row leaves out keep FrameLook's own defaults, so the first row, which sets only a name,
// draws the default look and the others state just what they change. The name appears in the
// failure trace, so keep it distinct.
const test::FrameLook kLooks[] = {
    {"beauty"},
    {.name = "depth", .renderMode = RenderMode::Depth},
    {.name = "opacity", .renderMode = RenderMode::Opacity},
    {.name = "radius", .renderMode = RenderMode::Radius},
    {.name = "tile heatmap", .renderMode = RenderMode::TileHeatmap},
    {.name = "overdraw", .renderMode = RenderMode::Overdraw},
    {.name = "points", .displayMode = PointDisplayMode::Points},
    {.name = "points by opacity, attenuated",
     .displayMode = PointDisplayMode::Points,
     .colorMode = PointColorMode::Opacity,
     .depthAttenuation = true},
    {.name = "gaussians and points by depth",
     .displayMode = PointDisplayMode::GaussianPoints,
     .colorMode = PointColorMode::Depth},
    {.name = "gaussians and points by index",
     .displayMode = PointDisplayMode::GaussianPoints,
     .colorMode = PointColorMode::Index},
    {.name = "points in the depth mode", .renderMode = RenderMode::Depth, .displayMode = PointDisplayMode::Points},
    {.name = "gradient", .backgroundMode = BackgroundMode::Gradient},
    {.name = "sky", .backgroundMode = BackgroundMode::ProceduralSky},
    {.name = "environment", .backgroundMode = BackgroundMode::EnvironmentMap},
    {.name = "grid", .grid = true},
    {.name = "grid over points", .displayMode = PointDisplayMode::GaussianPoints, .grid = true},
    {.name = "bounds", .bounds = true},
    {.name = "grid, bounds and depth", .renderMode = RenderMode::Depth, .grid = true, .bounds = true},
    {.name = "graded", .graded = true},
    {.name = "graded grid", .backgroundMode = BackgroundMode::Gradient, .graded = true, .grid = true},
};

// A 16 x 8 environment map of colour ramps.
std::vector<uint8_t> rampImage()
{
    // The factors keep each channel within a byte: x * 17 ends at 255 for x = 15, y * 36 at 252
    // for y = 7, and 255 - x * 8 falls to 135. The result is 16 * 8 * 4 = 512 bytes, row by row,
    // matching the 16 and 8 passed to setEnvironmentMap.
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 17), uint8_t(y * 36), uint8_t(255 - x * 8), 255});
    return rgba;
}

class RasterizerVariants : public test::GpuTest
{
protected:
    // Second frame of the look (the first one sizes the intersection room), read back.
    std::vector<uint8_t> draw(Renderer& r, const test::FrameLook& look)
    {
        // The look is laid over the renderer's current params, so both renderers must go through
        // the looks in the same order to stay comparable.
        r.setParams(test::withLook(r.params(), look));
        FrameCamera camera;
        camera.position = {0, 14, 26};
        camera.view = glm::lookAt(camera.position, glm::vec3(0), glm::vec3(0, 1, 0));
        FrameCounters counters;
        r.render(camera, kWidth, kHeight);
        // This read has to sit between the two renders. The counter values themselves are not
        // checked, only that they arrive.
        EXPECT_TRUE(r.readFrameCounters(instance(), counters));
        r.render(camera, kWidth, kHeight);
        r.captureScreenshot();
        waitForIdle();
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        // Readback completes through instance events, so each failed try pumps them before the
        // next, up to 200 times. The sizes start at 0, which no real frame matches.
        for (int i = 0; i < 200 && !r.readScreenshot(rgba, w, h); ++i)
            wgpuInstanceProcessEvents(instance());
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        return rgba;
    }

    // Not whole tiles either way, so the kernels' edge pixels are drawn too.
    static constexpr uint32_t kWidth = 200, kHeight = 136;
};

// Checks that each look draws the same bytes with the subgroup and the portable rasterizers, on a
// cloud of small, large and flat splats seen at a slant.
TEST_F(RasterizerVariants, SubgroupKernelsDrawThePortablePixels)
{
    // A device without the subgroup kernels ends the test here as a failure, since the comparison
    // would then prove nothing.
    ASSERT_TRUE(deviceFitsSubgroupKernels(device())) << "the test device has no subgroup rasterizers to compare";
    tes::SplatCloud cloud = test::makeTestCloud(3000, 3, 21);
    // Scales hold three logarithms per splat, so i steps by 3 and the third axis keeps its
    // generated value. Splats divisible by both 7 and 11, such as 0 and 77, end up flat and long
    // because the second block overwrites the first.
    for (size_t i = 0; i < cloud.scales.size(); i += 3)
    {
        const size_t splat = i / 3;
        if (splat % 7 == 0) // large
            cloud.scales[i] = cloud.scales[i + 1] = std::log(0.9f);
        if (splat % 11 == 0) // flat and long
        {
            cloud.scales[i] = std::log(1.5f);
            cloud.scales[i + 1] = std::log(0.02f);
        }
    }
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    ASSERT_TRUE(data);
    std::unique_ptr<Renderer> subgroup = Renderer::create(device(), test::testShaderDir());
    RendererOptions portableOnly;
    portableOnly.portableRasterizers = true;
    std::unique_ptr<Renderer> portable = Renderer::create(device(), test::testShaderDir(), portableOnly);
    ASSERT_TRUE(subgroup && portable);
    const std::vector<uint8_t> ramp = rampImage();
    // Both renderers share one splat buffer and get the same map, so the rasterizer option is the
    // only intended difference between them.
    for (Renderer* r : {subgroup.get(), portable.get()})
    {
        r->bindSplats(data.get());
        r->setEnvironmentMap(ramp, 16, 8);
    }
    for (const test::FrameLook& look : kLooks)
    {
        SCOPED_TRACE(look.name);
        const std::vector<uint8_t> expected = draw(*portable, look);
        const std::vector<uint8_t> got = draw(*subgroup, look);
        // The loop below indexes expected by got's length, so unequal sizes must stop the test
        // first.
        ASSERT_EQ(got.size(), expected.size());
        size_t differing = 0;
        // Steps by whole RGBA pixels: one that differs in several channels still counts once.
        for (size_t i = 0; i < got.size(); i += 4)
            differing += !std::equal(got.begin() + i, got.begin() + i + 4, expected.begin() + i);
        EXPECT_EQ(differing, 0u) << "pixels that differ from the portable rasterizer's";
    }
    // The renderers hold a raw pointer to data, so it is unbound and the GPU drained before the
    // locals are destroyed.
    for (Renderer* r : {subgroup.get(), portable.get()})
        r->bindSplats(nullptr);
    waitForIdle();
}

} // namespace
} // namespace vexa
