/*
 * Tests the simplifying tool from the outside: each test writes its input files into the fixture's
 * folder, runs the program there, and checks the exit code, both output streams and the files it
 * leaves. The input clouds are seeded, so each run sees the same data. The expected messages are
 * compared as exact text, so rewording one in the tool means changing it here too.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "formats/format_registry.h"
#include "tests/support/test_clouds.h"
#include "tests/support/tool_run.h"

namespace
{

namespace fs = std::filesystem;
using vexa::test::readFileBytes;
using vexa::test::runTool;
using vexa::test::ToolRun;
using vexa::test::writeFileBytes;

class SplatSimplify : public vexa::test::ToolTest
{
protected:
    ToolRun simplify(const std::vector<std::string>& arguments) const
    {
        // The fixture's folder doubles as the scratch folder for the captured output, so input
        // files placed there must not be named tool_stdout.txt or tool_stderr.txt.
        return runTool(VEXA_SPLAT_SIMPLIFY, arguments, folder);
    }

    fs::path writeCloud(const tes::SplatCloud& cloud, const char* name) const
    {
        const tes::FormatRegistry registry;
        const tes::WriteResult written = registry.findWriter("ply")->write(cloud, {});
        EXPECT_TRUE(written.ok());
        // The failed expectation above does not stop the test, so a write without bytes falls back
        // to an empty file here instead of reading an absent value.
        writeFileBytes(folder / name, written.bytes.value_or(std::vector<uint8_t>()));
        return folder / name;
    }
};

// Checks a run: exit 0, no bar when stderr is not a terminal, the counts on stdout, and an output
// in the format of its extension holding the target count at the requested SH degree.
TEST_F(SplatSimplify, SimplifiesAndWritesTheOutputFormat)
{
    // With a threshold of 0 no splat is expected to be pruned, which keeps the middle count at
    // 4000; the ratio of 0.1 then gives 400. The input has degree 3 so that the requested degree 1
    // is a real reduction.
    const fs::path input = writeCloud(vexa::test::makeTestCloud(4000, 3, 17), "in.ply");
    const ToolRun run = simplify({input.string(), (folder / "out.spz").string(), "--ratio", "0.1", "--sh-degree", "1",
                                  "--opacity-threshold", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.out, "4000 splats -> 4000 after opacity pruning -> 400 simplified (SH degree 3 -> 1): " +
                           (folder / "out.spz").string() + "\n");

    const std::vector<uint8_t> bytes = readFileBytes(folder / "out.spz");
    // Reading the file back with the spz reader shows that the extension chose the format, and
    // checks the counts in the data itself rather than only those the tool printed.
    const tes::ReadResult back = tes::FormatRegistry().findReader("spz")->read(bytes.data(), bytes.size(), {});
    ASSERT_TRUE(back.ok()) << back.error.value_or("");
    EXPECT_EQ(back.cloud->numPoints, 400);
    EXPECT_EQ(back.cloud->shDegree, 1);
}

// Checks that bad arguments exit 2 with the reason and the usage, and that unreadable or unusable
// input exits 1 with the message; no output file is left in either case.
TEST_F(SplatSimplify, FailuresExitNonZeroWithMessage)
{
    const fs::path input = writeCloud(vexa::test::makeTestCloud(50, 0, 3), "in.ply");
    // 33 bytes is one more than a single 32-byte record, the smallest excess that breaks the
    // multiple-of-32 rule.
    writeFileBytes(folder / "odd.splat", std::vector<uint8_t>(33, 1));
    const fs::path out = folder / "out.ply";
    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        std::string firstLine;
    };
    // The cases share one output path and run in order, so a file left by one would also make the
    // later ones fail. Each of the others changes one thing about a call that has a valid input,
    // so the expected message can have only that cause.
    const Case cases[] = {
        {{input.string()}, 2, "splat-simplify: needs IN and OUT"},
        {{input.string(), out.string(), "--ratio", "1.5"},
         2,
         "splat-simplify: --ratio needs a number from 0.01 to 1, got \"1.5\""},
        {{(folder / "missing.ply").string(), out.string()},
         1,
         "splat-simplify: cannot read \"" + (folder / "missing.ply").string() + "\""},
        {{folder.string() + "/", out.string()}, 1, "splat-simplify: no reader for \"" + folder.string() + "/\""},
        {{(folder / "odd.splat").string(), out.string()},
         1,
         "splat read failed: file size is not a multiple of 32 bytes"},
        {{input.string(), (folder / "out.obj").string()},
         1,
         "splat-simplify: no writer for \"" + (folder / "out.obj").string() + "\""},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.firstLine);
        const ToolRun run = simplify(test.arguments);
        EXPECT_EQ(run.exitCode, test.exitCode);
        // Compares the first line alone, because a usage text may follow it. If there is no line
        // break, find returns npos and substr keeps the whole text.
        EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')), test.firstLine);
        // Comparing two truth values checks both directions: the usage must appear with exit code
        // 2 and must be absent with exit code 1.
        EXPECT_EQ(run.errors.find("usage: splat-simplify") != std::string::npos, test.exitCode == 2) << run.errors;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
