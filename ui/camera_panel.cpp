/*
 * Holds the panel's values between frames. The setters bring outside values into range, and the
 * two take functions hand a click on to the caller once. The drawing code writes the same fields
 * directly and passes its slider edits through sanitizeSliderValue, so both ways in apply the same
 * limits.
 */
#include "ui/camera_panel.h"

#include <algorithm>
#include <cmath>

// The panel's values and requests; the drawing is in camera_panel_draw.cpp.

namespace vexa
{
namespace
{

constexpr const char* kOrbitHelp[] = {"Left drag: orbit around focus", "Middle/right drag: pan", "Wheel: dolly zoom",
                                      "Space: jump to origin"};
constexpr const char* kFpsHelp[] = {"Hold left/right drag: look around", "WASD: move, Q/E: up/down",
                                    "Shift: faster movement", "Space: jump to origin"};
constexpr const char* kHiddenHelp[] = {"Hidden mode"};

} // namespace

// The constructor runs this too, so these numbers win over the member initializers in the header.
void CameraPanel::resetDefaults()
{
    modeValue = kCameraPanelOrbit;
    fovDeg = 75.0f;
    moveSpeedValue = 3.0f;
    sensitivityValue = 1.0f;
    zoomSpeedValue = 1.0f;
    dampingValue = 8.0f;
    resetRequested = false;
    jumpToOriginRequested = false;
}

void CameraPanel::setMode(int32_t value)
{
    modeValue = value == kCameraPanelFps ? kCameraPanelFps : kCameraPanelOrbit;
}

void CameraPanel::setFov(float degrees)
{
    // clamp can't repair a NaN, so the finite test comes first.
    if (std::isfinite(degrees))
        fovDeg = std::clamp(degrees, kPanelFovMinDeg, kPanelFovMaxDeg);
}

void CameraPanel::setMoveSpeed(float unitsPerSecond)
{
    if (std::isfinite(unitsPerSecond))
        moveSpeedValue = std::clamp(unitsPerSecond, kPanelMoveSpeedMin, kPanelMoveSpeedMax);
}

bool CameraPanel::takeResetRequest()
{
    // The flag goes down as it is read, so one click is acted on once.
    const bool requested = resetRequested;
    resetRequested = false;
    return requested;
}

bool CameraPanel::takeJumpToOriginRequest()
{
    const bool requested = jumpToOriginRequested;
    jumpToOriginRequested = false;
    return requested;
}

float sanitizeSliderValue(float edited, float previous, float minValue, float maxValue)
{
    // With a range of 15 to 120 and a previous value of 75, an edit of 150 gives 120 and a NaN
    // gives 75.
    if (!std::isfinite(edited))
        return previous;
    return std::clamp(edited, minValue, maxValue);
}

// The spans refer to constant arrays with static storage, so callers may keep them.
std::span<const char* const> cameraControlsHelp(int32_t mode)
{
    if (mode == kCameraPanelOrbit)
        return kOrbitHelp;
    if (mode == kCameraPanelFps)
        return kFpsHelp;
    return kHiddenHelp;
}

} // namespace vexa
