// End-to-end runs of the viewer's file commands with real input: each test starts an X server of its
// own, drives the program with xdotool (keys, clicks, and typing into the GTK file dialogs) and checks
// what it wrote and what the screen shows. The whole-window captures stay in the build folder.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/scratch_folder.h"
#include "tests/viewer/probe_file.h"
#include "tests/viewer/probe_program.h"
#include "tests/viewer/viewer_process.h"
#include "tests/viewer/viewer_scenes.h"

namespace
{

namespace fs = std::filesystem;

using vexa::test::Image;
using vexa::test::ProcessResult;
using vexa::test::RunOptions;
using vexa::test::XServer;

constexpr int kWindowWidth = 1280; // the viewer's first window size, at (0, 0) without a window manager
constexpr int kWindowHeight = 720;

// The failure notice's red text in the Files panel.
bool isNoticeRed(const uint8_t* p)
{
    return p[0] > 200 && p[1] > 60 && p[1] < 130 && p[2] > 50 && p[2] < 120;
}

size_t countIn(const Image& image, int x0, int y0, int x1, int y1, bool (*test)(const uint8_t*))
{
    size_t count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x)
            count += test(image.at(x, y)) ? 1 : 0;
    return count;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool sameColour(const uint8_t* a, const uint8_t* b, int tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > tolerance)
            return false;
    return true;
}

// The vertical centres of the Files panel's two enabled buttons in the left-hand column ("Open Model
// A" and "Load Slot B"): the one colour that fills exactly two runs of a button's height at x.
std::vector<int> buttonRows(const Image& image, int x)
{
    std::map<uint32_t, std::vector<std::pair<int, int>>> runs; // colour -> (first row, last row)
    int start = 30;
    for (int y = 31; y <= 600; ++y)
    {
        const uint8_t* previous = image.at(x, y - 1);
        if (y < 600 && sameColour(image.at(x, y), previous, 0))
            continue;
        const int length = y - start;
        if (length >= 14 && length <= 32)
            runs[(uint32_t(previous[0]) << 16) | (uint32_t(previous[1]) << 8) | previous[2]].push_back({start, y - 1});
        start = y;
    }
    for (const auto& [colour, list] : runs)
        if (list.size() == 2)
            return {(list[0].first + list[0].second) / 2, (list[1].first + list[1].second) / 2};
    return {};
}

class ViewerFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = vexa::test::freshTestFolder("viewer_files");
        home = root / "home";
        work = root / "work";
        fs::create_directories(home);
        fs::create_directories(work);
        probe = std::make_unique<vexa::test::ProbeFile>(root / "probe.txt");
    }
    void TearDown() override
    {
        if (viewer > 0)
            vexa::test::waitProcess(viewer, std::chrono::seconds(1)); // kills what is still running
        fs::remove_all(root);
    }

    // Starts the X server and the viewer on it with `args` and `extraEnv` added to its environment;
    // false when either does not come up.
    bool start(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& extraEnv = {})
    {
        server = XServer::start();
        if (!server)
            return false;
        RunOptions options;
        options.args = std::move(args);
        // GTK keeps its file-chooser settings in memory: the test has no settings daemon
        options.env = {{"DISPLAY", server->display()},
                       {"GSETTINGS_BACKEND", "memory"},
                       {"NO_AT_BRIDGE", "1"},
                       {"VEXA_ITEM_PROBE_FILE", probe->path().string()}};
        options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
        viewer = vexa::test::startProcess(VEXA_VIEWER_PATH, options, home, work);
        window = server->waitForWindow("Pellix Viewer", vexa::test::kFactLimit);
        return !window.empty();
    }

    // Gives the viewer the keyboard with the pointer over its viewport, and presses `keys`.
    void keyToViewer(const std::string& keys)
    {
        server->xdotool({"windowfocus", "--sync", window});
        // a move to where the pointer is already sends no event (and a closed dialog may have left the
        // program without one): it comes from a pixel beside
        server->xdotool({"mousemove", "701", "400", "mousemove", "700", "400"});
        probe->expectPointerAt(700, 400); // the window lies at (0, 0)
        server->xdotool({"key", keys});
    }

    // Waits for the dialog titled `title`, gives it the keyboard and presses Escape in it until it closes.
    bool dismissDialog(const std::string& title)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const std::string dialog = server->waitForWindow(title, std::chrono::seconds(attempt == 0 ? 60 : 1));
            if (dialog.empty())
                return attempt > 0;
            // GTK's dialogs report nothing to the probe (the program's frame waits inside them): a pause
            // lets one build its widgets, or the key is lost
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            server->xdotool({"mousemove", "--window", dialog, "40", "40"});
            server->xdotool({"windowfocus", "--sync", dialog});
            server->xdotool({"key", "Escape"});
            if (server->waitForWindowGone(title, std::chrono::seconds(10)))
                return true;
        }
        return false;
    }

    // Opens `path` through the chooser titled `title`; empty when it took the path.
    std::string typePath(const std::string& title, const fs::path& path)
    {
        return server->answerFileChooser(title, path, vexa::test::ChooserField::Location);
    }

    std::string saveAs(const fs::path& path)
    {
        return server->answerFileChooser("Save screenshot", path, vexa::test::ChooserField::Name);
    }

    // Captures the screen until `done` holds for it (at most `limit`); the last capture either way.
    Image captureUntil(const std::function<bool(const Image&)>& done, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        Image screen = server->captureScreen();
        while (!(screen.width > 0 && done(screen)) && std::chrono::steady_clock::now() < deadline)
        {
            // the screen changes only when the program presents a frame
            probe->waitForFramesPass(
                3, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            screen = server->captureScreen();
        }
        return screen;
    }

    // Keeps `image` in the build folder under `name`.
    static void keep(const Image& image, const std::string& name)
    {
        EXPECT_TRUE(vexa::test::savePng(image, fs::path(VEXA_TEST_OUTPUT_DIR) / name)) << name;
    }

    // File > Exit with real input (a click on "File", Up to its last item, Enter); the exit status.
    ProcessResult exitThroughMenu()
    {
        server->xdotool({"windowfocus", "--sync", window});
        server->xdotool({"mousemove", "19", "10", "mousemove", "18", "10"}); // from beside, as above
        probe->expectPointerAt(18, 10);
        server->xdotool({"click", "1"});
        // a loaded machine draws a frame in seconds: the keys go only to a menu that is open, and
        // Return only once a frame has moved to the last item
        probe->expectFact("popup.open");
        server->xdotool({"key", "Up"});
        probe->expectFramesPass(2);
        server->xdotool({"key", "Return"});
        const ProcessResult result = vexa::test::waitProcess(viewer, std::chrono::seconds(60));
        viewer = -1;
        return result;
    }

    fs::path root;
    fs::path home;
    fs::path work;
    std::unique_ptr<vexa::test::ProbeFile> probe;
    std::unique_ptr<XServer> server;
    pid_t viewer = -1;
    std::string window;
};

