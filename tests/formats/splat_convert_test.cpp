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

// Checks that PLY headers of any length are read to their end: 1,500 comment lines, 6,017 properties
// (over 64 KiB) and CRLF lines convert to the cloud the reader reads; a header past the cap is refused
// with its own message.
TEST_F(SplatConvert, ReadsPlyHeadersOfAnyLength)
{
    const tes::FormatRegistry registry;
    const SplatCloud cloud = vexa::test::makeTestCloud(40, 3, 62);
    const struct
    {
        const char* name;
        vexa::test::PlyHeaderShape shape;
    } cases[] = {
        {"comments.ply", {1500, 0, false}},
        {"properties.ply", {0, 6017 - 17 - 45, false}},
        {"crlf.ply", {0, 0, true}},
        {"everything.ply", {1500, 6000, true}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::vector<uint8_t> bytes = vexa::test::plyWithLongHeader(cloud, test.shape);
        writeFileBytes(folder / test.name, bytes);
        const ToolRun run = convert(folder / test.name, folder / "out.ply");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        const tes::ReadResult output = vexa::test::readWith(registry, "ply", readFileBytes(folder / "out.ply"));
        ASSERT_TRUE(output.ok()) << output.error.value_or("");
        vexa::test::expectSameSplats(cloud, *output.cloud);
    }

    std::string endless = "ply\nformat binary_little_endian 1.0\nelement vertex 1\n";
    while (endless.size() <= size_t(17) << 20)
        endless += "comment a header that never ends\n";
    writeFileBytes(folder / "endless.ply", std::vector<uint8_t>(endless.begin(), endless.end()));
    const ToolRun run = convert(folder / "endless.ply", folder / "out.spz");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "ply read failed: header runs past 16 MiB without end_header\n");
}

// Checks that files of gigabytes whose first bytes are already wrong are refused from those bytes,
// within an address space far smaller than the files (the files are sparse: nothing is on disk).
TEST_F(SplatConvert, RefusesHugeFilesByTheirFirstBytes)
{
    constexpr uint64_t kGiB = uint64_t(1) << 30;
    const struct
    {
        const char* name;
        std::string expected;
    } cases[] = {
        {"huge.spz", "spz read failed: input of 3221225472 bytes exceeds the limit of 2147483647 bytes\n"},
        {"huge.ksplat", "ksplat read failed: unsupported version 120.0\n"},
        {"huge.compressed.ply", "compressed ply read failed: not a ply file\n"},
        {"huge.ply", "ply read failed: not ply\n"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        writeFileBytes(folder / test.name, {'x', 0, 0, 0});
        fs::resize_file(folder / test.name, 3 * kGiB);
        const ToolRun run = vexa::test::runToolWithin(
            kGiB, VEXA_SPLAT_CONVERT, {(folder / test.name).string(), (folder / "out.splat").string()}, folder);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, test.expected);
        fs::remove(folder / test.name);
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
