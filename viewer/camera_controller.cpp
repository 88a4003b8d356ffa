#include "viewer/camera_controller.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

namespace vexa
{
namespace
{

constexpr float kOrbitRadPerPixel = 0.002f;
constexpr float kLookRadPerPixel = 0.002f;
constexpr float kPanPerPixelPerDistance = 0.001f;
constexpr float kZoomStep = 0.15f;
// pi / 2 - 0.01: the orbit never tips the view over the pole, so its right axis stays horizontal
constexpr float kOrbitPitchLimitRad = 1.5607964f;
// mouse look stops short of straight up or down, where the yaw axis and the view would coincide
constexpr float kLookPoleY = 0.995f;
// an up vector whose height is within this of 0 counts as level
constexpr float kLevelUpY = 1e-4f;
constexpr float kMinOrbitVelocity = 1e-6f;
constexpr float kMinFlySpeed = 1e-5f;
const glm::vec3 kWorldUp(0.0f, 1.0f, 0.0f);

glm::quat rotationAbout(const glm::vec3& unitAxis, float angleRad)
{
    return glm::angleAxis(angleRad, unitAxis);
}

// A frame without a usable time step advances like one reference update.
float usableStep(float dt)
{
    return std::isfinite(dt) && dt > 0.0f ? dt : kReferenceUpdateSeconds;
}

} // namespace

const char* cameraModeName(CameraMode mode)
{
    switch (mode)
    {
    case CameraMode::Orbit:
        return "Orbit";
    case CameraMode::Fly:
        return "Fly";
    case CameraMode::Trackball:
        return "Trackball";
    case CameraMode::Fps:
        return "FPS";
    }
    return "Orbit";
}

CameraController::CameraController(Camera& camera) : camera(&camera) {}

void CameraController::setMode(CameraMode newMode)
{
    if (newMode == currentMode)
        return;
    currentMode = newMode;
    resetMotion();
}

void CameraController::setCursorCaptured(bool value)
{
    if (value == captured)
        return;
    captured = value;
    resetMotion();
}

void CameraController::setViewportSize(float width, float height)
{
    viewportSize.x = std::isfinite(width) ? std::max(1.0f, width) : 1.0f;
    viewportSize.y = std::isfinite(height) ? std::max(1.0f, height) : 1.0f;
}

void CameraController::setMoveSpeed(float unitsPerSecond)
{
    if (std::isfinite(unitsPerSecond))
        speed = std::clamp(unitsPerSecond, 0.01f, 1000.0f);
}

void CameraController::setSensitivity(float value)
{
    if (std::isfinite(value))
        lookSensitivity = std::clamp(value, 0.01f, 10.0f);
}

void CameraController::setZoomSpeed(float value)
{
    if (std::isfinite(value))
        zoomFactor = std::clamp(value, 0.01f, 10.0f);
}

void CameraController::setDamping(float ratePerSecond)
{
    if (std::isfinite(ratePerSecond))
        dampingRate = std::clamp(ratePerSecond, 0.0f, 50.0f);
}

void CameraController::resetMotion()
{
    yawVelocity = 0.0f;
    pitchVelocity = 0.0f;
    velocity = glm::vec3(0.0f);
    trackballActive = false;
}

void CameraController::setPose(const glm::vec3& eye, const glm::vec3& target)
{
    const bool finite = std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z) &&
                        std::isfinite(target.x) && std::isfinite(target.y) && std::isfinite(target.z);
    if (!finite)
        return;
    camera->setPosition(eye);
    camera->lookAt(target, kWorldUp);
    focusPoint = target;
    focusDistance = glm::length(target - eye);
    resetMotion();
}

void CameraController::applyInput(float dt)
{
    dt = usableStep(dt);
    switch (currentMode)
    {
    case CameraMode::Orbit:
        orbitInput(dt);
        break;
    case CameraMode::Fly:
        if (inputActive)
            mouseLook();
        break;
    case CameraMode::Trackball:
        trackballInput();
        break;
    case CameraMode::Fps:
        if (inputActive && (leftButton || rightButton))
            mouseLook();
        break;
    }
    mouseDelta = glm::vec2(0.0f);
    wheel = 0.0f;
}

