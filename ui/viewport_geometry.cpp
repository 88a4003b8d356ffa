/*
 * Computes where things go in a viewport panel, without drawing any of it: the image quad and its
 * scissor, the compare divider and labels, the drop card and the axes gizmo. The functions keep no
 * state and work from their arguments alone. Most results are in the same screen units as the
 * panel; makeBlitQuad alone converts to framebuffer pixels and clip space.
 */
#include "ui/viewport_geometry.h"

#include <algorithm>
#include <cmath>

namespace vexa
{
namespace
{

struct PixelRect
{
    float minX, minY, maxX, maxY;
    // The comparisons are negated so that a NaN edge also counts as empty.
    bool empty() const { return !(minX < maxX) || !(minY < maxY); }
};

// Moves a screen rectangle to the display's origin, scales it to pixels and clamps it to the
// framebuffer. With posX 100 and scaleX 2, x = 150 becomes pixel 100. A rectangle wholly outside
// collapses onto an edge and is then empty.
PixelRect toPixels(const DisplayFrame& frame, const ScreenRect& rect, float fbWidth, float fbHeight)
{
    auto px = [&](float x) { return std::clamp((x - frame.posX) * frame.scaleX, 0.0f, fbWidth); };
    auto py = [&](float y) { return std::clamp((y - frame.posY) * frame.scaleY, 0.0f, fbHeight); };
    return {px(rect.minX), py(rect.minY), px(rect.maxX), py(rect.maxY)};
}

} // namespace

std::optional<BlitQuad> makeBlitQuad(const DisplayFrame& frame, const ScreenRect& image, const ScreenRect& clip,
                                     float alpha)
{
    const float fbWidth = frame.width * frame.scaleX;
    const float fbHeight = frame.height * frame.scaleY;
    // Rejects zero, negative and NaN sizes before they are used as clamp limits and divisors.
    if (!(fbWidth > 0.0f) || !(fbHeight > 0.0f))
        return std::nullopt;
    const PixelRect img = toPixels(frame, image, fbWidth, fbHeight);
    const PixelRect clp = toPixels(frame, clip, fbWidth, fbHeight);
    if (img.empty() || clp.empty())
        return std::nullopt;

    // std::clamp would let a NaN through, so it is turned into fully transparent first.
    const float a = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    // Maps pixels to clip space, -1 to 1: in an 800-pixel framebuffer, x = 200 gives -0.5. The y
    // formulas are flipped, so pixel row 0 lands at +1.
    const float left = 2.0f * img.minX / fbWidth - 1.0f;
    const float right = 2.0f * img.maxX / fbWidth - 1.0f;
    const float top = 1.0f - 2.0f * img.minY / fbHeight;
    const float bottom = 1.0f - 2.0f * img.maxY / fbHeight;
    struct Corner
    {
        float x, y, u, v;
    };
    const Corner lt{left, top, 0.0f, 0.0f};
    const Corner rt{right, top, 1.0f, 0.0f};
    const Corner rb{right, bottom, 1.0f, 1.0f};
    const Corner lb{left, bottom, 0.0f, 1.0f};
    // Two triangles sharing the diagonal from left top to right bottom.
    const Corner order[kBlitVertexCount] = {lt, rt, rb, lt, rb, lb};

    BlitQuad quad;
    for (uint32_t i = 0; i < kBlitVertexCount; ++i)
    {
        // Vertices are interleaved as x, y, u, v, alpha, and the alpha is repeated for each
        // corner.
        float* v = quad.vertices.data() + i * kBlitVertexFloats;
        v[0] = order[i].x;
        v[1] = order[i].y;
        v[2] = order[i].u;
        v[3] = order[i].v;
        v[4] = a;
    }
    // toPixels has clamped these to zero or more, so the conversion to unsigned is well defined.
    quad.scissorX = static_cast<uint32_t>(clp.minX);
    quad.scissorY = static_cast<uint32_t>(clp.minY);
    quad.scissorWidth = static_cast<uint32_t>(clp.maxX - clp.minX);
    quad.scissorHeight = static_cast<uint32_t>(clp.maxY - clp.minY);
    return quad;
}

float clampCompareSplit(float split)
{
    if (!std::isfinite(split))
        return 0.5f;
    return std::clamp(split, kMinCompareSplit, kMaxCompareSplit);
}

// A panel from 100 to 500 with the mouse at 200 gives 0.25. A mouse outside the panel gives a
// value beyond 0..1, which the clamp pulls back to the nearest limit.
float splitAtMouse(float mouseX, const ScreenRect& panel)
{
    const float width = panel.maxX - panel.minX;
    if (!(width > 0.0f))
        return 0.5f;
    return clampCompareSplit((mouseX - panel.minX) / width);
}

bool dividerHovered(float mouseX, float mouseY, float dividerX, const ScreenRect& panel)
{
    return mouseX >= dividerX - kDividerHalfBand && mouseX <= dividerX + kDividerHalfBand && mouseY >= panel.minY &&
           mouseY <= panel.maxY;
}

ScreenRect dropCardRect(const ScreenRect& panel)
{
    const float panelWidth = panel.maxX - panel.minX;
    // the 300-unit floor gives way to a narrow panel, so the card and its outline stay inside it
    const float room = std::max(panelWidth - 2.0f * kDropCardMargin, 0.0f);
    // The order matters: the 300 to 440 range is applied first and the available room last, so the
    // room wins. With room to spare, a panel 1000 wide gives 340, one 600 wide gives 300 and one
    // 1500 wide gives 440.
    const float width = std::min(std::clamp(panelWidth * 0.34f, 300.0f, 440.0f), room);
    const float height = 82.0f;
    const float cx = (panel.minX + panel.maxX) * 0.5f;
    const float cy = (panel.minY + panel.maxY) * 0.5f;
    return {cx - width * 0.5f, cy - height * 0.5f, cx + width * 0.5f, cy + height * 0.5f};
}

DropCardLayout dropCardLayout(const ScreenRect& panel, float titleWidth, float subtitleWidth, float lineHeight)
{
    DropCardLayout layout;
    layout.card = dropCardRect(panel);
    const ScreenRect& card = layout.card;
    layout.textClip = {std::min(card.minX + kDropCardTextPadding, card.maxX), card.minY,
                       std::max(card.maxX - kDropCardTextPadding, card.minX), card.maxY};
    const float cx = (card.minX + card.maxX) * 0.5f;
    const float cy = (card.minY + card.maxY) * 0.5f;
    // Centres the text, but a line wider than the clip area starts at its left edge, so the
    // beginning stays readable and the end is cut.
    const auto startX = [&](float width) { return std::max(cx - width * 0.5f, layout.textClip.minX); };
    layout.titleX = startX(titleWidth);
    layout.titleY = cy - lineHeight - 5.0f;
    layout.subtitleX = startX(subtitleWidth);
    layout.subtitleY = cy + 6.0f;
    return layout;
}

bool axesGizmoFits(const ScreenRect& panel)
{
    return panel.maxX - panel.minX >= kGizmoMinPanel && panel.maxY - panel.minY >= kGizmoMinPanel;
}

// Beside the gizmo, the label is placed from its right end: the backdrop stops kGapToGizmo short
// of the gizmo's circle, and a longer text grows to the left.
CompareLabel compareSideLabel(const ScreenRect& panel, bool rightSide, bool gizmoShown, float textWidth,
                              float textHeight)
{
    constexpr float kEdge = 14.0f;       // the label's text from the panel's top (and A's from its left)
    constexpr float kRightInset = 34.0f; // B's text from the panel's right edge
    constexpr float kPadX = 8.0f;
    constexpr float kPadY = 5.0f;
    constexpr float kGapToGizmo = 6.0f;
    CompareLabel label;
    label.textY = panel.minY + kEdge;
    if (!rightSide)
        label.textX = panel.minX + kEdge;
    else if (!gizmoShown)
        label.textX = panel.maxX - kRightInset;
    else
        label.textX = panel.maxX - kGizmoInset - kGizmoRadius - kGapToGizmo - kPadX - textWidth;
    label.backdrop = {label.textX - kPadX, label.textY - kPadY, label.textX + textWidth + kPadX,
                      label.textY + textHeight + kPadY};
    return label;
}

std::optional<std::array<GizmoAxis, 3>> makeAxesGizmo(const glm::mat4& view, const ScreenRect& panel)
{
    if (!axesGizmoFits(panel))
        return std::nullopt;
    const float cx = panel.maxX - kGizmoInset;
    const float cy = panel.minY + kGizmoInset;
    // Taking the 3x3 part drops the translation, so moving the camera without turning it leaves
    // the gizmo unchanged.
    const glm::mat3 rotation(view);
    const char labels[3] = {'X', 'Y', 'Z'};
    const std::array<uint8_t, 4> colors[3] = {{239, 83, 80, 245}, {102, 187, 106, 245}, {66, 165, 245, 245}};

    std::array<GizmoAxis, 3> axes{};
    for (int i = 0; i < 3; ++i)
    {
        glm::vec3 world(0.0f);
        world[i] = 1.0f;
        glm::vec3 d = rotation * world;
        const float length = glm::length(d);
        // A degenerate view matrix can map an axis to zero length; it then stays a point at the
        // centre instead of becoming NaN.
        if (length > 0.0f)
            d /= length;
        GizmoAxis& axis = axes[size_t(i)];
        axis.label = labels[i];
        axis.color = colors[i];
        axis.depth = d.z;
        axis.endX = cx + 26.0f * d.x;
        axis.endY = cy - 26.0f * d.y; // screen y grows downwards, view y upwards
        // A depth of 1 gives 0.56 and a line alpha of 100; a depth of -1 gives 1.0 and the full
        // 245. The switch at 0.7 falls at a depth of about 0.36.
        const float shade = std::clamp(0.78f - 0.22f * d.z, 0.48f, 1.0f);
        axis.lineAlpha = shade < 0.7f ? static_cast<uint8_t>(shade * 180.0f) : axis.color[3];
    }
    // Orders the axes for drawing, largest depth first; axes of equal depth keep their X, Y, Z
    // order.
    std::stable_sort(axes.begin(), axes.end(),
                     [](const GizmoAxis& a, const GizmoAxis& b) { return a.depth > b.depth; });
    return axes;
}

// The w of 1 makes the translation apply. The resulting w is dropped without a divide, so this
// suits affine matrices, not perspective projections.
glm::vec3 transformPoint(const glm::mat4& m, const glm::vec3& p)
{
    return glm::vec3(m * glm::vec4(p, 1.0f));
}

} // namespace vexa
