#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "src/core/camera.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::Camera;

void expectMatNear(const glm::mat4& got, const glm::mat4& want, float tolerance)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(got[c][r], want[c][r], tolerance) << "column " << c << " row " << r;
}

void expectVecNear(const glm::vec3& got, const glm::vec3& want, float tolerance)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

// Checks a new camera's axes and identity view.
TEST(Camera, Defaults)
{
    const Camera camera;
    EXPECT_EQ(camera.forward(), glm::vec3(0, 0, -1));
    EXPECT_EQ(camera.right(), glm::vec3(1, 0, 0));
    EXPECT_EQ(camera.up(), glm::vec3(0, 1, 0));
    EXPECT_EQ(camera.viewMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(camera.fov(), 60.0f);
    EXPECT_FALSE(camera.hasCustomIntrinsics());
    EXPECT_FALSE(camera.hasViewOverride());
}

// Checks the view matrix against glm::lookAtRH for random poses.
TEST(Camera, ViewMatrixMatchesGlm)
{
    vexa::test::SeededRandom random(21);
    for (int i = 0; i < 20; ++i)
    {
        Camera camera;
        const glm::vec3 eye(random.uniform(-10, 10), random.uniform(-10, 10), random.uniform(-10, 10));
        camera.setPosition(eye);
        camera.setOrientation(glm::normalize(
            glm::quat(random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1))));
        const glm::mat4 want = glm::lookAtRH(eye, eye + camera.forward(), camera.up());
        expectMatNear(camera.viewMatrix(), want, 1e-5f);
        // the view maps the eye to the origin and forward to -z
        const glm::vec4 ahead = camera.viewMatrix() * glm::vec4(eye + camera.forward(), 1.0f);
        expectVecNear(glm::vec3(ahead), glm::vec3(0, 0, -1), 1e-4f);
    }
}

// Checks the projection elements, y flipped, against glm's right-handed perspective.
TEST(Camera, ProjectionMatrix)
{
    Camera camera;
    const float aspect = 16.0f / 9.0f;
    const glm::mat4 p = camera.projectionMatrix(aspect);
    const float t = std::tan(glm::radians(30.0f));
    EXPECT_NEAR(p[0][0], 1.0f / (t * aspect), 1e-5f);
    EXPECT_NEAR(p[1][1], -1.0f / t, 1e-5f);
    glm::mat4 want = glm::perspectiveRH_NO(glm::radians(60.0f), aspect, 0.01f, 1000000.0f);
    want[1][1] = -want[1][1];
    expectMatNear(p, want, 1e-4f);
    camera.setFov(90.0f);
    EXPECT_NEAR(camera.projectionMatrix(1.0f)[1][1], -1.0f, 1e-5f);
}

// Checks lookAt: from +z at the origin keeps the identity, from -z turns half way about y, and a
// general target puts forward on the target direction.
TEST(Camera, LookAt)
{
    Camera camera;
    camera.setPosition({0, 0, 1});
    camera.lookAt({0, 0, 0}, {0, 1, 0});
    expectVecNear(camera.forward(), {0, 0, -1}, 1e-6f);
    EXPECT_NEAR(std::abs(camera.orientation().w), 1.0f, 1e-6f);

    camera.setPosition({0, 0, -1});
    camera.lookAt({0, 0, 0}, {0, 1, 0});
    expectVecNear(camera.forward(), {0, 0, 1}, 1e-6f);
    expectVecNear(camera.up(), {0, 1, 0}, 1e-6f);
    EXPECT_NEAR(std::abs(camera.orientation().y), 1.0f, 1e-6f);

    camera.setPosition({3, 4, 5});
    camera.lookAt({-1, 0, 2}, {0, 1, 0});
    expectVecNear(camera.forward(), glm::normalize(glm::vec3(-4, -4, -3)), 1e-5f);
    EXPECT_NEAR(camera.right().y, 0.0f, 1e-5f); // no roll
}

