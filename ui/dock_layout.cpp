#include "ui/dock_layout.h"

#include <algorithm>
#include <string>

namespace vexa
{
namespace
{

DockWindow windowOf(const DockPanel& panel)
{
    return {std::string(panel.id), std::string(panel.title)};
}

} // namespace

DefaultDockNodes buildDefaultDockLayout(DockTree& tree)
{
    tree.reset();
    const DockSplit outer = tree.split(tree.root(), DockSide::Left, kLeftRatio);
    const DockSplit inner = tree.split(outer.opposite, DockSide::Right, kRightRatio);
    DefaultDockNodes nodes{outer.atSide, inner.opposite, inner.atSide};

    tree.setWindowMenuButton(nodes.left, false);
    tree.setWindowMenuButton(nodes.centre, false);
    tree.addWindow(nodes.left, windowOf(kFilesPanel));
    tree.addWindow(nodes.centre, windowOf(kViewportPanel));
    tree.setFixed(nodes.centre, true);
    for (const DockPanel& panel : kRightColumnPanels)
        tree.addWindow(nodes.right, windowOf(panel));
    return nodes;
}

DockHostRects dockHostRects(float x, float y, float width, float height)
{
    const float w = std::max(width, 1.0f);
    return {{x, y, w, std::max(height - kStatusBarHeight, 1.0f)},
            {x, y + height - kStatusBarHeight, w, kStatusBarHeight}};
}

DockLayout computeDockLayout(float x, float y, float width, float height, const DockMetrics& metrics)
{
    DockTree tree;
    const DefaultDockNodes nodes = buildDefaultDockLayout(tree);
    const DockHostRects rects = dockHostRects(x, y, width, height);
    const DockArrangement arrangement = tree.arrange(rects.host, metrics);
    DockLayout layout;
    layout.host = rects.host;
    layout.statusBar = rects.statusBar;
    layout.left = arrangement.leaf(nodes.left)->rect;
    layout.centre = arrangement.leaf(nodes.centre)->rect;
    layout.right = arrangement.leaf(nodes.right)->rect;
    return layout;
}

} // namespace vexa
