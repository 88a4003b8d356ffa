#pragma once

// The dock layer's layout, without ImGui: a binary tree of nodes over the dock space. A split node
// divides its rectangle between two children, side by side or stacked, by a ratio that survives
// window resizes; a leaf holds panel windows as the tabs of one tab bar. The tree arranges itself
// over a host rectangle (keeping every node at its minimum size where the room allows), resizes a
// split when its splitter is dragged, finds where a dragged tab would land, and moves windows between
// nodes. docked_windows.h draws it with ImGui.
//
// Node ids are never reused, not even by reset(), so that state kept per node elsewhere (an ImGui tab
// bar's scroll position and order) starts afresh for every node a rebuilt layout makes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa
{

// A rectangle in screen pixels: top-left corner and size.
struct LayoutRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    float right() const { return x + width; }
    float bottom() const { return y + height; }
    bool contains(float px, float py) const { return px >= x && px < right() && py >= y && py < bottom(); }
    bool operator==(const LayoutRect&) const = default;
};

using DockNodeId = uint32_t;
inline constexpr DockNodeId kNoDockNode = 0;

enum class DockAxis
{
    Horizontal, // the children side by side, the first on the left
    Vertical,   // the children stacked, the first on top
};

enum class DockSide
{
    Left,
    Right,
    Top,
    Bottom,
};

// A panel window docked in a leaf.
struct DockWindow
{
    std::string id;    // the window id ("Shader Effects")
    std::string title; // the English title, the key of its translated tab label ("Animation Effects")

    bool operator==(const DockWindow&) const = default;
};

struct DockNode
{
    DockNodeId id = kNoDockNode;
    DockNodeId parent = kNoDockNode; // kNoDockNode for the root

    // split nodes: both children set, the first is the left or the top one
    DockNodeId children[2] = {kNoDockNode, kNoDockNode};
    DockAxis axis = DockAxis::Horizontal;
    float ratio = 0.5f; // the first child's share of the room left beside the splitter

    // leaves: the windows in tab order and the index of the one shown
    std::vector<DockWindow> windows;
    size_t selected = 0;
    bool fixed = false;           // the viewport's node: no tab bar, takes no window, never split by a drop
    bool windowMenuButton = true; // the tab bar's list button

    bool isLeaf() const { return children[0] == kNoDockNode; }
};

// The sizes the arrangement keeps, in pixels.
struct DockMetrics
{
    float minNodeWidth = 240.0f;
    float minNodeHeight = 120.0f;
    float splitterSize = 2.0f; // the gap between two nodes
    float tabBarHeight = 25.0f;
};

struct DockLeafRect
{
    DockNodeId node = kNoDockNode;
    LayoutRect rect;    // the whole node
    LayoutRect tabBar;  // its top strip; zero height for a fixed node
    LayoutRect content; // below the tab bar: where the shown window goes
};

// The gap between the two children of a split node, and the sizes a drag may give its first child.
struct DockSplitter
{
    DockNodeId node = kNoDockNode;
    DockAxis axis = DockAxis::Horizontal;
    LayoutRect rect;
    float firstSize = 0.0f; // the first child's width (Horizontal) or height (Vertical) now
    float available = 0.0f; // both children together, without the gap
    // the limits of a drag: the two nodes beside the splitter trade room down to their minimum size,
    // the nodes past them keep theirs; minFirst == maxFirst when neither can give any
    float minFirst = 0.0f;
    float maxFirst = 0.0f;
};

struct DockArrangement
{
    LayoutRect host;
    std::vector<DockLeafRect> leaves;                // depth first, first children first
    std::vector<DockSplitter> splitters;             // the same order, by split node
    const DockLeafRect* leaf(DockNodeId node) const; // null for a node that is not an arranged leaf
};

enum class DockDropKind
{
    Tab,   // joins the node's tab bar
    Split, // splits the node: the window gets the half on `side`
};

struct DockDropTarget
{
    DockNodeId node = kNoDockNode;
    DockDropKind kind = DockDropKind::Tab;
    DockSide side = DockSide::Left; // Split only
    LayoutRect preview;             // where the window would be shown
    // Tab only: the window's place among the node's tabs; past the last (the default) appends it
    size_t tabIndex = SIZE_MAX;

    bool operator==(const DockDropTarget&) const = default;
};

// Two leaves made by splitting a node.
struct DockSplit
{
    DockNodeId atSide = kNoDockNode;   // the new, empty part on the side asked for
    DockNodeId opposite = kNoDockNode; // the other part, with what the node held
};

class DockTree
{
public:
    // An empty leaf as the root.
    DockTree();

    // Drops every node and starts again from one empty leaf (with a new id).
    void reset();

    DockNodeId root() const { return rootId; }
    // The node of `id`, or null.
    const DockNode* node(DockNodeId id) const;
    // Every leaf, depth first, first children first.
    std::vector<DockNodeId> leaves() const;

