#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/dock_layout.h"
#include "ui/dock_tree.h"

namespace
{

using vexa::DockArrangement;
using vexa::DockDropKind;
using vexa::DockDropTarget;
using vexa::DockNodeId;
using vexa::DockSide;
using vexa::DockTree;
using vexa::LayoutRect;

const vexa::DockMetrics kMetrics; // 240 x 120 minimum, 2-pixel splitters, 25-pixel tab bars

// The default layout of a window of the given size under a 25-pixel menu bar, arranged.
struct Placed
{
    DockTree tree;
    vexa::DefaultDockNodes nodes;
    DockArrangement arrangement;

    Placed(float width, float height)
    {
        nodes = vexa::buildDefaultDockLayout(tree);
        arrange(width, height);
    }
    void arrange(float width, float height)
    {
        arrangement = tree.arrange(vexa::dockHostRects(0.0f, 25.0f, width, height - 25.0f).host, kMetrics);
    }
    LayoutRect rectOf(DockNodeId node) const { return arrangement.leaf(node)->rect; }
    LayoutRect rectOfWindow(const char* id) const { return rectOf(tree.leafOf(id)); }
    float centreOf(DockNodeId node, bool vertical) const
    {
        const LayoutRect r = rectOf(node);
        return vertical ? r.y + r.height * 0.5f : r.x + r.width * 0.5f;
    }
    // The splitter between the viewport and the right-hand node.
    const vexa::DockSplitter& viewportSplitter() const
    {
        for (const vexa::DockSplitter& splitter : arrangement.splitters)
            if (tree.node(splitter.node)->children[1] == nodes.right)
                return splitter;
        ADD_FAILURE() << "no splitter beside the right-hand node";
        return arrangement.splitters.front();
    }
};

// Checks the default node widths at the window sizes people use: the left node takes 15 % and the
// right one 28 % of what is left, each raised to the 240-pixel minimum, the viewport keeps the rest,
// and nodes and splitters tile the host with no gap or overlap. Below three minimum widths the room is
// shared in proportion to the minimums.
TEST(DockLayout, DefaultSplitsAtWindowSizes)
{
    struct Case
    {
        float width, height;
        float left, centre, right;
    };
    const Case cases[] = {
        {1280, 720, 240, 746, 290}, // 15 % = 192 is raised to 240; 28 % of the 1036 beside the splitter
        {1920, 1080, 288, 1172, 456},
        {800, 600, 240, 316, 240}, // both sides at their minimum
        {2560, 1440, 384, 1564, 608},
        {600, 400, 199, 199, 198}, // too narrow for three minimums: shared in proportion to them
    };
    for (const Case& c : cases)
    {
        const Placed placed(c.width, c.height);
        const LayoutRect left = placed.rectOf(placed.nodes.left);
        const LayoutRect centre = placed.rectOf(placed.nodes.centre);
        const LayoutRect right = placed.rectOf(placed.nodes.right);
        EXPECT_EQ(left.width, c.left) << c.width;
        EXPECT_EQ(centre.width, c.centre) << c.width;
        EXPECT_EQ(right.width, c.right) << c.width;
        EXPECT_EQ(left.x, 0.0f);
        EXPECT_EQ(centre.x, left.right() + kMetrics.splitterSize) << c.width;
        EXPECT_EQ(right.x, centre.right() + kMetrics.splitterSize) << c.width;
        EXPECT_EQ(right.right(), c.width) << c.width;
        for (const LayoutRect& r : {left, centre, right})
        {
            EXPECT_EQ(r.y, 25.0f);
            EXPECT_EQ(r.height, c.height - 25.0f - vexa::kStatusBarHeight) << c.width;
        }
    }
}

// Checks which windows the default layout puts where: Files alone on the left, the viewport in a fixed
// node without a tab bar, the seven right-hand panels in order with Camera shown, and no list button
// on the left and centre nodes.
TEST(DockLayout, DefaultWindowsAndFlags)
{
    const Placed placed(1280, 720);
    const vexa::DockNode* left = placed.tree.node(placed.nodes.left);
    const vexa::DockNode* centre = placed.tree.node(placed.nodes.centre);
    const vexa::DockNode* right = placed.tree.node(placed.nodes.right);
    ASSERT_EQ(left->windows.size(), 1u);
    EXPECT_EQ(left->windows[0].id, "Files");
    ASSERT_EQ(centre->windows.size(), 1u);
    EXPECT_EQ(centre->windows[0].id, "Viewport");
    EXPECT_TRUE(centre->fixed);
    EXPECT_FALSE(left->windowMenuButton);
    EXPECT_FALSE(centre->windowMenuButton);
    EXPECT_TRUE(right->windowMenuButton);
    std::vector<std::string> ids;
    for (const vexa::DockWindow& w : right->windows)
        ids.push_back(w.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"Camera", "Render Settings", "Statistics", "Splat Filter", "Simplify",
                                             "Shader Effects", "Workspace"}));
    EXPECT_EQ(right->windows[5].title, "Animation Effects");
    EXPECT_TRUE(placed.tree.isShown("Camera"));
    EXPECT_FALSE(placed.tree.isShown("Statistics"));

    const vexa::DockLeafRect* viewport = placed.arrangement.leaf(placed.nodes.centre);
    EXPECT_EQ(viewport->tabBar.height, 0.0f);
    EXPECT_EQ(viewport->content, viewport->rect);
    const vexa::DockLeafRect* column = placed.arrangement.leaf(placed.nodes.right);
    EXPECT_EQ(column->tabBar.height, kMetrics.tabBarHeight);
    EXPECT_EQ(column->content.y, column->rect.y + kMetrics.tabBarHeight);
}