void CameraController::advance(float dt)
{
    dt = usableStep(dt);
    switch (currentMode)
    {
    case CameraMode::Orbit:
        if (yawVelocity != 0.0f || pitchVelocity != 0.0f)
            orbitStep(yawVelocity, pitchVelocity);
        orbitDamping(dt);
        break;
    case CameraMode::Trackball:
        orbitDamping(dt);
        break;
    case CameraMode::Fly:
    case CameraMode::Fps:
        if (inputActive)
            flyStep(dt);
        else
            velocity = glm::vec3(0.0f);
        break;
    }
}

void CameraController::update(float dt)
{
    applyInput(dt);
    advance(dt);
}

// ---- Modes ----

void CameraController::orbitInput(float dt)
{
    if (!inputActive)
        return;
    if (leftButton)
    {
        const float scale = orbitImpulseScale(dampingRate, dt);
        yawVelocity += mouseDelta.x * kOrbitRadPerPixel * scale;
        pitchVelocity += -mouseDelta.y * kOrbitRadPerPixel * scale;
    }
    if (middleButton || rightButton)
        pan(mouseDelta.x, mouseDelta.y);
    if (wheel != 0.0f)
        dolly(wheel);
}

void CameraController::trackballInput()
{
    if (inputActive && leftButton)
    {
        // the cursor on a unit sphere filling the viewport, in camera space (x right, y up, z to the eye)
        const float w = viewportSize.x;
        const float h = viewportSize.y;
        const float nx = (2.0f * mousePosition.x - w) / w;
        const float ny = (h - 2.0f * mousePosition.y) / h;
        const float r2 = nx * nx + ny * ny;
        const float nz = r2 <= 1.0f ? std::sqrt(1.0f - r2) : 0.0f;
        const glm::vec3 v = glm::normalize(glm::vec3(nx, ny, nz));
        if (trackballActive)
        {
            const glm::vec3 axis = glm::cross(v, trackballPrevious);
            const float axisLength = glm::length(axis);
            if (axisLength > 1e-5f)
            {
                const float angle =
                    std::acos(std::clamp(glm::dot(trackballPrevious, v), -1.0f, 1.0f)) * lookSensitivity;
                // the axis is in camera space: turn it into the world before rotating the camera there
                const glm::vec3 worldAxis = glm::normalize(camera->orientation() * (axis / axisLength));
                camera->setOrientation(
                    normalizeQuaternion(multiplyQuaternions(rotationAbout(worldAxis, angle), camera->orientation())));
                camera->setPosition(focusPoint - focusDistance * camera->forward());
            }
        }
        trackballPrevious = v;
        trackballActive = true;
    }
    if (!inputActive || !leftButton)
        trackballActive = false;
    if (inputActive)
    {
        if (middleButton || rightButton)
            pan(mouseDelta.x, mouseDelta.y);
        if (wheel != 0.0f)
            dolly(wheel);
    }
}

// ---- Steps ----

void CameraController::orbitStep(float yaw, float pitch)
{
    const glm::vec3 f = camera->forward();
    const glm::vec3 pivot = camera->position() + focusDistance * f;

    // the pitch rotation is exactly -pitch unless that would tip the view past the limit; a view
    // already beyond it (a straight-down framing) may only come back towards the horizon
    const float currentPitch = std::asin(std::clamp(f.y, -1.0f, 1.0f));
    const float limit = std::max(kOrbitPitchLimitRad, std::abs(currentPitch));
    float pitchAngle = -pitch;
    if (currentPitch + pitchAngle > limit)
        pitchAngle = limit - currentPitch;
    else if (currentPitch + pitchAngle < -limit)
        pitchAngle = -limit - currentPitch;

    const glm::quat yawRotation = rotationAbout(kWorldUp, yaw);
    const glm::quat pitchRotation = rotationAbout(camera->right(), pitchAngle);
    camera->setOrientation(normalizeQuaternion(
        multiplyQuaternions(yawRotation, multiplyQuaternions(pitchRotation, camera->orientation()))));
    camera->setPosition(pivot - focusDistance * camera->forward());
}

void CameraController::orbitDamping(float dt)
{
    const float k = smoothingFactor(dt);
    yawVelocity *= k;
    pitchVelocity *= k;
    if (std::abs(yawVelocity) < kMinOrbitVelocity)
        yawVelocity = 0.0f;
    if (std::abs(pitchVelocity) < kMinOrbitVelocity)
        pitchVelocity = 0.0f;
}

void CameraController::pan(float dx, float dy)
{
    // the scene follows the cursor on both axes; screen y grows downwards, the camera's up does not
    const float s = focusDistance * kPanPerPixelPerDistance;
    const glm::vec3 offset = (-camera->right() * dx + camera->up() * dy) * s;
    camera->setPosition(camera->position() + offset);
    focusPoint += offset;
}

