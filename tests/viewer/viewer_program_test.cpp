// End-to-end runs of the pellix-viewer program under the X server of the test run (Xvfb), each in a
// temporary HOME and working directory.

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webgpu/webgpu.h>

#include "formats/splat_cloud.h"
#include "settings/render_settings.h"
#include "src/core/camera.h"
#include "src/core/camera_framing.h"
#include "src/core/frame_camera.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/splat_data.h"
#include "tests/support/gpu_test_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/viewer/viewer_process.h"
#include "tests/viewer/viewer_scenes.h"

namespace
{

namespace fs = std::filesystem;

using vexa::test::centroid;
using vexa::test::Image;
using vexa::test::isGreen;
using vexa::test::isRed;
using vexa::test::loadPng;
using vexa::test::orientationCloud;
using vexa::test::ProcessResult;
using vexa::test::RunOptions;
using vexa::test::startProcess;
using vexa::test::waitProcess;

class ViewerProgram : public vexa::test::GpuTest
{
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        root = vexa::test::freshTestFolder("viewer_program");
        home = root / "home";
        work = root / "work";
        fs::create_directories(home);
        fs::create_directories(work);
    }
    void TearDown() override
    {
        fs::remove_all(root);
        GpuTest::TearDown();
    }

    ProcessResult run(const RunOptions& options, const std::string& program = VEXA_VIEWER_PATH)
    {
        return waitProcess(startProcess(program, options, home, work), std::chrono::seconds(120));
    }

    fs::path writeScene(const tes::SplatCloud& cloud, const char* name)
    {
        const fs::path path = work / name;
        EXPECT_TRUE(vexa::test::writePlyScene(cloud, path));
        return path;
    }

    // The frame the viewer renders of `scenePath`, made here without a window: same framing (the
    // surface's aspect at load time), same settings, same size.
    Image renderHeadless(const fs::path& scenePath, uint32_t width, uint32_t height, float loadAspect)
    {
        std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
        EXPECT_TRUE(scene->loadFile(scenePath.string()));
        std::unique_ptr<vexa::SplatData> splats = vexa::SplatData::createFromIR(device(), scene->cloud());
        std::unique_ptr<vexa::Renderer> renderer = vexa::Renderer::create(device(), vexa::test::testShaderDir());
        if (!splats || !renderer)
            return {};
        renderer->bindSplats(splats.get());
        const vexa::RenderSettings settings;
        renderer->setParams(vexa::makeRendererParams(settings, vexa::ModelTransform{}, vexa::ShaderEffectParams{},
                                                     scene->boundingBox()));

        vexa::Camera camera;
        camera.setFov(75.0f);
        const vexa::FramingPose pose =
            vexa::focusOnScene(scene->robustBoundingBox(0.98f), vexa::ModelTransform{}, 75.0f, loadAspect);
        camera.setPosition(pose.eye);
        camera.lookAt(pose.target, glm::vec3(0.0f, 1.0f, 0.0f));
        viewMatrix = camera.viewMatrix();

        // as in the viewer: the first frame's counters grow the intersection room, then it is drawn again
        const vexa::FrameCamera frame = vexa::frameCameraOf(camera);
        renderer->render(frame, width, height);
        vexa::FrameCounters counters;
        EXPECT_TRUE(renderer->readFrameCounters(instance(), counters));
        if (counters.intersections > counters.clamped)
            renderer->render(frame, width, height);
        renderer->captureScreenshot();
        Image image;
        uint32_t w = 0;
        uint32_t h = 0;
        for (int i = 0; i < 500 && !renderer->readScreenshot(image.rgba, w, h); ++i)
        {
            wgpuInstanceProcessEvents(instance());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        image.width = static_cast<int>(w);
        image.height = static_cast<int>(h);
        renderer->bindSplats(nullptr);
        return image;
    }

    fs::path root;
    fs::path home;
    fs::path work;
    glm::mat4 viewMatrix{1.0f};
};

// Checks that "--screenshot 1,5" writes two screenshots of the model, that their centre shows the
// splat, and that they match a frame rendered without the window and the camera's orientation (view
// +x right, +y up, never mirrored).
TEST_F(ViewerProgram, ScreenshotsMatchHeadlessRender)
{
    const fs::path scene = writeScene(orientationCloud(), "orientation.ply");
    RunOptions options;
    options.args = {scene.string(), "--screenshot", "1,5"};
    options.env = {{"VEXA_EXIT_AFTER_FRAMES", "40"}};
    const ProcessResult result = run(options);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);

