// End-to-end runs of the viewer under an X server of each test's own, steered with xdotool: a drag
// and the wheel over the viewport move the camera between two command-line screenshots, and the
// Camera panel sits in the right column with its widgets, its buttons carrying out their commands.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/scratch_folder.h"
#include "tests/viewer/probe_file.h"
#include "tests/viewer/viewer_process.h"
#include "tests/viewer/viewer_scenes.h"
#include "ui/dock_layout.h"

namespace
{

namespace fs = std::filesystem;

using vexa::test::centroid;
using vexa::test::countPixels;
using vexa::test::Image;
using vexa::test::isGreen;
using vexa::test::isRed;
using vexa::test::loadPng;

// Screenshots are taken every kScreenshotSpacing frames from frame 3 on, so a test can always wait
// for one taken after its input, whatever the frame rate.
constexpr int kScreenshotSpacing = 10;
constexpr int kScreenshotCount = 400;

bool isBlue(const uint8_t* p)
{
    return p[2] > 150 && p[0] < 110 && p[1] < 160;
}

// Any part of a splat: brighter than the black background.
bool isLit(const uint8_t* p)
{
    return p[0] + p[1] + p[2] > 90;
}

// A scene far above the renderer's ground grid, framed from its -z side and a little below: a blue
// splat at the focus, a red one beyond the focus and above it, a green one in front of it and below.
// An orbit moves the camera with the drag, so the red splat (beyond the focus) moves with the drag
// on screen and the green one (nearer than the focus) against it.
tes::SplatCloud depthCloud()
{
    tes::SplatCloud cloud;
    cloud.numPoints = 3;
    cloud.positions = {0.0f, 50.0f, 0.0f, 0.0f, 51.6f, 1.2f, 0.0f, 48.4f, -1.2f};
    const float blue = std::log(0.25f);
    const float small = std::log(0.15f);
    cloud.scales = {blue, blue, blue, small, small, small, small, small, small};
    cloud.rotations = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    cloud.alphas = {4.6f, 4.6f, 4.6f};
    auto sh0 = [](float colour) { return (colour - 0.5f) / tes::kShC0; };
    cloud.colors = {sh0(0.2f), sh0(0.4f), sh0(1.0f), sh0(1.0f), sh0(0.0f), sh0(0.0f), sh0(0.0f), sh0(1.0f), sh0(0.0f)};
    cloud.shDegree = 0;
    return cloud;
}

using ScreenRect = vexa::test::WindowGeometry;

class CameraInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = vexa::test::freshTestFolder("camera_input");
        home = root / "home";
        work = root / "work";
        fs::create_directories(home);
        fs::create_directories(work);
        probe = std::make_unique<vexa::test::ProbeFile>(root / "probe.txt");
        server = vexa::test::XServer::start();
        ASSERT_NE(server, nullptr);
    }

    void TearDown() override
    {
        stopViewer();
        server.reset();
        fs::remove_all(root);
    }

    // Starts the viewer on the depth scene and waits for its window and its first screenshot.
    void startViewer()
    {
        const fs::path scene = work / "depth.ply";
        ASSERT_TRUE(vexa::test::writePlyScene(depthCloud(), scene));
        std::string frames;
        for (int i = 0; i < kScreenshotCount; ++i)
            frames += (i == 0 ? "" : ",") + std::to_string(3 + i * kScreenshotSpacing);
        vexa::test::RunOptions options;
        options.args = {scene.string(), "--screenshot", frames};
        options.env = {{"DISPLAY", server->display()}, {"VEXA_ITEM_PROBE_FILE", probe->path().string()}};
        viewer = vexa::test::startProcess(VEXA_VIEWER_PATH, options, home, work);
        const std::string id = server->waitForWindow("Pellix Viewer", vexa::test::kFactLimit);
        ASSERT_FALSE(id.empty()) << "the viewer's window did not appear";
        window = geometryOf(id);
        ASSERT_GT(window.width, 0);
        ASSERT_TRUE(vexa::test::waitForFile(screenshotPath(1), std::chrono::seconds(90)));
    }

    // Ends the viewer (it would run on until its last screenshot); our own child, by its id.
    void stopViewer()
    {
        if (viewer <= 0)
            return;
        ::kill(viewer, SIGTERM);
        vexa::test::waitProcess(viewer, std::chrono::seconds(30));
        viewer = -1;
    }

    fs::path screenshotPath(int number) const { return work / ("screenshot-" + std::to_string(number) + ".png"); }

    // A screenshot taken after this call: two past the newest one written so far (the next one may
    // have been captured before the call and written after it).
    Image nextScreenshot() const
    {
        int newest = 1;
        while (fs::exists(screenshotPath(newest + 1)))
            ++newest;
        const fs::path wanted = screenshotPath(newest + 2);
        EXPECT_TRUE(vexa::test::waitForFile(wanted, std::chrono::seconds(60))) << wanted;
        return loadPng(wanted);
    }

    ScreenRect geometryOf(const std::string& id) const { return server->windowGeometry(id).value_or(ScreenRect{}); }

    // The default layout of the window, in screen coordinates.
    vexa::DockLayout layout() const
    {
        return vexa::computeDockLayout(static_cast<float>(window.x), static_cast<float>(window.y),
                                       static_cast<float>(window.width), static_cast<float>(window.height));
    }

    // Moves the pointer to screen coordinates (x, y) and waits until the program has seen it there.
    void movePointer(int x, int y) const
    {
        // a move to where the pointer is already sends no event: it comes from a pixel beside
        xdotool(
            {"mousemove", std::to_string(x + 1), std::to_string(y), "mousemove", std::to_string(x), std::to_string(y)});
        probe->expectPointerAt(x - window.x, y - window.y);
    }

    glm::ivec2 viewportCentre() const
    {
        const vexa::LayoutRect centre = layout().centre;
        return glm::ivec2(static_cast<int>(centre.x + centre.width / 2),
                          static_cast<int>(centre.y + centre.height / 2));
    }

    void xdotool(const std::vector<std::string>& args) const
    {
        const vexa::test::CommandOutput result = server->xdotool(args);
        EXPECT_EQ(result.exitCode, 0) << "xdotool " << args.front();
    }

    // The window's pixels out of a whole-screen capture.
    Image captureWindow() const
    {
        const Image screen = server->captureScreen();
        Image image;
        if (screen.width < window.x + window.width || screen.height < window.y + window.height)
            return image;
        image.width = window.width;
        image.height = window.height;
        image.rgba.resize(size_t(window.width) * size_t(window.height) * 4);
        for (int y = 0; y < window.height; ++y)
            std::copy_n(screen.at(window.x, window.y + y), size_t(window.width) * 4,
                        image.rgba.begin() + std::ptrdiff_t(size_t(y) * size_t(window.width) * 4));
        return image;
    }

    fs::path root;
    fs::path home;
    fs::path work;
    std::unique_ptr<vexa::test::ProbeFile> probe;
    std::unique_ptr<vexa::test::XServer> server;
    pid_t viewer = -1;
    ScreenRect window;
};