// Checks a drag of the splitter between the viewport and the right-hand node: the viewport narrows by
// the drag, the column widens by as much, a drag past the minimum width stops there, and the ratio it
// leaves holds when the window grows.
TEST(DockLayout, SplitterDragResizesAndKeepsItsRatio)
{
    Placed placed(1280, 720);
    placed.tree.resizeSplit(placed.viewportSplitter(), placed.viewportSplitter().firstSize - 200.0f, kMetrics);
    placed.arrange(1280, 720);
    EXPECT_EQ(placed.rectOf(placed.nodes.centre).width, 546.0f);
    EXPECT_EQ(placed.rectOf(placed.nodes.right).width, 490.0f);
    EXPECT_EQ(placed.rectOf(placed.nodes.left).width, 240.0f);

    placed.tree.resizeSplit(placed.viewportSplitter(), 10.0f, kMetrics); // far past the viewport's minimum
    placed.arrange(1280, 720);
    EXPECT_EQ(placed.rectOf(placed.nodes.centre).width, 240.0f);
    EXPECT_EQ(placed.rectOf(placed.nodes.right).width, 796.0f);

    placed.tree.resizeSplit(placed.viewportSplitter(), 518.0f, kMetrics); // half of the 1036 pixels
    placed.arrange(1920, 1080);
    const float room = 1920.0f - placed.rectOf(placed.nodes.left).width - 2.0f * kMetrics.splitterSize;
    EXPECT_EQ(placed.rectOf(placed.nodes.centre).width, room / 2.0f);
    EXPECT_EQ(placed.rectOf(placed.nodes.right).width, room / 2.0f);
}

