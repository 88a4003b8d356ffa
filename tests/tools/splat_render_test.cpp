#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "formats/format_registry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/tool_run.h"

namespace
{

namespace fs = std::filesystem;
using vexa::test::runTool;
using vexa::test::ToolRun;
using vexa::test::writeFileBytes;

struct Png
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

Png loadPng(const fs::path& path)
{
    Png png;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &png.width, &png.height, &channels, 4);
    if (pixels)
        png.rgba.assign(pixels, pixels + size_t(png.width) * size_t(png.height) * 4);
    stbi_image_free(pixels);
    return png;
}

// Pixels differing from the background colour by more than a few steps.
size_t drawnPixels(const Png& png, const uint8_t (&background)[3])
{
    size_t count = 0;
    for (size_t i = 0; i + 3 < png.rgba.size(); i += 4)
        count += std::abs(png.rgba[i] - background[0]) + std::abs(png.rgba[i + 1] - background[1]) +
                     std::abs(png.rgba[i + 2] - background[2]) >
                 12;
    return count;
}

// A red splat left of a blue one, both above the grid's plane.
tes::SplatCloud twoSplats()
{
    tes::SplatCloud cloud;
    cloud.numPoints = 2;
    cloud.positions = {-1.0f, 3.0f, 0.0f, 1.0f, 3.0f, 0.0f};
    cloud.scales.assign(6, std::log(0.15f));
    cloud.rotations = {1, 0, 0, 0, 1, 0, 0, 0};
    cloud.alphas = {5.0f, 5.0f};
    const auto sh0 = [](float colour) { return (colour - 0.5f) / tes::kShC0; };
    cloud.colors = {sh0(1.0f), sh0(0.0f), sh0(0.0f), sh0(0.0f), sh0(0.0f), sh0(1.0f)};
    return cloud;
}

class SplatRender : public vexa::test::ToolTest
{
protected:
    ToolRun render(const std::vector<std::string>& arguments) const
    {
        return runTool(VEXA_SPLAT_RENDER, arguments, folder);
    }

    fs::path writeCloud(const tes::SplatCloud& cloud, const char* name) const
    {
        const tes::WriteResult written = tes::FormatRegistry().findWriter("ply")->write(cloud, {});
        EXPECT_TRUE(written.ok());
        writeFileBytes(folder / name, written.bytes.value_or(std::vector<uint8_t>()));
        return folder / name;
    }

    vexa::test::ScopedEnv validation{"VEXA_GPU_VALIDATION", "1"}; // the device of the tool validates
};

// Checks a render on the device of the test run: exit 0, a PNG of the requested size showing the two
// splats on the requested background, the guides drawn unless --no-guides, and the camera it used
// printed as options that reproduce the same image.
TEST_F(SplatRender, RendersThroughTheRenderer)
{
    const fs::path scene = writeCloud(twoSplats(), "two.ply");
    const ToolRun framed = render({scene.string(), (folder / "framed.png").string(), "--size", "320x200",
                                   "--background", "0,0.2,0", "--no-guides"});
    ASSERT_EQ(framed.exitCode, 0) << framed.errors;
    EXPECT_EQ(framed.errors, "");
    ASSERT_NE(framed.out.find("2 splats (SH degree 0, rendered at 0) at 320x200"), std::string::npos) << framed.out;
    const Png image = loadPng(folder / "framed.png");
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    EXPECT_EQ(image.rgba[0], 0);
    EXPECT_EQ(image.rgba[1], 51); // 0.2 of 255
    EXPECT_EQ(image.rgba[2], 0);
    const uint8_t green[3] = {0, 51, 0};
    const size_t splatPixels = drawnPixels(image, green);
    EXPECT_GT(splatPixels, 500u) << "the splats are not on the image";

    // the guides add grid lines and the box
    const ToolRun guided =
        render({scene.string(), (folder / "guided.png").string(), "--size", "320x200", "--background", "0,0.2,0"});
    ASSERT_EQ(guided.exitCode, 0) << guided.errors;
    EXPECT_GT(drawnPixels(loadPng(folder / "guided.png"), green), splatPixels + 200);

    // the printed camera gives the same frame
    const size_t camera = framed.out.find("camera: ");
    ASSERT_NE(camera, std::string::npos) << framed.out;
    std::vector<std::string> arguments = {
        scene.string(), (folder / "again.png").string(), "--size", "320x200", "--background", "0,0.2,0", "--no-guides"};
    std::string options = framed.out.substr(camera + 8);
    options = options.substr(0, options.find('\n'));
    for (size_t at = 0; at < options.size();)
    {
        const size_t blank = std::min(options.find(' ', at), options.size());
        arguments.push_back(options.substr(at, blank - at));
        at = blank + 1;
    }
    const ToolRun again = render(arguments);
    ASSERT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_EQ(loadPng(folder / "again.png").rgba, image.rgba);
}