// Checks that a left-button drag to the right across the viewport between two screenshots orbits
// the view: the images differ, the red splat beyond the focus moves right (with the drag) and the
// green one in front of it moves left. Both screenshots are kept in the build folder.
TEST_F(CameraInput, LeftDragOrbitsTheView)
{
    startViewer();
    const Image before = loadPng(screenshotPath(1));
    ASSERT_GT(before.width, 0);

    // each step of the drag is seen by a frame of its own
    const glm::ivec2 start = viewportCentre();
    movePointer(start.x, start.y);
    xdotool({"mousedown", "1"});
    probe->expectFact("pointer.down");
    for (int step = 1; step <= 8; ++step)
        movePointer(start.x + step * 5, start.y);
    xdotool({"mouseup", "1"});
    probe->expectFact("pointer.down", false);
    probe->expectCameraIdle(); // the orbit coasts to a stop
    const Image after = nextScreenshot();
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    EXPECT_TRUE(vexa::test::savePng(before, fs::path(VEXA_TEST_OUTPUT_DIR) / "camera_drag_before.png"));
    EXPECT_TRUE(vexa::test::savePng(after, fs::path(VEXA_TEST_OUTPUT_DIR) / "camera_drag_after.png"));

    EXPECT_GT(vexa::test::meanAbsoluteDifference(before, after), 1.0) << "the drag did not change the view";
    const glm::vec2 redBefore = centroid(before, isRed);
    const glm::vec2 redAfter = centroid(after, isRed);
    const glm::vec2 greenBefore = centroid(before, isGreen);
    const glm::vec2 greenAfter = centroid(after, isGreen);
    ASSERT_GE(redBefore.x, 0.0f) << "no red splat before the drag";
    ASSERT_GE(redAfter.x, 0.0f) << "no red splat after the drag";
    ASSERT_GE(greenBefore.x, 0.0f) << "no green splat before the drag";
    ASSERT_GE(greenAfter.x, 0.0f) << "no green splat after the drag";
    EXPECT_GT(redAfter.x - redBefore.x, 15.0f) << "the splat beyond the focus does not follow the drag";
    EXPECT_LT(greenAfter.x - greenBefore.x, -15.0f) << "the splat in front of the focus does not move against it";
}

