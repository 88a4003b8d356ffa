#include <vector>

#include <gtest/gtest.h>

#include "ui/dock_layout.h"

namespace
{

using vexa::LayoutRect;

void expectTiles(const vexa::DockLayout& layout)
{
    // left | centre | right tile the host exactly, side by side
    EXPECT_FLOAT_EQ(layout.left.x, layout.host.x);
    EXPECT_FLOAT_EQ(layout.centre.x, layout.left.x + layout.left.width);
    EXPECT_FLOAT_EQ(layout.right.x, layout.centre.x + layout.centre.width);
    EXPECT_FLOAT_EQ(layout.right.x + layout.right.width, layout.host.x + layout.host.width);
    for (const LayoutRect& r : {layout.left, layout.centre, layout.right})
    {
        EXPECT_FLOAT_EQ(r.y, layout.host.y);
        EXPECT_FLOAT_EQ(r.height, layout.host.height);
        EXPECT_GE(r.width, 1.0f);
    }
    EXPECT_FLOAT_EQ(layout.statusBar.y, layout.host.y + layout.host.height);
}

// Checks the default layout of a 1280 x 720 window under a 19-pixel menu bar.
TEST(DockLayout, At1280x720)
{
    const vexa::DockLayout layout = vexa::computeDockLayout(0, 19, 1280, 701);
    expectTiles(layout);
    EXPECT_EQ(layout.host, (LayoutRect{0, 19, 1280, 677}));
    EXPECT_EQ(layout.statusBar, (LayoutRect{0, 696, 1280, 24}));
    EXPECT_FLOAT_EQ(layout.left.width, 240.0f);           // 15% = 192 is raised to the minimum width
    EXPECT_FLOAT_EQ(layout.right.width, 0.28f * 1040.0f); // 28% of the rest
    EXPECT_FLOAT_EQ(layout.centre.width, 1280.0f - 240.0f - 0.28f * 1040.0f);
}

// Checks that wide windows use the plain ratios and narrow ones still give every node some width.
TEST(DockLayout, WideAndNarrow)
{
    const vexa::DockLayout wide = vexa::computeDockLayout(0, 0, 2560, 1440);
    expectTiles(wide);
    EXPECT_FLOAT_EQ(wide.left.width, 384.0f);
    EXPECT_FLOAT_EQ(wide.right.width, 0.28f * (2560.0f - 384.0f));

    const vexa::DockLayout narrow = vexa::computeDockLayout(0, 0, 500, 300);
    expectTiles(narrow);
    EXPECT_FLOAT_EQ(narrow.centre.width, 500.0f / 3.0f);

    // A window smaller than the status bar strip: nothing tiles any more, but no size drops below 1.
    const vexa::DockLayout tiny = vexa::computeDockLayout(5, 5, 1, 10);
    EXPECT_FLOAT_EQ(tiny.host.height, 1.0f);
    for (const LayoutRect& r : {tiny.left, tiny.centre, tiny.right, tiny.host})
        EXPECT_GE(r.width, 1.0f);
}

// Checks which node each panel window belongs to.
TEST(DockLayout, PanelNodes)
{
    EXPECT_EQ(vexa::dockNodeOf("Files"), vexa::DockNode::Left);
    EXPECT_EQ(vexa::dockNodeOf("Viewport"), vexa::DockNode::Centre);
    for (std::string_view id : vexa::kRightColumnPanels)
        EXPECT_EQ(vexa::dockNodeOf(id), vexa::DockNode::Right) << id;
}

} // namespace

// Checks how the right column's tabs wrap: left to right with the spacing between them, a tab that
// would pass the row's end starts the next row, one wider than a row sits alone on its own row, and
// an empty strip has no slots.
TEST(TabStrip, WrapsOntoRows)
{
    using vexa::TabSlot;
    struct Case
    {
        const char* name;
        std::vector<float> widths;
        float available;
        std::vector<TabSlot> expected;
    };
    const Case cases[] = {
        {"all fit", {50, 60, 70}, 200, {{0, 0}, {0, 54}, {0, 118}}},
        {"exact fit", {96, 100}, 200, {{0, 0}, {0, 100}}},
        {"third wraps", {80, 80, 80}, 200, {{0, 0}, {0, 84}, {1, 0}}},
        {"too wide alone", {50, 300, 50}, 200, {{0, 0}, {1, 0}, {2, 0}}},
        {"first too wide", {300, 50}, 200, {{0, 0}, {1, 0}}},
        {"empty", {}, 200, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexa::wrapTabStrip(c.widths, c.available, 4.0f), c.expected) << c.name;
}
