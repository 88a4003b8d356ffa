#pragma once

// The central "Viewport" window: shows model A's rendered image (and compare slot B's behind a wipe
// divider) by blitting the renderer's output textures inside ImGui's own render pass through a draw
// callback, an empty-viewport drop card, and a small axes gizmo. It also measures itself every frame
// for the main loop (size, screen rectangle, mouse position, hover).

#include <cstdint>
#include <string>
#include <string_view>

#include <glm/glm.hpp>
#include <imgui.h>
#include <webgpu/webgpu.h>

#include "src/core/camera.h"
#include "src/core/gpu_handle.h"
#include "src/core/gpu_render_handles.h"
#include "ui/viewport_geometry.h"

namespace vexa
{

class DockedWindows;

class ViewportPanel
{
public:
    ViewportPanel() = default;
    ~ViewportPanel() { release(); }

    ViewportPanel(const ViewportPanel&) = delete;
    ViewportPanel& operator=(const ViewportPanel&) = delete;

    // Stores the device and the surface format the blit draws into; nothing is created yet.
    void setDevice(WGPUDevice newDevice, WGPUTextureFormat newSurfaceFormat);

    // The image to show (not owned; it must stay valid until the frame is submitted), or null.
    void setMainView(WGPUTextureView view, uint32_t width, uint32_t height);
    // Compare slot B's image; a non-null view turns the split view on, null turns it off.
    void setCompareView(WGPUTextureView view, uint32_t width, uint32_t height);
    // Stored clamped to [0.05, 0.95].
    void setCompareSplit(float split);
    float compareSplitValue() const { return compareSplit; }

    // A copy of the camera for the gizmo, and whether the gizmo is drawn this frame.
    void buildOverlayLines(const Camera& camera, bool showAxes);

    // Draws the window at its node of `docks` (a node without a tab bar that takes no other window)
    // unless `fullscreen` (then over the whole main viewport).
    void draw(DockedWindows& docks, bool fullscreen);

    // True once after the drop card was clicked.
    bool takeOpenRequest();

    // Releases the vertex buffer, sampler, pipeline and bind group layout (each only when present).
    void release();

    // Creates the blit objects on first use; false when they cannot be made, which is logged once and
    // not tried again until setDevice brings another device or format.
    bool ensureBlitPipeline();

    // Draws `view` stretched over `image`, clipped to `clip` (screen units), into `pass`. Each blit of an
    // ImGui frame takes a vertex range of its own, kBlitQuadsPerFrame at most.
    void drawBlit(WGPURenderPassEncoder pass, WGPUTextureView view, const ScreenRect& image, const ScreenRect& clip,
                  float alpha);

    // The ImGui draw callback; its user data is the panel.
    static void viewportBlitCallback(const ImDrawList* list, const ImDrawCmd* cmd);

    // Read by the main loop after draw().
    bool hovered = false;
    bool focused = false; // the viewport's window has ImGui's focus (it was clicked last)
    bool draggingDivider = false;
    glm::vec2 mouseInPanel{0.0f};
    uint32_t panelWidth = 0; // content region, screen units, truncated
    uint32_t panelHeight = 0;
    ScreenRect panelRect;
    // Written by the main loop before draw(): the drop card is shown while no model is loaded.
    bool showDropZone = true;
    // Written by the main loop before draw(): a message about the model on screen (for example that it
    // is shown at a lower SH degree), drawn as a banner along the top of the image; empty for none.
    std::string notice;

    // What the panel draws this frame, for the callback and for tests.
    WGPUTextureView mainViewHandle() const { return mainView; }
    int compareModeValue() const { return compareMode; }
    uint32_t blitCount() const { return blitsDrawn; }

private:
    void drawCompareDivider(const ScreenRect& panel, bool gizmoShown);
    void drawDropCard(const ScreenRect& panel);
    void drawAxesGizmo(const ScreenRect& panel);
    void drawNotice(const ScreenRect& panel);

    WGPUTextureView mainView = nullptr;
    WGPUTextureView compareView = nullptr;
    uint32_t mainWidth = 0;
    uint32_t mainHeight = 0;
    uint32_t compareWidth = 0;
    uint32_t compareHeight = 0;
    int compareMode = 0; // 0 single image, 1 split view
    float compareSplit = 0.5f;
    bool openRequested = false;
    bool showAxesGizmo = false;
    Camera camera;

    WGPUDevice device = nullptr; // not owned
    WGPUTextureFormat surfaceFormat = WGPUTextureFormat_Undefined;
    GpuRenderPipeline blitPipeline;
    GpuBindGroupLayout blitBindGroupLayout;
    GpuSampler blitSampler;
    GpuBuffer blitVertexBuffer; // kBlitQuadsPerFrame quads
    GpuQueue queue;
    uint32_t blitsDrawn = 0;     // blits recorded since the panel was made
    uint32_t blitsThisFrame = 0; // the next free quad of the vertex buffer in ImGui frame `blitFrame`
    int blitFrame = -1;
    bool blitObjectsFailed = false; // reported once; not tried again until the device or format changes
    bool bindGroupFailureLogged = false;
    bool blitOverflowLogged = false;
};

} // namespace vexa