// Checks that clicks without a drag leave the view alone: the pointer jumps across the viewport and a
// button goes down at once, so the movement and the press reach the program in one frame (at the
// software renderer's frame rate nearly always, and each gesture is made three times). Neither a left
// click (which would orbit by the jump) nor a right click (which would pan by it) may move the camera.
TEST_F(CameraInput, ClickRightAfterMovingKeepsTheView)
{
    startViewer();
    const Image before = loadPng(screenshotPath(1));
    ASSERT_GT(before.width, 0);

    const vexa::LayoutRect centre = layout().centre;
    const int y = static_cast<int>(centre.y + centre.height / 2);
    const std::string left = std::to_string(static_cast<int>(centre.x + centre.width * 0.25f));
    const std::string right = std::to_string(static_cast<int>(centre.x + centre.width * 0.75f));
    const std::string row = std::to_string(y);
    for (const char* button : {"1", "3"})
    {
        for (int i = 0; i < 3; ++i)
        {
            // the program has seen the pointer on the left; the jump and the click then come at once
            movePointer(std::stoi(left), y);
            xdotool({"mousemove", right, row, "click", button});
            probe->expectFramesPass(3);
            if (std::string(button) == "3")
            {
                xdotool({"key", "Escape"}); // closes the context menu
                probe->expectFact("popup.open", false);
            }
        }
    }
    probe->expectCameraIdle(); // an orbit would coast meanwhile
    const Image after = nextScreenshot();
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    EXPECT_TRUE(vexa::test::savePng(after, fs::path(VEXA_TEST_OUTPUT_DIR) / "camera_clicks_after.png"));
    EXPECT_LT(vexa::test::meanAbsoluteDifference(before, after), 0.5) << "a click moved the camera";
    EXPECT_LT(glm::length(centroid(after, isBlue) - centroid(before, isBlue)), 1.0f) << "the focus moved";
}

// Checks that turning the wheel away from the user over the viewport moves the camera closer: the
// scene covers more pixels and stays centred on the focus.
TEST_F(CameraInput, WheelMovesCloser)
{
    startViewer();
    const Image before = loadPng(screenshotPath(1));
    ASSERT_GT(before.width, 0);

    const glm::ivec2 centre = viewportCentre();
    movePointer(centre.x, centre.y);
    xdotool({"click", "--repeat", "4", "--delay", "80", "4"});
    probe->expectCameraIdle();
    const Image after = nextScreenshot();
    ASSERT_EQ(after.width, before.width);

    const size_t litBefore = countPixels(before, isLit);
    const size_t litAfter = countPixels(after, isLit);
    const size_t blueBefore = countPixels(before, isBlue);
    const size_t blueAfter = countPixels(after, isBlue);
    ASSERT_GT(blueBefore, 0u) << "no blue splat before the wheel";
    // four notches at distance about 3: the distance shrinks by exp(-4 x 0.15 x 0.93), about 0.57
    EXPECT_GT(static_cast<double>(blueAfter), 2.0 * static_cast<double>(blueBefore)) << "the model did not grow";
    EXPECT_GT(litAfter, litBefore);
    const glm::vec2 middle(before.width * 0.5f, before.height * 0.5f);
    EXPECT_LT(glm::length(centroid(after, isBlue) - middle), 25.0f) << "zooming left the focus";
}

// The rows of `image` inside `area` with at least `minCount` pixels of colour `rgb`, grouped into
// bands of rows at most kBandGap apart (a label's rows inside a button may fall short of the count):
// (first row, last row) each.
constexpr int kBandGap = 4;