    const Image first = loadPng(work / "screenshot-1.png");
    const Image second = loadPng(work / "screenshot-2.png");
    ASSERT_GT(first.width, 0);
    ASSERT_GT(second.width, 0);
    EXPECT_FALSE(fs::exists(work / "screenshot-3.png"));
    ASSERT_EQ(first.width, second.width);
    ASSERT_EQ(first.height, second.height);

    // the window is 1280 x 720 when the model is framed, before the viewport panel has a size
    const Image headless = renderHeadless(scene, static_cast<uint32_t>(second.width),
                                          static_cast<uint32_t>(second.height), 1280.0f / 720.0f);
    ASSERT_EQ(headless.width, second.width);
    ASSERT_EQ(headless.height, second.height);

    // where the camera puts the two small splats relative to the image centre (its target, the box
    // centre (-0.5, 50.5, 0)): view +x is to the right, view +y up
    const glm::mat3 rotation(viewMatrix);
    const glm::vec3 target(-0.5f, 50.5f, 0.0f);
    const glm::vec3 red = rotation * (glm::vec3(-1.0f, 50.0f, 0.0f) - target);
    const glm::vec3 green = rotation * (glm::vec3(0.0f, 51.0f, 0.0f) - target);
    ASSERT_GT(red.x, 0.2f); // the fixture is what the test thinks it is: red right, green above
    ASSERT_GT(green.y, 0.2f);
    const auto side = [](float value) { return value > 0.0f ? 1.0f : -1.0f; };

    const glm::vec2 centre(second.width * 0.5f, second.height * 0.5f);
    for (const Image* image : {&first, &second, &headless})
    {
        const uint8_t* middle = image->at(image->width / 2, image->height / 2);
        EXPECT_GT(middle[2], 60) << "the centre shows the background, not the blue splat";
        const glm::vec2 r = centroid(*image, isRed) - centre;
        const glm::vec2 g = centroid(*image, isGreen) - centre;
        ASSERT_GE(r.x + centre.x, 0.0f) << "no red pixels";
        ASSERT_GE(g.x + centre.x, 0.0f) << "no green pixels";
        // image rows grow downwards, view y upwards; nothing is mirrored
        EXPECT_GT(r.x * side(red.x), 20.0f) << "red splat on the wrong side";
        EXPECT_GT(-r.y * side(red.y), 20.0f) << "red splat on the wrong side vertically";
        EXPECT_GT(g.x * side(green.x), 20.0f) << "green splat on the wrong side";
        EXPECT_GT(-g.y * side(green.y), 20.0f) << "green splat on the wrong side vertically";
    }

    double difference = 0.0;
    for (size_t i = 0; i < second.rgba.size(); ++i)
        difference += std::abs(int(second.rgba[i]) - int(headless.rgba[i]));
    EXPECT_LT(difference / static_cast<double>(second.rgba.size()), 1.0) << "viewer and headless frames differ";
}

// Checks scripts/viewer as a user without a display runs it: from a folder of their own, on a scene
// named relative to it in another folder. The run ends by itself after the screenshot (exit 0), and
// the screenshot lands in the caller's folder showing the scene.
TEST_F(ViewerProgram, ScriptWithoutDisplayEndsAfterScreenshots)
{
    const fs::path scenes = root / "scenes";
    fs::create_directories(scenes);
    const fs::path written = writeScene(orientationCloud(), "orientation.ply");
    fs::rename(written, scenes / "orientation.ply");

    RunOptions options;
    options.args = {VEXA_SOURCE_DIR "/scripts/viewer", "../scenes/orientation.ply", "--screenshot", "3"};
    options.env = {{"VEXA_BUILD_DIR", VEXA_BINARY_DIR}};
    options.unsetDisplay = true;
    const ProcessResult result = run(options, "/bin/bash");
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (did not end by itself)" : "");
    EXPECT_EQ(result.exitCode, 0);

    const Image shot = loadPng(work / "screenshot-1.png");
    ASSERT_GT(shot.width, 0) << "no screenshot-1.png in the caller's folder";
    EXPECT_FALSE(fs::exists(work / "screenshot-2.png"));
    EXPECT_GE(centroid(shot, isRed).x, 0.0f) << "the screenshot does not show the scene";
    EXPECT_GE(centroid(shot, isGreen).x, 0.0f) << "the screenshot does not show the scene";
}

