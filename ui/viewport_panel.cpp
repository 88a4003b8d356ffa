/*
 * Shows the rendered image in an ImGui window in two stages. While the UI is being built, draw()
 * measures the content region, handles the pointer and queues a draw callback followed by the
 * overlays. Later, when ImGui's draw data is rendered, viewportBlitCallback reads the rectangle,
 * views and split stored in the panel and records one or two textured quads into the backend's
 * open render pass. The setters must therefore run before draw(), and the panel and the views it
 * points at must still be valid when that pass is recorded. GPU objects are created on the first
 * blit and dropped when the device or surface format changes.
 */
#include "ui/viewport_panel.h"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include "src/core/gpu_resources.h"
#include "ui/docked_windows.h"
#include "ui/generated/viewport_blit_wgsl.h"
#include "ui/imgui_wgpu_backend.h"
#include "ui/text_table.h"

namespace vexa
{
namespace
{

// Each channel must lie in 0 to 255: IM_COL32 shifts the values into place without masking, so a
// larger one would spill into its neighbour.
ImU32 rgba(int r, int g, int b, int a)
{
    return IM_COL32(r, g, b, a);
}

} // namespace

// ---- Setters ----

void ViewportPanel::setDevice(WGPUDevice newDevice, WGPUTextureFormat newSurfaceFormat)
{
    // Setting the same pair again keeps the existing objects, so repeated calls cost nothing. A
    // new pair also clears the failure flag, which lets ensureBlitPipeline try again.
    if (newDevice != device || newSurfaceFormat != surfaceFormat)
    {
        release(); // objects of another device or format cannot be reused
        blitObjectsFailed = false;
    }
    device = newDevice;
    surfaceFormat = newSurfaceFormat;
}

// Stores the handle without taking a reference. A null view or a zero size makes draw() fill the
// panel with a plain colour instead of queuing the callback.
void ViewportPanel::setMainView(WGPUTextureView view, uint32_t width, uint32_t height)
{
    mainView = view;
    mainWidth = width;
    mainHeight = height;
}

void ViewportPanel::setCompareView(WGPUTextureView view, uint32_t width, uint32_t height)
{
    compareView = view;
    compareWidth = width;
    compareHeight = height;
    // The mode follows the view alone. The size is tested separately by the divider and the
    // callback, so a view with a zero dimension leaves the mode at 1 but shows a single image.
    compareMode = view != nullptr ? 1 : 0;
}

void ViewportPanel::setCompareSplit(float split)
{
    compareSplit = clampCompareSplit(split);
}

// Must run before draw(), which takes the gizmo's orientation from this copy. Later changes to the
// caller's camera have no effect until the next call.
void ViewportPanel::buildOverlayLines(const Camera& newCamera, bool showAxes)
{
    camera = newCamera;
    showAxesGizmo = showAxes;
}

bool ViewportPanel::takeOpenRequest()
{
    // Reading clears the flag, so several clicks between two calls count as one request.
    const bool requested = openRequested;
    openRequested = false;
    return requested;
}

// The image views are left alone because the panel does not own them. blitObjectsFailed is left
// alone too, since ensureBlitPipeline calls this on its failure path and must still remember the
// failure.
void ViewportPanel::release()
{
    blitVertexBuffer.reset();
    blitSampler.reset();
    blitPipeline.reset();
    blitBindGroupLayout.reset();
    queue.reset();
}

// ---- Window ----

void ViewportPanel::draw(DockedWindows& docks, bool fullscreen)
{
    // With no padding the content region reaches the window's edges, so the image has no border.
    // The push needs one pop on each way out, including the early return below.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    if (fullscreen)
    {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        // Position and size are set every frame, so the window follows the main viewport when that
        // is moved or resized.
        ImGui::SetNextWindowPos(viewport->Pos, ImGuiCond_Always);
        ImGui::SetNextWindowSize(viewport->Size, ImGuiCond_Always);
        const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoSavedSettings;
        // a window of its own, titled as the docked one
        ImGui::Begin(translatedLabel(panelEntry(Panel::Viewport).titleKey, "ViewportFullscreen").c_str(), nullptr,
                     flags);
    }
    else if (!docks.beginPanel(Panel::Viewport, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
    {
        // its node has no room: nothing to measure or show
        docks.endPanel();
        // The early return skips the pop at the end of the function, so the style stack is
        // balanced here.
        ImGui::PopStyleVar();
        // The results are cleared because the main loop reads them after draw(), and last frame's
        // size or hover would otherwise look current. Clearing draggingDivider ends a drag whose
        // handle is no longer there.
        panelRect = {};
        panelWidth = 0;
        panelHeight = 0;
        hovered = false;
        focused = false;
        draggingDivider = false;
        return;
    }

    const ImVec2 size = ImGui::GetContentRegionAvail();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    panelRect = {min.x, min.y, max.x, max.y};
    // The test comes before the cast because converting a negative float to an unsigned integer is
    // undefined. Fractions are dropped: 800.7 gives 800, and 0.6 gives 0 although the panel still
    // counts as usable below.
    panelWidth = size.x > 0.0f ? static_cast<uint32_t>(size.x) : 0u;
    panelHeight = size.y > 0.0f ? static_cast<uint32_t>(size.y) : 0u;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Relative to the image's top-left corner: with the corner at (100, 40), a mouse at (350, 120)
    // gives (250, 80). The values are not limited to the panel, so they can be negative or exceed
    // its size.
    mouseInPanel = glm::vec2(mouse.x - min.x, mouse.y - min.y);

    // An area without width or height gets no image, no overlays and no hover.
    const bool usable = size.x > 0.0f && size.y > 0.0f;
    // by ImGui's own rules: a popup, the loading overlay or another window over the viewport keeps the
    // pointer (and so a drag or the wheel) from the camera
    hovered = usable && ImGui::IsMouseHoveringRect(min, max, false) && ImGui::IsWindowHovered();
    focused = ImGui::IsWindowFocused();
    if (usable)
    {
        ImDrawList* drawList = ImGui::GetWindowDrawList();
        if (mainView != nullptr && mainWidth > 0 && mainHeight > 0)
        {
            // This only queues the call; the blit runs when the draw list is rendered. The list
            // stores the pointer to this panel, so the panel must outlive that rendering.
            drawList->AddCallback(&ViewportPanel::viewportBlitCallback, this);
            // The blit replaces the pipeline, bind group, vertex buffer and scissor. The backend
            // must restore its own state before it draws the overlays that follow in this list.
            drawList->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
        }
        else
        {
            drawList->AddRectFilled(min, max, rgba(19, 22, 27, 255));
        }
        // Takes up the panel's area in the layout. A Dummy has no ID, so it does not compete for
        // the mouse with the buttons placed over it next.
        ImGui::Dummy(size);
        if (showDropZone)
            drawDropCard(panelRect);
        // The second argument repeats the conditions under which the gizmo is drawn below, so
        // label B moves aside exactly when there is a gizmo to avoid.
        drawCompareDivider(panelRect, !fullscreen && showAxesGizmo && axesGizmoFits(panelRect));
        if (!notice.empty())
            drawNotice(panelRect);
    }
    else
    {
        ImGui::TextUnformatted(translate("3D Viewport (no texture)"));
        draggingDivider = false;
    }
    // Comes last, so the gizmo lies over the image and the other overlays in the window's draw
    // list.
    if (!fullscreen && showAxesGizmo && usable)
        drawAxesGizmo(panelRect);

    if (fullscreen)
        ImGui::End();
    else
        docks.endPanel();
    ImGui::PopStyleVar();
}

// Hit-tests the handle at the current split, lets the mouse change the split, then draws at the
// result. The callback reads compareSplit later in the frame, so the line and the seam between the
// images agree.
void ViewportPanel::drawCompareDivider(const ScreenRect& panel, bool gizmoShown)
{
    const float width = panel.maxX - panel.minX;
    const float height = panel.maxY - panel.minY;
    const bool shown = compareMode == 1 && mainView != nullptr && compareView != nullptr && compareWidth > 0 &&
                       compareHeight > 0 && width > 1.0f && height > 1.0f;
    // Ending the drag here keeps it from resuming by itself if the compare image comes back while
    // the button is still held.
    if (!shown)
    {
        draggingDivider = false;
        return;
    }

    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // A panel from 100 to 900 with a split of 0.5 puts the line at 500, and the button below then
    // spans 492 to 508.
    float x = panel.minX + width * compareSplit;
    // the handle is an ImGui item, so a popup or another window over it takes the press
    ImGui::SetCursorScreenPos(ImVec2(x - kDividerHalfBand, panel.minY));
    ImGui::InvisibleButton("##CompareDivider", ImVec2(2.0f * kDividerHalfBand, height));
    const bool handleHovered = ImGui::IsItemHovered() && dividerHovered(mouse.x, mouse.y, x, panel);
    // A drag can start only with a press on the handle. Pressing elsewhere and moving onto the
    // line does not grab it.
    if (handleHovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        draggingDivider = true;
    // The drag depends on the button, not on hovering, so it continues when a fast mouse leaves
    // the 16-unit band.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left))
        draggingDivider = false;
    // In a panel from 100 to 900, a mouse at 700 gives (700 - 100) / 800 = 0.75. Beyond the edges
    // the split stops at its limits, so the handle always stays reachable.
    if (draggingDivider)
        compareSplit = splitAtMouse(mouse.x, panel);
    if (handleHovered)
    {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            compareSplit = 0.5f;
    }
    else if (draggingDivider)
    {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    // Computed again because the split may have changed since the hit test; the old x would draw
    // the line one frame behind the image.
    x = panel.minX + width * compareSplit;

    // on the window's own draw list, after the image, so that popups and other windows cover it
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->PushClipRect(ImVec2(panel.minX, panel.minY), ImVec2(panel.maxX, panel.maxY), true);
    const ImU32 line = rgba(255, 255, 255, (handleHovered || draggingDivider) ? 255 : 210);
    const ImU32 glow = rgba(79, 195, 247, draggingDivider ? 120 : (handleHovered ? 90 : 45));
    // The wide glow is drawn first so that the thin line lies over it.
    drawList->AddLine(ImVec2(x - 1.0f, panel.minY), ImVec2(x - 1.0f, panel.maxY), glow, 4.0f);
    drawList->AddLine(ImVec2(x, panel.minY), ImVec2(x, panel.maxY), line, 1.5f);
    const ImVec2 centre(x, (panel.minY + panel.maxY) * 0.5f);
    drawList->AddCircleFilled(centre, 13.0f, rgba(9, 12, 16, 210), 24);
    drawList->AddCircle(centre, 13.0f, line, 24, 1.3f);
    for (float side : {-4.0f, 4.0f})
        drawList->AddLine(ImVec2(centre.x + side, centre.y - 5.0f), ImVec2(centre.x + side, centre.y + 5.0f), line,
                          1.2f);
    for (const char* text : {"A", "B"})
    {
        const ImVec2 textSize = ImGui::CalcTextSize(text);
        // The measured text size goes in because the backdrop is built around it, and the flag
        // chooses the right-hand corner for B.
        const CompareLabel label = compareSideLabel(panel, text[0] == 'B', gizmoShown, textSize.x, textSize.y);
        drawList->AddRectFilled(ImVec2(label.backdrop.minX, label.backdrop.minY),
                                ImVec2(label.backdrop.maxX, label.backdrop.maxY), rgba(9, 12, 16, 170), 5.0f);
        drawList->AddText(ImVec2(label.textX, label.textY), rgba(255, 255, 255, 230), text);
    }
    drawList->PopClipRect();
}

void ViewportPanel::drawDropCard(const ScreenRect& panel)
{
    const char* title = translate("Drop or click to open");
    const char* subtitle = ".ply .splat .ksplat .spz .sog";
    const ImVec2 titleSize = ImGui::CalcTextSize(title);
    const ImVec2 subtitleSize = ImGui::CalcTextSize(subtitle);
    // The title's height serves as the line height for both texts, which are drawn in the same
    // font and size.
    const DropCardLayout layout = dropCardLayout(panel, titleSize.x, subtitleSize.x, titleSize.y);
    const ScreenRect& card = layout.card;
    // Also keeps a zero width away from InvisibleButton, which asserts on an empty size.
    if (card.maxX <= card.minX)
        return; // no room beside the margins
    // an ImGui item, so a popup, the loading overlay or another window over the card takes the click
    ImGui::SetCursorScreenPos(ImVec2(card.minX, card.minY));
    ImGui::InvisibleButton("##DropCard", ImVec2(card.maxX - card.minX, card.maxY - card.minY));
    const bool inside = ImGui::IsItemHovered();
    // The highlight answers to the pointer anywhere over the viewport, but a click counts only on
    // the card itself.
    const bool highlighted = inside || (hovered && ImGui::IsWindowHovered());
    if (inside)
    {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // Set on the press, not the release, and kept until takeOpenRequest collects it.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
            openRequested = true;
    }

    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 a(card.minX, card.minY);
    const ImVec2 b(card.maxX, card.maxY);
    drawList->AddRectFilled(a, b, highlighted ? rgba(35, 84, 116, 245) : rgba(24, 30, 38, 235), 8.0f);
    drawList->AddRect(a, b, highlighted ? rgba(79, 195, 247, 245) : rgba(110, 123, 140, 145), 8.0f, 0,
                      highlighted ? kDropCardOutline : 1.5f);

    // a line wider than the card (a narrow panel, a long translation) is cut at the card's inside
    const ImVec4 clip(layout.textClip.minX, layout.textClip.minY, layout.textClip.maxX, layout.textClip.maxY);
    // The null font and zero size mean the draw list's current font and size, and the zero wrap
    // width means one unbroken line. The clip rectangle applies to this text alone, so nothing has
    // to be pushed or popped.
    drawList->AddText(nullptr, 0.0f, ImVec2(layout.titleX, layout.titleY),
                      highlighted ? rgba(245, 251, 255, 255) : rgba(232, 235, 239, 230), title, nullptr, 0.0f, &clip);
    drawList->AddText(nullptr, 0.0f, ImVec2(layout.subtitleX, layout.subtitleY),
                      highlighted ? rgba(162, 219, 248, 245) : rgba(137, 146, 156, 220), subtitle, nullptr, 0.0f,
                      &clip);
}

void ViewportPanel::drawAxesGizmo(const ScreenRect& panel)
{
    // Uses the camera copied by buildOverlayLines. The result is empty when the panel is too
    // small, and then not even the backdrop is drawn.
    const auto axes = makeAxesGizmo(camera.viewMatrix(), panel);
    if (!axes)
        return;
    ImDrawList* drawList = ImGui::GetWindowDrawList(); // over the image, under popups and other windows
    drawList->PushClipRect(ImVec2(panel.minX, panel.minY), ImVec2(panel.maxX, panel.maxY), true);
    // Must be the same centre makeAxesGizmo uses for the axis ends, or the lines would not start
    // in the middle of the circle. A panel with maxX 900 and minY 40 gives (848, 92).
    const ImVec2 centre(panel.maxX - kGizmoInset, panel.minY + kGizmoInset);
    drawList->AddCircleFilled(centre, kGizmoRadius, rgba(9, 12, 16, 150), 32);
    drawList->AddCircle(centre, kGizmoRadius, rgba(100, 113, 128, 130), 32, 1.0f);
    // The array is already sorted for drawing, so its order must be kept for nearer axes to cover
    // farther ones.
    for (const GizmoAxis& axis : *axes)
    {
        const ImVec2 end(axis.endX, axis.endY);
        const ImU32 dot = rgba(axis.color[0], axis.color[1], axis.color[2], axis.color[3]);
        drawList->AddLine(centre, end, rgba(axis.color[0], axis.color[1], axis.color[2], axis.lineAlpha), 2.5f);
        drawList->AddCircleFilled(end, 4.2f, dot, 16);
        // ImGui expects a terminated string, so the single character gets a terminator.
        const char label[2] = {axis.label, '\0'};
        const ImVec2 labelSize = ImGui::CalcTextSize(label);
        drawList->AddText(ImVec2(end.x - labelSize.x * 0.5f, end.y - labelSize.y * 0.5f), rgba(246, 248, 251, 245),
                          label);
    }
    // Drawn after the axes to cover the point where their lines meet.
    drawList->AddCircleFilled(centre, 3.5f, rgba(230, 234, 240, 230), 16);
    drawList->PopClipRect();
}

void ViewportPanel::drawNotice(const ScreenRect& panel)
{
    // left of the axes gizmo's corner, wrapped to the room that leaves
    constexpr float kMargin = 12.0f;
    constexpr float kPadding = 8.0f;
    constexpr float kGizmoRoom = 110.0f;
    // An 800-unit panel leaves 800 - 40 - 110 = 650 for the text, so the box ends at most 678 from
    // the left edge, while the gizmo's circle begins at 800 - 52 - 43 = 705. The room is kept free
    // even when no gizmo is shown.
    const float wrapWidth = panel.maxX - panel.minX - 2.0f * (kMargin + kPadding) - kGizmoRoom;
    // The subtractions come to 150, so a panel narrower than 190 units shows no notice. This also
    // keeps a zero or negative wrap width, which ImGui takes as no wrapping, from reaching the
    // calls below.
    if (wrapWidth < 40.0f)
        return;
    // Measured with the wrap width used for drawing, so the box fits the lines as they actually
    // break. A text of 200 x 30 gives a box of 216 x 46.
    const ImVec2 textSize = ImGui::CalcTextSize(notice.c_str(), nullptr, false, wrapWidth);
    const ImVec2 a(panel.minX + kMargin, panel.minY + kMargin);
    const ImVec2 b(a.x + textSize.x + 2.0f * kPadding, a.y + textSize.y + 2.0f * kPadding);
    ImDrawList* drawList = ImGui::GetWindowDrawList(); // over the image, under popups and other windows
    drawList->PushClipRect(ImVec2(panel.minX, panel.minY), ImVec2(panel.maxX, panel.maxY), true);
    drawList->AddRectFilled(a, b, rgba(46, 36, 12, 225), 5.0f);
    drawList->AddRect(a, b, rgba(245, 184, 66, 200), 5.0f, 0, 1.0f);
    drawList->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(a.x + kPadding, a.y + kPadding),
                      rgba(255, 226, 160, 255), notice.c_str(), nullptr, wrapWidth);
    drawList->PopClipRect();
}

// ---- Blit ----

void ViewportPanel::viewportBlitCallback(const ImDrawList*, const ImDrawCmd* cmd)
{
    // The pointer given to AddCallback in draw().
    ViewportPanel* panel = static_cast<ViewportPanel*>(cmd->UserCallbackData);
    // ensureBlitPipeline is tested last, so GPU objects are not created until there is an image to
    // show.
    if (panel == nullptr || panel->mainView == nullptr || panel->mainWidth == 0 || panel->mainHeight == 0 ||
        !panel->ensureBlitPipeline())
        return;
    // The backend publishes its render state while it renders the draw data. Without an open pass
    // there is nothing to record into.
    const auto* state = static_cast<const ImguiWgpuRenderState*>(ImGui::GetPlatformIO().Renderer_RenderState);
    if (state == nullptr || state->renderPass == nullptr)
        return;

    // The rectangle measured by this frame's draw(), in screen units; drawBlit has it converted to
    // pixels.
    const ScreenRect& r = panel->panelRect;
    const bool split =
        panel->compareView != nullptr && panel->compareWidth > 0 && panel->compareHeight > 0 && panel->compareMode == 1;
    if (split)
    {
        // both images cover the whole panel, so the divider shows the same pixel of A and of B
        const float x = r.minX + (r.maxX - r.minX) * panel->compareSplit;
        // With a panel from 100 to 900 and a split of 0.75, A is clipped to 100 to 700 and B to
        // 700 to 900. The clips share an edge, and each blit takes its own vertex range.
        panel->drawBlit(state->renderPass, panel->mainView, r, {r.minX, r.minY, x, r.maxY}, 1.0f);
        panel->drawBlit(state->renderPass, panel->compareView, r, {x, r.minY, r.maxX, r.maxY}, 1.0f);
    }
    else
    {
        panel->drawBlit(state->renderPass, panel->mainView, r, r, 1.0f);
    }
}

// Records one quad into a pass that is already open. It expects ensureBlitPipeline to have
// returned true, because it uses the pipeline, sampler, buffer and queue without testing them.
void ViewportPanel::drawBlit(WGPURenderPassEncoder pass, WGPUTextureView view, const ScreenRect& image,
                             const ScreenRect& clip, float alpha)
{
    if (pass == nullptr || view == nullptr)
        return;
    // ImGui supplies draw data between Render() and the next NewFrame(), which is when the
    // callback runs.
    const ImDrawData* drawData = ImGui::GetDrawData();
    if (drawData == nullptr)
        return;
    DisplayFrame frame;
    frame.posX = drawData->DisplayPos.x;
    frame.posY = drawData->DisplayPos.y;
    frame.width = drawData->DisplaySize.x;
    frame.height = drawData->DisplaySize.y;
    frame.scaleX = drawData->FramebufferScale.x;
    frame.scaleY = drawData->FramebufferScale.y;
    const std::optional<BlitQuad> quad = makeBlitQuad(frame, image, clip, alpha);
    // Happens before a vertex range is taken, so an image that is off screen or clipped away uses
    // up none of the frame's ranges.
    if (!quad)
        return;

    // The binding numbers and kinds must match the layout built in ensureBlitPipeline.
    WGPUBindGroupEntry entries[2] = {WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT};
    entries[0].binding = 0;
    entries[0].sampler = blitSampler.get();
    entries[1].binding = 1;
    entries[1].textureView = view;
    WGPUBindGroupDescriptor desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    desc.label = toStringView("Viewport blit bind group");
    desc.layout = blitBindGroupLayout.get();
    desc.entryCount = 2;
    desc.entries = entries;
    // Made anew for each blit because the view differs between A and B and may change from frame
    // to frame. The pass keeps what it needs, so the local handle may go when the function
    // returns.
    GpuBindGroup bindGroup(wgpuDeviceCreateBindGroup(device, &desc));
    if (!bindGroup)
    {
        if (!bindGroupFailureLogged)
            spdlog::error("ViewportPanel: the blit bind group could not be created; the image is not shown");
        bindGroupFailureLogged = true;
        return;
    }
    // The first blit of a new ImGui frame starts again at the first range. blitFrame begins at -1,
    // which no frame count equals, so the very first blit also resets the counter.
    if (ImGui::GetFrameCount() != blitFrame)
    {
        blitFrame = ImGui::GetFrameCount();
        blitsThisFrame = 0;
    }
    // Valid range numbers are 0 to 7. The last starts at byte 840 and ends at 960, the buffer's
    // size, so one more would write past the end.
    if (blitsThisFrame >= kBlitQuadsPerFrame)
    {
        if (!blitOverflowLogged)
            spdlog::error("ViewportPanel: {} blits in one frame exceed the {} the vertex buffer holds; the rest "
                          "are skipped",
                          blitsThisFrame + 1, kBlitQuadsPerFrame);
        blitOverflowLogged = true;
        return;
    }

    // a queue write lands before the pass runs, so each blit of the frame writes a range of its own
    const uint64_t offset = uint64_t(blitsThisFrame) * kBlitQuadBytes;
    // The offset was taken before this step: the first blit of a frame writes at byte 0 and the
    // second at 120.
    ++blitsThisFrame;
    wgpuQueueWriteBuffer(queue.get(), blitVertexBuffer.get(), offset, quad->vertices.data(), kBlitQuadBytes);
    // WebGPU rejects a scissor that reaches outside the attachment, which is why the quad's values
    // are clamped to the framebuffer first.
    wgpuRenderPassEncoderSetScissorRect(pass, quad->scissorX, quad->scissorY, quad->scissorWidth, quad->scissorHeight);
    wgpuRenderPassEncoderSetPipeline(pass, blitPipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass, 0, bindGroup.get(), 0, nullptr);
    // Binding starts at this blit's own offset, so the draw below can count its vertices from 0
    // whichever range is in use.
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, blitVertexBuffer.get(), offset, kBlitQuadBytes);
    wgpuRenderPassEncoderDraw(pass, kBlitVertexCount, 1, 0, 0);
    // Counts recorded draws only; the early returns above leave it unchanged.
    ++blitsDrawn;
}

// Called on every callback, so the usual path is the one test of the handles. Otherwise it builds
// everything in one go and keeps either the full set or nothing.
bool ViewportPanel::ensureBlitPipeline()
{
    if (blitPipeline && blitBindGroupLayout && blitSampler && blitVertexBuffer && queue)
        return true;
    // A missing device or format is not recorded as a failure, so creation goes ahead once
    // setDevice has supplied both.
    if (device == nullptr || surfaceFormat == WGPUTextureFormat_Undefined || blitObjectsFailed)
        return false;
    release(); // what an earlier failed attempt left behind

    // Opened before the first create call so that it covers the errors of all of them.
    GpuErrorScope scope(device);
    {
        WGPUBindGroupLayoutEntry entries[2] = {WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT, WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT};
        entries[0].binding = 0; // tex_sampler
        entries[0].visibility = WGPUShaderStage_Fragment;
        // A filtering sampler needs a texture type that can be filtered, hence Float below. The
        // views passed to drawBlit must be filterable, two-dimensional and single-sampled.
        entries[0].sampler.type = WGPUSamplerBindingType_Filtering;
        entries[1].binding = 1; // tex
        entries[1].visibility = WGPUShaderStage_Fragment;
        entries[1].texture.sampleType = WGPUTextureSampleType_Float;
        entries[1].texture.viewDimension = WGPUTextureViewDimension_2D;
        entries[1].texture.multisampled = false;
        WGPUBindGroupLayoutDescriptor desc = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
        desc.label = toStringView("Viewport blit bind group layout");
        desc.entryCount = 2;
        desc.entries = entries;
        blitBindGroupLayout = GpuBindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &desc));
    }
    {
        WGPUShaderSourceWGSL source = WGPU_SHADER_SOURCE_WGSL_INIT;
        source.code = toStringView(kViewportBlitWgsl);
        WGPUShaderModuleDescriptor moduleDesc = WGPU_SHADER_MODULE_DESCRIPTOR_INIT;
        // The WGSL source reaches the module through the descriptor chain, so `source` must live
        // until the create call.
        moduleDesc.nextInChain = &source.chain;
        moduleDesc.label = toStringView("Viewport blit shader");
        GpuShaderModule module(wgpuDeviceCreateShaderModule(device, &moduleDesc));

        WGPUBindGroupLayout layouts[1] = {blitBindGroupLayout.get()};
        WGPUPipelineLayoutDescriptor layoutDesc = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
        layoutDesc.label = toStringView("Viewport blit pipeline layout");
        layoutDesc.bindGroupLayoutCount = 1;
        layoutDesc.bindGroupLayouts = layouts;
        GpuPipelineLayout pipelineLayout(wgpuDeviceCreatePipelineLayout(device, &layoutDesc));

        WGPUVertexAttribute attributes[3] = {WGPU_VERTEX_ATTRIBUTE_INIT, WGPU_VERTEX_ATTRIBUTE_INIT,
                                             WGPU_VERTEX_ATTRIBUTE_INIT};
        // These offsets mirror the five floats of a quad vertex: position in bytes 0 to 7, uv in 8
        // to 15, alpha in 16 to 19, which makes a stride of 20. A change to the vertex order has
        // to be made here, in makeBlitQuad and in the shader together.
        attributes[0].format = WGPUVertexFormat_Float32x2; // pos
        attributes[0].offset = 0;
        attributes[0].shaderLocation = 0;
        attributes[1].format = WGPUVertexFormat_Float32x2; // uv
        attributes[1].offset = 8;
        attributes[1].shaderLocation = 1;
        attributes[2].format = WGPUVertexFormat_Float32; // alpha
        attributes[2].offset = 16;
        attributes[2].shaderLocation = 2;
        WGPUVertexBufferLayout vertexLayout = WGPU_VERTEX_BUFFER_LAYOUT_INIT;
        vertexLayout.stepMode = WGPUVertexStepMode_Vertex;
        vertexLayout.arrayStride = kBlitVertexFloats * sizeof(float);
        vertexLayout.attributeCount = 3;
        vertexLayout.attributes = attributes;

        const WGPUBlendState blend = alphaOverBlend();
        WGPUColorTargetState target = WGPU_COLOR_TARGET_STATE_INIT;
        // Must equal the colour format of the pass ImGui renders into, which is why a new surface
        // format forces a new pipeline.
        target.format = surfaceFormat;
        // The descriptor holds pointers to these locals, so they must stay in scope until the
        // pipeline is created at the end of the block.
        target.blend = &blend;
        target.writeMask = WGPUColorWriteMask_All;
        WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
        fragment.module = module.get();
        fragment.entryPoint = toStringView("fs_main");
        fragment.targetCount = 1;
        fragment.targets = &target;

        WGPURenderPipelineDescriptor desc = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
        desc.label = toStringView("Viewport blit pipeline");
        desc.layout = pipelineLayout.get();
        desc.vertex.module = module.get();
        desc.vertex.entryPoint = toStringView("vs_main");
        desc.vertex.bufferCount = 1;
        desc.vertex.buffers = &vertexLayout;
        desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
        // Without culling, the winding of the two triangles does not matter.
        desc.primitive.cullMode = WGPUCullMode_None;
        // The sample count must match the render pass, so the blit works only in a pass without
        // multisampling.
        desc.multisample.count = 1;
        desc.multisample.mask = 0xFFFFFFFFu;
        desc.fragment = &fragment;
        blitPipeline = GpuRenderPipeline(wgpuDeviceCreateRenderPipeline(device, &desc));
    }
    {
        WGPUSamplerDescriptor desc = linearClampSamplerDescriptor(WGPUMipmapFilterMode_Nearest);
        // Both limits at zero keep sampling on the view's first mip level.
        desc.lodMinClamp = 0.0f;
        desc.lodMaxClamp = 0.0f;
        blitSampler = GpuSampler(wgpuDeviceCreateSampler(device, &desc));
    }
    {
        WGPUBufferDescriptor desc = WGPU_BUFFER_DESCRIPTOR_INIT;
        desc.label = toStringView("Viewport blit vertices");
        desc.size = kBlitVertexBufferBytes;
        // Vertex allows the buffer to be bound for drawing, and CopyDst is required by
        // wgpuQueueWriteBuffer.
        desc.usage = WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst;
        desc.mappedAtCreation = false;
        blitVertexBuffer = GpuBuffer(wgpuDeviceCreateBuffer(device, &desc));
    }
    queue = GpuQueue(wgpuDeviceGetQueue(device));

    // Dawn hands back error objects rather than null, so the scope decides whether they are usable
    const std::string errors = scope.finish();
    // Both conditions are needed: the scope catches objects that exist but are invalid, and the
    // handle tests catch creation that returned null.
    if (errors.empty() && blitPipeline && blitBindGroupLayout && blitSampler && blitVertexBuffer && queue)
        return true;
    spdlog::error("ViewportPanel: the viewport blit objects could not be created ({}); the viewport shows no image",
                  errors.empty() ? std::string("a handle is null") : errors);
    blitObjectsFailed = true; // the same device and format would fail the same way every frame
    // Needed even though the flag is set: invalid objects can have non-null handles, and the test
    // at the top of the function would accept them on the next call.
    release();
    return false;
}

} // namespace vexa
