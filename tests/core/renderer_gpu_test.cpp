// Renderer creation and whole frames on the GPU, compared with the CPU reference.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include "src/core/renderer.h"
#include "src/core/splat_data.h"
#include "src/core/stage_timing_slots.h"
#include "tests/support/bind_group_counter.h"
#include "tests/support/cpu_reference_renderer.h"
#include "tests/support/gpu_test_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_clouds.h"
#include "tests/support/tiny_clouds.h"

namespace vexa
{
namespace
{

using test::makeTinyCloud;
using test::TinySplat;

// The renderer's parameters with one part changed, handed over whole.
void setBackground(Renderer& r, const BackgroundColorParams& background)
{
    RendererParams params = r.params();
    params.background = background;
    r.setParams(params);
}
void setFxaa(Renderer& r, bool enabled)
{
    RendererParams params = r.params();
    params.fxaaEnabled = enabled;
    r.setParams(params);
}
void setRenderMode(Renderer& r, int32_t mode)
{
    RendererParams params = r.params();
    params.renderMode = static_cast<RenderMode>(mode);
    r.setParams(params);
}

// A camera at +z looking at the origin.
FrameCamera cameraAt(float distance)
{
    FrameCamera camera;
    camera.view = glm::mat4(1.0f);
    camera.view[3] = glm::vec4(0, 0, -distance, 1);
    camera.position = {0, 0, distance};
    return camera;
}

// 200 large splats: seen from 25 units they touch far more than the 4 tiles each a renderer starts
// with room for.
tes::SplatCloud largeSplatsCloud()
{
    tes::SplatCloud cloud = test::makeTestCloud(200, 0, 9);
    for (float& s : cloud.scales)
        s = std::log(0.8f);
    return cloud;
}

class RendererTest : public test::GpuTest
{
protected:
    std::unique_ptr<Renderer> makeRenderer()
    {
        std::unique_ptr<Renderer> r = Renderer::create(device(), test::testShaderDir());
        EXPECT_TRUE(r);
        return r;
    }

    // Renders one frame and reads it back through the screenshot path.
    std::vector<uint8_t> renderAndRead(Renderer& r, const FrameCamera& camera, uint32_t w, uint32_t h)
    {
        r.render(camera, w, h);
        r.captureScreenshot();
        EXPECT_TRUE(r.screenshotPending());
        waitForIdle();
        std::vector<uint8_t> rgba;
        uint32_t gotW = 0, gotH = 0;
        for (int i = 0; i < 200 && !r.readScreenshot(rgba, gotW, gotH); ++i)
            wgpuInstanceProcessEvents(instance());
        EXPECT_EQ(gotW, w);
        EXPECT_EQ(gotH, h);
        return rgba;
    }
};

// Checks that creation succeeds with no uncaptured error (the fixture fails the test on any).
TEST_F(RendererTest, CreateSucceeds)
{
    test::LogCapture log;
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    EXPECT_TRUE(log.contains("Renderer: initialized with 13 compute pipelines"));
    EXPECT_EQ(r->intersectionCapacity(), 0u);
    EXPECT_EQ(r->outputView(), nullptr);
    EXPECT_FALSE(r->environmentMapInUse());
}

// Checks that a folder with a broken or missing renderer shader gives no renderer and a log line.
TEST_F(RendererTest, BrokenShaderFolderGivesNull)
{
    const std::filesystem::path folder = test::freshTestFolder("vexa_broken_shaders");
    for (const char* broken : {"rasterize_common.wgsl", "fxaa.wgsl", "map_gaussian.wgsl"})
    {
        std::filesystem::remove_all(folder);
        std::filesystem::copy(test::testShaderDir(), folder);
        std::ofstream(folder / broken, std::ios::trunc) << "fn main( {";
        test::LogCapture log;
        EXPECT_FALSE(Renderer::create(device(), folder.string())) << broken;
        EXPECT_TRUE(log.contains("Renderer: shader compilation failed")) << broken;
    }
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    test::LogCapture log;
    EXPECT_FALSE(Renderer::create(device(), folder.string()));
    EXPECT_TRUE(log.contains("Renderer: failed to create SortEngine"));
    std::filesystem::remove_all(folder);
}

// Checks that a frame without visible splats is exactly the clear colour, with and without FXAA.
TEST_F(RendererTest, BackgroundOnlyFrameIsExact)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    const tes::SplatCloud cloud = makeTinyCloud({{{0, 0, 50}, 0.0f, 5.0f, {1, 1, 1}}}); // behind the camera
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    ASSERT_TRUE(data);
    r->bindSplats(data.get());
    BackgroundColorParams bg;
    bg.clearColor = {0.2f, 0.4f, 0.6f, 1.0f};
    setBackground(*r, bg);
    for (bool fxaa : {false, true})
    {
        setFxaa(*r, fxaa);
        const std::vector<uint8_t> img = renderAndRead(*r, cameraAt(5), 37, 21);
        ASSERT_EQ(img.size(), 37u * 21 * 4);
        for (size_t i = 0; i < img.size(); i += 4)
            ASSERT_EQ((std::array<uint8_t, 4>{img[i], img[i + 1], img[i + 2], img[i + 3]}),
                      (std::array<uint8_t, 4>{51, 102, 153, 255}))
                << "pixel " << i / 4 << " fxaa " << fxaa;
    }
    FrameCounters counters;
    ASSERT_TRUE(r->readFrameCounters(instance(), counters));
    EXPECT_EQ(counters.visible, 0u);
    EXPECT_EQ(counters.intersections, 0u);
}

// Checks that the environment map is sampled bilinearly: a map of one-texel black and white columns,
// magnified across the view, reaches the image as a smooth ramp of many levels, not as the two
// levels (stair steps) a nearest-texel lookup gives.
TEST_F(RendererTest, EnvironmentMapIsFilteredBilinearly)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    const tes::SplatCloud cloud = makeTinyCloud({{{0, 0, 50}, 0.0f, 5.0f, {1, 1, 1}}}); // behind the camera
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    ASSERT_TRUE(data);
    r->bindSplats(data.get());
    BackgroundColorParams bg;
    bg.backgroundMode = BackgroundMode::EnvironmentMap;
    setBackground(*r, bg);
    setFxaa(*r, false);
    std::vector<uint8_t> columns(4 * 2 * 4, 255);
    for (size_t texel = 0; texel < 8; ++texel)
        for (size_t c = 0; c < 3; ++c)
            columns[texel * 4 + c] = texel % 2 == 0 ? 0 : 255;
    r->setEnvironmentMap(columns, 4, 2);
    ASSERT_TRUE(r->environmentMapInUse());

