/*
 * Exercises the command-line layer of the splat tools in process, without starting a program.
 * Argument lists go to the two command parsers, and the tests compare the filled command or the
 * returned message, where an empty message means success and a refusal is matched word for word.
 * The camera test takes its expected pose from the viewer's framing function instead of fixed
 * coordinates, and the progress bar is compared as exact text. Commands are built anew for each
 * parse, so no value can carry over from an earlier one.
 */
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/camera_framing.h"
#include "tools/progress_bar.h"
#include "tools/render_camera.h"
#include "tools/render_command.h"
#include "tools/simplify_command.h"
#include "tools/tool_arguments.h"

namespace
{

// Lets call sites pass a braced list, which becomes the vector here. The vector holds views, not
// copies of the text; string literals satisfy that because they live for the whole run.
std::string parseSimplify(const std::vector<std::string_view>& arguments, vexa::tools::SimplifyCommand& command)
{
    return vexa::tools::parseSimplifyCommand(arguments, command);
}

std::string parseRender(const std::vector<std::string_view>& arguments, vexa::tools::RenderCommand& command)
{
    return vexa::tools::parseRenderCommand(arguments, command);
}

// Checks the strict value parsers: the whole text, finite, with the separators a triple needs.
TEST(ToolArguments, ParsesWholeValuesOnly)
{
    // An empty optional never equals a number, so this also fails when the text is refused. 0.25
    // is exact in binary and needs no tolerance.
    EXPECT_EQ(vexa::tools::parseReal("0.25"), 0.25);
    EXPECT_EQ(vexa::tools::parseReal("-1e3"), -1000.0);
    // "1e999" is well formed but lies beyond the range of a double (about 1.8e308), so overflow
    // has to be a refusal and not infinity.
    for (const char* bad : {"", "0.5x", " 1", "nan", "inf", "1e999"})
        EXPECT_EQ(vexa::tools::parseReal(bad), std::nullopt) << bad;
    EXPECT_EQ(vexa::tools::parseInteger("-7"), -7);
    // The twenty-digit value exceeds the signed 64-bit maximum of about 9.2e18, so it must be
    // refused instead of wrapped or cut to the limit. A minus sign is accepted, a plus sign is
    // not.
    for (const char* bad : {"", "7.0", "7 ", "+7", "99999999999999999999"})
        EXPECT_EQ(vexa::tools::parseInteger(bad), std::nullopt) << bad;
    const std::array<float, 3> triple = {1.5f, -2.0f, 0.0f};
    EXPECT_EQ(vexa::tools::parseTriple("1.5,-2,0"), triple);
    // "1e39" fits a double but not a float, whose maximum is about 3.4e38, so the range that
    // counts for a triple is that of float.
    for (const char* bad : {"1,2", "1,2,3,4", "1,,3", "a,b,c", "1;2;3", "1,2,1e39"})
        EXPECT_EQ(vexa::tools::parseTriple(bad), std::nullopt) << bad;
}

// Checks that splat-simplify's options land in the simplifier's options, and that the defaults are
// the Simplify panel's.
TEST(SimplifyCommand, ParsesOptions)
{
    vexa::tools::SimplifyCommand command;
    // Every value given here differs from the default checked further down, so an option that was
    // read but not stored would show up.
    ASSERT_EQ(parseSimplify({"in.ply", "out.spz", "--ratio", "0.1", "--sh-degree", "1", "--knn", "8", "--merge-cap",
                             "0.25", "--opacity-threshold", "0.05", "--sor-neighbors", "12", "--sor-std-ratio", "1.5",
                             "--merge-by", "contribution"},
                            command),
              "");
    EXPECT_EQ(command.input, "in.ply");
    EXPECT_EQ(command.output, "out.spz");
    EXPECT_EQ(command.options.ratio, 0.1);
    EXPECT_EQ(command.options.targetShDegree, 1);
    EXPECT_EQ(command.options.knnNeighbors, 8);
    EXPECT_EQ(command.options.mergeCap, 0.25);
    // The f suffix matters: 0.05 rounds differently as a float and as a double, so comparing this
    // field with a plain 0.05 would fail.
    EXPECT_EQ(command.options.opacityPruneThreshold, 0.05f);
    EXPECT_EQ(command.options.sorNeighbors, 12);
    EXPECT_EQ(command.options.sorStdRatio, 1.5f);
    EXPECT_EQ(command.options.mergeCriterion, vexa::simplify::MergeCriterion::Contribution);

    vexa::tools::SimplifyCommand defaults;
    ASSERT_EQ(parseSimplify({"a.ply", "b.ply", "--sh-degree", "keep"}, defaults), "");
    EXPECT_EQ(defaults.options.ratio, 0.5);
    EXPECT_EQ(defaults.options.knnNeighbors, 16);
    EXPECT_EQ(defaults.options.mergeCap, 0.5);
    EXPECT_EQ(defaults.options.opacityPruneThreshold, 0.1f);
    // The keyword "keep" was passed above, so this checks that it is stored as -1, a value outside
    // the degrees 0 to 3.
    EXPECT_EQ(defaults.options.targetShDegree, -1);
    EXPECT_EQ(defaults.options.sorNeighbors, 0);
    EXPECT_EQ(defaults.options.sorStdRatio, 2.0f);
    EXPECT_EQ(defaults.options.mergeCriterion, vexa::simplify::MergeCriterion::Coverage);

    // the criterion's earlier name still chooses it
    for (const char* name : {"coverage", "distance"})
    {
        vexa::tools::SimplifyCommand named;
        // Start from the other criterion. Coverage is the default, so without this line a parser
        // that ignored the name would still pass.
        named.options.mergeCriterion = vexa::simplify::MergeCriterion::Contribution;
        ASSERT_EQ(parseSimplify({"a.ply", "b.ply", "--merge-by", name}, named), "") << name;
        EXPECT_EQ(named.options.mergeCriterion, vexa::simplify::MergeCriterion::Coverage) << name;
    }
}

// Checks that every value outside the panel's range, unknown options and missing files are refused
// with a message naming the argument.
TEST(SimplifyCommand, RefusesBadArguments)
{
    struct Case
    {
        std::vector<std::string_view> arguments;
        std::string message;
    };
    // Several values sit just past a limit, such as 65 neighbours against 64 and 257 against 256,
    // while "8.5" is in range but not whole. An option that ends the list is reported as "got
    // nothing", without quotes.
    const Case cases[] = {
        {{"a.ply"}, "splat-simplify: needs IN and OUT"},
        {{"a.ply", "b.ply", "c.ply"}, "splat-simplify: unexpected argument \"c.ply\""},
        {{"a.ply", "b.ply", "--ratio", "0"}, "splat-simplify: --ratio needs a number from 0.01 to 1, got \"0\""},
        {{"a.ply", "b.ply", "--ratio"}, "splat-simplify: --ratio needs a number from 0.01 to 1, got nothing"},
        {{"a.ply", "b.ply", "--knn", "65"}, "splat-simplify: --knn needs a whole number from 1 to 64, got \"65\""},
        {{"a.ply", "b.ply", "--knn", "8.5"}, "splat-simplify: --knn needs a whole number from 1 to 64, got \"8.5\""},
        {{"a.ply", "b.ply", "--merge-cap", "0.6"},
         "splat-simplify: --merge-cap needs a number from 0.01 to 0.5, got \"0.6\""},
        {{"a.ply", "b.ply", "--opacity-threshold", "-0.1"},
         "splat-simplify: --opacity-threshold needs a number from 0 to 1, got \"-0.1\""},
        {{"a.ply", "b.ply", "--sor-neighbors", "257"},
         "splat-simplify: --sor-neighbors needs a whole number from 0 to 256, got \"257\""},
        {{"a.ply", "b.ply", "--sor-std-ratio", "11"},
         "splat-simplify: --sor-std-ratio needs a number from 0.1 to 10, got \"11\""},
        {{"a.ply", "b.ply", "--sh-degree", "4"}, "splat-simplify: --sh-degree needs 0, 1, 2, 3 or keep, got \"4\""},
        {{"a.ply", "b.ply", "--merge-by", "colour"},
         "splat-simplify: --merge-by needs coverage or contribution, got \"colour\""},
        {{"a.ply", "b.ply", "--fast"}, "splat-simplify: unknown option --fast"},
    };
    for (const Case& test : cases)
    {
        vexa::tools::SimplifyCommand command;
        // Only the message is compared; what a refused parse leaves in the command is not checked.
        EXPECT_EQ(parseSimplify(test.arguments, command), test.message);
    }
}

// Checks splat-render's options and their defaults (the viewer's field of view, guides on).
TEST(RenderCommand, ParsesOptions)
{
    vexa::tools::RenderCommand command;
    ASSERT_EQ(parseRender({"in.spz", "out.png", "--size", "640x360", "--eye", "1,2,3", "--target", "0,0,0", "--up",
                           "0,0,1", "--fov", "50", "--sh-degree", "2", "--background", "0.1,0.2,0.3", "--no-guides"},
                          command),
              "");
    EXPECT_EQ(command.width, 640u);
    EXPECT_EQ(command.height, 360u);
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ(command.eye, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(command.target, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(command.up, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(command.fovDeg, 50.0f);
    EXPECT_EQ(command.shDegree, 2);
    EXPECT_EQ(command.background, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_FALSE(command.guides);
    EXPECT_FALSE(command.view.has_value());

    vexa::tools::RenderCommand view;
    // The option takes three separate arguments, "3", "of" and "6". The index stays one-based, as
    // typed.
    ASSERT_EQ(parseRender({"in.ply", "out.png", "--view", "3", "of", "6"}, view), "");
    // Stops the test here if no view was stored, because the next lines dereference the optional.
    ASSERT_TRUE(view.view.has_value());
    EXPECT_EQ(view.view->index, 3u);
    EXPECT_EQ(view.view->count, 6u);
    EXPECT_EQ(view.width, 1280u);
    EXPECT_EQ(view.height, 720u);
    EXPECT_EQ(view.fovDeg, 75.0f);
    EXPECT_TRUE(view.guides);
    EXPECT_FALSE(view.shDegree.has_value());
}

// Checks the refusals of splat-render's command line.
TEST(RenderCommand, RefusesBadArguments)
{
    struct Case
    {
        std::vector<std::string_view> arguments;
        std::string message;
    };
    // Some entries are well formed and fail on a later rule: "1,2,3" is a valid eye but lacks its
    // target, and "1,2,0" is a valid triple whose 2 exceeds 1. "0x10" is read as width 0 and
    // height 10, not as a hexadecimal number.
    const Case cases[] = {
        {{"in.ply"}, "splat-render: needs IN and OUT.png"},
        {{"in.ply", "out.png", "--size", "0x10"},
         "splat-render: --size needs WxH with sides from 1 to 8192, got \"0x10\""},
        {{"in.ply", "out.png", "--size", "640"},
         "splat-render: --size needs WxH with sides from 1 to 8192, got \"640\""},
        {{"in.ply", "out.png", "--eye", "1,2"}, "splat-render: --eye needs three numbers x,y,z, got \"1,2\""},
        {{"in.ply", "out.png", "--eye", "1,2,3"}, "splat-render: --eye and --target go together"},
        {{"in.ply", "out.png", "--view", "7", "of", "6"},
         "splat-render: --view needs \"N of M\" with 1 <= N <= M <= 10000"},
        {{"in.ply", "out.png", "--view", "1", "in", "6"},
         "splat-render: --view needs \"N of M\" with 1 <= N <= M <= 10000"},
        {{"in.ply", "out.png", "--view", "1", "of", "2", "--eye", "1,1,1", "--target", "0,0,0"},
         "splat-render: --view places the camera itself; it takes no --eye, --target or --up"},
        {{"in.ply", "out.png", "--fov", "180"}, "splat-render: --fov needs degrees from 1 to 179, got \"180\""},
        {{"in.ply", "out.png", "--sh-degree", "-1"}, "splat-render: --sh-degree needs 0, 1, 2 or 3, got \"-1\""},
        {{"in.ply", "out.png", "--background", "1,2,0"}, "splat-render: --background needs r,g,b from 0 to 1"},
        {{"in.ply", "out.png", "--guides"}, "splat-render: unknown option --guides"},
    };
    for (const Case& test : cases)
    {
        vexa::tools::RenderCommand command;
        EXPECT_EQ(parseRender(test.arguments, command), test.message);
    }
}

// Checks the orbit: view 1 is the viewer's framing, the others turn the eye about the vertical axis
// through the target at the same height and distance, a quarter turn taking x to -z.
TEST(RenderCamera, OrbitsTheFramedBox)
{
    // The box is centred on (0, 0, 1), away from the world origin.
    const vexa::BoundingBox box{glm::vec3(-1.0f, -2.0f, -1.0f), glm::vec3(1.0f, 2.0f, 3.0f)};
    const vexa::tools::RenderPose first = vexa::tools::orbitPose(box, 75.0f, 16.0f / 9.0f, 1, 4);
    const vexa::FramingPose framing = vexa::focusOnScene(box, vexa::ModelTransform{}, 75.0f, 16.0f / 9.0f);
    // Exact equality is intended: the first view must be the framing itself, with no rounding from
    // a rotation.
    EXPECT_EQ(first.eye, framing.eye);
    EXPECT_EQ(first.target, framing.target);
    EXPECT_EQ(first.up, glm::vec3(0.0f, 1.0f, 0.0f));

    const glm::vec3 offset = framing.eye - framing.target;
    // View 2 of 4 is one step of 360 / 4 = 90 degrees.
    const vexa::tools::RenderPose second = vexa::tools::orbitPose(box, 75.0f, 16.0f / 9.0f, 2, 4);
    const glm::vec3 turned = second.eye - second.target;
    // An offset of (3, y, 4), for example, becomes (4, y, -3). The tolerance absorbs the rounding
    // of the rotation.
    EXPECT_NEAR(turned.x, offset.z, 1e-4f); // (x, z) -> (z, -x) for a quarter turn
    EXPECT_NEAR(turned.y, offset.y, 1e-4f);
    EXPECT_NEAR(turned.z, -offset.x, 1e-4f);
    // Two steps make a half turn, which negates z.
    const vexa::tools::RenderPose third = vexa::tools::orbitPose(box, 75.0f, 16.0f / 9.0f, 3, 4);
    EXPECT_NEAR(third.eye.z - third.target.z, -offset.z, 1e-4f);
}

// Checks the bar's text: filled cells, the percentage, the stage, and the clamping of odd fractions.
TEST(ProgressBar, Line)
{
    // Half of 10 cells gives 5 filled. The percentage is padded to three characters, so the stage
    // text starts in the same column at 0, 50 and 100 percent.
    EXPECT_EQ(vexa::tools::progressLine(0.5f, "Pass 1: merging 10 pairs", 10),
              "[#####.....]  50% Pass 1: merging 10 pairs");
    EXPECT_EQ(vexa::tools::progressLine(1.0f, "Complete", 4), "[####] 100% Complete");
    EXPECT_EQ(vexa::tools::progressLine(-1.0f, "Starting", 4), "[....]   0% Starting");
    // NaN compares false with both limits, so an ordinary clamp can let it through; it has to come
    // out as 0.
    EXPECT_EQ(vexa::tools::progressLine(std::nanf(""), "x", 2), "[..]   0% x");
}

} // namespace
