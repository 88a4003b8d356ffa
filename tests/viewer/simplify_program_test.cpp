// End-to-end runs of the Splat Filter and Simplify panels in the pellix-viewer program, each under an
// X server of its own and driven with xdotool: the program writes where its widgets are to an item
// probe file (VEXA_ITEM_PROBE_FILE), and the test clicks and types there as a user would.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "formats/format_registry.h"
#include "formats/ply_writer.h"
#include "simplify/simplify_splats.h"
#include "tests/support/test_clouds.h"
#include "tests/viewer/screen_probe.h"
#include "tests/viewer/viewer_process.h"

namespace
{

namespace fs = std::filesystem;

using vexa::test::Image;

struct Rect
{
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
};

bool isRed(const uint8_t* p)
{
    return p[0] > 150 && p[1] < 90 && p[2] < 90;
}

bool isGreen(const uint8_t* p)
{
    return p[1] > 120 && p[0] < 90 && p[2] < 90;
}

// Not the viewport's empty background (the dark clear colour of the render settings).
bool isSplat(const uint8_t* p)
{
    return p[0] + p[1] + p[2] > 120;
}

// The divider's line: near white.
bool isLight(const uint8_t* p)
{
    return p[0] > 180 && p[1] > 180 && p[2] > 180;
}

// A 12 x 8 wall of splats facing the camera, far above the ground grid: opaque red splats in the
// even columns, green ones of opacity 0.8 in the odd columns.
tes::SplatCloud redGreenWall()
{
    tes::SplatCloud cloud;
    const float scale = std::log(0.3f);
    auto sh0 = [](float colour) { return (colour - 0.5f) / tes::kShC0; };
    auto logit = [](float opacity) { return std::log(opacity / (1.0f - opacity)); };
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 12; ++column)
        {
            const bool red = column % 2 == 0;
            cloud.positions.insert(cloud.positions.end(), {float(column) - 5.5f, float(row) + 46.5f, 0.0f});
            cloud.scales.insert(cloud.scales.end(), {scale, scale, scale});
            cloud.rotations.insert(cloud.rotations.end(), {1.0f, 0.0f, 0.0f, 0.0f});
            cloud.alphas.push_back(logit(red ? 0.99f : 0.8f));
            cloud.colors.insert(cloud.colors.end(), {sh0(red ? 1.0f : 0.0f), sh0(red ? 0.0f : 1.0f), sh0(0.0f)});
            ++cloud.numPoints;
        }
    return cloud;
}

// The crop of `image` to `rect` (in image pixels, clamped to the image).
Image crop(const Image& image, int x0, int y0, int x1, int y1)
{
    x0 = std::clamp(x0, 0, image.width);
    x1 = std::clamp(x1, x0, image.width);
    y0 = std::clamp(y0, 0, image.height);
    y1 = std::clamp(y1, y0, image.height);
    Image out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.rgba.reserve(size_t(out.width) * size_t(out.height) * 4);
    for (int y = y0; y < y1; ++y)
        out.rgba.insert(out.rgba.end(), image.at(x0, y), image.at(x0, y) + size_t(out.width) * 4);
    return out;
}

class PanelProgram : public ::testing::Test
{
protected:
    // How long one input step may take to reach the program's interface.
    static constexpr std::chrono::seconds kStepLimit{30};

