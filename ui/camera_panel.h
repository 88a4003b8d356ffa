#pragma once

// The "Camera" panel: the mode buttons (Orbit, FPS), the tuning sliders, the camera position, the
// Reset Camera and Jump to Origin buttons and the controls help for the current mode. It is the source
// of the camera's tuning: the main loop pushes its values into the camera and the controller every
// frame, and acts on its two requests after it has been drawn.

#include <cstdint>
#include <functional>
#include <span>

#include <glm/glm.hpp>

namespace vexa
{

class DockedWindows;

// Panel mode values (the controller's CameraMode numbers).
inline constexpr int32_t kCameraPanelOrbit = 0;
inline constexpr int32_t kCameraPanelFps = 3;

// The slider ranges; values typed into a slider are clamped to them as well.
inline constexpr float kPanelFovMinDeg = 15.0f;
inline constexpr float kPanelFovMaxDeg = 120.0f;
inline constexpr float kPanelMoveSpeedMin = 0.05f;
inline constexpr float kPanelMoveSpeedMax = 500.0f;
inline constexpr float kPanelSensitivityMin = 0.05f;
inline constexpr float kPanelSensitivityMax = 5.0f;
inline constexpr float kPanelZoomSpeedMin = 0.05f;
inline constexpr float kPanelZoomSpeedMax = 5.0f;
inline constexpr float kPanelDampingMin = 0.0f;
inline constexpr float kPanelDampingMax = 20.0f;

class CameraPanel
{
public:
    CameraPanel() { resetDefaults(); }

    // Draws the panel as the docked "Camera" window of `docks` (nothing while its tab is not the shown
    // one). `drawBookmarks`, when set, draws the bookmarks section at the end. The item probe notes the
    // tab ("tab.Camera").
    void draw(DockedWindows& docks, const std::function<void()>& drawBookmarks = {});

    // Mode Orbit, fov 75, move speed 3, sensitivity 1, zoom speed 1, damping 8, no requests; the shown
    // position is kept.
    void resetDefaults();

    // 3 stays 3 (FPS); every other value becomes 0 (Orbit).
    void setMode(int32_t value);
    // Ignores a non-finite value; else clamps to [15, 120] degrees.
    void setFov(float degrees);
    // Ignores a non-finite value; else clamps to [0.05, 500].
    void setMoveSpeed(float unitsPerSecond);
    // The camera position the panel shows.
    void setPosition(const glm::vec3& value) { shownPosition = value; }

    // The flag of a click on Reset Camera / Jump to Origin since the last call, cleared by the call.
    bool takeResetRequest();
    bool takeJumpToOriginRequest();

    int32_t mode() const { return modeValue; }
    const glm::vec3& position() const { return shownPosition; }
    float fov() const { return fovDeg; }
    float moveSpeed() const { return moveSpeedValue; }
    float sensitivity() const { return sensitivityValue; }
    float zoomSpeed() const { return zoomSpeedValue; }
    float damping() const { return dampingValue; }

private:
    void drawModeButton(const char* text, const char* id, int32_t value);
    void drawSliders();

    int32_t modeValue = kCameraPanelOrbit;
    glm::vec3 shownPosition{0.0f};
    float fovDeg = 75.0f;
    float moveSpeedValue = 3.0f;
    float sensitivityValue = 1.0f;
    float zoomSpeedValue = 1.0f;
    float dampingValue = 8.0f;
    bool resetRequested = false;
    bool jumpToOriginRequested = false;
};

// The value a slider leaves after an edit: `previous` when the edit is not finite (a typed "nan" or
// "inf"), else the edit clamped to [minValue, maxValue].
float sanitizeSliderValue(float edited, float previous, float minValue, float maxValue);

// The controls help lines of a panel mode, English keys of the text table: the Orbit lines for 0, the
// FPS lines for 3, "Hidden mode" for any other mode.
std::span<const char* const> cameraControlsHelp(int32_t mode);

} // namespace vexa
