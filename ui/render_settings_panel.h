#pragma once

// The "Render Settings" panel: owns the RenderSettings record in use and model A's transform, and lets
// the user edit both. The main loop reads them every frame and pushes them into the renderers and the
// scene; config.json, workspaces, presets and the reset of all settings replace them through the
// setters, which sanitise. Only draw() touches ImGui (render_settings_panel_draw.cpp).

#include "settings/render_settings.h"
#include "src/core/bounding_box.h"
#include "src/core/model_transform.h"

namespace vexa
{

class DockedWindows;

class RenderSettingsPanel
{
public:
    // Draws the panel as the docked "Render Settings" window of `docks` (its widgets only while its tab
    // is the shown one) and ends by sanitising the settings and the transform, every frame.
    void draw(DockedWindows& docks);

    // The record in use. The mutable form is for callers that toggle single fields (the View menu's
    // guides); draw() and every setter sanitise it again.
    RenderSettings& settings() { return current; }
    const RenderSettings& settings() const { return current; }
    const ModelTransform& transform() const { return modelTransform; }

    // Stores a sanitised copy.
    void setRenderSettings(const RenderSettings& settings);
    // Stores sanitizeModelTransform of `transform`.
    void setModelTransform(const ModelTransform& transform);
    // Sets the SH degree (the loaded model's, after a load) clamped to [0, 3].
    void setShDegree(int32_t degree);
    // The default settings and the identity transform (the reset of all settings).
    void resetDefaults();

    // True once after "Center to Origin" was pressed.
    bool takeCenterRequest();
    // Keeps rotation and scale and moves the position so that the centre of `box` lands on the origin.
    void centerModel(const BoundingBox& box);

    // What the "Reset Transform" and "Center to Origin" buttons do.
    void resetTransform();
    void requestCenter() { centerRequested = true; }

    // The last step of every draw(): the sanitising of both records, which also brings back values
    // typed past the widgets' ranges.
    void sanitize();

private:
    // The widget groups of draw(), top to bottom.
    void drawQuality();
    void drawEnvironment();
    void drawColor();
    void drawPointCloud();
    void drawModelTransform();
    void drawGuides();

    RenderSettings current;
    ModelTransform modelTransform;
    bool centerRequested = false;
};

} // namespace vexa
