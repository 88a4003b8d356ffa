// End-to-end runs of the Splat Filter and Simplify panels in the pellix-viewer program, each under an
// X server of its own and driven with xdotool: the program writes where its widgets are to an item
// probe file (VEXA_ITEM_PROBE_FILE), and the test clicks and types there as a user would.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format_registry.h"
#include "simplify/simplify_splats.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sparse_clouds.h"
#include "tests/support/test_clouds.h"
#include "tests/viewer/probe_program.h"
#include "tests/viewer/screen_probe.h"
#include "tests/viewer/viewer_process.h"

namespace
{

namespace fs = std::filesystem;

using vexa::test::Image;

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

class PanelProgram : public vexa::test::ProbeProgram
{
protected:
    PanelProgram() : ProbeProgram(VEXA_VIEWER_PATH, VEXA_TEST_OUTPUT_DIR) {}
};

// Checks the Splat Filter preview with real input: a high minimum opacity visibly removes the faint
// green splats and keeps the red ones, and Restore puts model A back exactly (the same viewport image,
// byte for byte); the Statistics panel's splat count follows the model on screen. The whole window of
// the filtered state is kept as splat_filter_panel.png.
TEST_F(PanelProgram, FilterPreviewRemovesSplatsAndRestoreIsExact)
{
    startViewer(writeScene(redGreenWall(), "wall.ply"));
    showTab("Splat Filter");
    ASSERT_TRUE(waitForItem("filter.opacity", true, std::chrono::seconds(30))) << "no Splat Filter tab";
    const Image original = captureSettled([](const Image&) { return true; }, std::chrono::seconds(30));
    const Image originalView = viewportOf(original);
    const size_t originalGreen = vexa::test::countPixels(originalView, isGreen);
    const size_t originalRed = vexa::test::countPixels(originalView, isRed);
    ASSERT_GT(originalGreen, 500u) << "the scene does not show its green splats";
    ASSERT_GT(originalRed, 500u) << "the scene does not show its red splats";
    EXPECT_TRUE(waitForItem("statistics.splats.96", true, std::chrono::seconds(5))) << "Statistics: not 96 splats";

    click("filter.opacity");
    ASSERT_TRUE(waitForItem("filter.active", true, std::chrono::seconds(20))) << "the preview did not start";
    typeIntoSlider("filter.opacityMin", "0.9");
    const Image filtered =
        captureSettled([&](const Image& view) { return vexa::test::countPixels(view, isGreen) < originalGreen / 20; },
                       std::chrono::seconds(30));
    keep(filtered, "splat_filter_panel.png");
    const Image filteredView = viewportOf(filtered);
    EXPECT_LT(vexa::test::countPixels(filteredView, isGreen), originalGreen / 20) << "the green splats stay";
    EXPECT_GT(vexa::test::countPixels(filteredView, isRed), originalRed / 2) << "the red splats went too";
    EXPECT_TRUE(readProbe().count("filter.active") > 0);
    // the Statistics panel counts the splats bound in model A's place: the 48 red ones
    EXPECT_TRUE(waitForItem("statistics.splats.48", true, std::chrono::seconds(5))) << "Statistics: not the preview's";

    click("filter.restore");
    ASSERT_TRUE(waitForItem("filter.active", false, std::chrono::seconds(20))) << "the preview did not end";
    const Image restored =
        captureSettled([&](const Image& view) { return vexa::test::meanAbsoluteDifference(view, originalView) == 0.0; },
                       std::chrono::seconds(20));
    const Image restoredView = viewportOf(restored);
    ASSERT_EQ(restoredView.width, originalView.width);
    ASSERT_EQ(restoredView.height, originalView.height);
    EXPECT_TRUE(restoredView.rgba == originalView.rgba) << "model A is not restored exactly";
    EXPECT_TRUE(waitForItem("statistics.splats.96", true, std::chrono::seconds(5))) << "Statistics: not model A's";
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
        // small splats keep the software renderer's frames short, yet overlap their neighbours enough
        // that merges cover no new space and a few passes reach the target
        scale = std::min(scale, -2.5f);
    startViewer(writeScene(cloud, "cloud.ply"));
    showTab("Simplify");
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
    const vexa::test::ProbeRect viewportRect = item("viewport");
    const vexa::test::ProbeRect divider = item("compare.divider");
    EXPECT_NEAR(divider.minX, (viewportRect.minX + viewportRect.maxX) * 0.5f, 1.0f);
    const Image split =
        captureSettled([&](const Image& view) { return vexa::test::meanAbsoluteDifference(view, originalView) > 0.0; },
                       std::chrono::seconds(30));
    keep(split, "simplify_compare_split.png");
    const Image splitView = viewportOf(split);
    ASSERT_EQ(splitView.width, originalView.width);
    ASSERT_EQ(splitView.height, originalView.height);
    const int dividerX = static_cast<int>(divider.minX - std::ceil(viewportRect.minX));
    const int width = splitView.width;
    const int height = splitView.height;

    // the divider: a light line through (nearly) every row, which model A's image alone does not have
    const auto lightRows = [&](const Image& view)
    {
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
    const Image leftNow = vexa::test::cropImage(splitView, 0, labelRows, dividerX - margin, height);
    const Image leftBefore = vexa::test::cropImage(originalView, 0, labelRows, dividerX - margin, height);
    EXPECT_TRUE(leftNow.rgba == leftBefore.rgba) << "model A changed beside slot B";
    const Image rightNow = vexa::test::cropImage(splitView, dividerX + margin, labelRows, width, height);
    const Image rightBefore = vexa::test::cropImage(originalView, dividerX + margin, labelRows, width, height);
    EXPECT_GT(vexa::test::meanAbsoluteDifference(rightNow, rightBefore), 1.0) << "slot B shows model A";
    const size_t rightSplats = vexa::test::countPixels(rightNow, isSplat);
    EXPECT_GT(rightSplats, vexa::test::countPixels(rightBefore, isSplat) / 20) << "slot B shows no model";

    click("simplify.restore");
    ASSERT_TRUE(waitForItem("compare.divider", false, std::chrono::seconds(20))) << "Restore kept the split";
    EXPECT_TRUE(waitForItem("simplify.previewActive", false, std::chrono::seconds(5)));
    const Image restored =
        captureSettled([&](const Image& view) { return vexa::test::meanAbsoluteDifference(view, originalView) == 0.0; },
                       std::chrono::seconds(20));
    EXPECT_TRUE(viewportOf(restored).rgba == originalView.rgba) << "model A is not back exactly";
    keep(restored, "simplify_restored.png");

    // 10% of 20,000 (the panel stores the ratio 0.1 as a 32-bit float, 0.10000000149)
    const int32_t expected = 2000;
    const fs::path exported = root / "work" / "exported.ply";
    click("simplify.export", false, true);
    ASSERT_EQ("", server->answerFileChooser("Export Simplified Model", exported, vexa::test::ChooserField::Name));
    ASSERT_TRUE(vexa::test::waitForFile(exported, std::chrono::milliseconds(30000))) << "no exported file";
    expectFramesPass(); // the frames after the export report how it went

    std::ifstream in(exported, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const tes::FormatRegistry registry;
    const tes::ReadResult read = registry.findReader("ply")->read(bytes.data(), bytes.size(), tes::ReadOptions{});
    ASSERT_TRUE(read.ok()) << *read.error;
    EXPECT_EQ(read.cloud->numPoints, expected);
    EXPECT_EQ(readProbe().count("simplify.error"), 0u) << "the export reported an error";
    closeViewer();
}

// Checks Simplify on a cloud whose neighbours barely touch (a grid of round opaque splats 4 sigmas
// apart, like a sparse scan) with real input: the panel shows its progress, the result reaches the
// panel's target count in compare slot B, and Export to .spz writes a file that the viewer opens again
// with that count. The simplifier runs on one thread so that its progress stays on screen for frames.
TEST_F(PanelProgram, SimplifiesASparseGridThenExportsSpzThatReopens)
{
    const vexa::test::ScopedEnv oneThread("OMP_NUM_THREADS", "1");
    vexa::test::SplatGridOptions grid;
    grid.side = 40;
    grid.sigma = 0.03f;
    const tes::SplatCloud cloud = vexa::test::makeSplatGrid(grid);
    startViewer(writeScene(cloud, "grid.ply"));
    showTab("Simplify");
    ASSERT_TRUE(waitForItem("simplify.start", true, std::chrono::seconds(20))) << "no Simplify tab";

    typeIntoSlider("simplify.ratio", "0.1");
    click("simplify.start");
    EXPECT_TRUE(waitForItem("simplify.progress", true, std::chrono::seconds(60))) << "no progress shown";
    ASSERT_TRUE(waitForItem("simplify.export", true, std::chrono::seconds(300))) << "no result";
    EXPECT_EQ(readProbe().count("simplify.error"), 0u) << "the simplifier failed";
    ASSERT_TRUE(waitForItem("compare.divider", true, std::chrono::seconds(20))) << "no split view";
    const Image split = captureSettled([](const Image&) { return true; }, std::chrono::seconds(30));
    keep(split, "simplify_sparse_grid_split.png");

    // the panel stores the ratio as a 32-bit float
    const int32_t expected = vexa::simplify::targetSplatCount(cloud.numPoints, static_cast<double>(0.1f));
    ASSERT_EQ(expected, 6400);
    const fs::path exported = root / "work" / "grid_simplified.spz";
    click("simplify.export", false, true);
    ASSERT_EQ("", server->answerFileChooser("Export Simplified Model", exported, vexa::test::ChooserField::Name));
    ASSERT_TRUE(vexa::test::waitForFile(exported, std::chrono::milliseconds(30000))) << "no exported file";
    EXPECT_EQ(readProbe().count("simplify.error"), 0u) << "the export reported an error";
    closeViewer();

    startViewer(exported);
    showTab("Statistics");
    EXPECT_TRUE(waitForItem("statistics.splats." + std::to_string(expected), true, std::chrono::seconds(30)))
        << "the exported file does not open with " << expected << " splats";
    closeViewer();
}

// Checks that a Simplify job that finishes while the viewport is fullscreen (the side panels not
// drawn) is still taken up: its result appears in compare slot B with the divider on the fullscreen
// viewport, and the panel shows it once fullscreen ends. One thread keeps the job running well past
// the key press.
TEST_F(PanelProgram, SimplifyFinishingInFullscreenShowsItsResult)
{
    const vexa::test::ScopedEnv oneThread("OMP_NUM_THREADS", "1");
    vexa::test::SplatGridOptions grid;
    grid.side = 40;
    grid.sigma = 0.03f;
    startViewer(writeScene(vexa::test::makeSplatGrid(grid), "grid.ply"));
    showTab("Simplify");
    ASSERT_TRUE(waitForItem("simplify.start", true, std::chrono::seconds(20))) << "no Simplify tab";

    typeIntoSlider("simplify.ratio", "0.1");
    click("simplify.start");
    ASSERT_TRUE(expectFact("fact.simplifyRunning")) << "the job did not start";
    run({"key", "f"});
    ASSERT_TRUE(expectFact("dock.window.Simplify", false)) << "the viewport did not go fullscreen";
    ASSERT_TRUE(waitForItem("fact.simplifyRunning", false, std::chrono::seconds(300))) << "the job was not taken up";
    EXPECT_TRUE(expectFact("compare.divider")) << "no split view in fullscreen";
    EXPECT_TRUE(expectFact("dock.window.Simplify", false)) << "fullscreen ended by itself";

    run({"key", "f"});
    ASSERT_TRUE(expectFact("dock.window.Simplify")) << "fullscreen did not end";
    EXPECT_TRUE(expectFact("simplify.previewActive")) << "no Preview active";
    EXPECT_EQ(readProbe().count("simplify.error"), 0u) << "the simplifier failed";
    closeViewer();
}

} // namespace

namespace
{

// The splat counts the probe says the Statistics panel and the status bar show, and the count the
// main renderer draws, after two more whole frames.
struct ShownCounts
{
    std::string statistics;
    std::string statusBar;
    std::string bound;
};

class CountsProgram : public PanelProgram
{
protected:
    ShownCounts countsNow()
    {
        EXPECT_TRUE(expectFramesPass(2));
        ShownCounts counts;
        for (const auto& [name, rect] : readProbe())
        {
            const auto suffix = [&](const char* prefix, std::string& out)
            {
                if (name.rfind(prefix, 0) == 0)
                    out = name.substr(std::string(prefix).size());
            };
            suffix("statistics.splats.", counts.statistics);
            suffix("statusbar.splats.", counts.statusBar);
            suffix("fact.bound.", counts.bound);
        }
        return counts;
    }

    // Every count on screen is `expected`, the number of splats the renderer draws.
    void expectCounts(const std::string& expected, const char* when)
    {
        ASSERT_TRUE(expectFact("fact.bound." + expected)) << when;
        const ShownCounts counts = countsNow();
        EXPECT_EQ(counts.bound, expected) << when;
        EXPECT_EQ(counts.statistics, expected) << when << ": the Statistics panel's count";
        EXPECT_EQ(counts.statusBar, expected) << when << ": the status bar's count";
    }

    // Starts the viewer on the red and green wall and shows the filter preview of its 48 opaque splats.
    void startWithPreview()
    {
        startViewer(writeScene(redGreenWall(), "wall.ply"));
        expectCounts("96", "model A");
        showTab("Splat Filter");
        click("filter.opacity");
        ASSERT_TRUE(expectFact("filter.active"));
        typeIntoSlider("filter.opacityMin", "0.9");
        expectCounts("48", "the filter preview");
        EXPECT_TRUE(expectFact("filter.previewCount.48"));
    }
};

// Checks that Simplify's Restore while a filter preview is shown leaves the preview and its count on
// screen, and that the Splat Filter's Restore brings model A back with its count everywhere and ends
// the preview's line in the panel.
TEST_F(CountsProgram, RestoresKeepCountsWithTheModelOnScreen)
{
    startWithPreview();
    showTab("Simplify");
    click("simplify.restore");
    expectCounts("48", "after Simplify's Restore");

    showTab("Splat Filter");
    click("filter.restore");
    ASSERT_TRUE(expectFact("filter.active", false));
    expectCounts("96", "after the Splat Filter's Restore");
    EXPECT_EQ(readProbe().count("filter.previewCount.48"), 0u) << "the panel still tells of the preview";
    closeViewer();
}

// Checks that Reset All Settings during a filter preview brings model A back with its count in the
// Statistics panel and the status bar (no visible share above 100%).
TEST_F(CountsProgram, ResetAllSettingsDuringAPreviewCountsModelA)
{
    startWithPreview();
    click("menu.View");
    click("menu.View.ResetAllSettings");
    ASSERT_TRUE(expectFact("popup.reset.confirm"));
    ASSERT_TRUE(expectFramesPass(2)); // a popup takes its place in the frames after it opened
    click("popup.reset.confirm");
    ASSERT_TRUE(expectFact("popup.reset.confirm", false));
    expectCounts("96", "after Reset All Settings");
    closeViewer();
}

} // namespace