std::vector<std::pair<int, int>> colourBands(const Image& image, const vexa::LayoutRect& area, glm::ivec3 rgb,
                                             int minCount)
{
    std::vector<std::pair<int, int>> bands;
    const int x0 = static_cast<int>(area.x);
    const int x1 = static_cast<int>(area.x + area.width);
    for (int y = static_cast<int>(area.y); y < static_cast<int>(area.y + area.height) && y < image.height; ++y)
    {
        int count = 0;
        for (int x = x0; x < x1 && x < image.width; ++x)
        {
            const uint8_t* p = image.at(x, y);
            count += std::abs(p[0] - rgb.r) <= 1 && std::abs(p[1] - rgb.g) <= 1 && std::abs(p[2] - rgb.b) <= 1;
        }
        if (count < minCount)
            continue;
        if (!bands.empty() && y - bands.back().second <= kBandGap)
            bands.back().second = y;
        else
            bands.emplace_back(y, y);
    }
    return bands;
}

std::string describe(const std::vector<std::pair<int, int>>& spans)
{
    std::string text;
    for (const auto& [first, last] : spans)
        text += " " + std::to_string(first) + "-" + std::to_string(last);
    return text;
}

// The horizontal runs of colour `rgb` along row `y` inside `area`, at least `minLength` long: (first
// x, last x) each.
std::vector<std::pair<int, int>> colourRuns(const Image& image, const vexa::LayoutRect& area, int y, glm::ivec3 rgb,
                                            int minLength)
{
    std::vector<std::pair<int, int>> runs;
    int runStart = -1;
    for (int x = static_cast<int>(area.x); x <= static_cast<int>(area.x + area.width) && x <= image.width; ++x)
    {
        bool match = false;
        if (x < image.width && x < static_cast<int>(area.x + area.width))
        {
            const uint8_t* p = image.at(x, y);
            match = std::abs(p[0] - rgb.r) <= 1 && std::abs(p[1] - rgb.g) <= 1 && std::abs(p[2] - rgb.b) <= 1;
        }
        if (match && runStart < 0)
            runStart = x;
        if (!match && runStart >= 0)
        {
            if (x - runStart >= minLength)
                runs.emplace_back(runStart, x - 1);
            runStart = -1;
        }
    }
    return runs;
}