// Checks that a splitter trades room only between the two nodes beside it: a drag of the splitter
// between Files and the viewport leaves the right-hand node as wide as it was and stops when the viewport
// reaches its minimum; a drag of the one beside the right-hand node leaves Files alone; the limits the
// arrangement gives each splitter say as much.
TEST(DockLayout, SplitterTradesOnlyBetweenItsNeighbours)
{
    struct Case
    {
        const char* what;
        bool filesSplitter; // else the splitter between the viewport and the right-hand node
        float firstSize;    // asked of the splitter's first child
        float left, centre, right;
    };
    const Case cases[] = {
        {"Files wider", true, 340.0f, 340.0f, 646.0f, 290.0f},
        {"Files as wide as the viewport allows", true, 2000.0f, 746.0f, 240.0f, 290.0f},
        {"Files below its minimum", true, 100.0f, 240.0f, 746.0f, 290.0f},
        {"column wider", false, 546.0f, 240.0f, 546.0f, 490.0f},
        {"column narrower than its minimum", false, 900.0f, 240.0f, 796.0f, 240.0f},
    };
    for (const Case& c : cases)
    {
        Placed placed(1280, 720);
        const vexa::DockSplitter& outer = placed.arrangement.splitters.front();
        const vexa::DockSplitter& splitter = c.filesSplitter ? outer : placed.viewportSplitter();
        placed.tree.resizeSplit(splitter, c.firstSize, kMetrics);
        placed.arrange(1280, 720);
        EXPECT_EQ(placed.rectOf(placed.nodes.left).width, c.left) << c.what;
        EXPECT_EQ(placed.rectOf(placed.nodes.centre).width, c.centre) << c.what;
        EXPECT_EQ(placed.rectOf(placed.nodes.right).width, c.right) << c.what;
        EXPECT_EQ(placed.rectOf(placed.nodes.right).right(), 1280.0f) << c.what;
    }

    const Placed placed(1280, 720);
    const vexa::DockSplitter& outer = placed.arrangement.splitters.front();
    EXPECT_EQ(outer.minFirst, 240.0f);
    EXPECT_EQ(outer.maxFirst, 746.0f) << "the viewport gives up to its minimum, the column nothing";
    EXPECT_EQ(placed.viewportSplitter().minFirst, 240.0f);
    EXPECT_EQ(placed.viewportSplitter().maxFirst, 746.0f + 290.0f - 240.0f);
}

// Checks that a drag of the outer splitter, step by step as the pointer moves, keeps the right-hand
// node's width at every step and back again.
TEST(DockLayout, SplitterDragStepsKeepTheFarNode)
{
    Placed placed(1280, 720);
    for (const float size : {260.0f, 300.0f, 420.0f, 380.0f, 240.0f})
    {
        placed.tree.resizeSplit(placed.arrangement.splitters.front(), size, kMetrics);
        placed.arrange(1280, 720);
        EXPECT_EQ(placed.rectOf(placed.nodes.left).width, size);
        EXPECT_EQ(placed.rectOf(placed.nodes.right).width, 290.0f) << size;
    }
}

// Checks that a tab dropped at a place on another node's tab bar goes in there, at each place from
// the first to past the last, and is shown.
TEST(DockLayout, DropAtTabIndexGoesThere)
{
    for (const size_t index : {size_t(0), size_t(1), size_t(6), SIZE_MAX})
    {
        Placed placed(1280, 720);
        ASSERT_TRUE(placed.tree.dock("Files", {placed.nodes.right, DockDropKind::Tab, DockSide::Left, {}, index}));
        const vexa::DockNode* right = placed.tree.node(placed.nodes.right);
        ASSERT_EQ(right->windows.size(), 8u);
        const size_t expected = std::min(index, size_t(7));
        EXPECT_EQ(right->windows[expected].id, "Files") << index;
        EXPECT_TRUE(placed.tree.isShown("Files")) << index;
    }
}

// Checks that a tab dropped on another node's tab bar joins it there and is shown, that the node it
// left shows the next tab, and that both keep their place.
TEST(DockLayout, DropOnTabBarJoins)
{
    Placed placed(1280, 720);
    placed.tree.select("Statistics");
    const vexa::DockLeafRect* files = placed.arrangement.leaf(placed.nodes.left);
    const auto target = placed.tree.dropTarget(placed.arrangement, "Statistics", files->tabBar.x + 150.0f,
                                               files->tabBar.y + 10.0f, kMetrics);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(*target, (DockDropTarget{placed.nodes.left, DockDropKind::Tab, DockSide::Left, files->rect}));
    ASSERT_TRUE(placed.tree.dock("Statistics", *target));

    EXPECT_EQ(placed.tree.leafOf("Statistics"), placed.nodes.left);
    EXPECT_TRUE(placed.tree.isShown("Statistics"));
    EXPECT_FALSE(placed.tree.isShown("Files"));
    EXPECT_EQ(placed.tree.node(placed.nodes.right)->windows.size(), 6u);
    EXPECT_TRUE(placed.tree.isShown("Splat Filter")); // the tab after it
    const LayoutRect before = placed.rectOf(placed.nodes.left);
    placed.arrange(1280, 720);
    EXPECT_EQ(placed.rectOf(placed.nodes.left), before);
}

