/*
 * Exercises the viewer's test switches without touching the process environment: the frame-time
 * parser gets its texts directly, and the reader gets a lookup function backed by a map or by
 * nothing. The last test uses a real file in the temporary directory, since a hold ends when its
 * file appears. The tests share no state, so they can run in any order.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "viewer/test_switches.h"

namespace
{

// Checks which texts of VEXA_TEST_MIN_FRAME_MS slow the frames down and which are ignored.
TEST(TestSwitches, MinFrameMsTakesOnlyAPlainNumberInRange)
{
    struct Case
    {
        const char* text;
        int32_t expected;
    };
    // Both ends of the range are pinned: 1 and 10000 are accepted, 10001 gives 0. Since rejected
    // text also gives 0, the result can't tell "off" from "malformed".
    const Case cases[] = {
        {"300", 300}, {"1", 1},   {"10000", 10000}, {"10001", 0}, {"0", 0},           {"-5", 0},
        {"", 0},      {"30x", 0}, {" 30", 0},       {"3.5", 0},   {"99999999999", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexa::parseMinFrameMs(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(vexa::parseMinFrameMs(nullptr), 0);
}

// Checks that the switches are read from the lookup they are given, and that an environment without
// them leaves every default.
TEST(TestSwitches, ReadFromTheEnvironmentOnce)
{
    const std::map<std::string, std::string> set = {
        {"VEXA_EXIT_AFTER_FRAMES", "12"},
        {"VEXA_TEST_SURFACE_LOSS", "3,2"},
        {"VEXA_TEST_MIN_FRAME_MS", "250"},
        {"VEXA_ITEM_PROBE_FILE", "/tmp/probe.txt"},
        {"VEXA_OPEN_POPUP", "about"},
        {"VEXA_MAX_STORAGE_BINDING_BYTES", "4096"},
        {"VEXA_TEST_HOLD_LOAD_UNTIL", "/tmp/release"},
        {"VEXA_TEST_HOLD_FIRST_DRAW_UNTIL", "/tmp/draw"},
        {"VEXA_TEST_MAX_INTERSECTION_BYTES", "64"},
    };
    const vexa::TestSwitches read = vexa::readTestSwitches(
        [&](const char* name)
        {
            // An absent name gives null, as getenv does. The returned pointer aims into `set`,
            // which must stay alive and unchanged while the switches are read.
            const auto found = set.find(name);
            return found == set.end() ? nullptr : found->second.c_str();
        });
    EXPECT_EQ(read.exitAfterFrames, 12);
    // Stops the test here if the value is missing, because dereferencing an empty optional below
    // would be undefined.
    ASSERT_TRUE(read.surfaceLoss.has_value());
    EXPECT_EQ(read.surfaceLoss->frame, 3);
    EXPECT_EQ(read.surfaceLoss->failures, 2);
    EXPECT_EQ(read.minFrameMs, 250);
    EXPECT_EQ(read.itemProbeFile, "/tmp/probe.txt");
    EXPECT_EQ(read.openPopup, "about");
    EXPECT_EQ(read.bindingLimitBytes, 4096u);
    EXPECT_EQ(read.holdLoadUntil, "/tmp/release");
    EXPECT_EQ(read.holdFirstDrawUntil, "/tmp/draw");
    EXPECT_EQ(read.intersectionLimitBytes, 64u);

    const vexa::TestSwitches none = vexa::readTestSwitches([](const char*) { return nullptr; });
    EXPECT_FALSE(none.exitAfterFrames.has_value());
    EXPECT_FALSE(none.surfaceLoss.has_value());
    EXPECT_FALSE(none.bindingLimitBytes.has_value());
    EXPECT_EQ(none.minFrameMs, 0);
    EXPECT_TRUE(none.itemProbeFile.empty());
    EXPECT_TRUE(none.openPopup.empty());
    EXPECT_TRUE(none.holdLoadUntil.empty());
    EXPECT_TRUE(none.holdFirstDrawUntil.empty());
    EXPECT_FALSE(none.intersectionLimitBytes.has_value());
}

// Checks that a hold lasts while its release file is named and missing, and ends once the file exists;
// an unset switch holds nothing.
TEST(TestSwitches, HoldLastsUntilTheReleaseFileExists)
{
    // The process id keeps test processes running at the same time from releasing each other's
    // hold.
    const std::filesystem::path release =
        std::filesystem::temp_directory_path() / ("vexa_hold_release_" + std::to_string(::getpid()));
    // A leftover file would end the hold before it is checked; removing a missing one is no error.
    std::filesystem::remove(release);
    EXPECT_FALSE(vexa::heldUntilReleased(""));
    EXPECT_TRUE(vexa::heldUntilReleased(release.string()));
    // The temporary stream closes at the end of this statement, so the file exists before the next
    // check.
    std::ofstream(release).put('\n');
    EXPECT_FALSE(vexa::heldUntilReleased(release.string()));
    std::filesystem::remove(release);
}

} // namespace
