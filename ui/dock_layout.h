#pragma once

// The default panel layout and the dock space's place in the window, without ImGui: Files on the left,
// the viewport in the centre, the other panels as tabs of one right-hand node, the status bar strip
// at the bottom. View > Reset Layout, a language change and the reset of all settings build it again.

#include "ui/dock_tree.h"
#include "ui/panel_table.h"

namespace vexa
{

inline constexpr float kStatusBarHeight = 24.0f;
inline constexpr float kLeftRatio = 0.15f;  // of the host width
inline constexpr float kRightRatio = 0.28f; // of what the left node leaves
inline constexpr float kMinNodeWidth = 240.0f;

// The nodes of the default layout, as built.
struct DefaultDockNodes
{
    DockNodeId left = kNoDockNode;
    DockNodeId centre = kNoDockNode;
    DockNodeId right = kNoDockNode;
};

// Replaces `tree` with the default layout: the root split to the left at kLeftRatio, the rest split to
// the right at kRightRatio; each panel of kPanels in its node ("Files" on the left, the fixed
// "Viewport" in the centre, the others sharing the right-hand tab bar), in the table's order. The
// left and centre nodes show no list button.
DefaultDockNodes buildDefaultDockLayout(DockTree& tree);

// The dock host (the work area less the status bar strip, at least 1 pixel tall) and the strip, for a
// work area at (x, y) of the given size.
struct DockHostRects
{
    LayoutRect host;
    LayoutRect statusBar;
};
DockHostRects dockHostRects(float x, float y, float width, float height);

// The default layout's node rectangles in a work area, for callers that need to know where the panels
// start out (the end-to-end tests).
struct DockLayout
{
    LayoutRect host;
    LayoutRect left;   // "Files", with its tab bar
    LayoutRect centre; // "Viewport"
    LayoutRect right;  // the right-hand panels, with their tab bar
    LayoutRect statusBar;
};
DockLayout computeDockLayout(float x, float y, float width, float height, const DockMetrics& metrics = {});

} // namespace vexa
