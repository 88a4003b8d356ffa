#pragma once

// The default panel layout, computed without ImGui: the packaged Dear ImGui has no docking, so the
// panels are placed where the default dock layout would put them. Files on the left, the viewport in
// the centre, the remaining panels as tabs of one right-hand column, and the status bar strip at the
// bottom. Recomputed whenever the work area changes; a docking build could replace this module.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace vexa
{

struct LayoutRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const LayoutRect&) const = default;
};

enum class DockNode
{
    Left,
    Centre,
    Right,
};

struct DockLayout
{
    LayoutRect host;      // the work area less the status bar strip
    LayoutRect left;      // "Files"
    LayoutRect centre;    // "Viewport"
    LayoutRect right;     // the tabbed column
    LayoutRect statusBar; // the bottom strip
};

inline constexpr float kStatusBarHeight = 24.0f;
inline constexpr float kLeftRatio = 0.15f;  // of the host width
inline constexpr float kRightRatio = 0.28f; // of what the left node leaves
inline constexpr float kMinNodeWidth = 240.0f;

// The panel window ids in the right-hand column, in tab order.
inline constexpr std::array<std::string_view, 7> kRightColumnPanels = {
    "Camera", "Render Settings", "Statistics", "Splat Filter", "Simplify", "Shader Effects", "Workspace"};

// The layout of a work area at (x, y) of the given size (pixels). The left node takes kLeftRatio of the
// width and the right node kRightRatio of the rest, each at least kMinNodeWidth; in a window narrower
// than three such nodes, the three share the width equally. Every rectangle has a size of at least 1.
DockLayout computeDockLayout(float x, float y, float width, float height);

// The node a panel window id belongs to (unknown ids go to the right column).
DockNode dockNodeOf(std::string_view windowId);

// Where one tab of the right column's strip sits: its row and its left edge within the strip.
struct TabSlot
{
    int row = 0;
    float x = 0.0f;

    bool operator==(const TabSlot&) const = default;
};

// The right column's tabs wrap onto further rows instead of shrinking to unreadable stubs: tabs of
// `widths` go left to right with `spacing` between them, and a tab that would pass `available` starts
// a new row (a tab wider than a row gets a row of its own).
std::vector<TabSlot> wrapTabStrip(std::span<const float> widths, float available, float spacing);

} // namespace vexa
