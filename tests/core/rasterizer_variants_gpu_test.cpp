// The subgroup rasterizers against the portable ones: every render mode, point display, guide,
// background and colour setting gives the same pixels, byte for byte.

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "src/core/gpu_resources.h"
#include "src/core/renderer.h"
#include "src/core/splat_data.h"
#include "tests/support/gpu_test_fixture.h"
#include "tests/support/test_clouds.h"

namespace vexa
{
namespace
{

struct Look
{
    const char* name;
    int32_t renderMode = 0;
    uint32_t displayMode = 0; // PointDisplayMode
    uint32_t colorMode = 0;   // PointColorMode
    uint32_t backgroundMode = 0;
    bool grid = false;
    bool bounds = false;
    bool graded = false; // exposure, gamma, saturation, contrast, tint, opacity and ambient moved
    bool attenuated = false;
};

const Look kLooks[] = {
    {"beauty"},
    {"depth", 1},
    {"opacity", 2},
    {"radius", 3},
    {"tile heatmap", 4},
    {"overdraw", 5},
    {"points", 0, 1, 0},
    {"points by opacity, attenuated", 0, 1, 1, 0, false, false, false, true},
    {"gaussians and points by depth", 0, 2, 2},
    {"gaussians and points by index", 0, 2, 3},
    {"points in the depth mode", 1, 1, 0},
    {"gradient", 0, 0, 0, 1},
    {"sky", 0, 0, 0, 2},
    {"environment", 0, 0, 0, 3},
    {"grid", 0, 0, 0, 0, true},
    {"grid over points", 0, 2, 0, 0, true},
    {"bounds", 0, 0, 0, 0, false, true},
    {"grid, bounds and depth", 1, 0, 0, 0, true, true},
    {"graded", 0, 0, 0, 0, false, false, true},
    {"graded grid", 0, 0, 0, 1, true, false, true},
};

// A 16 x 8 environment map of colour ramps.
std::vector<uint8_t> rampImage()
{
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 17), uint8_t(y * 36), uint8_t(255 - x * 8), 255});
    return rgba;
}

void applyLook(Renderer& r, const Look& look)
{
    RendererParams params = r.params();
    params.fxaaEnabled = false;
    params.renderMode = static_cast<RenderMode>(look.renderMode);
    params.points = {};
    params.points.displayMode = static_cast<PointDisplayMode>(look.displayMode);
    params.points.colorMode = static_cast<PointColorMode>(look.colorMode);
    params.points.pointSize = 3.0f;
    params.points.depthAttenuation = look.attenuated;
    params.background = {};
    params.background.backgroundMode = static_cast<BackgroundMode>(look.backgroundMode);
    params.background.clearColor = {0.1f, 0.1f, 0.12f, 1.0f};
    if (look.graded)
    {
        params.background.exposure = 1.4f;
        params.background.gamma = 1.8f;
        params.background.saturation = 0.6f;
        params.background.contrast = 1.3f;
        params.background.tint = {1.0f, 0.9f, 0.8f, 1.0f};
        params.background.opacity = 0.8f;
        params.background.ambientStrength = 1.2f;
    }
    params.grid = {};
    params.grid.enabled = look.grid;
    params.grid.range = 20.0f;
    params.grid.spacing = 2.0f;
    params.bounds = {};
    params.bounds.enabled = look.bounds;
    params.bounds.min = {-5, -5, -5};
    params.bounds.max = {5, 5, 5};
    r.setParams(params);
}

class RasterizerVariants : public test::GpuTest
{
protected:
    // Second frame of the look (the first one sizes the intersection room), read back.
    std::vector<uint8_t> draw(Renderer& r, const Look& look)
    {
        applyLook(r, look);
        FrameCamera camera;
        camera.position = {0, 14, 26};
        camera.view = glm::lookAt(camera.position, glm::vec3(0), glm::vec3(0, 1, 0));
        FrameCounters counters;
        r.render(camera, kWidth, kHeight);
        EXPECT_TRUE(r.readFrameCounters(instance(), counters));
        r.render(camera, kWidth, kHeight);
        r.captureScreenshot();
        waitForIdle();
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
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
    ASSERT_TRUE(deviceFitsSubgroupKernels(device())) << "the test device has no subgroup rasterizers to compare";
    tes::SplatCloud cloud = test::makeTestCloud(3000, 3, 21);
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
    for (Renderer* r : {subgroup.get(), portable.get()})
    {
        r->bindSplats(data.get());
        r->setEnvironmentMap(ramp, 16, 8);
    }
    for (const Look& look : kLooks)
    {
        SCOPED_TRACE(look.name);
        const std::vector<uint8_t> expected = draw(*portable, look);
        const std::vector<uint8_t> got = draw(*subgroup, look);
        ASSERT_EQ(got.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < got.size(); i += 4)
            differing += !std::equal(got.begin() + i, got.begin() + i + 4, expected.begin() + i);
        EXPECT_EQ(differing, 0u) << "pixels that differ from the portable rasterizer's";
    }
    for (Renderer* r : {subgroup.get(), portable.get()})
        r->bindSplats(nullptr);
    waitForIdle();
}

} // namespace
} // namespace vexa