// Checks the file commands with real input: Ctrl+O opens the GTK dialog and the typed path loads as
// model A, which the Ctrl+S screenshot then shows, written under the typed name with ".png" added (the
// same name again asks before that file is replaced); a file that cannot be read leaves model A and
// shows its failure in the Files panel; F leaves only the viewport in the window (a fullscreen Ctrl+S
// screenshot matches the window pixel for pixel) and Escape brings the interface back; File > Exit
// ends the program with 0. The captures with the File menu open over the Files panel, of the failure
// notice and of the fullscreen viewport are kept.
TEST_F(ViewerFiles, OpenScreenshotFailureAndFullscreen)
{
    const fs::path first = work / "first-wall.ply";
    const fs::path models = work / "models";
    fs::create_directories(models);
    const fs::path chosen = models / "orientation.ply";
    const fs::path broken = models / "broken.ply";
    ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::wallCloud(glm::vec3(0.2f, 0.3f, 0.9f)), first));
    ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::orientationCloud(), chosen));
    {
        std::ifstream in(chosen, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(broken, std::ios::binary) << bytes.substr(0, bytes.size() / 2); // truncated body
    }
    ASSERT_TRUE(start({first.string()})) << "the viewer's window did not appear";

    // Ctrl+O, the path, Enter: the model loads in the background and replaces the blue wall
    keyToViewer("ctrl+o");
    ASSERT_EQ("", typePath("Open model file", chosen));
    const auto showsChosen = [](const Image& screen)
    {
        return countIn(screen, 240, 30, kWindowWidth, kWindowHeight, vexa::test::isRed) > 20 &&
               countIn(screen, 240, 30, kWindowWidth, kWindowHeight, vexa::test::isGreen) > 20;
    };
    ASSERT_TRUE(showsChosen(captureUntil(showsChosen, std::chrono::seconds(60)))) << "the opened model is not shown";

    // Ctrl+S with a name without extension: the capture waits for the model, then lands at shot.png
    keyToViewer("ctrl+s");
    ASSERT_EQ("", saveAs(work / "shot"));
    ASSERT_TRUE(vexa::test::waitForFile(work / "shot.png", std::chrono::seconds(60))) << "no screenshot at shot.png";
    EXPECT_FALSE(fs::exists(work / "shot"));
    const Image shot = vexa::test::loadPng(work / "shot.png");
    ASSERT_GT(shot.width, 100);
    EXPECT_LT(shot.width, kWindowWidth); // the viewport's render, not the window
    EXPECT_GE(vexa::test::centroid(shot, vexa::test::isRed).x, 0.0f) << "the screenshot misses the opened model";
    EXPECT_GE(vexa::test::centroid(shot, vexa::test::isGreen).x, 0.0f) << "the screenshot misses the opened model";
    const uint8_t* middle = shot.at(shot.width / 2, shot.height / 2);
    EXPECT_GT(middle[2], 60) << "the centre of the screenshot is not the blue splat";

    // the same name again: the dialog asks before shot.png (the name with ".png" added) is replaced;
    // declined, the chooser comes back, and cancelled there the file stays as it was
    const std::string shotBytes = readFile(work / "shot.png");
    keyToViewer("ctrl+s");
    // typed once: the chooser stays open under the question, so it cannot tell a lost key from the question
    ASSERT_TRUE(server->typeIntoFileChooser("Save screenshot", work / "shot", vexa::test::ChooserField::Name,
                                            std::chrono::seconds(60)));
    ASSERT_TRUE(dismissDialog("Replace file?")) << "shot.png would be replaced without asking";
    ASSERT_TRUE(dismissDialog("Save screenshot")) << "the Save dialog did not come back";
    // back from the dialogs the frames run on; a capture, had one started, is written within a few
    probe->expectFramesPass(10);
    EXPECT_EQ(readFile(work / "shot.png"), shotBytes) << "the declined replacement changed shot.png";

    // a truncated file: model A stays, the Files panel shows the failure
    const size_t noticeBefore = countIn(server->captureScreen(), 0, 30, 240, 600, isNoticeRed);
    EXPECT_EQ(noticeBefore, 0u);
    keyToViewer("ctrl+o");
    ASSERT_EQ("", typePath("Open model file", broken));
    const auto showsNotice = [](const Image& screen) { return countIn(screen, 0, 30, 240, 600, isNoticeRed) > 30; };
    const Image failed = captureUntil(showsNotice, std::chrono::seconds(30));
    keep(failed, "viewer_files_failure.png");
    EXPECT_GT(countIn(failed, 0, 30, 240, 600, isNoticeRed), 30u) << "no failure notice in the Files panel";
    EXPECT_TRUE(showsChosen(failed)) << "model A is gone";

    // the File menu open over the Files panel, which lists both opened files and the notice
    server->xdotool({"mousemove", "18", "10", "click", "1"});
    probe->expectFact("popup.open");
    probe->expectFramesPass(3); // the open menu is on screen
    const Image menu = server->captureScreen();
    keep(menu, "viewer_files_menu.png");
    ASSERT_GT(menu.width, 0);
    server->xdotool({"key", "Escape"}); // closes the menu
    probe->expectFact("popup.open", false);
    probe->expectFramesPass(3);

    // F: only the viewport is left, over the whole window; Ctrl+S still works and its screenshot is
    // exactly what the window shows
    const Image windowed = server->captureScreen();
    keyToViewer("f");
    const Image full = captureUntil(
        [&](const Image& screen)
        {
            return !sameColour(screen.at(5, 5), windowed.at(5, 5), 6) &&
                   !sameColour(screen.at(20, 300), windowed.at(20, 300), 6);
        },
        std::chrono::seconds(20));
    keep(full, "viewer_files_fullscreen.png");
    keyToViewer("ctrl+s");
    ASSERT_EQ("", saveAs(work / "full.png"));
    ASSERT_TRUE(vexa::test::waitForFile(work / "full.png", std::chrono::seconds(60)));
    const Image fullShot = vexa::test::loadPng(work / "full.png");
    ASSERT_EQ(fullShot.width, kWindowWidth) << "the fullscreen render does not cover the window";
    ASSERT_EQ(fullShot.height, kWindowHeight);
    const Image shown = captureUntil([](const Image&) { return true; }, std::chrono::seconds(1));
    Image windowRegion;
    windowRegion.width = kWindowWidth;
    windowRegion.height = kWindowHeight;
    for (int y = 0; y < kWindowHeight; ++y)
    {
        const uint8_t* rowStart = shown.at(0, y);
        windowRegion.rgba.insert(windowRegion.rgba.end(), rowStart, rowStart + kWindowWidth * 4);
    }
    EXPECT_LT(vexa::test::meanAbsoluteDifference(windowRegion, fullShot), 2.0)
        << "the fullscreen window shows more than the viewport's image";
    EXPECT_EQ(countIn(shown, 0, 30, 240, 600, isNoticeRed), 0u);

    // Escape leaves fullscreen; File > Exit ends the run normally
    keyToViewer("Escape");
    captureUntil([&](const Image& screen) { return sameColour(screen.at(5, 5), windowed.at(5, 5), 6); },
                 std::chrono::seconds(20));
    const ProcessResult result = exitThroughMenu();
    EXPECT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
}

