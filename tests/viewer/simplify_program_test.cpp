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
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format_registry.h"
#include "simplify/simplify_splats.h"
#include "tests/support/test_clouds.h"
#include "tests/viewer/probe_program.h"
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

// Checks Simplify at 10% with real input, then Export through the desktop's Save dialog: the file it
// writes reads back with the count the simplifier aims for. The whole window with the result is kept
// as simplify_panel.png.
TEST_F(PanelProgram, SimplifyTenPercentThenExport)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(20000, 0, 31);
    for (float& alpha : cloud.alphas)
        alpha = std::abs(alpha); // every opacity at least 0.5: pruning keeps all
    for (float& scale : cloud.scales)
        scale = std::min(scale, -3.0f); // small splats keep the software renderer's frames short
    startViewer(writeScene(cloud, "cloud.ply"));
    click("tab.Simplify");
    ASSERT_TRUE(waitForItem("simplify.start", true, std::chrono::seconds(20))) << "no Simplify tab";
    typeIntoSlider("simplify.ratio", "0.1");
    click("simplify.start");
    ASSERT_TRUE(waitForItem("simplify.export", true, std::chrono::seconds(120))) << "no result";
    EXPECT_EQ(readProbe().count("simplify.error"), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    keep(captureWindow(), "simplify_panel.png");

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