    // the view looks down -z, at the edge between the white column 1 and the black column 2
    const uint32_t w = 64, h = 16;
    const std::vector<uint8_t> img = renderAndRead(*r, cameraAt(5), w, h);
    ASSERT_EQ(img.size(), size_t(w) * h * 4);
    std::set<uint8_t> levels;
    for (uint32_t x = 0; x < w; ++x)
        levels.insert(img[(size_t(h / 2) * w + x) * 4]);
    EXPECT_GE(levels.size(), 16u) << "distinct red levels along the middle row";
}

// Checks one large opaque splat: its SH0 colour (at the 0.99 alpha cap) at the centre, background at the corners.
TEST_F(RendererTest, OneOpaqueSplat)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    const glm::vec3 dc(1.0f, -0.5f, 0.25f);
    const tes::SplatCloud cloud = makeTinyCloud({{{0, 0, 0}, std::log(0.3f), 10.0f, dc}});
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    ASSERT_TRUE(data);
    r->bindSplats(data.get());
    setFxaa(*r, false);
    BackgroundColorParams bg;
    bg.clearColor = {0, 0, 1, 1};
    setBackground(*r, bg);
    const std::vector<uint8_t> img = renderAndRead(*r, cameraAt(5), 63, 63);
    ASSERT_EQ(img.size(), 63u * 63 * 4);
    const glm::vec3 c = glm::vec3(0.5f) + 0.28209479177387814f * dc;
    auto unorm = [](float v) { return static_cast<int>(std::floor(0.5f + 255.0f * std::clamp(v, 0.0f, 1.0f))); };
    const size_t centre = (31 * 63 + 31) * 4;
    EXPECT_NEAR(img[centre + 0], unorm(0.99f * c.r), 1);
    EXPECT_NEAR(img[centre + 1], unorm(0.99f * c.g), 1);
    EXPECT_NEAR(img[centre + 2], unorm(0.99f * c.b + 0.01f), 1);
    for (size_t corner : {size_t(0), size_t(62), size_t(62 * 63), size_t(62 * 63 + 62)})
        EXPECT_EQ(
            (std::array<uint8_t, 4>{img[corner * 4], img[corner * 4 + 1], img[corner * 4 + 2], img[corner * 4 + 3]}),
            (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

// Checks that the nearer of two overlapping splats wins whatever their order in the cloud.
TEST_F(RendererTest, FrontSplatWins)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    setFxaa(*r, false);
    const TinySplat red{{0, 0, 1}, std::log(0.3f), 10.0f, {1.7f, -1.7f, -1.7f}};
    const TinySplat green{{0, 0, -1}, std::log(0.3f), 10.0f, {-1.7f, 1.7f, -1.7f}};
    for (const tes::SplatCloud& cloud : {makeTinyCloud({red, green}), makeTinyCloud({green, red})})
    {
        std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
        ASSERT_TRUE(data);
        r->bindSplats(data.get());
        const std::vector<uint8_t> img = renderAndRead(*r, cameraAt(5), 31, 31);
        const size_t centre = (15 * 31 + 15) * 4;
        EXPECT_GT(img[centre], 240);
        EXPECT_LT(img[centre + 1], 10);
        r->bindSplats(nullptr);
        waitForIdle();
    }
}

// Checks orientation of the output: view +x to the right, view +y at the top (never mirrored).
TEST_F(RendererTest, OutputIsInViewOrientation)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    setFxaa(*r, false);
    const tes::SplatCloud cloud = makeTinyCloud({{{1.5f, 0, 0}, std::log(0.1f), 10.0f, {1.7f, -1.7f, -1.7f}},
                                                 {{0, 1.5f, 0}, std::log(0.1f), 10.0f, {-1.7f, 1.7f, -1.7f}}});
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    r->bindSplats(data.get());
    const uint32_t size = 64;
    const std::vector<uint8_t> img = renderAndRead(*r, cameraAt(5), size, size);
    auto brightest = [&](int channel)
    {
        size_t best = 0;
        for (size_t i = 0; i < size * size; ++i)
            if (img[i * 4 + channel] > img[best * 4 + channel])
                best = i;
        return std::pair<uint32_t, uint32_t>(best % size, best / size);
    };
    const auto [rx, ry] = brightest(0);
    EXPECT_GT(rx, size / 2 + 4);
    EXPECT_NEAR(double(ry), size / 2.0, 1.5);
    const auto [gx, gy] = brightest(1);
    EXPECT_LT(gy, size / 2 - 4);
    EXPECT_NEAR(double(gx), size / 2.0, 1.5);
}

