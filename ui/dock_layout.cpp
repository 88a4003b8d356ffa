#include "ui/dock_layout.h"

#include <algorithm>

namespace vexa
{

DockLayout computeDockLayout(float x, float y, float width, float height)
{
    DockLayout layout;
    const float w = std::max(width, 1.0f);
    const float hostHeight = std::max(height - kStatusBarHeight, 1.0f);
    layout.host = {x, y, w, hostHeight};
    layout.statusBar = {x, y + height - kStatusBarHeight, w, kStatusBarHeight};

    float leftWidth = w / 3.0f;
    float rightWidth = w / 3.0f;
    if (w >= 3.0f * kMinNodeWidth)
    {
        // Each split is at least the minimum window width; from this width on the centre always
        // keeps at least as much.
        leftWidth = std::max(w * kLeftRatio, kMinNodeWidth);
        rightWidth = std::max((w - leftWidth) * kRightRatio, kMinNodeWidth);
    }
    leftWidth = std::max(leftWidth, 1.0f);
    rightWidth = std::max(rightWidth, 1.0f);
    const float centreWidth = std::max(w - leftWidth - rightWidth, 1.0f);

    layout.left = {x, y, leftWidth, hostHeight};
    layout.centre = {x + leftWidth, y, centreWidth, hostHeight};
    layout.right = {x + leftWidth + centreWidth, y, rightWidth, hostHeight};
    return layout;
}

DockNode dockNodeOf(std::string_view windowId)
{
    if (windowId == "Files")
        return DockNode::Left;
    if (windowId == "Viewport")
        return DockNode::Centre;
    return DockNode::Right;
}

std::vector<TabSlot> wrapTabStrip(std::span<const float> widths, float available, float spacing)
{
    std::vector<TabSlot> slots;
    slots.reserve(widths.size());
    int row = 0;
    float x = 0.0f;
    for (const float width : widths)
    {
        if (x > 0.0f && x + width > available)
        {
            ++row;
            x = 0.0f;
        }
        slots.push_back({row, x});
        x += width + spacing;
    }
    return slots;
}

} // namespace vexa
