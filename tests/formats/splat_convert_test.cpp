#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format_registry.h"
#include "tests/formats/format_test_io.h"
#include "tests/formats/quantisation_tolerance.h"
#include "tests/support/test_clouds.h"
#include "tests/support/tool_run.h"

namespace
{

namespace fs = std::filesystem;
using tes::SplatCloud;
using vexa::test::writeWith;

using vexa::test::readFileBytes;
using vexa::test::runTool;
using vexa::test::ToolRun;
using vexa::test::writeFileBytes;

// Each test converts inside a folder of its own, removed afterwards.
class SplatConvert : public vexa::test::ToolTest
{
protected:
    ToolRun convert(const fs::path& in, const fs::path& out) const
    {
        return runTool(VEXA_SPLAT_CONVERT, {in.string(), out.string()}, folder);
    }
};

// Checks that the tool converts between a few format pairs, named by their extensions: exit code 0,
// and the output file reads back with the target format within its quantisation of the input. Plain
// PLY inputs are streamed, record files are written in pieces; the bytes are the formats' own.
TEST_F(SplatConvert, ConvertsBetweenFormats)
{
    struct Case
    {
        std::string_view inKey;
        const char* inName;
        std::string_view outKey;
        const char* outName;
    };
    const Case cases[] = {
        {"ply", "scene.ply", "spz", "scene.spz"},
        {"ply", "scene.ply", "compressed.ply", "scene.compressed.ply"},
        {"ply", "Scene.PLY", "splat", "scene.splat"},
        {"spz", "scene.spz", "ksplat", "scene.ksplat"},
        {"ksplat", "scene.ksplat", "ply", "back.ply"},
        {"ply", "scene.ply", "sog", "scene.sog"},
        {"sog", "scene.sog", "ply", "from_sog.ply"},
        // a compressed PLY under a plain ".ply" name is not streamed as plain records
        {"compressed.ply", "packed.ply", "splat", "from_packed.splat"},
    };
    tes::FormatRegistry registry;
    const SplatCloud cloud = vexa::test::makeTestCloud(300, 2, 61);
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::string(test.inName) + " -> " + test.outName);
        const std::vector<uint8_t> inBytes = writeWith(registry, test.inKey, cloud);
        writeFileBytes(folder / test.inName, inBytes);
        const tes::ReadResult input = registry.findReader(test.inKey)->read(inBytes.data(), inBytes.size(), {});
        ASSERT_TRUE(input.ok()) << input.error.value_or("");

        const ToolRun run = convert(folder / test.inName, folder / test.outName);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors, "");

        const std::vector<uint8_t> outBytes = readFileBytes(folder / test.outName);
        EXPECT_EQ(outBytes, writeWith(registry, test.outKey, *input.cloud)) << "the writer's own bytes";
        const tes::ReadResult output = registry.findReader(test.outKey)->read(outBytes.data(), outBytes.size(), {});
        ASSERT_TRUE(output.ok()) << output.error.value_or("");
        EXPECT_EQ(output.cloud->sourceFormat, test.outKey);
        if (test.outKey == "ply")
        {
            EXPECT_EQ(output.cloud->positions, input.cloud->positions);
            EXPECT_EQ(output.cloud->sh, input.cloud->sh);
        }
        else
        {
            vexa::test::expectWithinQuantisation(test.outKey, *input.cloud, *output.cloud);
        }
        for (const auto& entry : fs::directory_iterator(folder)) // no temporary file stays
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

// Checks that a failing conversion exits non-zero with the reason on stderr and writes no output:
// unknown extensions name the side without a format, unreadable input gives the reader's message.
TEST_F(SplatConvert, FailuresExitNonZeroWithMessage)
{
    tes::FormatRegistry registry;
    const std::vector<uint8_t> ply = writeWith(registry, "ply", vexa::test::makeTestCloud(20, 0, 5));
    writeFileBytes(folder / "good.ply", ply);
    writeFileBytes(folder / "odd.splat", std::vector<uint8_t>(33, 7));
    writeFileBytes(folder / "cut.ply", std::vector<uint8_t>(ply.begin(), ply.end() - 1));
    writeFileBytes(folder / "scene.obj", ply);

    struct Case
    {
        const char* in;
        const char* out;
        std::string expectedErrors;
    };
    const Case cases[] = {
        {"good.ply", "out.obj", "splat-convert: no writer for \"" + (folder / "out.obj").string() + "\"\n"},
        {"scene.obj", "out.spz", "splat-convert: no reader for \"" + (folder / "scene.obj").string() + "\"\n"},
        {"odd.splat", "out.ply", "splat read failed: file size is not a multiple of 32 bytes\n"},
        {"cut.ply", "out.spz", "ply read failed: insufficient data\n"},
        {"missing.ply", "out.ply", "splat-convert: cannot read \"" + (folder / "missing.ply").string() + "\"\n"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::string(test.in) + " -> " + test.out);
        const ToolRun run = convert(folder / test.in, folder / test.out);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, test.expectedErrors);
        EXPECT_FALSE(fs::exists(folder / test.out));
    }
}

} // namespace