// Checks a seeded 2,000-splat scene against the CPU reference (PSNR >= 40 dB), the counters against
// the reference's counts, and that the same frame twice is byte-identical. Writes a PNG for people.
TEST_F(RendererTest, SeededSceneMatchesCpuReference)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    setFxaa(*r, false);
    const tes::SplatCloud cloud = test::makeTestCloud(2000, 3, 42);
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    ASSERT_TRUE(data);
    r->bindSplats(data.get());
    BackgroundColorParams bg;
    bg.clearColor = {0.1f, 0.1f, 0.12f, 1.0f};
    setBackground(*r, bg);
    const FrameCamera camera = cameraAt(30);
    const std::vector<uint8_t> first = renderAndRead(*r, camera, 256, 256);
    FrameCounters counters;
    ASSERT_TRUE(r->readFrameCounters(instance(), counters));
    const std::vector<uint8_t> second = renderAndRead(*r, camera, 256, 256);
    EXPECT_EQ(first, second);

    const test::ReferenceFrame ref = test::renderReference(cloud, camera, 256, 256, r->params());
    const double psnr = test::psnrRgb(first, ref.rgba);
    EXPECT_GE(psnr, 40.0);
    EXPECT_NEAR(double(counters.visible), double(ref.visible), 2.0);
    EXPECT_NEAR(double(counters.intersections), double(ref.intersections), 0.01 * double(ref.intersections) + 4);
    EXPECT_EQ(counters.clamped, std::min(counters.intersections, 4u * 2000));

    const std::string path = std::string(VEXA_TEST_OUTPUT_DIR) + "/renderer_seeded_scene.png";
    EXPECT_NE(stbi_write_png(path.c_str(), 256, 256, 4, first.data(), 256 * 4), 0) << path;
}

// Checks the odd and large sizes: every pixel written (no stale bytes), right size read back.
TEST_F(RendererTest, SizesWork)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    const tes::SplatCloud cloud = test::makeTestCloud(300, 1, 3);
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    r->bindSplats(data.get());
    BackgroundColorParams bg;
    bg.clearColor = {0, 0, 0, 1};
    setBackground(*r, bg);
    setFxaa(*r, false);
    for (auto [w, h] : {std::pair{1u, 1u}, {17u, 9u}, {1920u, 1080u}})
    {
        // A first frame sizes the intersection buffers for this view.
        r->render(cameraAt(30), w, h);
        FrameCounters counters;
        ASSERT_TRUE(r->readFrameCounters(instance(), counters));
        const std::vector<uint8_t> img = renderAndRead(*r, cameraAt(30), w, h);
        ASSERT_EQ(img.size(), size_t(w) * h * 4);
        size_t opaque = 0;
        for (size_t i = 3; i < img.size(); i += 4)
            opaque += img[i] == 255;
        EXPECT_EQ(opaque, size_t(w) * h) << w << "x" << h; // the black background is opaque everywhere
        const test::ReferenceFrame ref = test::renderReference(cloud, cameraAt(30), w, h, r->params());
        EXPECT_GE(test::psnrRgb(img, ref.rgba), 40.0) << w << "x" << h;
    }
}