// Checks that a model opened from the command line is first drawn at the size the layout keeps: the
// render target is made once, the renderer's first frame and the screenshot have its size, rather than
// a frame at the size the panel measured while the layout was built and a second one at the kept size.
TEST_F(ViewerProgram, CommandLineModelIsFirstDrawnAtTheSizeItKeeps)
{
    const fs::path scene = writeScene(orientationCloud(), "orientation.ply");
    RunOptions options;
    options.args = {scene.string(), "--screenshot", "1"};
    options.env = {{"VEXA_EXIT_AFTER_SCREENSHOTS", "1"}, {"VEXA_LOG_STDERR", "1"}};
    options.stderrPath = work / "viewer.log";
    const ProcessResult result = run(options);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
    const Image shot = loadPng(work / "screenshot-1.png");
    ASSERT_GT(shot.width, 0);

    std::ifstream logFile(work / "viewer.log");
    std::vector<std::string> textureSizes;
    std::vector<std::string> firstFrameSizes;
    const auto sizeAfter = [](const std::string& line, const std::string& marker)
    {
        const size_t at = line.find(marker) + marker.size();
        return line.substr(at, line.find_first_not_of("0123456789x", at) - at);
    };
    for (std::string line; std::getline(logFile, line);)
    {
        if (line.find("Viewport texture created (") != std::string::npos)
            textureSizes.push_back(sizeAfter(line, "Viewport texture created ("));
        if (line.find("Render diag: vp=") != std::string::npos)
            firstFrameSizes.push_back(sizeAfter(line, "Render diag: vp="));
    }
    const std::string kept = std::to_string(shot.width) + "x" + std::to_string(shot.height);
    ASSERT_EQ(textureSizes.size(), 1u) << "the render target was made for more than one size";
    EXPECT_EQ(textureSizes[0], kept);
    ASSERT_EQ(firstFrameSizes.size(), 1u);
    EXPECT_EQ(firstFrameSizes[0], kept) << "the first frame was drawn at another size than the one kept";
}

// Checks that an unattended run whose model cannot be opened ends with exit code 1 instead of waiting
// forever for a screenshot that cannot come.
TEST_F(ViewerProgram, UnattendedRunWithoutModelExitsWithOne)
{
    RunOptions options;
    options.args = {(work / "missing.ply").string(), "--screenshot", "3"};
    options.env = {{"VEXA_EXIT_AFTER_SCREENSHOTS", "1"}};
    const ProcessResult result = run(options);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(fs::exists(work / "screenshot-1.png"));
}

// Checks that a model of more splats than this GPU shows (its storage binding lowered through the test
// seam to 100 bytes: one splat's 52-byte projected record) is refused from its header, before it is
// parsed, in words the user acts on, and that the unattended run then ends with exit code 1.
TEST_F(ViewerProgram, ModelBeyondTheSplatLimitIsRefusedFromItsHeader)
{
    const fs::path scene = writeScene(orientationCloud(), "orientation.ply");
    RunOptions options;
    options.args = {scene.string(), "--screenshot", "1"};
    options.env = {
        {"VEXA_EXIT_AFTER_SCREENSHOTS", "1"}, {"VEXA_LOG_STDERR", "1"}, {"VEXA_MAX_STORAGE_BINDING_BYTES", "100"}};
    options.stderrPath = work / "viewer.log";
    const ProcessResult result = run(options);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 1);
    std::ifstream logFile(work / "viewer.log");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Failed to load " + scene.string() +
                       ": the model has 3 splats and this GPU shows at most 1; reduce it with splat-simplify"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Loaded " + scene.string()), std::string::npos) << "the model was parsed";
}