void CameraController::dolly(float amount)
{
    // slower close to the focus, faster far from it
    float a = 1.0f;
    if (std::isfinite(focusDistance))
        a = std::clamp(std::log10(std::max(0.005f, focusDistance) / 5.0f) * 0.35f + 1.0f, 0.35f, 3.0f);
    focusDistance = std::max(0.01f, focusDistance * std::exp(-a * kZoomStep * amount * zoomFactor));
    camera->setPosition(focusPoint - focusDistance * camera->forward());
}

void CameraController::mouseLook()
{
    float a = mouseDelta.x * kLookRadPerPixel * lookSensitivity;
    float b = mouseDelta.y * kLookRadPerPixel * lookSensitivity;
    if (currentMode == CameraMode::Fps)
    {
        // first-person dragging moves the world with the cursor
        a = -a;
        b = -b;
    }
    if (a == 0.0f && b == 0.0f)
        return;
    const glm::quat current = camera->orientation();
    const glm::quat yawed = normalizeQuaternion(multiplyQuaternions(rotationAbout(kWorldUp, -a), current));
    const glm::vec3 r = glm::normalize(yawed * glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::quat pitched = normalizeQuaternion(multiplyQuaternions(rotationAbout(r, -b), yawed));
    const float pitchedY = std::abs((pitched * glm::vec3(0.0f, 0.0f, -1.0f)).y);
    const float currentY = std::abs((current * glm::vec3(0.0f, 0.0f, -1.0f)).y);
    // the pitch never tips the view over a pole (its up vector would cross the horizon)
    const float currentUpY = (current * glm::vec3(0.0f, 1.0f, 0.0f)).y;
    const float pitchedUpY = (pitched * glm::vec3(0.0f, 1.0f, 0.0f)).y;
    const bool upright = currentUpY > -kLevelUpY; // a straight-down view's up is level, give or take rounding
    const bool keepsSide = upright ? pitchedUpY > -kLevelUpY : pitchedUpY < kLevelUpY;
    // near a pole only the yaw applies, unless the pitch leads away from it (after an orbit to a top
    // view the look would otherwise never tilt again)
    const bool pitchAccepted = keepsSide && (pitchedY < kLookPoleY || pitchedY < currentY);
    camera->setOrientation(pitchAccepted ? pitched : yawed);
}

void CameraController::flyStep(float dt)
{
    const glm::vec3 forward = camera->forward();
    const glm::vec3 right = camera->right();
    glm::vec3 direction(0.0f);
    if (keys.w)
        direction += forward;
    if (keys.s)
        direction -= forward;
    if (keys.d)
        direction += right;
    if (keys.a)
        direction -= right;
    if (keys.q)
        direction += kWorldUp;
    if (keys.e)
        direction -= kWorldUp;
    const float length = glm::length(direction);
    const glm::vec3 unit = length > 0.0f ? direction / length : direction;
    const float target = keys.shift ? speed * 2.0f : speed;

    const float k = smoothingFactor(dt);
    velocity = unit * target * (1.0f - k) + velocity * k;
    if (glm::length(velocity) < kMinFlySpeed)
        velocity = glm::vec3(0.0f);
    camera->setPosition(camera->position() + velocity * dt);
    focusPoint = camera->position() + focusDistance * camera->forward();
}

float CameraController::smoothingFactor(float dt) const
{
    return dampingRate > 0.0f ? std::exp(-dampingRate * dt) : 0.0f;
}

// ---- Free functions ----

float adaptiveMoveSpeed(float diagonal)
{
    if (!std::isfinite(diagonal) || !(diagonal > 0.0f))
        return 3.0f;
    return std::clamp(diagonal / 5.0f, 0.5f, 500.0f);
}

float orbitImpulseScale(float damping, float dt)
{
    if (!(damping > 0.0f) || !(dt > 0.0f) || !std::isfinite(dt))
        return 1.0f;
    // the same expression for both, so that one reference step gives exactly 1
    const double rate = static_cast<double>(damping);
    const double perUpdate = -std::expm1(-rate * static_cast<double>(dt));
    const double perReference = -std::expm1(-rate * static_cast<double>(kReferenceUpdateSeconds));
    if (!(perReference > 0.0))
        return 1.0f;
    return static_cast<float>(perUpdate / perReference);
}

} // namespace vexa