// Checks that a frame needing more intersections than the capacity grows it, and the next frame is complete.
TEST_F(RendererTest, CapacityGrowsAfterOverflow)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    setFxaa(*r, false);
    const tes::SplatCloud cloud = largeSplatsCloud();
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    r->bindSplats(data.get());
    EXPECT_EQ(r->intersectionCapacity(), 800u);
    const FrameCamera camera = cameraAt(25);
    r->render(camera, 200, 160);
    FrameCounters first;
    ASSERT_TRUE(r->readFrameCounters(instance(), first));
    ASSERT_GT(first.intersections, 800u);
    EXPECT_EQ(first.clamped, 800u);
    EXPECT_EQ(r->intersectionCapacity(), grownIntersectionCapacity(first.intersections, 800, RenderLimits{}));
    const std::vector<uint8_t> img = renderAndRead(*r, camera, 200, 160);
    FrameCounters second;
    ASSERT_TRUE(r->readFrameCounters(instance(), second));
    EXPECT_EQ(second.intersections, first.intersections);
    EXPECT_EQ(second.clamped, second.intersections);
    const test::ReferenceFrame ref = test::renderReference(cloud, camera, 200, 160, r->params());
    EXPECT_GE(test::psnrRgb(img, ref.rgba), 40.0);
}

// Checks that the counters are due from every binding of splats until they are read after a frame of
// them: the viewer reads them then, so a model (a filter preview, a restored model A) whose first frame
// overflows the intersection room it inherits is drawn again before that frame is shown.
TEST_F(RendererTest, CountersAreDueFromEachBindUntilReadAfterAFrame)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->countersDue());
    const tes::SplatCloud cloud = largeSplatsCloud();
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    r->bindSplats(data.get());
    EXPECT_TRUE(r->countersDue());
    FrameCounters counters{7, 7, 7};
    ASSERT_TRUE(r->readFrameCounters(instance(), counters)); // no frame of these splats yet: all zero
    EXPECT_EQ(counters.visible, 0u);
    EXPECT_EQ(counters.intersections, 0u);
    EXPECT_EQ(counters.clamped, 0u);
    EXPECT_TRUE(r->countersDue());
    EXPECT_EQ(r->intersectionCapacity(), 800u) << "the room grew before any frame";
    r->render(cameraAt(25), 200, 160);
    ASSERT_TRUE(r->readFrameCounters(instance(), counters));
    EXPECT_FALSE(r->countersDue());
    ASSERT_GT(counters.intersections, 800u);
    EXPECT_EQ(counters.clamped, 800u);
    EXPECT_EQ(r->intersectionCapacity(), grownIntersectionCapacity(counters.intersections, 800, RenderLimits{}))
        << "the room did not grow from the frame's own count";

    // another model of the same count keeps the room it inherits: its counters are due again
    std::unique_ptr<SplatData> other = SplatData::createFromIR(device(), cloud);
    r->bindSplats(other.get());
    EXPECT_TRUE(r->countersDue());
    r->bindSplats(nullptr);
    EXPECT_FALSE(r->countersDue());
}