    // Splits node `id` (leaf or split) in two along `side`: it becomes a split node, the part on `side`
    // takes `ratio` of the room ([0.01, 0.99]) and starts as an empty leaf, and the other part holds
    // what the node held (its windows, or its children). Nothing for an unknown node.
    DockSplit split(DockNodeId id, DockSide side, float ratio);
    // Appends `window` to the tabs of leaf `leafId`; the first window of a leaf is shown. Does nothing
    // when the leaf is unknown or not a leaf or the window id is docked already.
    void addWindow(DockNodeId leafId, DockWindow window);
    // Appends `window` to the leaf with the most windows among those that take windows (the first such
    // leaf on a tie); when none takes windows, splits the root and gives the window the right part.
    void addWindowToLargestGroup(DockWindow window);
    void setFixed(DockNodeId leafId, bool fixed);
    void setWindowMenuButton(DockNodeId leafId, bool shown);

    // The leaf that holds window `windowId`, or kNoDockNode.
    DockNodeId leafOf(std::string_view windowId) const;
    const DockWindow* window(std::string_view windowId) const;
    // True when the window is the tab its leaf shows.
    bool isShown(std::string_view windowId) const;
    // Makes the window the tab its leaf shows.
    void select(std::string_view windowId);
    // Puts the tabs of leaf `leafId` in the order of `windowIds` (ids the leaf does not hold are skipped;
    // windows missing from the list keep their relative order after those listed). The shown window
    // stays the same.
    void setTabOrder(DockNodeId leafId, std::span<const std::string> windowIds);

    // Where every node goes in `host`. A split gives its first child `ratio` of the room beside the
    // splitter, rounded to whole pixels, within the limits that keep both children at their minimum
    // size; where the room is too small for both minimums, the room is shared in proportion to them.
    DockArrangement arrange(const LayoutRect& host, const DockMetrics& metrics) const;

    // Moves the splitter so that the first child of `splitter.node` gets `firstSize` pixels (rounded,
    // clamped to the splitter's limits) in the arrangement `splitter` came from. Only the two nodes
    // beside the splitter change size: the ratios of the splits nested along the same axis change so
    // that the nodes past those two keep theirs. Nothing when the limits leave no choice or the node is
    // gone.
    void resizeSplit(const DockSplitter& splitter, float firstSize, const DockMetrics& metrics);

    // Where window `windowId` would land if dropped at (x, y) of `arrangement`: on a leaf's tab bar or
    // in its middle it joins the leaf's tabs; within a quarter of the leaf's width or height from an
    // edge (the top edge measured below the tab bar) it splits the leaf, provided both halves keep
    // their minimum size. Fixed leaves take nothing, nor does the window's own leaf unless it holds
    // other windows (then only a split). Nothing outside every leaf.
    std::optional<DockDropTarget> dropTarget(const DockArrangement& arrangement, std::string_view windowId, float x,
                                             float y, const DockMetrics& metrics) const;

    // Moves window `windowId` to `target` and shows it there (a Tab target puts it at its tabIndex). The leaf it leaves
    // shows its neighbour tab; a leaf left empty is removed and its sibling takes the parent's place. False (nothing
    // done) when the window is not docked, the target is unknown or fixed, or the move would change nothing.
    bool dock(std::string_view windowId, const DockDropTarget& target);

private:
    DockNode* find(DockNodeId id);
    DockNodeId newNode(DockNodeId parent);
    void removeLeaf(DockNodeId id);
    void arrangeNode(DockNodeId id, const LayoutRect& rect, const DockMetrics& metrics, DockArrangement& out) const;
    // The smallest width and height node `id` can be given.
    void minimumSize(DockNodeId id, const DockMetrics& metrics, float& width, float& height) const;

    // How split node `split`, `extent` pixels along its axis, shares them: the splitter's gap, then
    // each child's part.
    struct SplitSizes
    {
        float gap = 0.0f;
        float first = 0.0f;
        float second = 0.0f;
    };
    SplitSizes splitSizes(const DockNode& split, float extent, const DockMetrics& metrics) const;
    // How many pixels node `id`, `size` pixels along `axis`, can give up at its edge toward a splitter
    // (its last edge when `atEnd`, else its first) with only the node at that edge getting smaller.
    float shrinkRoom(DockNodeId id, DockAxis axis, bool atEnd, float size, const DockMetrics& metrics) const;
    // Node `id`, `size` pixels along `axis`, grows by `change` (shrinks when negative) at that edge:
    // its splits along `axis` give the whole change to their child at the edge.
    void moveNearEdge(DockNodeId id, DockAxis axis, bool atEnd, float size, float change, const DockMetrics& metrics);

    std::vector<DockNode> nodes;
    DockNodeId rootId = kNoDockNode;
    DockNodeId lastId = kNoDockNode;
};

} // namespace vexa
