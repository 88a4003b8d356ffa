/*
 * Runs the cloud validator over a table of edits, each applied to a fresh two-splat cloud, and
 * compares the returned text with the row's expected text, where an empty string means no problem.
 * Separate tests cover the amount of SH data at degree 3, the mismatch message for counts beyond
 * 32 bits, and the state a cloud is left in after a move. Messages are compared word for word, so
 * rewording one in the validator breaks its rows.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "formats/splat_cloud.h"
#include "tests/support/test_clouds.h"

namespace
{

using tes::SplatCloud;

struct ValidationCase
{
    const char* name;
    // Changes the cloud in place. A plain function pointer accepts only lambdas without captures,
    // so an edit can use the namespace constants but no local state.
    void (*edit)(SplatCloud&);
    bool checkFinite;
    const char* expected;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Rows start from two splats of degree 1: 6 positions, 8 rotations, 6 scales, 2 alphas, 6 colors
// and 18 sh floats. The sizes in the messages follow from these numbers and change with the base
// cloud.
const ValidationCase kValidationCases[] = {
    {"consistent", [](SplatCloud&) {}, true, ""},
    {"empty", [](SplatCloud& c) { c = SplatCloud(); }, true, ""},
    {"negative count",
     [](SplatCloud& c)
     {
         c = SplatCloud();
         c.numPoints = -1;
     },
     false, "numPoints is negative"},
    {"short positions", [](SplatCloud& c) { c.positions.resize(5); }, false,
     "positions size mismatch, got 5, expect 6"},
    {"long rotations", [](SplatCloud& c) { c.rotations.resize(9); }, false, "rotations size mismatch, got 9, expect 8"},
    {"short scales", [](SplatCloud& c) { c.scales.clear(); }, false, "scales size mismatch, got 0, expect 6"},
    {"short alphas", [](SplatCloud& c) { c.alphas.resize(1); }, false, "alphas size mismatch, got 1, expect 2"},
    {"short colors", [](SplatCloud& c) { c.colors.resize(3); }, false, "colors size mismatch, got 3, expect 6"},
    {"sh with degree 0", [](SplatCloud& c) { c.shDegree = 0; }, false, "sh size mismatch, got 18, expect 0"},
    {"sh with negative degree", [](SplatCloud& c) { c.shDegree = -2; }, false, "sh size mismatch, got 18, expect 0"},
    {"negative degree, no sh",
     [](SplatCloud& c)
     {
         // The sh array has to be emptied too: a degree outside 0..3 expects 0 values, so leftover
         // data would give "got 18, expect 0" instead of the range message.
         c.shDegree = -1;
         c.sh.clear();
     },
     false, "sh size mismatch, got 0, shDegree -1 is outside 0..3"},
    {"degree above 3", [](SplatCloud& c) { c.shDegree = 4; }, false, "sh size mismatch, got 18, expect 0"},
    {"huge degree",
     [](SplatCloud& c)
     {
         // Squaring a degree of 2^30 overflows a 32-bit int, so this row needs the range handled
         // without such a product.
         c.shDegree = 1 << 30;
         c.sh.clear();
     },
     false, "sh size mismatch, got 0, shDegree 1073741824 is outside 0..3"},
    {"NaN colour and position",
     [](SplatCloud& c)
     {
         // Both arrays are spoiled but the message names positions, which pins that they are
         // checked before colors.
         c.colors[4] = kNaN;
         c.positions[5] = kNaN;
     },
     true, "positions contains non-finite value"},
    {"NaN unchecked",
     [](SplatCloud& c)
     {
         c.colors[4] = kNaN;
         c.positions[5] = kNaN;
     },
     false, ""},
    {"infinite sh last", [](SplatCloud& c) { c.sh[17] = kInf; }, true, "sh contains non-finite value"},
    {"infinite rotation", [](SplatCloud& c) { c.rotations[0] = -kInf; }, true, "rotations contains non-finite value"},
};

// Checks each validation problem and its exact message, in the documented order of checks.
TEST(SplatCloud, ValidationTable)
{
    for (const ValidationCase& test : kValidationCases)
    {
        SplatCloud cloud = vexa::test::makeTestCloud(2, 1); // sh: 2 * 3 * 3 = 18 floats
        test.edit(cloud);
        EXPECT_EQ(tes::validateSplatCloud(cloud, test.checkFinite), test.expected) << test.name;
    }
}

// Checks that degree 3 with one splat expects 45 sh values.
TEST(SplatCloud, DegreeThreeExpects45ShValues)
{
    // One splat of degree 3 has (3 + 1)^2 - 1 = 15 coefficients in 3 channels, so 45 floats.
    SplatCloud cloud = vexa::test::makeTestCloud(1, 3);
    EXPECT_EQ(cloud.sh.size(), 45u);
    EXPECT_EQ(tes::validateSplatCloud(cloud, true), "");
    cloud.sh.pop_back();
    EXPECT_EQ(tes::validateSplatCloud(cloud, true), "sh size mismatch, got 44, expect 45");
}

// Checks that the size comparison uses 64-bit counts and plain decimal numbers.
TEST(SplatCloud, SizeMismatchMessage)
{
    EXPECT_EQ(tes::sizeMismatchMessage(7, 7, "x"), "");
    // 5000000000 is above 2^32; cut to 32 bits it would print as 705032704.
    EXPECT_EQ(tes::sizeMismatchMessage(5000000000ull, 3, "sh"), "sh size mismatch, got 5000000000, expect 3");
}

// Checks that moving a cloud leaves the source arrays empty and copies the scalars.
TEST(SplatCloud, MoveEmptiesSource)
{
    SplatCloud source = vexa::test::makeTestCloud(3, 2);
    source.sourceFormat = "ply";
    SplatCloud moved = std::move(source);
    EXPECT_EQ(moved.numPoints, 3);
    EXPECT_EQ(moved.positions.size(), 9u);
    EXPECT_TRUE(source.positions.empty()); // NOLINT(bugprone-use-after-move): the documented state
    EXPECT_TRUE(source.sh.empty());

    tes::ReadResult result = tes::ReadResult::fromCloud(std::move(moved));
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(result.cloud->shDegree, 2);
}

} // namespace