// Checks that the counters of splats no frame has drawn read as zero, and grow nothing, whatever the
// buffers behind them hold: the test device fills new buffers with non-zero bytes, and buffers kept
// for a cloud of the same count still hold the counts of the cloud drawn before it. The viewer reads
// counters every half second, also while a new model waits for its first frame or the viewport has no
// area.
TEST_F(RendererTest, CountersOfSplatsNoFrameDrewReadAsZero)
{
    const tes::SplatCloud cloud = largeSplatsCloud();
    std::unique_ptr<SplatData> first = SplatData::createFromIR(device(), cloud);
    std::unique_ptr<SplatData> second = SplatData::createFromIR(device(), cloud);
    ASSERT_TRUE(first && second);
    const struct
    {
        const char* name;
        std::function<void(Renderer&)> before; // what happens to a fresh renderer before the read
    } cases[] = {
        {"bound, never drawn", [&](Renderer& r) { r.bindSplats(first.get()); }},
        {"bound, drawn at no size",
         [&](Renderer& r)
         {
             r.bindSplats(first.get());
             r.render(cameraAt(25), 0, 160);
             r.render(cameraAt(25), 200, 0);
         }},
        {"another cloud of the same count bound after a frame",
         [&](Renderer& r)
         {
             r.bindSplats(first.get());
             r.render(cameraAt(25), 64, 48);
             waitForIdle();
             r.bindSplats(second.get());
         }},
        {"detached after a frame",
         [&](Renderer& r)
         {
             r.bindSplats(first.get());
             r.render(cameraAt(25), 64, 48);
             waitForIdle();
             r.bindSplats(nullptr);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Renderer> r = makeRenderer();
        ASSERT_TRUE(r);
        c.before(*r);
        const uint32_t room = r->intersectionCapacity();
        FrameCounters counters{7, 7, 7};
        ASSERT_TRUE(r->readFrameCounters(instance(), counters));
        EXPECT_EQ(counters.visible, 0u);
        EXPECT_EQ(counters.intersections, 0u);
        EXPECT_EQ(counters.clamped, 0u);
        EXPECT_EQ(r->intersectionCapacity(), room) << "the room grew from counters no frame wrote";
        r.reset();
        waitForIdle();
    }
}

// Checks that the renderer hands out no output that no frame wrote: not when its splats cannot be
// drawn (no intersection room can be had) after the output was sized, and not the FXAA output before
// a frame with FXAA wrote it (the last frame is handed out instead). A screenshot takes the same
// texture. The test device fills new textures with non-zero bytes, so a texture no frame wrote would
// show as white.
TEST_F(RendererTest, NoOutputIsHandedOutThatNoFrameWrote)
{
    const tes::SplatCloud cloud = makeTinyCloud({{{0, 0, 0}, std::log(0.3f), 10.0f, {1.7f, -1.7f, -1.7f}}});
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    ASSERT_TRUE(data);
    BackgroundColorParams bg;
    bg.clearColor = {0, 0, 1, 1};

    RendererOptions noRoom;
    noRoom.maxIntersectionBufferBytes = 4; // not even the starting room of one splat
    std::unique_ptr<Renderer> starved = Renderer::create(device(), test::testShaderDir(), noRoom);
    ASSERT_TRUE(starved);
    {
        test::LogCapture log;
        starved->bindSplats(data.get());
        starved->render(cameraAt(5), 32, 32);
        EXPECT_TRUE(log.contains("no intersection buffers")) << log.text();
    }
    EXPECT_EQ(starved->outputView(), nullptr) << "the output of a frame that was not drawn";
    starved->captureScreenshot();
    EXPECT_FALSE(starved->screenshotPending()) << "a screenshot of a frame that was not drawn";

    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    r->bindSplats(data.get());
    setBackground(*r, bg);
    setFxaa(*r, false);
    const std::vector<uint8_t> plain = renderAndRead(*r, cameraAt(5), 32, 32);
    ASSERT_EQ(plain.size(), 32u * 32 * 4);
    ASSERT_EQ((std::array<uint8_t, 4>{plain[0], plain[1], plain[2], plain[3]}),
              (std::array<uint8_t, 4>{0, 0, 255, 255}));
    const WGPUTextureView plainView = r->outputView();
    ASSERT_NE(plainView, nullptr);

    // FXAA on, no frame yet: the last frame is still the one handed out and captured
    setFxaa(*r, true);
    EXPECT_EQ(r->outputView(), plainView);
    r->captureScreenshot();
    ASSERT_TRUE(r->screenshotPending());
    waitForIdle();
    std::vector<uint8_t> captured;
    uint32_t w = 0, h = 0;
    for (int i = 0; i < 200 && !r->readScreenshot(captured, w, h); ++i)
        wgpuInstanceProcessEvents(instance());
    EXPECT_EQ(captured, plain) << "the capture is not the last frame drawn";

    // the next frame writes the FXAA output, and that is handed out from then on
    const std::vector<uint8_t> smoothed = renderAndRead(*r, cameraAt(5), 32, 32);
    EXPECT_NE(r->outputView(), plainView);
    EXPECT_EQ((std::array<uint8_t, 4>{smoothed[0], smoothed[1], smoothed[2], smoothed[3]}),
              (std::array<uint8_t, 4>{0, 0, 255, 255}));
    setFxaa(*r, false);
    EXPECT_EQ(r->outputView(), plainView); // the rasterizer's output holds the same frame unsmoothed
}

// Checks that when the larger intersection buffers cannot be made (their allocation limit lowered to
// the starting room) the renderer keeps the room it had: later frames are drawn over valid buffers
// (the fixture fails on any GPU error) with the intersections that fit, one warning says so, and the
// failed size is not tried again at every read-back.
TEST_F(RendererTest, FailedGrowthKeepsTheOldIntersectionRoom)
{
    RendererOptions options;
    options.maxIntersectionBufferBytes = 4 * 800; // the starting room of 200 splats, no more
    std::unique_ptr<Renderer> r = Renderer::create(device(), test::testShaderDir(), options);
    ASSERT_TRUE(r);
    setFxaa(*r, false);
    BackgroundColorParams bg;
    bg.clearColor = {0, 0, 0, 1};
    setBackground(*r, bg);
    const tes::SplatCloud cloud = largeSplatsCloud();
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    r->bindSplats(data.get());
    ASSERT_EQ(r->intersectionCapacity(), 800u);

    test::LogCapture log;
    const FrameCamera camera = cameraAt(25);
    r->render(camera, 200, 160);
    FrameCounters first;
    ASSERT_TRUE(r->readFrameCounters(instance(), first));
    ASSERT_GT(first.intersections, 800u);
    EXPECT_EQ(r->intersectionCapacity(), 800u);
    EXPECT_EQ(log.count("intersection room for"), 1u) << log.text();

    const std::vector<uint8_t> img = renderAndRead(*r, camera, 200, 160);
    FrameCounters second;
    ASSERT_TRUE(r->readFrameCounters(instance(), second));
    EXPECT_EQ(second.intersections, first.intersections);
    EXPECT_EQ(second.clamped, 800u);
    EXPECT_EQ(r->intersectionCapacity(), 800u);
    EXPECT_EQ(log.count("intersection room for"), 1u) << "the refused size was tried again";
    size_t lit = 0; // some splats' tiles are drawn over the black background
    for (size_t i = 0; i < img.size(); i += 4)
        lit += img[i] + img[i + 1] + img[i + 2] > 30 ? 1 : 0;
    EXPECT_GT(lit, 200u);
}

// Checks that recreating the screenshot buffer (a new size) abandons a pending capture, so later captures work.
TEST_F(RendererTest, ResizeAbandonsPendingScreenshot)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    const tes::SplatCloud cloud = test::makeTestCloud(50, 0, 1);
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    r->bindSplats(data.get());
    r->render(cameraAt(30), 32, 32);
    r->captureScreenshot();
    EXPECT_TRUE(r->screenshotPending());
    r->render(cameraAt(30), 48, 40); // recreates the screenshot buffer
    EXPECT_FALSE(r->screenshotPending());
    const std::vector<uint8_t> img = renderAndRead(*r, cameraAt(30), 48, 40);
    EXPECT_EQ(img.size(), 48u * 40 * 4);
}

// Checks that destroying a renderer with a capture in flight is safe (no callback into freed state).
TEST_F(RendererTest, DestroyWithPendingScreenshot)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    const tes::SplatCloud cloud = test::makeTestCloud(50, 0, 1);
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    r->bindSplats(data.get());
    r->render(cameraAt(30), 32, 32);
    r->captureScreenshot();
    r.reset();
    waitForIdle();
    wgpuInstanceProcessEvents(instance());
}