// Checks that a model too large for the GPU even at SH degree 0 (its transforms exceed the storage
// binding limit, lowered through the test seam) is not shown and goes to the Files panel's failed-load
// notice as any other failed load, and that the program still ends normally. The capture is kept as
// viewer_files_too_large.png.
TEST_F(ViewerFiles, ModelBeyondBindingLimitShowsFailedLoadNotice)
{
    const fs::path scene = work / "orientation.ply";
    ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::orientationCloud(), scene));
    // 3 splats: 120 bytes of transforms against a limit of 100
    ASSERT_TRUE(start({scene.string()}, {{"VEXA_MAX_STORAGE_BINDING_BYTES", "100"}}))
        << "the viewer's window did not appear";
    const auto showsNotice = [](const Image& screen) { return countIn(screen, 0, 30, 240, 600, isNoticeRed) > 30; };
    const Image failed = captureUntil(showsNotice, std::chrono::seconds(30));
    keep(failed, "viewer_files_too_large.png");
    EXPECT_GT(countIn(failed, 0, 30, 240, 600, isNoticeRed), 30u) << "no failure notice in the Files panel";
    EXPECT_EQ(countIn(failed, 240, 30, kWindowWidth, kWindowHeight, vexa::test::isRed), 0u) << "the model is shown";
    EXPECT_EQ(countIn(failed, 240, 30, kWindowWidth, kWindowHeight, vexa::test::isGreen), 0u) << "the model is shown";

    const ProcessResult result = exitThroughMenu();
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0);
}