// Checks that --view N of M moves the camera around the scene: the half turn sees the red splat on
// the other side of the blue one.
TEST_F(SplatRender, ViewsOrbitTheScene)
{
    const fs::path scene = writeCloud(twoSplats(), "two.ply");
    for (const char* view : {"1", "2"})
    {
        const ToolRun run = render({scene.string(), (folder / (std::string(view) + ".png")).string(), "--size",
                                    "320x200", "--no-guides", "--view", view, "of", "2"});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
    }
    const auto redMinusBlueX = [](const Png& png)
    {
        double red = 0.0, blue = 0.0, redCount = 0.0, blueCount = 0.0;
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x)
            {
                const uint8_t* p = png.rgba.data() + (size_t(y) * size_t(png.width) + size_t(x)) * 4;
                if (p[0] > 120 && p[2] < 60)
                    red += x, redCount += 1.0;
                if (p[2] > 120 && p[0] < 60)
                    blue += x, blueCount += 1.0;
            }
        EXPECT_GT(redCount, 0.0);
        EXPECT_GT(blueCount, 0.0);
        return red / std::max(redCount, 1.0) - blue / std::max(blueCount, 1.0);
    };
    const double front = redMinusBlueX(loadPng(folder / "1.png"));
    const double back = redMinusBlueX(loadPng(folder / "2.png"));
    EXPECT_GT(std::abs(front), 20.0);
    EXPECT_LT(front * back, 0.0) << "the half turn shows the splats swapped";
}

// Checks that bad arguments exit 2 with the reason and the usage, and unreadable input or an image
// that cannot be written exits 1 with the message and its reason, writing nothing.
TEST_F(SplatRender, FailuresExitNonZeroWithMessage)
{
    writeFileBytes(folder / "odd.splat", std::vector<uint8_t>(33, 1));
    const fs::path scene = writeCloud(twoSplats(), "two.ply");
    const fs::path out = folder / "out.png";
    const fs::path unwritable = folder / "missing" / "out.png";
    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        std::string firstLine;
    };
    const Case cases[] = {
        {{(folder / "a.ply").string(), out.string(), "--size", "10"},
         2,
         "splat-render: --size needs WxH with sides from 1 to 8192, got \"10\""},
        {{(folder / "a.ply").string()}, 2, "splat-render: needs IN and OUT.png"},
        {{(folder / "missing.ply").string(), out.string()},
         1,
         "splat-render: cannot read \"" + (folder / "missing.ply").string() + "\""},
        {{(folder / "odd.splat").string(), out.string()},
         1,
         "splat read failed: file size is not a multiple of 32 bytes"},
        {{scene.string(), unwritable.string(), "--size", "16x16"},
         1,
         "splat-render: cannot write " + unwritable.string() +
             ": cannot create a temporary file (No such file or directory)"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.firstLine);
        const ToolRun run = render(test.arguments);
        EXPECT_EQ(run.exitCode, test.exitCode);
        EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')), test.firstLine);
        EXPECT_EQ(run.errors.find("usage: splat-render") != std::string::npos, test.exitCode == 2) << run.errors;
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