// Checks the environment map: a 2 x 1 image is uploaded but not in use, a 4 x 2 one is, clearing returns to the
// placeholder.
TEST_F(RendererTest, EnvironmentMapStates)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    const std::vector<uint8_t> wide(2 * 1 * 4, 200);
    r->setEnvironmentMap(wide, 2, 1);
    EXPECT_FALSE(r->environmentMapInUse());
    const std::vector<uint8_t> image(4 * 2 * 4, 100);
    r->setEnvironmentMap(image, 4, 2);
    EXPECT_TRUE(r->environmentMapInUse());
    r->clearEnvironmentMap();
    EXPECT_FALSE(r->environmentMapInUse());
    r->setEnvironmentMap(image, 4, 2);
    test::LogCapture log;
    r->setEnvironmentMap(std::span<const uint8_t>(image).first(10), 4, 2); // too little data
    EXPECT_FALSE(r->environmentMapInUse());
}

// What a renderer is given in KeptBindGroupsFollowTheirResources; a fresh renderer given the same
// must draw the same frame.
struct FrameSetup
{
    const SplatData* splats = nullptr;
    float distance = 30.0f;
    uint32_t width = 64, height = 48;
    bool fxaa = true;
    int32_t renderMode = 0;
    bool environment = false; // the ramp below instead of the 1 x 1 placeholder
};

// A 4 x 2 RGBA8 environment map.
constexpr uint8_t kEnvironmentRamp[] = {255, 0, 0,   255, 200, 60, 0,   255, 120, 120, 0,   255, 60, 200, 0,  255,
                                        0,   0, 255, 255, 0,   60, 200, 255, 0,   120, 120, 255, 0,  200, 60, 255};

void applySetup(Renderer& r, const FrameSetup& setup)
{
    BackgroundColorParams bg;
    bg.backgroundMode = BackgroundMode::EnvironmentMap; // so a new environment map shows
    setBackground(r, bg);
    r.bindSplats(setup.splats);
    setFxaa(r, setup.fxaa);
    setRenderMode(r, setup.renderMode);
    if (setup.environment)
        r.setEnvironmentMap(kEnvironmentRamp, 4, 2);
}

