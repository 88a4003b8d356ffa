/*
 * Tests the camera pose that frames a bounding box, comparing computeFramingPose with a distance
 * formula worked out here or with a second call on equivalent inputs. The first two tests fix the
 * absolute distance for wide and narrow views; the fallback and model-transform tests build on
 * that by comparing poses with each other. The rest cover the choice of aspect ratio and the
 * replacement of non-finite numbers.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "src/core/camera_framing.h"

namespace
{

using vexa::BoundingBox;
using vexa::computeFramingPose;

// NaN needs cases of its own because every ordered comparison with it is false, so a plain range
// clamp would let it through.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Checks the unit cube at fov 75 and 16:9: the vertical half-angle decides the distance.
TEST(CameraFraming, FramesCubeFromBelowOnMinusZ)
{
    const BoundingBox box{glm::vec3(-1.0f), glm::vec3(1.0f)};
    const vexa::FramingPose pose = computeFramingPose(box, 75.0f, 16.0f / 9.0f);
    // Distance is 1.2 times the bounding-sphere radius over the tangent of half the fov: the
    // half-diagonal is sqrt(3), so 2.0785 / 0.7673 = 2.7087.
    const double expected = 1.2 * std::sqrt(3.0) / std::tan(37.5 * 3.14159265358979323846 / 180.0);
    EXPECT_NEAR(pose.distance, expected, 1e-4);
    EXPECT_NEAR(pose.distance, 2.709, 1e-3);
    EXPECT_EQ(pose.target, glm::vec3(0.0f));
    EXPECT_NEAR(pose.eye.x, 0.0f, 1e-6);
    // The factors are sin and cos of 22.5 degrees, so the eye sits that far below the target, on
    // its -z side.
    EXPECT_NEAR(pose.eye.y, -0.38268343 * expected, 1e-4);
    EXPECT_NEAR(pose.eye.z, -0.92387953 * expected, 1e-4);
    EXPECT_NEAR(glm::length(pose.eye - pose.target), pose.distance, 1e-4);
}

// Checks that a tall narrow view lets the horizontal half-angle decide the distance.
TEST(CameraFraming, NarrowAspectUsesHorizontalAngle)
{
    const BoundingBox box{glm::vec3(-1.0f), glm::vec3(1.0f)};
    const float aspect = 0.5f;
    const double tv = std::tan(37.5 * 3.14159265358979323846 / 180.0);
    // With an aspect below 1 the horizontal tangent is the smaller one, 0.7673 * 0.5 = 0.3837,
    // which doubles the distance to about 5.417.
    const double th = tv * aspect;
    const vexa::FramingPose pose = computeFramingPose(box, 75.0f, aspect);
    EXPECT_NEAR(pose.distance, 1.2 * std::sqrt(3.0) / th, 1e-3);
}

// Checks the fallbacks for bad fov, aspect and box sizes against the equivalent sane inputs.
TEST(CameraFraming, FallsBackOnBadInputs)
{
    // Off-centre with unequal sides, so the eye comparison also depends on the box centre (3, 4,
    // 6).
    const BoundingBox box{glm::vec3(2.0f, 3.0f, 4.0f), glm::vec3(4.0f, 5.0f, 8.0f)};
    struct Case
    {
        const char* name;
        BoundingBox box;
        float fov;
        float aspect;
        BoundingBox saneBox;
        float saneFov;
        float saneAspect;
    };
    const BoundingBox point{glm::vec3(1.0f), glm::vec3(1.0f)};
    // A half-side of 0.5 / sqrt(3) gives a half-diagonal of 0.5, hence a full diagonal of 1 around
    // the same centre as the point.
    const BoundingBox unitAtPoint{glm::vec3(1.0f) - glm::vec3(0.5f / std::sqrt(3.0f)),
                                  glm::vec3(1.0f) + glm::vec3(0.5f / std::sqrt(3.0f))};
    const BoundingBox infinite{glm::vec3(0.0f), glm::vec3(std::numeric_limits<float>::infinity())};
    const Case cases[] = {
        {"fov 200 is 120", box, 200.0f, 1.5f, box, 120.0f, 1.5f},
        {"fov 5 is 15", box, 5.0f, 1.5f, box, 15.0f, 1.5f},
        {"fov NaN is 75", box, kNan, 1.5f, box, 75.0f, 1.5f},
        {"aspect 0 is 16:9", box, 60.0f, 0.0f, box, 60.0f, vexa::kDefaultAspect},
        {"aspect NaN is 16:9", box, 60.0f, kNan, box, 60.0f, vexa::kDefaultAspect},
        {"aspect negative is 16:9", box, 60.0f, -2.0f, box, 60.0f, vexa::kDefaultAspect},
        {"zero-size box frames size 1", point, 60.0f, 1.5f, unitAtPoint, 60.0f, 1.5f},
    };
    for (const Case& c : cases)
    {
        const vexa::FramingPose got = computeFramingPose(c.box, c.fov, c.aspect);
        // Both poses come from the same function, so this proves only that the bad input acts like
        // its replacement.
        const vexa::FramingPose want = computeFramingPose(c.saneBox, c.saneFov, c.saneAspect);
        EXPECT_NEAR(got.distance, want.distance, 1e-4) << c.name;
        EXPECT_NEAR(glm::length(got.eye - want.eye), 0.0f, 1e-4) << c.name;
    }
    // Only the distance is checked here; the eye and target are left open.
    const vexa::FramingPose huge = computeFramingPose(infinite, 60.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(huge.distance));
}

// Checks which sizes give the framing aspect.
TEST(CameraFraming, AspectPrefersPanelThenSurface)
{
    EXPECT_FLOAT_EQ(vexa::framingAspect(800, 400, 1280, 720), 2.0f);
    // One zero panel side is enough to drop the panel: 1000 / 500 is used although the panel
    // height is 400.
    EXPECT_FLOAT_EQ(vexa::framingAspect(0, 400, 1000, 500), 2.0f);
    EXPECT_FLOAT_EQ(vexa::framingAspect(800, 0, 300, 600), 0.5f);
    EXPECT_FLOAT_EQ(vexa::framingAspect(0, 0, 0, 720), vexa::kDefaultAspect);
}

// Checks that the scene framing moves the box by the model transform before framing it.
TEST(CameraFraming, FocusAppliesModelTransform)
{
    const BoundingBox box{glm::vec3(-1.0f), glm::vec3(1.0f)};
    vexa::ModelTransform transform;
    transform.position = glm::vec3(10.0f, 0.0f, 0.0f);
    transform.uniformScale = 2.0f;
    const vexa::FramingPose pose = vexa::focusOnScene(box, transform, 75.0f, 16.0f / 9.0f);
    // Scaling by 2 and then moving by 10 along x turns -1..1 into 8..12 on x and -2..2 on y and z.
    const vexa::FramingPose direct = computeFramingPose(
        BoundingBox{glm::vec3(8.0f, -2.0f, -2.0f), glm::vec3(12.0f, 2.0f, 2.0f)}, 75.0f, 16.0f / 9.0f);
    EXPECT_NEAR(glm::length(pose.target - glm::vec3(10.0f, 0.0f, 0.0f)), 0.0f, 1e-5);
    EXPECT_NEAR(pose.distance, direct.distance, 1e-4);
    EXPECT_NEAR(pose.distance, 2.0f * computeFramingPose(box, 75.0f, 16.0f / 9.0f).distance, 1e-3);
}

// Checks that finiteOr replaces exactly the non-finite values.
TEST(CameraFraming, FiniteOr)
{
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(vexa::finiteOr(kNan, 75.0f), 75.0f);
    EXPECT_EQ(vexa::finiteOr(infinity, 1.0f), 1.0f);
    EXPECT_EQ(vexa::finiteOr(-infinity, 1.0f), 1.0f);
    // Negative numbers and zero are finite, so they must come back unchanged.
    EXPECT_EQ(vexa::finiteOr(-3.5f, 1.0f), -3.5f);
    EXPECT_EQ(vexa::finiteOr(0.0f, 1.0f), 0.0f);
    EXPECT_EQ(vexa::finiteOr(std::numeric_limits<float>::max(), 1.0f), std::numeric_limits<float>::max());
}

} // namespace