// Checks the Camera panel in the right column of the whole window (kept as camera_panel_window.png
// in the build folder): the highlighted Orbit button beside FPS, the five sliders, and the Reset
// Camera and Jump to Origin buttons, which move the camera to the origin and frame the scene again,
// and the bookmark section's Add Current, Import and Export row below them; then the FPS button,
// after which W held over the viewport moves the camera forward.
TEST_F(CameraInput, CameraPanelInRightColumn)
{
    startViewer();
    movePointer(viewportCentre().x, viewportCentre().y);
    probe->expectFramesPass(3); // a frame without any hover is on screen
    const Image shot = captureWindow();
    ASSERT_GT(shot.width, 0) << "no window capture";
    EXPECT_TRUE(vexa::test::savePng(shot, fs::path(VEXA_TEST_OUTPUT_DIR) / "camera_panel_window.png"));

    // the theme's button, highlighted button and slider frame colours (graphite)
    const glm::ivec3 button(38, 45, 53);
    const glm::ivec3 highlighted(30, 106, 106);
    const glm::ivec3 frame(29, 34, 40);
    vexa::LayoutRect column = layout().right;
    column.x -= static_cast<float>(window.x);
    column.y -= static_cast<float>(window.y);

    const std::vector<std::pair<int, int>> highlightBands = colourBands(shot, column, highlighted, 20);
    ASSERT_EQ(highlightBands.size(), 1u) << "one highlighted mode button; rows" << describe(highlightBands);
    const std::vector<std::pair<int, int>> buttonBands = colourBands(shot, column, button, 20);
    ASSERT_EQ(buttonBands.size(), 3u) << "FPS, then Reset Camera and Jump to Origin, then the bookmark buttons; rows"
                                      << describe(buttonBands);
    EXPECT_LE(std::abs(buttonBands[0].first - highlightBands[0].first), 1) << "Orbit and FPS share a line";
    const std::vector<std::pair<int, int>> sliderBands = colourBands(shot, column, frame, 40);
    EXPECT_EQ(sliderBands.size(), 5u) << "FOV, Move Speed, Sensitivity, Zoom Speed, Damping; rows"
                                      << describe(sliderBands);
    for (const auto& band : sliderBands)
    {
        EXPECT_GT(band.first, highlightBands[0].second) << "the sliders follow the mode buttons";
        EXPECT_LT(band.second, buttonBands[1].first) << "the sliders precede Reset Camera";
    }

    // the two buttons of the command row, read along its top rows (above their labels)
    const int commandRow = buttonBands[1].first + 1;
    const std::vector<std::pair<int, int>> commands = colourRuns(shot, column, commandRow, button, 30);
    ASSERT_EQ(commands.size(), 2u) << "Reset Camera and Jump to Origin; columns" << describe(commands);
    // the bookmark section closes the panel: one row of Add Current, Import and Export
    const std::vector<std::pair<int, int>> bookmarkButtons =
        colourRuns(shot, column, buttonBands[2].first + 1, button, 30);
    EXPECT_EQ(bookmarkButtons.size(), 3u) << "Add Current, Import and Export; columns" << describe(bookmarkButtons);
    const int buttonY = window.y + (buttonBands[1].first + buttonBands[1].second) / 2;
    auto clickAt = [&](int x)
    {
        movePointer(window.x + x, buttonY);
        xdotool({"click", "1"});
        probe->expectFramesPass(3); // the press and the release each take a frame
        movePointer(viewportCentre().x, viewportCentre().y);
        probe->expectCameraIdle();
    };

    const Image framed = loadPng(screenshotPath(1));
    ASSERT_GE(centroid(framed, isRed).x, 0.0f) << "the framed scene shows the red splat";
    clickAt((commands[1].first + commands[1].second) / 2);
    const Image atOrigin = nextScreenshot();
    ASSERT_GT(atOrigin.width, 0);
    EXPECT_EQ(countPixels(atOrigin, isRed), 0u) << "Jump to Origin looks away from the scene 50 units up";
    EXPECT_EQ(countPixels(atOrigin, isBlue), 0u);

    clickAt((commands[0].first + commands[0].second) / 2);
    const Image reframed = nextScreenshot();
    ASSERT_GT(reframed.width, 0);
    EXPECT_LT(glm::length(centroid(reframed, isRed) - centroid(framed, isRed)), 2.0f)
        << "Reset Camera frames the scene as at start-up";
    EXPECT_LT(glm::length(centroid(reframed, isGreen) - centroid(framed, isGreen)), 2.0f);

    // the FPS button takes the highlight, and W held over the viewport walks towards the scene
    const std::vector<std::pair<int, int>> modeButtons = colourRuns(shot, column, buttonBands[0].first + 1, button, 10);
    const std::vector<std::pair<int, int>> orbitButton =
        colourRuns(shot, column, highlightBands[0].first + 1, highlighted, 10);
    ASSERT_EQ(modeButtons.size(), 1u) << "FPS; columns" << describe(modeButtons);
    ASSERT_EQ(orbitButton.size(), 1u) << "Orbit; columns" << describe(orbitButton);
    ASSERT_LT(orbitButton[0].second, modeButtons[0].first) << "Orbit is left of FPS";
    const int modeY = window.y + (buttonBands[0].first + buttonBands[0].second) / 2;
    movePointer(window.x + (modeButtons[0].first + modeButtons[0].second) / 2, modeY);
    xdotool({"click", "1"});
    probe->expectFramesPass(3);
    movePointer(viewportCentre().x, viewportCentre().y);
    probe->expectFramesPass(3); // the highlight's frame without a hover is on screen
    const Image fpsShot = captureWindow();
    const std::vector<std::pair<int, int>> highlightedNow =
        colourRuns(fpsShot, column, highlightBands[0].first + 1, highlighted, 10);
    ASSERT_EQ(highlightedNow.size(), 1u) << "one highlighted mode button; columns" << describe(highlightedNow);
    EXPECT_NEAR(highlightedNow[0].first + highlightedNow[0].second, modeButtons[0].first + modeButtons[0].second, 2)
        << "FPS is highlighted";

    // W goes down once frames see it; how long it is held is the gesture itself
    xdotool({"keydown", "w"});
    probe->expectFramesPass(2);
    xdotool({"sleep", "0.8", "keyup", "w"});
    probe->expectCameraIdle();
    const Image walked = nextScreenshot();
    ASSERT_GT(walked.width, 0);
    EXPECT_GT(countPixels(walked, isBlue), countPixels(reframed, isBlue)) << "W does not move the camera forward";
}

} // namespace
