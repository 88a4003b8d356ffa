/*
 * Builds the default dock tree and works out where its nodes fall in a window. computeDockLayout
 * builds a fresh tree with the same function that fills a caller's tree, then arranges it in the
 * host rectangle, so the rectangles it reports follow from the real layout rules.
 */
#include "ui/dock_layout.h"

#include <algorithm>
#include <string>

namespace vexa
{
namespace
{

DockWindow windowOf(const PanelEntry& panel)
{
    return {panel.id, panel.titleKey};
}

} // namespace

DefaultDockNodes buildDefaultDockLayout(DockTree& tree)
{
    tree.reset();
    const DockSplit outer = tree.split(tree.root(), DockSide::Left, kLeftRatio);
    // Splits what the left node leaves, so before splitters and minimum sizes the right node gets
    // 0.28 x 0.85 = 23.8% of the host and the centre 61.2%.
    const DockSplit inner = tree.split(outer.opposite, DockSide::Right, kRightRatio);
    DefaultDockNodes nodes{outer.atSide, inner.opposite, inner.atSide};

    tree.setWindowMenuButton(nodes.left, false);
    tree.setWindowMenuButton(nodes.centre, false);
    for (const PanelEntry& panel : kPanels)
    {
        const DockNodeId node = panel.node == DefaultDockNode::Left     ? nodes.left
                                : panel.node == DefaultDockNode::Centre ? nodes.centre
                                                                        : nodes.right;
        tree.addWindow(node, windowOf(panel));
    }
    // A fixed node has no tab bar and takes no drops, and its window can't be docked elsewhere.
    tree.setFixed(nodes.centre, true);
    return nodes;
}

DockHostRects dockHostRects(float x, float y, float width, float height)
{
    const float w = std::max(width, 1.0f);
    // A height of 1000 gives a host of 976 and a strip starting 976 below y; a height of 20 gives
    // a host of 1 instead of -4.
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
    // leaf finds all three: they are leaves under the root, and arrange places every leaf it
    // reaches.
    layout.left = arrangement.leaf(nodes.left)->rect;
    layout.centre = arrangement.leaf(nodes.centre)->rect;
    layout.right = arrangement.leaf(nodes.right)->rect;
    return layout;
}

} // namespace vexa
