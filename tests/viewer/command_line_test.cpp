#include <gtest/gtest.h>

#include "viewer/command_line.h"

namespace
{

struct FramesCase
{
    const char* text;
    std::vector<int32_t> expected;
    size_t warnings;
};

// Checks the frame-list items: empty items skipped, digits read as far as they go, and items that give
// no positive 32-bit number skipped with a warning instead of ending the program.
TEST(CommandLine, ScreenshotFramesTable)
{
    const FramesCase cases[] = {
        {",,3,,7,", {3, 7}, 0},          {"12abc", {12}, 0}, {"abc", {}, 1},
        {"99999999999", {}, 1},          {"0", {}, 1},       {"-3", {}, 1},
        {"  4, +5,6 ", {4, 5, 6}, 0},    {"", {}, 0},        {"10,20,10", {10, 20, 10}, 0},
        {"2147483647", {2147483647}, 0},
    };
    for (const FramesCase& test : cases)
    {
        std::vector<std::string> warnings;
        EXPECT_EQ(vexa::parseScreenshotFrames(test.text, &warnings), test.expected) << test.text;
        EXPECT_EQ(warnings.size(), test.warnings) << test.text;
    }
}

struct ArgsCase
{
    std::vector<std::string> args;
    std::string modelPath;
    std::vector<int32_t> frames;
};

// Checks the argument walk: the last file wins, the last "--screenshot" wins, and a final
// "--screenshot" without a value is taken as the model path.
TEST(CommandLine, ArgumentTable)
{
    const ArgsCase cases[] = {
        {{"viewer"}, "", {}},
        {{"viewer", "a.ply", "b.spz"}, "b.spz", {}},
        {{"viewer", "--screenshot", "10,20", "--screenshot", "5"}, "", {5}},
        {{"viewer", "a.ply", "--screenshot"}, "--screenshot", {}},
        {{"viewer", "--screenshot", "1", "scene.ply"}, "scene.ply", {1}},
        {{"viewer", "--screenshot", "x", "m\xC3\xBC.ply"}, "m\xC3\xBC.ply", {}},
    };
    for (const ArgsCase& test : cases)
    {
        const vexa::CommandLine parsed = vexa::parseCommandLine(test.args);
        EXPECT_EQ(parsed.modelPath, test.modelPath) << test.args.size();
        EXPECT_EQ(parsed.screenshotFrames, test.frames) << test.args.size();
    }
}

} // namespace
