#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/tool_run.h"

namespace
{

namespace fs = std::filesystem;
using vexa::test::runTool;
using vexa::test::ToolRun;

class ToolInput : public vexa::test::ToolTest
{
};

// Checks that every tool refuses a FIFO named as its input at once, as the viewer does, instead of
// waiting for a writer that never comes: exit 1 with the reason, within the 20 s the run is given
// (timeout's 124 would mean it blocked). No output file is left.
TEST_F(ToolInput, RefusesAFifoWithoutWaiting)
{
    const fs::path fifo = folder / "pipe.ply";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path out = folder / "out.ply";
    const struct
    {
        const char* tool;
        const char* program;
        std::string output;
    } tools[] = {
        {"splat-convert", VEXA_SPLAT_CONVERT, out.string()},
        {"splat-simplify", VEXA_SPLAT_SIMPLIFY, out.string()},
        {"splat-render", VEXA_SPLAT_RENDER, (folder / "out.png").string()},
    };
    for (const auto& test : tools)
    {
        const ToolRun run = runTool("timeout", {"20", test.program, fifo.string(), test.output}, folder);
        EXPECT_EQ(run.exitCode, 1) << test.tool;
        EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')),
                  std::string(test.tool) + ": cannot read \"" + fifo.string() + "\" (not a regular file)");
        EXPECT_FALSE(fs::exists(test.output)) << test.tool;
    }
}

} // namespace
