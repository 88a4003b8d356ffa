#pragma once

// Mouse and keyboard input turned into camera motion. The main loop hands the controller the
// viewport's input state (buttons, cursor, mouse delta, wheel, viewport size, movement keys, whether
// the viewport has the input at all) for each interface pass of a frame and applies it (applyInput),
// then advances the motion once by the frame time (advance); update does both for a frame of one
// pass. The camera commands place the camera through setPose. All angles are radians; pixel
// quantities are in viewport pixels with y growing downwards.
//
// Motion is smoothed: orbiting keeps an angular velocity that decays exponentially and flying keeps a
// linear velocity that approaches the target speed exponentially, both at the damping rate. Both are
// scaled by the frame time, so the same input gives the same total motion at any frame rate; a
// damping of 0 turns the smoothing off (motion follows the input directly).

#include <cstdint>

#include <glm/glm.hpp>

#include "src/core/camera.h"

namespace vexa
{

enum class CameraMode : uint32_t
{
    Orbit = 0,
    Fly = 1,
    Trackball = 2,
    Fps = 3,
};

// The mode's name as the status bar shows it: "Orbit", "Fly", "Trackball", "FPS"; "Orbit" for values
// outside the enumeration.
const char* cameraModeName(CameraMode mode);

// The movement keys held this frame.
struct MovementKeys
{
    bool w = false;
    bool a = false;
    bool s = false;
    bool d = false;
    bool q = false;
    bool e = false;
    bool shift = false;
};

// The update rate at which one orbit impulse is applied once per update unscaled: a drag of dx pixels
// turns dx x 0.002 rad in the first update at this rate.
inline constexpr float kReferenceUpdateSeconds = 1.0f / 60.0f;

class CameraController
{
public:
    // Moves `camera`, which must outlive the controller. Starts in Orbit mode with focus (0, 0, 0),
    // distance 5, move speed 3, sensitivity 1, zoom speed 1 and damping 8.
    explicit CameraController(Camera& camera);

    // When different from the current mode: stores it and clears the motion (resetMotion).
    void setMode(CameraMode newMode);
    CameraMode mode() const { return currentMode; }

    // When different: stores it and clears the motion.
    void setCursorCaptured(bool captured);
    bool cursorCaptured() const { return captured; }

    // ---- Input of this frame ----
    void setMovementKeys(const MovementKeys& held) { keys = held; }
    void setInputActive(bool active) { inputActive = active; }
    void setLeftButton(bool down) { leftButton = down; }
    void setMiddleButton(bool down) { middleButton = down; }
    void setRightButton(bool down) { rightButton = down; }
    // Cursor in the viewport, pixels from its top-left corner.
    void setMousePosition(float x, float y) { mousePosition = glm::vec2(x, y); }
    // Cursor movement of this frame, pixels.
    void setMouseDelta(float dx, float dy) { mouseDelta = glm::vec2(dx, dy); }
    // Wheel movement of this frame, positive away from the user.
    void setWheel(float amount) { wheel = amount; }
    // Stores max(1, width) and max(1, height); non-finite values count as 1.
    void setViewportSize(float width, float height);

    // ---- Tuning; each ignores a non-finite value, then clamps ----
    void setMoveSpeed(float unitsPerSecond); // [0.01, 1000]
    void setSensitivity(float value);        // [0.01, 10]
    void setZoomSpeed(float value);          // [0.01, 10]
    void setDamping(float ratePerSecond);    // [0, 50]; 0 turns smoothing off
    float moveSpeed() const { return speed; }
    float sensitivity() const { return lookSensitivity; }
    float zoomSpeed() const { return zoomFactor; }
    float damping() const { return dampingRate; }

    // Clears both orbit velocities, the fly velocity and a trackball drag in progress.
    void resetMotion();

    // Puts the camera at `eye` looking at `target` (up (0, 1, 0)), the focus at the target and the
    // distance at their separation, and clears the motion. Non-finite coordinates leave everything as
    // it was; a target at the eye keeps the camera's orientation.
    void setPose(const glm::vec3& eye, const glm::vec3& target);

    // The input set since the last call, applied at once in a frame of `dt` seconds: the orbit impulse,
    // pan and dolly, mouse look, the trackball drag. No time passes (velocities are neither applied
    // nor damped); the mouse delta and wheel are consumed. Called once per interface pass, so each
    // pass's buttons go with that pass's motion.
    void applyInput(float dt);
    // The frame's time step, `dt` seconds after the previous one, once after its input: orbit
    // velocities turn the view and decay, the movement keys fly. Not multiplied by the passes.
    void advance(float dt);
    // applyInput then advance: one step of the current mode for a frame of one pass. A dt that is not
    // finite or not above 0 counts as one reference update (kReferenceUpdateSeconds), in all three.
    void update(float dt);

    const glm::vec3& focus() const { return focusPoint; }
    float distance() const { return focusDistance; }
    float orbitYawVelocity() const { return yawVelocity; }     // rad per update
    float orbitPitchVelocity() const { return pitchVelocity; } // rad per update
    const glm::vec3& flyVelocity() const { return velocity; }  // world units per second

private:
    void orbitInput(float dt);
    void trackballInput();

    void orbitStep(float yaw, float pitch);
    void orbitDamping(float dt);
    void pan(float dx, float dy);
    void dolly(float amount);
    void mouseLook();
    void flyStep(float dt);

    // exp(-damping x dt), or 0 with damping 0 (nothing is carried to the next update).
    float smoothingFactor(float dt) const;

    Camera* camera; // not owned
    CameraMode currentMode = CameraMode::Orbit;
    glm::vec3 focusPoint{0.0f};
    float focusDistance = 5.0f;
    float yawVelocity = 0.0f;   // rad applied per update
    float pitchVelocity = 0.0f; // rad applied per update
    glm::vec3 velocity{0.0f};   // world units per second
    bool inputActive = false;
    bool leftButton = false;
    bool middleButton = false;
    bool rightButton = false;
    glm::vec2 mousePosition{0.0f};
    glm::vec2 mouseDelta{0.0f};
    glm::vec2 viewportSize{1.0f};
    float wheel = 0.0f;
    bool trackballActive = false;
    bool captured = false;
    glm::vec3 trackballPrevious{0.0f, 0.0f, 1.0f};
    MovementKeys keys;
    float speed = 3.0f;
    float lookSensitivity = 1.0f;
    float zoomFactor = 1.0f;
    float dampingRate = 8.0f;
};

// The fly speed for a scene whose bounding-box diagonal is `diagonal`: diagonal / 5 clamped to
// [0.5, 500]; 3 when the diagonal is non-finite or not above 0.
float adaptiveMoveSpeed(float diagonal);

// The factor an orbit drag impulse is scaled by in an update of `dt` seconds at `damping` per second,
// so that the impulse's total turn (the impulse summed over its decaying updates) is the same at every
// update rate: (1 - exp(-damping dt)) / (1 - exp(-damping / 60)). 1 at 60 updates per second, with
// damping 0, and for a dt that is not finite or not above 0.
float orbitImpulseScale(float damping, float dt);

} // namespace vexa