// Checks the degenerate lookAt cases: a target at the eye (or a non-finite one) keeps the orientation;
// looking straight down or up along the up vector still faces the target, with a finite orientation
// whose heading comes from the camera's own axes.
TEST(Camera, DegenerateLookAtStaysFinite)
{
    const float nan = std::nanf("");
    const glm::quat tilted = glm::normalize(glm::quat(0.9f, 0.1f, 0.3f, -0.2f));
    const glm::quat level(1.0f, 0.0f, 0.0f, 0.0f); // looking along -z
    struct Case
    {
        const char* name;
        glm::quat start;
        glm::vec3 target;
        glm::vec3 up;
        bool keepsOrientation;
        glm::vec3 forward; // when the orientation changes
        glm::vec3 cameraUp;
    };
    const Case cases[] = {
        {"target at the eye", tilted, {1, 2, 3}, {0, 1, 0}, true, {}, {}},
        {"non-finite target", tilted, {nan, 0, 0}, {0, 1, 0}, true, {}, {}},
        {"straight down from a level view", level, {1, -8, 3}, {0, 1, 0}, false, {0, -1, 0}, {0, 0, -1}},
        {"straight up from a level view", level, {1, 12, 3}, {0, 1, 0}, false, {0, 1, 0}, {0, 0, 1}},
        {"zero up vector", level, {1, 2, -7}, {0, 0, 0}, false, {0, 0, -1}, {0, 1, 0}},
        {"up vector along the view", level, {1, 2, -7}, {0, 0, 3}, false, {0, 0, -1}, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        Camera camera;
        camera.setPosition({1, 2, 3});
        camera.setOrientation(c.start);
        camera.lookAt(c.target, c.up);
        const glm::quat q = camera.orientation();
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) << c.name;
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f) << c.name;
        if (c.keepsOrientation)
        {
            EXPECT_EQ(q, c.start) << c.name;
            continue;
        }
        expectVecNear(camera.forward(), c.forward, 1e-5f);
        expectVecNear(camera.up(), c.cameraUp, 1e-5f);
    }

    // straight down from a view already looking down keeps its heading through the camera's up
    Camera camera;
    camera.setPosition({0, 5, 0});
    camera.lookAt({0, 0, 0}, {0, 1, 0});
    const glm::vec3 upBefore = camera.up();
    camera.setPosition({4, 5, 4});
    camera.lookAt({4, -1, 4}, {0, 1, 0});
    expectVecNear(camera.forward(), {0, -1, 0}, 1e-5f);
    expectVecNear(camera.up(), upBefore, 1e-5f);
}

// Checks that the field of view is clamped to [15, 120] degrees and never made non-finite.
TEST(Camera, FieldOfViewIsSanitised)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const struct
    {
        float value;
        float stored;
    } cases[] = {{75.0f, 75.0f},         {200.0f, 120.0f},  {5.0f, 15.0f},      {-30.0f, 15.0f},
                 {std::nanf(""), 60.0f}, {infinity, 60.0f}, {-infinity, 60.0f}, {120.0f, 120.0f}};
    for (const auto& c : cases)
    {
        Camera camera; // starts at 60
        camera.setFov(c.value);
        EXPECT_EQ(camera.fov(), c.stored) << "fov " << c.value;
        EXPECT_TRUE(std::isfinite(camera.projectionMatrix(16.0f / 9.0f)[1][1])) << "fov " << c.value;
    }
}

// Checks the Hamilton product against glm's and the identity cases, and the normalisation rules.
TEST(Camera, QuaternionHelpers)
{
    const glm::quat a = glm::normalize(glm::quat(0.8f, 0.1f, -0.4f, 0.3f));
    const glm::quat b = glm::normalize(glm::quat(-0.2f, 0.6f, 0.5f, 0.1f));
    const glm::quat ab = vexa::multiplyQuaternions(a, b);
    const glm::quat want = a * b;
    EXPECT_NEAR(ab.x, want.x, 1e-6f);
    EXPECT_NEAR(ab.y, want.y, 1e-6f);
    EXPECT_NEAR(ab.z, want.z, 1e-6f);
    EXPECT_NEAR(ab.w, want.w, 1e-6f);
    const glm::vec3 v(1, 2, 3);
    expectVecNear(ab * v, a * (b * v), 1e-5f); // b first, then a
    const glm::quat identity(1, 0, 0, 0);
    EXPECT_EQ(vexa::multiplyQuaternions(identity, a), a);
    EXPECT_EQ(vexa::multiplyQuaternions(a, identity), a);

    EXPECT_EQ(vexa::normalizeQuaternion(glm::quat(0, 0, 0, 0)), identity);
    EXPECT_EQ(vexa::normalizeQuaternion(glm::quat(2, 0, 0, 0)), identity);
    const glm::quat n = vexa::normalizeQuaternion(glm::quat(std::nanf(""), 0, 0, 1));
    EXPECT_TRUE(std::isnan(n.w));
}

} // namespace
