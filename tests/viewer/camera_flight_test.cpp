#include <cmath>

#include <gtest/gtest.h>

#include "viewer/camera_flight.h"

namespace
{

using vexa::CameraBookmark;

CameraBookmark pose(glm::vec3 position, glm::quat rotation, float fov, glm::vec3 focal, const char* name)
{
    CameraBookmark b;
    b.name = name;
    b.position = position;
    b.rotation = rotation;
    b.fov = fov;
    b.focalPoint = focal;
    b.focusDistance = glm::length(focal - position);
    return b;
}

// A quarter turn about y, as a unit quaternion (w, x, y, z).
glm::quat quarterTurnY()
{
    return glm::quat(std::sqrt(0.5f), 0.0f, std::sqrt(0.5f), 0.0f);
}

void expectSameOrientation(const glm::quat& a, const glm::quat& b, float tolerance)
{
    // q and -q turn the camera alike
    const float d = std::abs(a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z);
    EXPECT_NEAR(d, 1.0f, tolerance);
}

// Checks the capture of the current pose: the camera's position, orientation and field of view and
// the controller's focus.
TEST(CameraFlight, MakeBookmarkCapturesPose)
{
    vexa::Camera camera;
    camera.setFov(40.0f);
    vexa::CameraController controller(camera);
    controller.setPose(glm::vec3(0.0f, 0.0f, 4.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    const CameraBookmark b = vexa::makeCameraBookmark(camera, controller, "Front");
    EXPECT_EQ(b.name, "Front");
    EXPECT_EQ(b.position, camera.position());
    EXPECT_EQ(b.rotation, camera.orientation());
    EXPECT_EQ(b.fov, 40.0f);
    EXPECT_EQ(b.focalPoint, glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(b.focusDistance, 3.0f);
}

// Checks the blend: halfway at t = 0.5 exactly (smoothstep of 0.5 is 0.5), the ends at 0 and 1 and
// beyond, the target's name, and a rotation halfway along the arc.
TEST(CameraFlight, InterpolatesWithSmoothstep)
{
    const CameraBookmark from =
        pose(glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 30.0f, glm::vec3(0.0f, 0.0f, -2.0f), "A");
    const CameraBookmark to =
        pose(glm::vec3(2.0f, 4.0f, 6.0f), quarterTurnY(), 90.0f, glm::vec3(4.0f, 4.0f, 6.0f), "B");

    const CameraBookmark half = vexa::interpolateBookmarks(from, to, 0.5f);
    EXPECT_EQ(half.name, "B");
    EXPECT_EQ(half.position, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(half.focalPoint, glm::vec3(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(half.fov, 60.0f);
    EXPECT_EQ(half.focusDistance, 2.0f);
    const glm::quat eighthTurn(std::cos(glm::radians(22.5f)), 0.0f, std::sin(glm::radians(22.5f)), 0.0f);
    expectSameOrientation(half.rotation, eighthTurn, 1e-6f);

    const struct
    {
        float t;
        const CameraBookmark* expected;
    } ends[] = {{0.0f, &from}, {-3.0f, &from}, {1.0f, &to}, {7.0f, &to}};
    for (const auto& c : ends)
    {
        const CameraBookmark p = vexa::interpolateBookmarks(from, to, c.t);
        EXPECT_EQ(p.position, c.expected->position) << c.t;
        EXPECT_EQ(p.fov, c.expected->fov) << c.t;
        expectSameOrientation(p.rotation, c.expected->rotation, 1e-6f);
    }
}

// Checks that a flight between q and -q (one orientation written two ways) does not turn the camera.
TEST(CameraFlight, OppositeQuaternionsDoNotTurn)
{
    const glm::quat q = glm::normalize(glm::quat(0.8f, 0.2f, -0.4f, 0.4f));
    const glm::quat minusQ(-q.w, -q.x, -q.y, -q.z);
    const CameraBookmark from = pose(glm::vec3(0.0f), q, 60.0f, glm::vec3(0.0f, 0.0f, -1.0f), "A");
    const CameraBookmark to = pose(glm::vec3(1.0f), minusQ, 60.0f, glm::vec3(1.0f, 1.0f, 0.0f), "B");
    for (const float t : {0.1f, 0.25f, 0.5f, 0.9f})
        expectSameOrientation(vexa::interpolateBookmarks(from, to, t).rotation, q, 1e-6f);
}

// Checks the flight's clock: 0.25 s into the 0.75 s flight the blend weight is 7/27 (about 0.259), a
// frame longer than the whole flight ends it in one step on the exact target, and an idle flight gives
// nothing.
TEST(CameraFlight, StepsThroughTheFlight)
{
    const CameraBookmark from =
        pose(glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 30.0f, glm::vec3(0.0f, 0.0f, -1.0f), "Current");
    const CameraBookmark to =
        pose(glm::vec3(27.0f, 0.0f, 0.0f), quarterTurnY(), 84.0f, glm::vec3(26.0f, 0.0f, 0.0f), "Target");
    vexa::CameraFlight flight;
    EXPECT_FALSE(flight.step(0.1f).has_value());

    flight.start(from, to);
    EXPECT_TRUE(flight.active());
    EXPECT_EQ(flight.duration(), 0.75f);
    const std::optional<CameraBookmark> quarter = flight.step(0.25f);
    ASSERT_TRUE(quarter.has_value());
    EXPECT_NEAR(quarter->position.x / 27.0f, 7.0f / 27.0f, 1e-6f);
    EXPECT_NEAR(quarter->position.x / 27.0f, 0.259f, 5e-4f);
    EXPECT_TRUE(flight.active());

    const std::optional<CameraBookmark> end = flight.step(5.0f);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, to); // bit for bit, not a blend near it
    EXPECT_FALSE(flight.active());
    EXPECT_FALSE(flight.step(0.1f).has_value());

    // a frame time that is not a time does not move the clock
    flight.start(from, to);
    ASSERT_TRUE(flight.step(std::nanf("")).has_value());
    EXPECT_EQ(flight.elapsed(), 0.0f);
    ASSERT_TRUE(flight.step(-1.0f).has_value());
    EXPECT_EQ(flight.elapsed(), 0.0f);

    // a new flight restarts from where the camera is
    flight.start(*quarter, from);
    EXPECT_EQ(flight.from(), *quarter);
    EXPECT_EQ(flight.elapsed(), 0.0f);

    flight.stop();
    EXPECT_FALSE(flight.active());
    EXPECT_EQ(flight.from(), CameraBookmark{});
    EXPECT_EQ(flight.to(), CameraBookmark{});
    EXPECT_EQ(flight.duration(), 1.0f);
}

// Checks the orbit centre of a pose whose focal point is (nearly) its position, as a hand-written or
// damaged entry gives: it moves along the view direction to the focus distance, or to the default one
// when the entry's distance is only the minimum, and the view (position, rotation, fov) stays; a pose
// with a usable focal point is kept as it is.
TEST(CameraFlight, PoseAtItsFocalPointGetsAnOrbitDistance)
{
    const glm::vec3 eye(1.0f, 50.0f, 2.0f);
    const struct
    {
        const char* name;
        glm::vec3 focal;
        float focusDistance;
        glm::quat rotation;
        glm::vec3 expectedFocal;
        float expectedDistance;
    } cases[] = {
        {"the entry's distance", eye, 3.0f, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), eye + glm::vec3(0.0f, 0.0f, -3.0f),
         3.0f},
        {"turned a quarter about y", eye, 2.0f, quarterTurnY(), eye + glm::vec3(-2.0f, 0.0f, 0.0f), 2.0f},
        {"only the minimum distance", eye, vexa::kMinBookmarkFocusDistance, glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
         eye + glm::vec3(0.0f, 0.0f, -vexa::kDefaultBookmarkFocusDistance), vexa::kDefaultBookmarkFocusDistance},
        {"a focal point a hair off", eye + glm::vec3(0.0f, 0.004f, 0.0f), 0.004f, glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
         eye + glm::vec3(0.0f, 0.0f, -vexa::kDefaultBookmarkFocusDistance), vexa::kDefaultBookmarkFocusDistance},
        {"a usable pose", eye + glm::vec3(0.0f, 0.0f, 0.5f), 0.5f, glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
         eye + glm::vec3(0.0f, 0.0f, 0.5f), 0.5f},
    };
    for (const auto& c : cases)
    {
        CameraBookmark entry = pose(eye, c.rotation, 50.0f, c.focal, "Entry");
        entry.focusDistance = c.focusDistance;
        const CameraBookmark usable = vexa::withOrbitDistance(entry);
        EXPECT_NEAR(glm::length(usable.focalPoint - c.expectedFocal), 0.0f, 1e-5f) << c.name;
        EXPECT_FLOAT_EQ(usable.focusDistance, c.expectedDistance) << c.name;
        EXPECT_EQ(usable.position, entry.position) << c.name;
        EXPECT_EQ(usable.rotation, entry.rotation) << c.name;
        EXPECT_EQ(usable.fov, entry.fov) << c.name;
        EXPECT_EQ(usable.name, entry.name) << c.name;
    }

    // applied through the controller, the pose orbits at that distance
    vexa::Camera camera;
    vexa::CameraController controller(camera);
    const CameraBookmark usable = vexa::withOrbitDistance(pose(eye, quarterTurnY(), 50.0f, eye, "Inside"));
    controller.setPose(usable.position, usable.focalPoint);
    EXPECT_FLOAT_EQ(controller.distance(), vexa::kDefaultBookmarkFocusDistance);
}

} // namespace