// Checks that a tab dropped near the bottom edge of another node splits that node: the window gets
// the lower half of the column, the node's own windows the upper half.
TEST(DockLayout, DropOnEdgeSplits)
{
    Placed placed(1280, 720);
    const LayoutRect files = placed.rectOf(placed.nodes.left);
    const auto target =
        placed.tree.dropTarget(placed.arrangement, "Statistics", files.x + 100.0f, files.bottom() - 20.0f, kMetrics);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->kind, DockDropKind::Split);
    EXPECT_EQ(target->side, DockSide::Bottom);
    ASSERT_TRUE(placed.tree.dock("Statistics", *target));
    placed.arrange(1280, 720);

    const LayoutRect upper = placed.rectOfWindow("Files");
    const LayoutRect lower = placed.rectOfWindow("Statistics");
    EXPECT_EQ(upper.x, files.x);
    EXPECT_EQ(lower.x, files.x);
    EXPECT_EQ(upper.width, files.width);
    EXPECT_EQ(upper.y, files.y);
    EXPECT_EQ(lower.y, upper.bottom() + kMetrics.splitterSize);
    EXPECT_EQ(lower.bottom(), files.bottom());
    EXPECT_NEAR(upper.height, lower.height, 1.0f);
    EXPECT_EQ(lower, target->preview);
    EXPECT_TRUE(placed.tree.isShown("Statistics"));
    EXPECT_TRUE(placed.tree.isShown("Files"));
}

// Checks where drops are refused or turned into joins: nothing lands on the viewport or on a tab's
// own tab bar; a single tab cannot split its own node, while one of several can; an edge of a node
// too narrow to halve joins instead of splitting.
TEST(DockLayout, DropTargetRules)
{
    const Placed placed(1280, 720);
    const LayoutRect centre = placed.rectOf(placed.nodes.centre);
    const LayoutRect files = placed.rectOf(placed.nodes.left);
    const vexa::DockLeafRect* column = placed.arrangement.leaf(placed.nodes.right);
    struct Case
    {
        const char* what;
        const char* window;
        float x, y;
        std::optional<DockDropKind> expected;
    };
    const Case cases[] = {
        {"viewport middle", "Statistics", centre.x + centre.width / 2, centre.y + centre.height / 2, std::nullopt},
        {"viewport edge", "Files", centre.x + 5.0f, centre.y + centre.height / 2, std::nullopt},
        {"own tab bar", "Statistics", column->tabBar.x + 40.0f, column->tabBar.y + 5.0f, std::nullopt},
        {"own middle, several tabs", "Statistics", column->rect.x + column->rect.width / 2,
         column->content.y + column->content.height / 2, std::nullopt},
        {"own bottom edge, several tabs", "Statistics", column->rect.x + 100.0f, column->rect.bottom() - 10.0f,
         DockDropKind::Split},
        {"own bottom edge, alone", "Files", files.x + 100.0f, files.bottom() - 10.0f, std::nullopt},
        {"narrow left edge", "Statistics", files.x + 5.0f, files.y + files.height / 2, DockDropKind::Tab},
        {"other middle", "Files", column->rect.x + column->rect.width / 2,
         column->content.y + column->content.height / 2, DockDropKind::Tab},
        {"status bar", "Files", 100.0f, 715.0f, std::nullopt},
    };
    for (const Case& c : cases)
    {
        const auto target = placed.tree.dropTarget(placed.arrangement, c.window, c.x, c.y, kMetrics);
        ASSERT_EQ(target.has_value(), c.expected.has_value()) << c.what;
        if (target)
        {
            EXPECT_EQ(target->kind, *c.expected) << c.what;
        }
    }
    DockTree tree = placed.tree;
    EXPECT_FALSE(tree.dock("Viewport", {placed.nodes.right, DockDropKind::Tab, DockSide::Left, {}}));
    EXPECT_FALSE(tree.dock("Files", {placed.nodes.centre, DockDropKind::Tab, DockSide::Left, {}}));
    EXPECT_FALSE(tree.dock("Camera", {placed.nodes.right, DockDropKind::Tab, DockSide::Left, {}}));
}