    void SetUp() override
    {
        root = fs::temp_directory_path() / ("simplify_program_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "home");
        fs::create_directories(root / "work");
        fs::remove(failureCapturePath()); // a capture from an earlier failed run would mislead
        server = vexa::test::XServer::start();
        ASSERT_NE(server, nullptr);
    }

    static fs::path failureCapturePath()
    {
        return fs::path(VEXA_TEST_OUTPUT_DIR) /
               (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_failure.png");
    }

    void TearDown() override
    {
        // a failure keeps the screen it ended on, for a person to see what the program showed
        if (HasFailure() && server)
        {
            EXPECT_TRUE(vexa::test::savePng(server->captureScreen(), failureCapturePath()));
        }
        if (viewer > 0)
        {
            // a failed test may leave the program running: end it
            if (!window.empty())
                server->requestClose(window);
            if (vexa::test::waitProcess(viewer, std::chrono::seconds(20)).timedOut)
                ADD_FAILURE() << "the viewer had to be killed";
        }
        server.reset();
        fs::remove_all(root);
    }

    fs::path writeScene(const tes::SplatCloud& cloud, const char* name)
    {
        const tes::WriteResult written = tes::PlyWriter().write(cloud, tes::WriteOptions{});
        EXPECT_TRUE(written.ok());
        const fs::path path = root / "work" / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(written.bytes->data()),
                  static_cast<std::streamsize>(written.bytes->size()));
        return path;
    }

    // Starts the viewer on `scene` and waits until its window shows the loaded model.
    void startViewer(const fs::path& scene)
    {
        vexa::test::RunOptions options;
        options.args = {scene.string()};
        options.env = {{"DISPLAY", server->display()},
                       {"VEXA_ITEM_PROBE_FILE", probePath().string()},
                       {"NO_AT_BRIDGE", "1"},
                       {"GSETTINGS_BACKEND", "memory"},
                       {"GDK_BACKEND", "x11"}};
        viewer = vexa::test::startProcess(VEXA_VIEWER_PATH, options, root / "home", root / "work");
        window = server->waitForWindow("Pellix Viewer", std::chrono::seconds(60));
        ASSERT_FALSE(window.empty()) << "no viewer window";
        ASSERT_TRUE(waitForItem("model.loaded", true, std::chrono::seconds(90))) << "the model did not load";
        ASSERT_TRUE(waitForItem("frames.10", true, std::chrono::seconds(90))) << "the first frames did not come";
        readWindowOrigin();
    }

    // Closes the viewer as a window manager would and expects a normal exit.
    void closeViewer()
    {
        ASSERT_TRUE(server->requestClose(window));
        const vexa::test::ProcessResult result = vexa::test::waitProcess(viewer, std::chrono::seconds(60));
        viewer = -1;
        EXPECT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
        EXPECT_EQ(result.exitCode, 0);
    }

    fs::path probePath() const { return root / "probe.txt"; }

    std::map<std::string, Rect> readProbe() const
    {
        std::ifstream in(probePath());
        std::map<std::string, Rect> items;
        std::string name;
        Rect rect;
        while (in >> name >> rect.minX >> rect.minY >> rect.maxX >> rect.maxY)
            items[name] = rect;
        return items;
    }

    // Waits until `done` holds, checking every 50 ms.
    template <typename Done>
    static bool waitFor(Done done, std::chrono::seconds limit = kStepLimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Waits until the probe lists `name` (or no longer lists it).
    bool waitForItem(const std::string& name, bool present, std::chrono::seconds limit) const
    {
        return waitFor([&] { return (readProbe().count(name) > 0) == present; }, limit);
    }

    // Where `name` is on screen, waiting for it to be drawn.
    Rect item(const std::string& name) const
    {
        EXPECT_TRUE(waitForItem(name, true, kStepLimit)) << name << " is not on screen";
        const std::map<std::string, Rect> items = readProbe();
        const auto found = items.find(name);
        return found == items.end() ? Rect{} : found->second;
    }

    // Moves the pointer onto the middle of `name` and clicks, with Ctrl held when asked. Each step
    // waits until the program's interface has seen it, however slow its frames are; after a click
    // that opens a modal dialog the release cannot be seen there.
    void click(const std::string& name, bool withCtrl = false, bool opensModal = false)
    {
        const Rect r = item(name);
        const int x = static_cast<int>((r.minX + r.maxX) * 0.5f);
        const int y = static_cast<int>((r.minY + r.maxY) * 0.5f);
        run({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        const auto pointerThere = [&] {
            const std::map<std::string, Rect> items = readProbe();
            const auto pointer = items.find("pointer");
            return pointer != items.end() && std::abs(pointer->second.minX - float(x)) < 1.5f &&
                   std::abs(pointer->second.minY - float(y)) < 1.5f;
        };
        EXPECT_TRUE(waitFor(pointerThere)) << "the pointer did not reach " << name << " at " << x << ", " << y;
        if (withCtrl)
        {
            run({"keydown", "ctrl"});
            EXPECT_TRUE(waitForItem("key.ctrl", true, kStepLimit));
        }
        run({"mousedown", "1"});
        EXPECT_TRUE(waitForItem("pointer.down", true, kStepLimit)) << "the press on " << name << " did not arrive";
        run({"mouseup", "1"});
        if (opensModal)
            return; // the program's frame waits inside the modal dialog the release opened
        EXPECT_TRUE(waitForItem("pointer.down", false, kStepLimit)) << "the release on " << name << " did not arrive";
        if (withCtrl)
        {
            run({"keyup", "ctrl"});
            EXPECT_TRUE(waitForItem("key.ctrl", false, kStepLimit));
        }
    }

    // Ctrl+click turns an ImGui slider into a text field: type the value and press Enter.
    void typeIntoSlider(const std::string& name, const std::string& value)
    {
        click(name, true);
        run({"type", "--delay", "80", value});
        run({"key", "Return"});
    }

    void run(const std::vector<std::string>& args) const
    {
        const vexa::test::CommandOutput result = server->xdotool(args);
        EXPECT_EQ(result.exitCode, 0) << "xdotool " << args.front();
    }

    void readWindowOrigin()
    {
        const vexa::test::CommandOutput geometry = server->xdotool({"getwindowgeometry", "--shell", window});
        std::istringstream lines(geometry.out);
        std::string line;
        while (std::getline(lines, line))
        {
            if (line.starts_with("X="))
                originX = std::atoi(line.c_str() + 2);
            if (line.starts_with("Y="))
                originY = std::atoi(line.c_str() + 2);
            if (line.starts_with("WIDTH="))
                windowWidth = std::atoi(line.c_str() + 6);
            if (line.starts_with("HEIGHT="))
                windowHeight = std::atoi(line.c_str() + 7);
        }
        ASSERT_GT(windowWidth, 0);
    }

    Image captureWindow() const
    {
        return crop(server->captureScreen(), originX, originY, originX + windowWidth, originY + windowHeight);
    }

    // The viewport's image on screen, from the window capture.
    Image viewportOf(const Image& windowImage) const
    {
        const Rect r = item("viewport");
        return crop(windowImage, static_cast<int>(std::ceil(r.minX)), static_cast<int>(std::ceil(r.minY)),
                    static_cast<int>(r.maxX), static_cast<int>(r.maxY));
    }

    // Captures until the viewport shows the same image twice in a row (so no frame is on its way) and
    // `done` holds for it, at most `limit`; the last window capture.
    template <typename Done>
    Image captureSettled(Done done, std::chrono::seconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        Image shot = captureWindow();
        Image view = viewportOf(shot);
        for (;;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Image next = captureWindow();
            Image nextView = viewportOf(next);
            const bool settled = nextView.rgba == view.rgba;
            shot = std::move(next);
            view = std::move(nextView);
            if ((settled && done(view)) || std::chrono::steady_clock::now() > deadline)
                return shot;
        }
    }

    void keep(const Image& image, const char* name) const
    {
        EXPECT_TRUE(vexa::test::savePng(image, fs::path(VEXA_TEST_OUTPUT_DIR) / name));
    }

    fs::path root;
    std::unique_ptr<vexa::test::XServer> server;
    pid_t viewer = -1;
    std::string window;
    int originX = 0;
    int originY = 0;
    int windowWidth = 0;
    int windowHeight = 0;
};

// Checks the Splat Filter preview with real input: a high minimum opacity visibly removes the faint
// green splats and keeps the red ones, and Restore puts model A back exactly (the same viewport image,
// byte for byte). The whole window of the filtered state is kept as splat_filter_panel.png.
TEST_F(PanelProgram, FilterPreviewRemovesSplatsAndRestoreIsExact)
{
    startViewer(writeScene(redGreenWall(), "wall.ply"));
    click("tab.SplatFilter");
    ASSERT_TRUE(waitForItem("filter.opacity", true, std::chrono::seconds(30))) << "no Splat Filter tab";
    const Image original = captureSettled([](const Image&) { return true; }, std::chrono::seconds(30));
    const Image originalView = viewportOf(original);
    const size_t originalGreen = vexa::test::countPixels(originalView, isGreen);
    const size_t originalRed = vexa::test::countPixels(originalView, isRed);
    ASSERT_GT(originalGreen, 500u) << "the scene does not show its green splats";
    ASSERT_GT(originalRed, 500u) << "the scene does not show its red splats";

    click("filter.opacity");
    ASSERT_TRUE(waitForItem("filter.active", true, std::chrono::seconds(20))) << "the preview did not start";
    typeIntoSlider("filter.opacityMin", "0.9");
    const Image filtered = captureSettled(
        [&](const Image& view) { return vexa::test::countPixels(view, isGreen) < originalGreen / 20; },
        std::chrono::seconds(30));
    keep(filtered, "splat_filter_panel.png");
    const Image filteredView = viewportOf(filtered);
    EXPECT_LT(vexa::test::countPixels(filteredView, isGreen), originalGreen / 20) << "the green splats stay";
    EXPECT_GT(vexa::test::countPixels(filteredView, isRed), originalRed / 2) << "the red splats went too";
    EXPECT_TRUE(readProbe().count("filter.active") > 0);

    click("filter.restore");
    ASSERT_TRUE(waitForItem("filter.active", false, std::chrono::seconds(20))) << "the preview did not end";
    const Image restored = captureSettled(
        [&](const Image& view) { return vexa::test::meanAbsoluteDifference(view, originalView) == 0.0; },
        std::chrono::seconds(20));
    const Image restoredView = viewportOf(restored);
    ASSERT_EQ(restoredView.width, originalView.width);
    ASSERT_EQ(restoredView.height, originalView.height);
    EXPECT_TRUE(restoredView.rgba == originalView.rgba) << "model A is not restored exactly";
    closeViewer();
}

// Checks Simplify at 10% with real input: the result appears in compare slot B beside model A (the
// wipe divider in the middle, model A unchanged to its left, the simplified model to its right, and
// "Preview active" in the panel); Restore closes the slot and gives model A's image back exactly; and
// Export, after the Restore, writes a file that reads back with the count the simplifier aims for.
// The whole window of the split view is kept as simplify_compare_split.png, the restored one as
// simplify_restored.png.
TEST_F(PanelProgram, SimplifyTenPercentInSlotBThenRestoreAndExport)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(20000, 0, 31);
    for (float& alpha : cloud.alphas)
        alpha = std::abs(alpha); // every opacity at least 0.5: pruning keeps all
    for (float& scale : cloud.scales)
        scale = std::min(scale, -3.0f); // small splats keep the software renderer's frames short
    startViewer(writeScene(cloud, "cloud.ply"));
    click("tab.Simplify");
    ASSERT_TRUE(waitForItem("simplify.start", true, std::chrono::seconds(20))) << "no Simplify tab";
    const Image original = captureSettled([](const Image&) { return true; }, std::chrono::seconds(30));
    const Image originalView = viewportOf(original);

    typeIntoSlider("simplify.ratio", "0.1");
    click("simplify.start");
    ASSERT_TRUE(waitForItem("simplify.export", true, std::chrono::seconds(120))) << "no result";
    EXPECT_EQ(readProbe().count("simplify.error"), 0u);
    ASSERT_TRUE(waitForItem("compare.divider", true, std::chrono::seconds(20))) << "no split view";
    EXPECT_TRUE(waitForItem("simplify.previewActive", true, std::chrono::seconds(5))) << "no Preview active";

    // the divider starts in the middle of the viewport
    const Rect viewportRect = item("viewport");
    const Rect divider = item("compare.divider");
    EXPECT_NEAR(divider.minX, (viewportRect.minX + viewportRect.maxX) * 0.5f, 1.0f);
    const Image split = captureSettled(
        [&](const Image& view) { return vexa::test::meanAbsoluteDifference(view, originalView) > 0.0; },
        std::chrono::seconds(30));
    keep(split, "simplify_compare_split.png");
    const Image splitView = viewportOf(split);
    ASSERT_EQ(splitView.width, originalView.width);
    ASSERT_EQ(splitView.height, originalView.height);
    const int dividerX = static_cast<int>(divider.minX - std::ceil(viewportRect.minX));
    const int width = splitView.width;
    const int height = splitView.height;

    // the divider: a light line through (nearly) every row, which model A's image alone does not have
    const auto lightRows = [&](const Image& view) {
        int rows = 0;
        for (int y = 0; y < height; ++y)
            rows += vexa::test::countPixelsIn(view, {dividerX - 2, y, 5, 1}, isLight) > 0 ? 1 : 0;
        return rows;
    };
    EXPECT_GT(lightRows(splitView), height * 9 / 10) << "no divider line at column " << dividerX;
    EXPECT_LT(lightRows(originalView), height / 2) << "model A alone already shows a line there";

    // away from the divider and the A / B labels: model A's own image on the left, slot B's on the right
    const int labelRows = 48;
    const int margin = 16;
    const Image leftNow = crop(splitView, 0, labelRows, dividerX - margin, height);
    const Image leftBefore = crop(originalView, 0, labelRows, dividerX - margin, height);
    EXPECT_TRUE(leftNow.rgba == leftBefore.rgba) << "model A changed beside slot B";
    const Image rightNow = crop(splitView, dividerX + margin, labelRows, width, height);
    const Image rightBefore = crop(originalView, dividerX + margin, labelRows, width, height);
    EXPECT_GT(vexa::test::meanAbsoluteDifference(rightNow, rightBefore), 1.0) << "slot B shows model A";
    const size_t rightSplats = vexa::test::countPixels(rightNow, isSplat);
    EXPECT_GT(rightSplats, vexa::test::countPixels(rightBefore, isSplat) / 20) << "slot B shows no model";

    click("simplify.restore");
    ASSERT_TRUE(waitForItem("compare.divider", false, std::chrono::seconds(20))) << "Restore kept the split";
    EXPECT_TRUE(waitForItem("simplify.previewActive", false, std::chrono::seconds(5)));
    const Image restored = captureSettled(
        [&](const Image& view) { return vexa::test::meanAbsoluteDifference(view, originalView) == 0.0; },
        std::chrono::seconds(20));
    EXPECT_TRUE(viewportOf(restored).rgba == originalView.rgba) << "model A is not back exactly";
    keep(restored, "simplify_restored.png");

    // the panel stores its ratio as a 32-bit float, as the job received it
    const int32_t expected = vexa::simplify::targetSplatCount(20000, static_cast<double>(0.1f));
    const fs::path exported = root / "work" / "exported.ply";
    click("simplify.export", false, true);
    const std::string dialog = server->waitForWindow("Export Simplified Model", std::chrono::seconds(30));
    ASSERT_FALSE(dialog.empty()) << "no Save dialog";
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the dialog fills its folder view
    run({"mousemove", "--window", dialog, "40", "40"});
    run({"windowfocus", dialog});
    run({"key", "ctrl+a"});
    run({"type", "--delay", "40", exported.string()});
    run({"key", "Return"});
    ASSERT_TRUE(vexa::test::waitForFile(exported, std::chrono::milliseconds(30000))) << "no exported file";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::ifstream in(exported, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const tes::FormatRegistry registry;
    const tes::ReadResult read = registry.findReader("ply")->read(bytes.data(), bytes.size(), tes::ReadOptions{});
    ASSERT_TRUE(read.ok()) << *read.error;
    EXPECT_EQ(read.cloud->numPoints, expected);
    EXPECT_EQ(readProbe().count("simplify.error"), 0u) << "the export reported an error";
    closeViewer();
}

} // namespace