// Checks that a model the renderer could not draw (its projected records exceed the storage binding
// limit, lowered through the test seam, although its own buffers fit) fails to open through Ctrl+O
// with the Files panel's notice, and the model shown before stays on screen. The capture is kept as
// viewer_files_renderer_limit.png.
TEST_F(ViewerFiles, ModelBeyondRendererLimitsKeepsPreviousModel)
{
    const fs::path first = work / "orientation.ply";
    const fs::path wall = work / "wall.ply";
    ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::orientationCloud(), first));
    ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::wallCloud(glm::vec3(0.2f, 0.3f, 0.9f)), wall));
    // 3 splats: 156 bytes of projected records; the wall's 9: 360 bytes of transforms but 468 of records
    ASSERT_TRUE(start({first.string()}, {{"VEXA_MAX_STORAGE_BINDING_BYTES", "400"}}))
        << "the viewer's window did not appear";
    const auto showsFirst = [](const Image& screen)
    {
        return countIn(screen, 240, 30, kWindowWidth, kWindowHeight, vexa::test::isRed) > 20 &&
               countIn(screen, 240, 30, kWindowWidth, kWindowHeight, vexa::test::isGreen) > 20;
    };
    ASSERT_TRUE(showsFirst(captureUntil(showsFirst, std::chrono::seconds(60)))) << "the first model is not shown";

    keyToViewer("ctrl+o");
    ASSERT_EQ("", typePath("Open model file", wall));
    const auto showsNotice = [](const Image& screen) { return countIn(screen, 0, 30, 240, 600, isNoticeRed) > 30; };
    const Image failed = captureUntil(showsNotice, std::chrono::seconds(60));
    keep(failed, "viewer_files_renderer_limit.png");
    EXPECT_GT(countIn(failed, 0, 30, 240, 600, isNoticeRed), 30u) << "no failure notice in the Files panel";
    // a few frames later the first model is still what the viewport shows
    probe->expectFramesPass(10);
    EXPECT_TRUE(showsFirst(server->captureScreen())) << "the previous model is gone";

    const ProcessResult result = exitThroughMenu();
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0);
}

// Checks compare slot B with real input: "Load Slot B" opens the dialog, and the typed file is shown
// right of the wipe divider while model A stays left of it, each filling its side completely (a
// dense model B gets the intersection room it needs). The capture is kept.
TEST_F(ViewerFiles, CompareSlotBSplitsAtDivider)
{
    const fs::path modelA = work / "red-wall.ply";
    const fs::path modelB = work / "green-wall.ply";
    ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::wallCloud(glm::vec3(1.0f, 0.0f, 0.0f)), modelA));
    ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::wallCloud(glm::vec3(0.0f, 1.0f, 0.0f)), modelB));
    ASSERT_TRUE(start({modelA.string()})) << "the viewer's window did not appear";

    // below the middle, where the divider's round handle would lie across the row
    const int row = kWindowHeight / 2 + 40;
    const Image before = captureUntil(
        [&](const Image& screen) { return countIn(screen, 240, row, kWindowWidth, row + 1, vexa::test::isRed) > 200; },
        std::chrono::seconds(60));
    const std::vector<int> buttons = buttonRows(before, 10);
    ASSERT_EQ(buttons.size(), 2u) << "the Files panel's buttons were not found";
    server->xdotool({"windowfocus", "--sync", window});
    server->xdotool({"mousemove", "20", std::to_string(buttons[1]), "click", "1"});
    ASSERT_EQ("", typePath("Load Slot B", modelB));

    const auto showsB = [&](const Image& screen)
    { return countIn(screen, 240, row, kWindowWidth, row + 1, vexa::test::isGreen) > 100; };
    const Image split = captureUntil(showsB, std::chrono::seconds(60));
    keep(split, "viewer_files_compare.png");

    // along the middle row of the viewport: red, then the divider, then green
    int lastRed = -1;
    int firstGreen = -1;
    size_t red = 0;
    size_t green = 0;
    for (int x = 240; x < kWindowWidth; ++x)
    {
        const uint8_t* p = split.at(x, row);
        if (vexa::test::isRed(p))
        {
            lastRed = x;
            ++red;
        }
        if (vexa::test::isGreen(p))
        {
            ++green;
            if (firstGreen < 0)
                firstGreen = x;
        }
    }
    EXPECT_GT(red, 150u) << "model A is not left of the divider";
    EXPECT_GT(green, 150u) << "model B is not right of the divider";
    EXPECT_LT(lastRed, firstGreen) << "A and B are not split at one divider";
    EXPECT_LT(firstGreen - lastRed, 12) << "something other than the divider lies between A and B";

    // model B fills its side from top to bottom: every tile got its intersections
    const int column = firstGreen + 60;
    size_t greenRows = 0;
    size_t rows = 0;
    for (int y = 120; y < kWindowHeight - 120; y += 4)
    {
        ++rows;
        greenRows += vexa::test::isGreen(split.at(column, y)) ? 1 : 0;
    }
    EXPECT_EQ(greenRows, rows) << "model B is drawn with holes";

    const ProcessResult result = exitThroughMenu();
    EXPECT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
}

} // namespace