// Checks that a node left without windows goes and its sibling takes the room: Files moved into the
// right-hand node leaves the viewport starting at the host's left edge.
TEST(DockLayout, EmptiedNodeIsRemoved)
{
    Placed placed(1280, 720);
    ASSERT_TRUE(placed.tree.dock("Files", {placed.nodes.right, DockDropKind::Tab, DockSide::Left, {}}));
    EXPECT_EQ(placed.tree.node(placed.nodes.left), nullptr);
    EXPECT_EQ(placed.tree.leaves(), (std::vector<DockNodeId>{placed.nodes.centre, placed.nodes.right}));
    placed.arrange(1280, 720);
    EXPECT_EQ(placed.rectOf(placed.nodes.centre).x, 0.0f);
    EXPECT_EQ(placed.rectOf(placed.nodes.right).width, 358.0f); // the inner split keeps its 28 %, of 1278 now
    EXPECT_EQ(placed.tree.node(placed.nodes.right)->windows.back().id, "Files");
}

// Checks that the tab order follows a reordered tab bar and the shown tab stays, and that a reset
// brings back the default windows, order and sizes in nodes with new ids.
TEST(DockLayout, TabOrderAndReset)
{
    Placed placed(1280, 720);
    placed.tree.select("Simplify");
    const std::vector<std::string> order = {"Workspace", "Camera", "Simplify", "Unknown"};
    placed.tree.setTabOrder(placed.nodes.right, order);
    const vexa::DockNode* right = placed.tree.node(placed.nodes.right);
    EXPECT_EQ(right->windows[0].id, "Workspace");
    EXPECT_EQ(right->windows[1].id, "Camera");
    EXPECT_EQ(right->windows[2].id, "Simplify");
    EXPECT_EQ(right->windows[3].id, "Render Settings");
    EXPECT_TRUE(placed.tree.isShown("Simplify"));

    placed.tree.resizeSplit(placed.viewportSplitter(), 300.0f, kMetrics);
    ASSERT_TRUE(placed.tree.dock("Statistics", {placed.nodes.left, DockDropKind::Split, DockSide::Bottom, {}}));

    const vexa::DefaultDockNodes rebuilt = vexa::buildDefaultDockLayout(placed.tree);
    EXPECT_NE(rebuilt.right, placed.nodes.right);
    EXPECT_EQ(placed.tree.node(placed.nodes.right), nullptr);
    const Placed fresh(1280, 720);
    placed.nodes = rebuilt;
    placed.arrange(1280, 720);
    EXPECT_EQ(placed.rectOf(rebuilt.left), fresh.rectOf(fresh.nodes.left));
    EXPECT_EQ(placed.rectOf(rebuilt.centre), fresh.rectOf(fresh.nodes.centre));
    EXPECT_EQ(placed.rectOf(rebuilt.right), fresh.rectOf(fresh.nodes.right));
    EXPECT_EQ(placed.tree.node(rebuilt.right)->windows, fresh.tree.node(fresh.nodes.right)->windows);
    EXPECT_TRUE(placed.tree.isShown("Camera"));
}