// Checks that start-up failures end with exit code 1 and never with a signal.
TEST_F(ViewerProgram, StartupFailuresExitWithOne)
{
    RunOptions noDisplay;
    noDisplay.unsetDisplay = true;
    // in sanitizer builds: the Vulkan driver keeps ~12 KiB in a library it unloads when the device goes
    // without ever having shown a window, which no suppression can name
    noDisplay.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    RunOptions noDriver;
    // in sanitizer builds: the Null-backend device Dawn offers instead, refused at start-up, stays
    // referenced inside Dawn after its context is released
    noDriver.env = {{"VK_ICD_FILENAMES", (root / "missing_icd.json").string()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    const struct
    {
        const char* name;
        RunOptions options;
    } cases[] = {{"no display", noDisplay}, {"no Vulkan driver", noDriver}};
    for (const auto& c : cases)
    {
        const ProcessResult result = run(c.options);
        ASSERT_TRUE(result.exited) << c.name << ": signal " << result.signal;
        EXPECT_EQ(result.exitCode, 1) << c.name;
    }
}

// Checks that a broken shader folder next to the program ends start-up with exit code 1.
TEST_F(ViewerProgram, BrokenShaderFolderExitsWithOne)
{
    // the program prefers the resource folders next to itself, so it runs from a copy
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    const fs::path original(VEXA_VIEWER_PATH);
    fs::copy_file(original, bin / "pellix-viewer");
    fs::copy(original.parent_path() / "shaders", bin / "shaders", fs::copy_options::recursive);
    fs::create_directories(bin / "assets");
    std::ofstream(bin / "shaders" / "rasterize_common.wgsl", std::ios::trunc) << "fn main( {";

    RunOptions options;
    options.env = {{"VEXA_EXIT_AFTER_FRAMES", "3"}};
    const ProcessResult result = run(options, (bin / "pellix-viewer").string());
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 1);
}

// Checks that a normal close exits 0, with and without a model, also when the named file is missing.
TEST_F(ViewerProgram, NormalCloseExitsZero)
{
    const fs::path scene = writeScene(orientationCloud(), "small.ply");
    const std::vector<std::vector<std::string>> argumentLists = {
        {}, {scene.string()}, {(work / "missing.ply").string()}, {"--screenshot"}};
    for (const auto& args : argumentLists)
    {
        RunOptions options;
        options.args = args;
        options.env = {{"VEXA_EXIT_AFTER_FRAMES", "5"}};
        const ProcessResult result = run(options);
        ASSERT_TRUE(result.exited) << args.size() << " args: signal " << result.signal;
        EXPECT_EQ(result.exitCode, 0) << args.size() << " args";
    }
    EXPECT_FALSE(fs::exists(work / "screenshot-1.png")); // no frames asked for, none written
}

// Runs the viewer on `scene` under an X server of its own until its first screenshot is written,
// captures that screen, closes the viewer, keeps the capture as `outputName` in the build folder and
// returns it. `extraEnv` is added to the viewer's environment. The frames after the capture show
// nothing the tests look at, so the run is closed right after it; its frame limit only ends a run
// whose close request got lost.
Image captureScreen(const fs::path& scene, const fs::path& home, const fs::path& work, const std::string& outputName,
                    const std::vector<std::pair<std::string, std::string>>& extraEnv = {})
{
    RunOptions options;
    options.args = {scene.string(), "--screenshot", "3"};
    options.env = {{"VEXA_EXIT_AFTER_FRAMES", "60"}};
    options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
    return vexa::test::captureViewerScreen(VEXA_VIEWER_PATH, options, home, work, "screenshot-1.png",
                                           fs::path(VEXA_TEST_OUTPUT_DIR) / outputName, [] {});
}

// Checks the whole window with the demo scene and keeps it as viewer_window.png in the build folder
// for a person to look at.
TEST_F(ViewerProgram, WholeWindowCapture)
{
    const fs::path demo = work / "demo-scene.ply";
    ASSERT_EQ(std::system((std::string(VEXA_DEMO_TOOL) + " " + demo.string() + " > /dev/null").c_str()), 0);
    const Image screen = captureScreen(demo, home, work, "viewer_window.png");
    ASSERT_GT(screen.width, 0) << "no screen capture";

    // the window shows the demo model: many different colours, not one flat fill
    std::vector<bool> seen(4096, false);
    size_t distinct = 0;
    for (size_t i = 0; i < screen.rgba.size(); i += 4)
    {
        const uint8_t* p = screen.rgba.data() + i;
        const size_t key = (size_t(p[0] >> 4) << 8) | (size_t(p[1] >> 4) << 4) | size_t(p[2] >> 4);
        if (!seen[key])
        {
            seen[key] = true;
            ++distinct;
        }
    }
    EXPECT_GT(distinct, 20u);
}

// Checks that the viewport panel shows the rendered image as it is stored, not mirrored: on screen
// the red splat (view +x of the green one) is right of the green one and below it, as in the screenshot.
TEST_F(ViewerProgram, ViewportShowsImageUnmirrored)
{
    const fs::path scene = writeScene(orientationCloud(), "orientation.ply");
    const Image image = captureScreen(scene, home, work, "viewer_window_orientation.png");
    ASSERT_GT(image.width, 0) << "no screen capture";
    const glm::vec2 red = centroid(image, isRed);
    const glm::vec2 green = centroid(image, isGreen);
    ASSERT_GE(red.x, 0.0f) << "no red pixels on screen";
    ASSERT_GE(green.x, 0.0f) << "no green pixels on screen";

    const Image shot = loadPng(work / "screenshot-1.png");
    ASSERT_GT(shot.width, 0);
    const glm::vec2 shotRed = centroid(shot, isRed);
    const glm::vec2 shotGreen = centroid(shot, isGreen);
    EXPECT_GT(red.x - green.x, 20.0f) << "the viewport is mirrored left to right";
    EXPECT_GT(red.y - green.y, 20.0f) << "the viewport is upside down";
    // the panel shows the screenshot's pixels one to one
    EXPECT_NEAR((red - green).x, (shotRed - shotGreen).x, 3.0f);
    EXPECT_NEAR((red - green).y, (shotRed - shotGreen).y, 3.0f);
}

// The amber of the viewport's notice banner (its text and border), unlike anything else on screen.
bool isNoticeAmber(const uint8_t* p)
{
    return p[0] > 200 && p[1] > 140 && p[1] < 235 && p[2] < 180 && p[0] - p[2] > 60;
}

// Checks that a model whose SH does not fit the storage-binding limit (lowered through the test seam)
// is still shown, at a lower SH degree, with the notice banner over the viewport; without the seam the
// same model shows no banner. The capture is kept as viewer_window_sh_fallback.png.
TEST_F(ViewerProgram, ModelOverBindingLimitIsShownWithNotice)
{
    tes::SplatCloud cloud = orientationCloud();
    cloud.shDegree = 3;
    cloud.sh.assign(3 * 45, 0.0f);
    const fs::path scene = writeScene(cloud, "degree3.ply");

    // 3 splats: 576 SH bytes at degree 3, 144 at degree 1, 120 bytes of transforms
    const Image lowered =
        captureScreen(scene, home, work, "viewer_window_sh_fallback.png", {{"VEXA_MAX_STORAGE_BINDING_BYTES", "200"}});
    ASSERT_GT(lowered.width, 0) << "no screen capture";
    EXPECT_GE(centroid(lowered, isRed).x, 0.0f) << "the model is not on screen";
    EXPECT_GE(centroid(lowered, isGreen).x, 0.0f) << "the model is not on screen";
    const size_t bannerPixels = vexa::test::countPixels(lowered, isNoticeAmber);
    EXPECT_GT(bannerPixels, 300u) << "no notice banner";

    fs::remove(work / "screenshot-1.png");
    const Image plain = captureScreen(scene, home, work, "viewer_window_sh_full.png");
    ASSERT_GT(plain.width, 0) << "no screen capture";
    EXPECT_LT(vexa::test::countPixels(plain, isNoticeAmber), bannerPixels / 10);
}

// Checks that a lost surface whose re-creation keeps failing for a while (three attempts, through the
// test switch) leaves the program running: the frames wait without a surface, the failure is logged
// once, a later attempt makes a new surface and the model is drawn and captured again.
TEST_F(ViewerProgram, LostSurfaceIsMadeAgainOnLaterFrames)
{
    const fs::path scene = writeScene(orientationCloud(), "orientation.ply");
    RunOptions options;
    options.args = {scene.string(), "--screenshot", "12"};
    options.env = {{"VEXA_EXIT_AFTER_FRAMES", "20"}, {"VEXA_TEST_SURFACE_LOSS", "5,3"}, {"VEXA_LOG_STDERR", "1"}};
    options.stderrPath = root / "viewer.log";
    const ProcessResult result = run(options);
    const std::string log = vexa::test::readFileText(root / "viewer.log");
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "") << "\n" << log;
    EXPECT_EQ(result.exitCode, 0);

    const auto count = [&log](std::string_view needle)
    {
        size_t found = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("Surface lost and not recreated; retrying"), 1u) << log;
    EXPECT_EQ(count("Surface recreated"), 1u) << log;
    const Image shot = loadPng(work / "screenshot-1.png");
    ASSERT_GT(shot.width, 0) << "no capture after the surface came back";
    EXPECT_GE(centroid(shot, isRed).x, 0.0f) << "the model is not drawn";
    EXPECT_GE(centroid(shot, isGreen).x, 0.0f) << "the model is not drawn";
}

} // namespace
