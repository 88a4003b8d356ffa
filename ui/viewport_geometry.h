#pragma once

// The viewport panel's geometry, apart from ImGui and WebGPU: the blit quad and its scissor, the
// compare divider, the drop card and the axes gizmo. Coordinates are ImGui screen units unless a name
// says pixels.

#include <array>
#include <cstdint>
#include <optional>

#include <glm/glm.hpp>

namespace vexa
{

struct ScreenRect
{
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
};

// What ImGui's draw data says about the target: DisplayPos, DisplaySize and FramebufferScale.
struct DisplayFrame
{
    float posX = 0.0f;
    float posY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};

inline constexpr uint32_t kBlitVertexFloats = 5; // x, y (NDC), u, v, alpha
inline constexpr uint32_t kBlitVertexCount = 6;
inline constexpr uint64_t kBlitQuadBytes = kBlitVertexFloats * kBlitVertexCount * sizeof(float); // 120
// The quads one frame may blit, each from a range of its own: a queue write lands before the render pass
// runs, so blits sharing one range would all draw the quad written last. The viewport blits one or two.
inline constexpr uint32_t kBlitQuadsPerFrame = 8;
inline constexpr uint64_t kBlitVertexBufferBytes = kBlitQuadBytes * kBlitQuadsPerFrame;

struct BlitQuad
{
    std::array<float, kBlitVertexFloats * kBlitVertexCount> vertices{};
    uint32_t scissorX = 0; // framebuffer pixels
    uint32_t scissorY = 0;
    uint32_t scissorWidth = 0;
    uint32_t scissorHeight = 0;
};

// The two triangles that draw `image` (clipped to `clip`) into the framebuffer of `frame`, in the
// order (left, top), (right, top), (right, bottom), (left, top), (right, bottom), (left, bottom).
// Both rectangles are first converted to framebuffer pixels and clamped to the framebuffer. The image
// is shown as the renderer stores it: u = 0 at the left edge, v = 0 at the top. Empty when the
// framebuffer has no area or either rectangle is empty after clamping. Alpha is clamped to [0, 1].
std::optional<BlitQuad> makeBlitQuad(const DisplayFrame& frame, const ScreenRect& image, const ScreenRect& clip,
                                     float alpha);

inline constexpr float kMinCompareSplit = 0.05f;
inline constexpr float kMaxCompareSplit = 0.95f;
inline constexpr float kDividerHalfBand = 8.0f;

// The split fraction kept in [0.05, 0.95]; a non-finite value gives 0.5.
float clampCompareSplit(float split);

// The split at which the divider follows the mouse: (mouseX - minX) / width, clamped.
float splitAtMouse(float mouseX, const ScreenRect& panel);

// True when the mouse is within 8 units of the divider line and inside the panel's height.
bool dividerHovered(float mouseX, float mouseY, float dividerX, const ScreenRect& panel);

inline constexpr float kDropCardMargin = 12.0f;      // least room between the card and the panel's sides
inline constexpr float kDropCardTextPadding = 10.0f; // least room between a text and the card's sides
inline constexpr float kDropCardOutline = 2.5f;      // the highlighted outline's width, centred on the edge

// The empty viewport's drop card: clamp(panel width x 0.34, 300, 440) wide, but narrower where the
// panel leaves less than kDropCardMargin on either side; 82 tall, centred.
ScreenRect dropCardRect(const ScreenRect& panel);

// Where the drop card's two lines go: each centred on the card (its top at centre y - line height - 5
// for the title, centre y + 6 for the subtitle) unless it is wider than the card's inside, then
// starting at its left and cut at its right (`textClip`).
struct DropCardLayout
{
    ScreenRect card;
    float titleX = 0.0f;
    float titleY = 0.0f;
    float subtitleX = 0.0f;
    float subtitleY = 0.0f;
    ScreenRect textClip; // the card's inside, kDropCardTextPadding in from its sides
};

DropCardLayout dropCardLayout(const ScreenRect& panel, float titleWidth, float subtitleWidth, float lineHeight);

struct GizmoAxis
{
    char label = 'X';
    std::array<uint8_t, 4> color{}; // RGBA of the dot (and of the line when shade >= 0.7)
    uint8_t lineAlpha = 0;          // alpha of the line
    float endX = 0.0f;              // screen position of the axis end
    float endY = 0.0f;
    float depth = 0.0f; // view-space z of the direction
};

inline constexpr float kGizmoMinPanel = 96.0f;
inline constexpr float kGizmoInset = 52.0f;  // from the panel's right and top edges to the gizmo's centre
inline constexpr float kGizmoRadius = 43.0f; // of its backdrop circle

// Whether the panel is large enough (96 x 96 units) for the axes gizmo.
bool axesGizmoFits(const ScreenRect& panel);

// Where the compare view's side labels are drawn: the top-left corner of the text and the rounded
// backdrop around it (8 units wider on each side, 5 taller). "A" sits at (minX + 14, minY + 14), "B"
// at (maxX - 34, minY + 14); while the axes gizmo is shown there, B moves along the top row to just
// left of the gizmo's circle, so the label and the gizmo never overlap.
struct CompareLabel
{
    float textX = 0.0f;
    float textY = 0.0f;
    ScreenRect backdrop;
};
CompareLabel compareSideLabel(const ScreenRect& panel, bool rightSide, bool gizmoShown, float textWidth,
                              float textHeight);

// The three axes of the gizmo for a world-to-view matrix, in drawing order (largest view z first,
// so the axis pointing away is drawn under the others), centred at (maxX - 52, minY + 52). Empty when
// the panel is smaller than 96 x 96 units.
std::optional<std::array<GizmoAxis, 3>> makeAxesGizmo(const glm::mat4& view, const ScreenRect& panel);

// x, y, z of m * (x, y, z, 1), without dividing by w. `m` is column-major.
glm::vec3 transformPoint(const glm::mat4& m, const glm::vec3& p);

} // namespace vexa