// Checks that a window the layout does not know joins the node with the most tabs, and that with
// only the viewport left one is made for it.
TEST(DockLayout, UnknownWindowsFindANode)
{
    Placed placed(1280, 720);
    placed.tree.addWindowToLargestGroup({"Extra", "Extra"});
    EXPECT_EQ(placed.tree.leafOf("Extra"), placed.nodes.right);

    DockTree lone;
    lone.addWindow(lone.root(), {"Viewport", "Viewport"});
    lone.setFixed(lone.root(), true);
    lone.addWindowToLargestGroup({"Extra", "Extra"});
    EXPECT_EQ(lone.leaves().size(), 2u);
    EXPECT_NE(lone.leafOf("Extra"), lone.leafOf("Viewport"));
    EXPECT_FALSE(lone.node(lone.leafOf("Extra"))->fixed);
}

// Checks that a split hands everything the node held to the part opposite the side asked for (the
// windows and the one shown, the fixed and list-button flags of a leaf; the children, axis and ratio of
// a split node, whose children then name it as their parent) and leaves the node itself a plain split.
TEST(DockLayout, SplitCarriesTheWholeNode)
{
    DockTree tree;
    tree.addWindow(tree.root(), {"Camera", "Camera"});
    tree.addWindow(tree.root(), {"Statistics", "Statistics"});
    tree.select("Statistics");
    tree.setFixed(tree.root(), true);
    tree.setWindowMenuButton(tree.root(), false);
    const vexa::DockNode before = *tree.node(tree.root());

    const vexa::DockSplit leafSplit = tree.split(tree.root(), DockSide::Top, 0.3f);
    const vexa::DockNode* held = tree.node(leafSplit.opposite);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->windows, before.windows);
    EXPECT_EQ(held->selected, 1u);
    EXPECT_TRUE(held->fixed);
    EXPECT_FALSE(held->windowMenuButton);
    EXPECT_EQ(held->parent, tree.root());
    EXPECT_TRUE(tree.isShown("Statistics"));
    const vexa::DockNode* split = tree.node(tree.root());
    EXPECT_TRUE(split->windows.empty());
    EXPECT_EQ(split->selected, 0u);
    EXPECT_FALSE(split->fixed);
    EXPECT_TRUE(split->windowMenuButton);
    EXPECT_EQ(split->parent, vexa::kNoDockNode);
    EXPECT_EQ(split->axis, vexa::DockAxis::Vertical);
    EXPECT_FLOAT_EQ(split->ratio, 0.3f);

    const vexa::DockSplit nodeSplit = tree.split(tree.root(), DockSide::Left, 0.2f);
    const vexa::DockNode* inner = tree.node(nodeSplit.opposite);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->children[0], leafSplit.atSide);
    EXPECT_EQ(inner->children[1], leafSplit.opposite);
    EXPECT_EQ(inner->axis, vexa::DockAxis::Vertical);
    EXPECT_FLOAT_EQ(inner->ratio, 0.3f);
    EXPECT_EQ(tree.node(leafSplit.atSide)->parent, nodeSplit.opposite);
    EXPECT_EQ(tree.node(leafSplit.opposite)->parent, nodeSplit.opposite);
    EXPECT_EQ(tree.node(tree.root())->axis, vexa::DockAxis::Horizontal);
    EXPECT_EQ(tree.leaves(), (std::vector<DockNodeId>{nodeSplit.atSide, leafSplit.atSide, leafSplit.opposite}));
}

// Checks the host and the status bar strip: the bottom 24 pixels of the work area, the host at least
// 1 pixel tall in a window smaller than the strip.
TEST(DockLayout, HostLeavesTheStatusBar)
{
    const vexa::DockHostRects rects = vexa::dockHostRects(0, 19, 1280, 701);
    EXPECT_EQ(rects.host, (LayoutRect{0, 19, 1280, 677}));
    EXPECT_EQ(rects.statusBar, (LayoutRect{0, 696, 1280, 24}));
    EXPECT_EQ(vexa::dockHostRects(5, 5, 0, 10).host, (LayoutRect{5, 5, 1, 1}));
    const vexa::DockLayout layout = vexa::computeDockLayout(0, 19, 1280, 701);
    EXPECT_EQ(layout.host, rects.host);
    EXPECT_EQ(layout.left.width, 240.0f);
    EXPECT_EQ(layout.right.width, 290.0f);
}

} // namespace
