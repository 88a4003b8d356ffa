/*
 * Drives the camera controller with scripted input and checks the resulting poses, velocities and
 * settings. Most tests build a Rig, which sets the start pose and viewport, and pass it Input
 * records through apply, which sets buttons, keys, mouse delta and wheel before it calls update
 * with a fixed time step. Results are read back from the camera (position, forward, up) and from
 * the controller (focus, distance, velocities). Mode, damping and mouse position are not part of
 * Input, so a test must set them on the controller before the apply call they should affect.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/camera_controller.h"

namespace
{

using vexa::CameraController;
using vexa::CameraMode;
using vexa::MovementKeys;

// NaN compares false with every number, so a plain range check can let it through; the tests use
// it to show that such values are ignored and not clamped.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The reference step: the drag impulse scale is exactly 1 at this dt, so the 60-per-second figures
// need no correction.
constexpr float kSixtieth = 1.0f / 60.0f;

// A camera with its controller; neither may move, the controller points at the camera.
struct Rig
{
    // The default eye gives a view along -z at distance 5. A caller that passes only an eye still
    // looks at the origin, so an eye at (0, 5, 0) looks straight down.
    explicit Rig(const glm::vec3& eye = {0.0f, 0.0f, 5.0f}, const glm::vec3& target = glm::vec3(0.0f))
    {
        controller.setPose(eye, target);
        // With this size the viewport centre is (400, 300), where the trackball test makes its
        // first press.
        controller.setViewportSize(800.0f, 600.0f);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Must stay declared before the controller: members are initialised in declaration order, and
    // the controller is built from this camera.
    vexa::Camera camera;
    CameraController controller{camera};
};

// One frame's input, repeated `updates` times (the mouse delta and wheel only in the first).
struct Input
{
    // Designated initialisers must name the fields in the order declared here, so reordering them
    // breaks the tests that build an Input in place. A plain Input{} is one idle frame of an
    // active viewport.
    bool active = true;
    bool left = false;
    bool middle = false;
    bool right = false;
    glm::vec2 delta{0.0f};
    float wheel = 0.0f;
    MovementKeys keys{};
    int updates = 1;
    float dt = kSixtieth;
};

// Buttons and keys are set again before each update, as if held down. The first update also
// overwrites the delta and wheel of an earlier call, so a following Input{} means the mouse has
// stopped and the button is released.
void apply(CameraController& controller, const Input& input)
{
    for (int i = 0; i < input.updates; ++i)
    {
        controller.setInputActive(input.active);
        controller.setLeftButton(input.left);
        controller.setMiddleButton(input.middle);
        controller.setRightButton(input.right);
        controller.setMovementKeys(input.keys);
        if (i == 0)
        {
            controller.setMouseDelta(input.delta.x, input.delta.y);
            controller.setWheel(input.wheel);
        }
        controller.update(input.dt);
    }
}

// The heading of the view about the world y axis, radians (0 looking along -z, growing to the left).
float yawOf(const vexa::Camera& camera)
{
    const glm::vec3 f = camera.forward();
    // Both components are negated so that the default view along -z gives atan2(0, 1) = 0. A
    // forward of (-sin 0.2, 0, -cos 0.2) gives +0.2. The result wraps at pi, so a test that
    // compares totals must turn less than that, and it says nothing useful for a view straight up
    // or down.
    return std::atan2(-f.x, -f.z);
}

// The tolerance is absolute and applies to each component. A failed component does not stop the
// loop, so one run reports all three along with the case's name.
void expectNear(const glm::vec3& got, const glm::vec3& want, float tolerance, const char* what, const char* name)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << name << ": " << what << " component " << i;
}

// Checks the starting values of a new controller.
TEST(CameraController, StartsWithDefaults)
{
    vexa::Camera camera;
    const CameraController controller(camera);
    EXPECT_EQ(controller.mode(), CameraMode::Orbit);
    EXPECT_EQ(controller.focus(), glm::vec3(0.0f));
    EXPECT_EQ(controller.distance(), 5.0f);
    EXPECT_EQ(controller.moveSpeed(), 3.0f);
    EXPECT_EQ(controller.sensitivity(), 1.0f);
    EXPECT_EQ(controller.zoomSpeed(), 1.0f);
    EXPECT_EQ(controller.damping(), 8.0f);
    EXPECT_FALSE(controller.cursorCaptured());
    EXPECT_STREQ(vexa::cameraModeName(CameraMode::Fps), "FPS");
    EXPECT_STREQ(vexa::cameraModeName(CameraMode::Trackball), "Trackball");
    // A value outside the enumerators falls back to the orbit name.
    EXPECT_STREQ(vexa::cameraModeName(static_cast<CameraMode>(7)), "Orbit");
}

// Checks the orbit figures at 60 updates per second: a 10-pixel drag turns 0.02 rad in its update,
// the velocity is multiplied by exp(-8 dt) after each step, becomes 0 after 75 updates, and the whole
// turn is about 0.16 rad.
TEST(CameraController, OrbitDragCoastsAndStopsAtSixtyUpdates)
{
    Rig rig;
    Input drag;
    drag.left = true;
    drag.delta = {10.0f, 0.0f};
    apply(rig.controller, drag);
    EXPECT_NEAR(yawOf(rig.camera), 0.02f, 1e-6f);
    // About 0.8752, the share of the velocity that survives one update at the default damping of
    // 8.
    const float k = std::exp(-8.0f * kSixtieth);
    // The update turns the camera by the full 0.02 rad first and decays afterwards, so the
    // velocity read here has already lost one step, about 0.0175.
    EXPECT_FLOAT_EQ(rig.controller.orbitYawVelocity(), 0.02f * k);

    // Starts at 1 because the drag's own update is part of the count.
    int updates = 1;
    // The bound of 1000 ends the loop if the velocity never reaches exactly 0; the count check
    // below then fails and the test does not hang.
    while (rig.controller.orbitYawVelocity() != 0.0f && updates < 1000)
    {
        const float before = rig.controller.orbitYawVelocity();
        apply(rig.controller, Input{});
        ++updates;
        // The last update sets the velocity to 0 outright, so the decay ratio holds only for the
        // updates before it.
        if (rig.controller.orbitYawVelocity() != 0.0f)
        {
            EXPECT_FLOAT_EQ(rig.controller.orbitYawVelocity(), before * k) << "update " << updates;
        }
    }
    // The count pins down the cutoff: 0.02 k^74 is about 1.04e-6 and still moves, while 0.02 k^75
    // is about 9.1e-7 and is replaced by 0.
    EXPECT_EQ(updates, 75);
    // Sum of the geometric series 0.02 (1 + k + ... + k^74), one term for each update that turned
    // the camera: about 0.02 / 0.1248 = 0.1602. It is computed in double so that rounding in the
    // power does not use up the tolerance.
    const double total = 0.02 * (1.0 - std::pow(double(k), 75.0)) / (1.0 - double(k));
    EXPECT_NEAR(yawOf(rig.camera), total, 1e-4);
    EXPECT_NEAR(yawOf(rig.camera), 0.16f, 0.001f);
    EXPECT_NEAR(glm::length(rig.camera.position()), 5.0f, 1e-4f); // still at the focus distance
}

// Checks that the same drag gives the same total turn at 30, 60 and 144 updates per second (and at
// 20 and 240), within 2%: a one-frame flick and a drag spread over half a second, both on two axes,
// and the same distance flown for one second of W.
TEST(CameraController, SameInputSameMotionAtAnyRate)
{
    struct Totals
    {
        float flickYaw = 0.0f;
        float spreadYaw = 0.0f;
        float spreadPitch = 0.0f;
        float flown = 0.0f;
    };
    // Plays the three inputs at one update rate, each on a fresh Rig so that no motion carries
    // over from one measurement to the next.
    auto run = [](int rate)
    {
        const float dt = 1.0f / static_cast<float>(rate);
        Totals totals;
        {
            Rig rig;
            Input flick;
            flick.left = true;
            flick.delta = {10.0f, 0.0f};
            flick.dt = dt;
            apply(rig.controller, flick);
            // Three seconds without input at any rate, enough for the coasting to die out before
            // the total is read.
            apply(rig.controller, Input{.updates = rate * 3, .dt = dt});
            totals.flickYaw = yawOf(rig.camera);
        }
        {
            Rig rig;
            // Half a second of frames. The rates in use are all even, so the integer division
            // loses nothing.
            const int frames = rate / 2;
            // Each frame gets an equal share of a drag of 120 pixels right and 60 up: 4 and -2 at
            // 60 updates per second, 12 and -6 at 20. With the coast this comes to about 1.92 rad
            // of yaw and 0.96 rad of pitch, so the yaw does not wrap and the pitch stays clear of
            // its limit.
            for (int i = 0; i < frames; ++i)
                apply(rig.controller,
                      Input{.left = true,
                            .delta = {120.0f / static_cast<float>(frames), -60.0f / static_cast<float>(frames)},
                            .dt = dt});
            apply(rig.controller, Input{.updates = rate * 3, .dt = dt});
            totals.spreadYaw = yawOf(rig.camera);
            // An upward drag raises the camera, which then looks down with a negative forward.y;
            // the sign is turned to make the pitch positive.
            totals.spreadPitch = -std::asin(rig.camera.forward().y);
        }
        {
            Rig rig;
            rig.controller.setMode(CameraMode::Fly);
            // As many updates as the rate, so W is held for one second whatever the step.
            apply(rig.controller, Input{.keys = {.w = true}, .updates = rate, .dt = dt});
            apply(rig.controller, Input{.updates = rate * 3, .dt = dt});
            // The flight starts at z = 5 and goes along -z, so the distance flown is the drop in
            // z.
            totals.flown = 5.0f - rig.camera.position().z;
        }
        return totals;
    };

    const Totals reference = run(60);
    // The distance lost while the velocity builds up comes back in the coast after the key is
    // released, which is why the total is the full 3 units.
    EXPECT_NEAR(reference.flown, 3.0f, 1e-3f); // one second at 3 units per second, coast included
    for (int rate : {20, 30, 144, 240})
    {
        // The checks compare ratios to the 60-per-second run, so the 2% is relative and the same
        // bound serves radians and units.
        const Totals t = run(rate);
        EXPECT_NEAR(t.flickYaw / reference.flickYaw, 1.0f, 0.02f) << rate << " updates per second";
        EXPECT_NEAR(t.spreadYaw / reference.spreadYaw, 1.0f, 0.02f) << rate << " updates per second";
        EXPECT_NEAR(t.spreadPitch / reference.spreadPitch, 1.0f, 0.02f) << rate << " updates per second";
        EXPECT_NEAR(t.flown / reference.flown, 1.0f, 0.02f) << rate << " updates per second";
    }
}

// Checks input sequences in every mode against the poses they must give.
TEST(CameraController, InputSequencesGiveExpectedPoses)
{
    // 0.2 rad is the turn for a 100-pixel drag at 0.002 rad per pixel, the size used by several
    // cases below.
    const float s02 = std::sin(0.2f);
    const float c02 = std::cos(0.2f);
    // About 0.01 rad short of pi/2. The case that uses it drags 1000 pixels, which would be 2 rad
    // without the limit.
    const float limit = 1.5607964f;
    struct Case
    {
        const char* name;
        CameraMode mode;
        // With 0 a single update completes an orbit turn or reaches full fly speed, so the
        // expected pose is a closed formula. Cases that keep 8 show that panning, zooming and
        // first-person looking are complete after one update even with damping on.
        float damping;
        glm::vec3 eye;
        std::vector<Input> inputs;
        // Flying cases multiply speed by time: 3 units per second for 0.5 s is 1.5, and Shift
        // makes it 3. Zoom cases scale the distance by exp(-0.15) per wheel step; at distance 50
        // the exponent grows by 1.35, so 3 steps give exp(-1.35 * 0.45).
        glm::vec3 position;
        glm::vec3 forward;
        // Orbiting and zooming leave the focus in place, panning and flying carry it along with
        // the camera, and a first-person look swings it around the eye.
        glm::vec3 focus;
    };
    const glm::vec3 eye5(0.0f, 0.0f, 5.0f);
    const glm::vec3 ahead(0.0f, 0.0f, -1.0f);
    const glm::vec3 origin(0.0f);
    // At distance 5 a pixel pans 0.005 units, so 100 pixels move camera and focus by 0.5, sideways
    // against the drag so that the scene follows the cursor. In the pole case 800 pixels would
    // pitch by 1.6 rad, past pi/2: the pitch is dropped whole, not clamped, while the 10 pixels
    // sideways still turn the view by 0.02 rad.
    const std::vector<Case> cases = {
        {"orbit: left drag right turns 0.002 rad per pixel",
         CameraMode::Orbit,
         0.0f,
         eye5,
         {{.left = true, .delta = {100.0f, 0.0f}}},
         {5.0f * s02, 0.0f, 5.0f * c02},
         {-s02, 0.0f, -c02},
         origin},
        {"orbit: left drag up raises the camera",
         CameraMode::Orbit,
         0.0f,
         eye5,
         {{.left = true, .delta = {0.0f, -100.0f}}},
         {0.0f, 5.0f * s02, 5.0f * c02},
         {0.0f, -s02, -c02},
         origin},
        {"orbit: the pitch stops short of the pole",
         CameraMode::Orbit,
         0.0f,
         eye5,
         {{.left = true, .delta = {0.0f, -1000.0f}}},
         {0.0f, 5.0f * std::sin(limit), 5.0f * std::cos(limit)},
         {0.0f, -std::sin(limit), -std::cos(limit)},
         origin},
        {"orbit: an inactive viewport takes nothing",
         CameraMode::Orbit,
         0.0f,
         eye5,
         {{.active = false, .left = true, .delta = {100.0f, 50.0f}, .wheel = 2.0f}},
         eye5,
         ahead,
         origin},
        {"orbit: right drag pans with the cursor",
         CameraMode::Orbit,
         8.0f,
         eye5,
         {{.right = true, .delta = {100.0f, 100.0f}}},
         {-0.5f, 0.5f, 5.0f},
         ahead,
         {-0.5f, 0.5f, 0.0f}},
        {"orbit: middle drag pans with the cursor",
         CameraMode::Orbit,
         8.0f,
         eye5,
         {{.middle = true, .delta = {-40.0f, 0.0f}}},
         {0.2f, 0.0f, 5.0f},
         ahead,
         {0.2f, 0.0f, 0.0f}},
        {"orbit: wheel +1 at distance 5 gives 5 exp(-0.15)",
         CameraMode::Orbit,
         8.0f,
         eye5,
         {{.wheel = 1.0f}},
         {0.0f, 0.0f, 5.0f * std::exp(-0.15f)},
         ahead,
         origin},
        {"orbit: wheel -1 at distance 5 gives 5 exp(0.15)",
         CameraMode::Orbit,
         8.0f,
         eye5,
         {{.wheel = -1.0f}},
         {0.0f, 0.0f, 5.0f * std::exp(0.15f)},
         ahead,
         origin},
        {"orbit: wheel at distance 50 zooms 1.35 times faster",
         CameraMode::Orbit,
         8.0f,
         {0.0f, 0.0f, 50.0f},
         {{.wheel = 3.0f}},
         {0.0f, 0.0f, 50.0f * std::exp(-1.35f * 0.45f)},
         ahead,
         origin},
        {"orbit: the distance never falls below 0.01",
         CameraMode::Orbit,
         8.0f,
         {0.0f, 0.0f, 0.005f},
         {{.wheel = 1.0f}},
         {0.0f, 0.0f, 0.01f},
         ahead,
         origin},
        {"fly: W without smoothing moves at full speed",
         CameraMode::Fly,
         0.0f,
         eye5,
         {{.keys = {.w = true}, .dt = 0.5f}},
         {0.0f, 0.0f, 3.5f},
         ahead,
         {0.0f, 0.0f, -1.5f}},
        {"fly: A strafes left",
         CameraMode::Fly,
         0.0f,
         eye5,
         {{.keys = {.a = true}, .dt = 0.5f}},
         {-1.5f, 0.0f, 5.0f},
         ahead,
         {-1.5f, 0.0f, 0.0f}},
        {"fps: D strafes right",
         CameraMode::Fps,
         0.0f,
         eye5,
         {{.keys = {.d = true}, .dt = 0.5f}},
         {1.5f, 0.0f, 5.0f},
         ahead,
         {1.5f, 0.0f, 0.0f}},
        {"fps: Q rises, Shift doubles",
         CameraMode::Fps,
         0.0f,
         eye5,
         {{.keys = {.q = true, .shift = true}, .dt = 0.5f}},
         {0.0f, 3.0f, 5.0f},
         ahead,
         {0.0f, 3.0f, 0.0f}},
        {"fps: looking needs a held button",
         CameraMode::Fps,
         8.0f,
         eye5,
         {{.delta = {100.0f, 40.0f}}},
         eye5,
         ahead,
         origin},
        // first-person looks keep the position; the focus follows the view at the same distance
        {"fps: a drag right turns the view left",
         CameraMode::Fps,
         8.0f,
         eye5,
         {{.left = true, .delta = {100.0f, 0.0f}}},
         eye5,
         {-s02, 0.0f, -c02},
         {-5.0f * s02, 0.0f, 5.0f - 5.0f * c02}},
        {"fps: a look that would reach the pole turns only",
         CameraMode::Fps,
         8.0f,
         eye5,
         {{.right = true, .delta = {10.0f, 800.0f}}},
         eye5,
         {-std::sin(0.02f), 0.0f, -std::cos(0.02f)},
         {-5.0f * std::sin(0.02f), 0.0f, 5.0f - 5.0f * std::cos(0.02f)}},
        {"fps: from a top view the look tilts back",
         CameraMode::Fps,
         8.0f,
         {0.0f, 5.0f, 0.0f},
         {{.left = true, .delta = {0.0f, 50.0f}}},
         {0.0f, 5.0f, 0.0f},
         {0.0f, -std::cos(0.1f), -std::sin(0.1f)},
         {0.0f, 5.0f - 5.0f * std::cos(0.1f), -5.0f * std::sin(0.1f)}},
        {"fps: from a top view the look does not flip over",
         CameraMode::Fps,
         8.0f,
         {0.0f, 5.0f, 0.0f},
         {{.left = true, .delta = {0.0f, -50.0f}}},
         {0.0f, 5.0f, 0.0f},
         {0.0f, -1.0f, 0.0f},
         origin},
    };
    for (const Case& c : cases)
    {
        // A new Rig for each case, aimed at the origin, so the expected focus is measured from
        // there and no velocity is left over from the case before.
        Rig rig(c.eye);
        rig.controller.setMode(c.mode);
        rig.controller.setDamping(c.damping);
        for (const Input& input : c.inputs)
            apply(rig.controller, input);
        expectNear(rig.camera.position(), c.position, 1e-4f, "position", c.name);
        expectNear(rig.camera.forward(), c.forward, 1e-4f, "forward", c.name);
        expectNear(rig.controller.focus(), c.focus, 1e-4f, "focus", c.name);
    }
}

// Checks that W and S held together cancel: the fly velocity decays to exactly 0 and the camera stops.
TEST(CameraController, FlyKeysCancel)
{
    Rig rig;
    rig.controller.setMode(CameraMode::Fly);
    apply(rig.controller, Input{.keys = {.w = true}, .updates = 30});
    // Makes sure the camera really is moving; otherwise the zero check after the cancelling keys
    // would prove nothing.
    ASSERT_GT(glm::length(rig.controller.flyVelocity()), 2.0f);
    apply(rig.controller, Input{.keys = {.w = true, .s = true}, .updates = 200});
    // Exponential decay alone would leave a tiny remainder after 200 updates, so exact equality
    // also shows that small velocities are cut to 0.
    EXPECT_EQ(rig.controller.flyVelocity(), glm::vec3(0.0f));
    const glm::vec3 stopped = rig.camera.position();
    apply(rig.controller, Input{.keys = {.w = true, .s = true}, .updates = 10});
    // Compared exactly: with zero velocity an update must not change even the last bit of the
    // position.
    EXPECT_EQ(rig.camera.position(), stopped);
}

// Checks that damping 0 means no smoothing: motion follows the input directly and nothing coasts.
TEST(CameraController, DampingZeroFollowsInputDirectly)
{
    Rig orbit;
    orbit.controller.setDamping(0.0f);
    // 50 pixels at 0.002 rad each is 0.1 rad, all of it applied in this one update.
    apply(orbit.controller, Input{.left = true, .delta = {50.0f, 0.0f}});
    EXPECT_NEAR(yawOf(orbit.camera), 0.1f, 1e-6f);
    EXPECT_EQ(orbit.controller.orbitYawVelocity(), 0.0f);
    apply(orbit.controller, Input{.updates = 30});
    EXPECT_NEAR(yawOf(orbit.camera), 0.1f, 1e-6f);

    Rig fly;
    fly.controller.setMode(CameraMode::Fly);
    fly.controller.setDamping(0.0f);
    apply(fly.controller, Input{.keys = {.w = true}, .dt = 0.1f});
    EXPECT_NEAR(fly.controller.flyVelocity().z, -3.0f, 1e-6f);
    // The update after release adds no distance, so z stays at 5 - 3 * 0.1 = 4.7.
    apply(fly.controller, Input{.dt = 0.1f});
    EXPECT_EQ(fly.controller.flyVelocity(), glm::vec3(0.0f));
    EXPECT_NEAR(fly.camera.position().z, 4.7f, 1e-5f);
}

// Checks the trackball: a sideways drag turns the camera about its own up axis around the focus, also
// when that axis is not the world's (a camera looking straight down).
TEST(CameraController, TrackballTurnsAboutTheCameraAxes)
{
    Rig rig({0.0f, 5.0f, 0.0f}, glm::vec3(0.0f));
    rig.controller.setMode(CameraMode::Trackball);
    rig.controller.setDamping(0.0f);
    const glm::vec3 upBefore = rig.camera.up();
    ASSERT_NEAR(upBefore.y, 0.0f, 1e-5f); // the view's up is horizontal
    // The first position only anchors the drag at the viewport centre; the two moves of 40 pixels
    // after it do the turning.
    for (float x : {400.0f, 440.0f, 480.0f})
    {
        // The trackball works from the cursor position, which apply does not set, so it has to be
        // given before each update.
        rig.controller.setMousePosition(x, 300.0f);
        apply(rig.controller, Input{.left = true});
    }
    // A turn about the camera's own up axis leaves that axis unchanged.
    expectNear(rig.camera.up(), upBefore, 1e-4f, "up", "trackball");
    EXPECT_LT(rig.camera.forward().y, -0.5f);
    // A turn about the world's y axis would leave a straight-down view pointing straight down; a
    // horizontal part in forward shows that the camera's axis was used.
    EXPECT_GT(glm::length(glm::vec2(rig.camera.forward().x, rig.camera.forward().z)), 0.1f) << "the view turned";
    EXPECT_NEAR(glm::length(rig.camera.position()), 5.0f, 1e-4f);
    // Going 5 units along the view from the camera must lead back to the origin, so the drag moved
    // the camera around the focus and did not shift it.
    expectNear(rig.camera.position() + 5.0f * rig.camera.forward(), glm::vec3(0.0f), 1e-4f, "pivot", "trackball");
    // releasing ends the drag: the next press starts a new one without a jump
    apply(rig.controller, Input{});
    const glm::vec3 released = rig.camera.forward();
    // Far from the last drag position (480, 300), so an anchor kept from the old drag would turn
    // the view visibly.
    rig.controller.setMousePosition(100.0f, 100.0f);
    apply(rig.controller, Input{.left = true});
    expectNear(rig.camera.forward(), released, 1e-6f, "forward", "new press");
}

// Checks the setters' sanitising: non-finite values are ignored, the rest clamped.
TEST(CameraController, SettersSanitise)
{
    struct Case
    {
        const char* name;
        // Setter and getter are member pointers, so one loop covers every setting; a row must pair
        // the two for the same setting.
        void (CameraController::*set)(float);
        float (CameraController::*get)() const;
        float value;
        float expected;
    };
    const Case cases[] = {
        {"move speed NaN keeps 3", &CameraController::setMoveSpeed, &CameraController::moveSpeed, kNan, 3.0f},
        {"move speed 5000 is 1000", &CameraController::setMoveSpeed, &CameraController::moveSpeed, 5000.0f, 1000.0f},
        {"move speed 0 is 0.01", &CameraController::setMoveSpeed, &CameraController::moveSpeed, 0.0f, 0.01f},
        {"sensitivity inf keeps 1", &CameraController::setSensitivity, &CameraController::sensitivity, kInf, 1.0f},
        {"sensitivity 20 is 10", &CameraController::setSensitivity, &CameraController::sensitivity, 20.0f, 10.0f},
        {"zoom speed -1 is 0.01", &CameraController::setZoomSpeed, &CameraController::zoomSpeed, -1.0f, 0.01f},
        {"zoom speed 2.5 stays", &CameraController::setZoomSpeed, &CameraController::zoomSpeed, 2.5f, 2.5f},
        {"damping -inf keeps 8", &CameraController::setDamping, &CameraController::damping, -kInf, 8.0f},
        {"damping -3 is 0", &CameraController::setDamping, &CameraController::damping, -3.0f, 0.0f},
        {"damping 80 is 50", &CameraController::setDamping, &CameraController::damping, 80.0f, 50.0f},
    };
    for (const Case& c : cases)
    {
        // A fresh controller for each row, so an ignored value is seen to keep the default and not
        // the result of an earlier row.
        vexa::Camera camera;
        CameraController controller(camera);
        (controller.*c.set)(c.value);
        EXPECT_EQ((controller.*c.get)(), c.expected) << c.name;
    }

    // the viewport size is at least 1 x 1: a trackball press at (0, 0) of a zero viewport stays finite
    Rig rig;
    rig.controller.setMode(CameraMode::Trackball);
    rig.controller.setViewportSize(0.0f, kNan);
    rig.controller.setMousePosition(0.0f, 0.0f);
    apply(rig.controller, Input{.left = true});
    // A second position is needed because the first press only anchors the drag; the rotation is
    // computed from this move.
    rig.controller.setMousePosition(1.0f, 1.0f);
    apply(rig.controller, Input{.left = true});
    EXPECT_TRUE(std::isfinite(rig.camera.forward().x) && std::isfinite(rig.camera.position().z));
}

// Checks that a mode or capture change and a new pose stop all motion, and that setting the same mode
// again does not.
TEST(CameraController, ChangesStopMotion)
{
    Rig rig;
    // Drags on both axes so that the yaw and the pitch velocity are both non-zero before a change
    // is made.
    auto flick = [&] { apply(rig.controller, Input{.left = true, .delta = {30.0f, 20.0f}}); };
    flick();
    // The controller starts in orbit mode, so this sets the mode it already has.
    rig.controller.setMode(CameraMode::Orbit);
    EXPECT_NE(rig.controller.orbitYawVelocity(), 0.0f) << "the same mode again";
    rig.controller.setMode(CameraMode::Trackball);
    EXPECT_EQ(rig.controller.orbitYawVelocity(), 0.0f);
    EXPECT_EQ(rig.controller.orbitPitchVelocity(), 0.0f);

    // Back to orbit before the next flick, since it is the orbit velocity that the following
    // checks read.
    rig.controller.setMode(CameraMode::Orbit);
    flick();
    rig.controller.setCursorCaptured(true);
    EXPECT_TRUE(rig.controller.cursorCaptured());
    EXPECT_EQ(rig.controller.orbitYawVelocity(), 0.0f);

    flick();
    // The target lies straight ahead along -z, so the new distance is 3.
    rig.controller.setPose({1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 0.0f});
    EXPECT_EQ(rig.controller.orbitYawVelocity(), 0.0f);
    EXPECT_EQ(rig.controller.focus(), glm::vec3(1.0f, 2.0f, 0.0f));
    EXPECT_FLOAT_EQ(rig.controller.distance(), 3.0f);
}

// Checks that setPose ignores non-finite coordinates and keeps the orientation for a target at the eye.
TEST(CameraController, SetPoseGuardsItsInput)
{
    Rig rig({0.0f, 0.0f, 5.0f}, glm::vec3(0.0f));
    rig.controller.setPose({kNan, 0.0f, 1.0f}, glm::vec3(0.0f));
    // Each of the two calls has one bad coordinate, first in the eye and then in the target. The
    // whole call is dropped, so the finite z of 1 is not taken over either.
    rig.controller.setPose({0.0f, 0.0f, 1.0f}, {0.0f, kInf, 0.0f});
    EXPECT_EQ(rig.camera.position(), glm::vec3(0.0f, 0.0f, 5.0f));
    EXPECT_FLOAT_EQ(rig.controller.distance(), 5.0f);

    const glm::quat before = rig.camera.orientation();
    // With the target at the eye there is no direction to look along, so the position changes and
    // the orientation stays.
    rig.controller.setPose({2.0f, 2.0f, 2.0f}, {2.0f, 2.0f, 2.0f});
    EXPECT_EQ(rig.camera.orientation(), before);
    // setPose stores the distance as given, even under the 0.01 minimum; the zoom in the next
    // input brings it up to that minimum.
    EXPECT_EQ(rig.controller.distance(), 0.0f);
    apply(rig.controller, Input{.left = true, .delta = {10.0f, 10.0f}, .wheel = 1.0f, .updates = 5});
    EXPECT_TRUE(std::isfinite(rig.camera.position().x) && std::isfinite(rig.camera.forward().y));
    EXPECT_GE(rig.controller.distance(), 0.01f);
}

// Checks the fly speed chosen from a scene's size.
TEST(CameraController, AdaptiveMoveSpeed)
{
    // The speed is a fifth of the diagonal, held between 0.5 and 500: 10 gives 2, 1 would give 0.2
    // and becomes 0.5, 10000 would give 2000 and becomes 500. A zero, negative or non-finite
    // diagonal gives 3, the default move speed.
    const struct
    {
        float diagonal;
        float speed;
    } cases[] = {{10.0f, 2.0f}, {1.0f, 0.5f},  {10000.0f, 500.0f}, {100.0f, 20.0f},
                 {0.0f, 3.0f},  {-2.0f, 3.0f}, {kNan, 3.0f},       {kInf, 3.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(vexa::adaptiveMoveSpeed(c.diagonal), c.speed) << "diagonal " << c.diagonal;
}

// Checks the drag impulse scale: exactly 1 for one reference update and without smoothing, and the
// per-update share of the same total elsewhere.
TEST(CameraController, OrbitImpulseScale)
{
    EXPECT_EQ(vexa::orbitImpulseScale(8.0f, kSixtieth), 1.0f);
    EXPECT_EQ(vexa::orbitImpulseScale(0.0f, 0.5f), 1.0f);
    // A step of 0 has no share to compute, so the scale falls back to 1.
    EXPECT_EQ(vexa::orbitImpulseScale(8.0f, 0.0f), 1.0f);
    const float k30 = std::exp(-8.0f / 30.0f);
    const float k60 = std::exp(-8.0f / 60.0f);
    // An impulse coasts to impulse / (1 - k) in total, so the scale must be (1 - k30) / (1 - k60),
    // about 0.2341 / 0.1248 = 1.875. Dividing by 1 - k30 then gives the same total as a reference
    // update with scale 1, about 8.01.
    EXPECT_NEAR(vexa::orbitImpulseScale(8.0f, 1.0f / 30.0f) / (1.0f - k30), 1.0f / (1.0f - k60), 1e-4f);
}

} // namespace