// Checks that bind groups outlive frames: a steady frame creates none; each recreated set of
// resources makes again only the groups that bind it (a resize: tile offsets, rasterizer and FXAA; a
// new environment map: the rasterizer; another cloud of the same count: the two projections); the
// frames after each change equal a fresh renderer's, so no group binds a resource that was replaced.
TEST_F(RendererTest, KeptBindGroupsFollowTheirResources)
{
    const tes::SplatCloud cloudA = test::makeTestCloud(300, 1, 3);
    const tes::SplatCloud cloudB = test::makeTestCloud(300, 1, 4);
    const tes::SplatCloud cloudC = test::makeTestCloud(500, 1, 5);
    const tes::SplatCloud large = largeSplatsCloud();
    std::unique_ptr<SplatData> dataA = SplatData::createFromIR(device(), cloudA);
    std::unique_ptr<SplatData> dataB = SplatData::createFromIR(device(), cloudB);
    std::unique_ptr<SplatData> dataC = SplatData::createFromIR(device(), cloudC);
    std::unique_ptr<SplatData> dataLarge = SplatData::createFromIR(device(), large);
    ASSERT_TRUE(dataA && dataB && dataC && dataLarge);

    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    FrameSetup setup;
    setup.splats = dataA.get();
    applySetup(*r, setup);
    const auto framesCreate = [&](const FrameSetup& s)
    {
        const uint64_t before = test::bindGroupsCreated();
        r->render(cameraAt(s.distance), s.width, s.height);
        return test::bindGroupsCreated() - before;
    };
    EXPECT_GT(framesCreate(setup), 0u);
    // the tile sort's larger bound grew the sort's scratch after the depth sort had made its groups
    EXPECT_GT(framesCreate(setup), 0u);

    constexpr int64_t kSome = -1; // a sort's groups are made again too; their number is the sort's
    const struct
    {
        const char* name;
        std::function<void(FrameSetup&)> change;
        int64_t groups; // made by the first frame after the change
    } cases[] = {
        {"nothing", [](FrameSetup&) {}, 0},
        {"resize", [](FrameSetup& s) { s.width = 80, s.height = 40; }, 3},
        {"environment map", [](FrameSetup& s) { s.environment = true; }, 1},
        {"render mode (another rasterizer)", [](FrameSetup& s) { s.renderMode = 1; }, 0},
        {"FXAA off", [](FrameSetup& s) { s.fxaa = false; }, 0},
        {"cloud of the same count", [&](FrameSetup& s) { s.splats = dataB.get(); }, 2},
        {"cloud of another count", [&](FrameSetup& s) { s.splats = dataC.get(); }, kSome},
        {"cloud that outgrows the intersection room",
         [&](FrameSetup& s) { s.splats = dataLarge.get(), s.distance = 25; }, kSome},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameSetup next = setup;
        c.change(next);
        if (next.splats != setup.splats)
            r->bindSplats(next.splats);
        if (next.environment != setup.environment)
            r->setEnvironmentMap(kEnvironmentRamp, 4, 2);
        setFxaa(*r, next.fxaa);
        setRenderMode(*r, next.renderMode);
        setup = next;
        const uint64_t made = framesCreate(setup);
        if (c.groups == kSome)
            EXPECT_GT(made, 0u);
        else
            EXPECT_EQ(made, uint64_t(c.groups));

        // a read-back may grow the intersection room, which makes its groups again
        FrameCounters counters;
        ASSERT_TRUE(r->readFrameCounters(instance(), counters));
        const std::vector<uint8_t> kept = renderAndRead(*r, cameraAt(setup.distance), setup.width, setup.height);
        std::unique_ptr<Renderer> fresh = makeRenderer();
        ASSERT_TRUE(fresh);
        applySetup(*fresh, setup);
        fresh->render(cameraAt(setup.distance), setup.width, setup.height);
        ASSERT_TRUE(fresh->readFrameCounters(instance(), counters));
        const std::vector<uint8_t> expected =
            renderAndRead(*fresh, cameraAt(setup.distance), setup.width, setup.height);
        ASSERT_EQ(kept.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < kept.size(); i += 4)
            differing += !std::equal(kept.begin() + i, kept.begin() + i + 4, expected.begin() + i);
        EXPECT_EQ(differing, 0u) << "pixels that differ from a fresh renderer's";
        EXPECT_EQ(framesCreate(setup), 0u) << "a steady frame made bind groups";
        fresh.reset();
        waitForIdle();
    }
    r->bindSplats(nullptr);
    waitForIdle();
}

double stageSum(const StageTimings& t)
{
    return t.project + t.prepare + t.depthSort + t.gather + t.prefix + t.projectVisible + t.map + t.tileSort +
           t.tileOffsets + t.rasterize;
}

// A wait on the GPU's work submitted so far that can be polled without blocking.
class WorkDone
{
public:
    WorkDone(WGPUInstance instance, WGPUDevice device) : instance(instance)
    {
        WGPUQueueWorkDoneCallbackInfo callback = WGPU_QUEUE_WORK_DONE_CALLBACK_INFO_INIT;
        callback.mode = WGPUCallbackMode_WaitAnyOnly;
        callback.callback = storeCallbackStatus;
        callback.userdata1 = &status;
        GpuQueue queue(wgpuDeviceGetQueue(device));
        future = wgpuQueueOnSubmittedWorkDone(queue.get(), callback);
    }
    ~WorkDone() { wait(UINT64_MAX); } // the callback writes into this object
    bool wait(uint64_t timeoutNs)
    {
        if (done)
            return true;
        WGPUFutureWaitInfo info = WGPU_FUTURE_WAIT_INFO_INIT;
        info.future = future;
        done = wgpuInstanceWaitAny(instance, 1, &info, timeoutNs) == WGPUWaitStatus_Success && info.completed;
        return done;
    }

private:
    WGPUInstance instance;
    WGPUFuture future{};
    uint32_t status = 0;
    bool done = false;
};

// Checks that stage timing gives ten non-negative stages that sum to the total once a frame has
// finished, nothing before the first timed frame, and the same frame again while no newer one has
// finished.
TEST_F(RendererTest, StageTimings)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    StageTimings t;
    EXPECT_FALSE(r->readStageTimings(instance(), t));
    EXPECT_FALSE(t.valid);
    // lavapipe offers timestamps through Dawn's Vulkan back end
    ASSERT_TRUE(context->hasFeature(WGPUFeatureName_TimestampQuery));
    ASSERT_TRUE(r->enableStageTiming(true));
    bool failed = true;
    EXPECT_FALSE(r->readStageTimings(instance(), t, &failed)); // nothing rendered yet
    EXPECT_FALSE(failed);
    EXPECT_FALSE(t.valid);

    const tes::SplatCloud cloud = test::makeTestCloud(500, 1, 2);
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    r->bindSplats(data.get());
    r->render(cameraAt(30), 64, 64);
    waitForIdle();
    ASSERT_TRUE(r->readStageTimings(instance(), t, &failed));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(t.valid);
    EXPECT_DOUBLE_EQ(t.total, stageSum(t));
    EXPECT_GT(t.total, 0.0);
    for (double ms : {t.project, t.prepare, t.depthSort, t.gather, t.prefix, t.projectVisible, t.map, t.tileSort,
                      t.tileOffsets, t.rasterize})
        EXPECT_GE(ms, 0.0);

    StageTimings again;
    ASSERT_TRUE(r->readStageTimings(instance(), again));
    EXPECT_EQ(again.total, t.total);

    // switched off: nothing, and frames carry no timestamps
    ASSERT_TRUE(r->enableStageTiming(false));
    EXPECT_FALSE(r->readStageTimings(instance(), again));
    EXPECT_FALSE(again.valid);
    r->render(cameraAt(30), 64, 64);
    ASSERT_TRUE(r->enableStageTiming(true));
    waitForIdle();
    ASSERT_TRUE(r->readStageTimings(instance(), again));
    EXPECT_EQ(again.total, t.total); // still the frame timed before the switch
    r->bindSplats(nullptr);
}

// Checks that reading the stage timings while a long frame is still on the GPU hands over an earlier
// frame's times at once instead of waiting for the GPU: the frame's work is still unfinished when the
// read returns. Frames beyond the ring's slots, queued back to back, raise no GPU error.
TEST_F(RendererTest, StageTimingsDoNotWaitForTheGpu)
{
    std::unique_ptr<Renderer> r = makeRenderer();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->enableStageTiming(true));
    // large enough that lavapipe needs a good part of a second per frame at this size
    const tes::SplatCloud cloud = test::makeTestCloud(150000, 0, 5);
    std::unique_ptr<SplatData> data = SplatData::createFromIR(device(), cloud);
    ASSERT_TRUE(data);
    r->bindSplats(data.get());
    const FrameCamera camera = cameraAt(30);
    FrameCounters counters;
    r->render(camera, 1280, 720);
    ASSERT_TRUE(r->readFrameCounters(instance(), counters)); // waits for the frame; sizes the intersection room

    // a frame that is still running when the read starts (a render call that happened to block until
    // the GPU was done proves nothing, so it is tried again)
    bool tried = false;
    for (int attempt = 0; attempt < 5 && !tried; ++attempt)
    {
        r->render(camera, 1280, 720);
        WorkDone frameDone(instance(), device());
        if (frameDone.wait(0))
            continue;
        tried = true;
        StageTimings during;
        ASSERT_TRUE(r->readStageTimings(instance(), during));
        EXPECT_FALSE(frameDone.wait(0)) << "the read waited for the frame on the GPU";
        EXPECT_TRUE(during.valid);
        EXPECT_GT(during.total, 0.0);
    }
    ASSERT_TRUE(tried) << "every frame was finished before its read could start";

    for (size_t i = 0; i < kStageTimingSlotCount + 1; ++i)
        r->render(camera, 1280, 720);
    waitForIdle();
    StageTimings last;
    bool failed = true;
    ASSERT_TRUE(r->readStageTimings(instance(), last, &failed));
    EXPECT_FALSE(failed);
    EXPECT_GT(last.total, 0.0);
    EXPECT_DOUBLE_EQ(last.total, stageSum(last));
    r->bindSplats(nullptr);
    waitForIdle();
}

} // namespace
} // namespace vexa
