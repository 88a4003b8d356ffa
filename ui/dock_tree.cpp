/*
 * Keeps docked windows in a binary tree: leaves hold tabs, and inner nodes divide their area
 * between two children by a ratio. Nodes refer to each other by id because adding or removing
 * nodes can move them, so a pointer from find or node is good only until the next such change.
 * arrange turns the tree into rectangles without altering it; dropTarget reads those to choose a
 * target for dock, and resizeSplit takes one of the splitters. Drawing sizes and resize limits
 * both come from splitSizes, which keeps them in agreement.
 */
#include "ui/dock_tree.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace vexa
{
namespace
{

// The first child lies left of or above the second, so a new node on one of these sides becomes
// children[0].
bool isFirstSide(DockSide side)
{
    return side == DockSide::Left || side == DockSide::Top;
}

DockAxis axisOf(DockSide side)
{
    return side == DockSide::Left || side == DockSide::Right ? DockAxis::Horizontal : DockAxis::Vertical;
}

// The first child's share of `available` pixels for `ratio`, kept within [lo, hi] when that range is not
// empty, and otherwise shared in proportion to the two minimums.
float firstChildSize(float ratio, float available, float min0, float min1)
{
    // For ratio 0.15, 1000 pixels and minimums of 240, the range is 240 to 760 and the 150 asked
    // for becomes 240. With 300 pixels the range is empty (240 > 60), and the equal minimums give
    // 150 each.
    const float lo = min0;
    const float hi = available - min1;
    float first = 0.0f;
    if (lo <= hi)
        first = std::clamp(std::round(ratio * available), lo, hi);
    else if (min0 + min1 > 0.0f)
        first = std::round(available * min0 / (min0 + min1));
    else
        first = std::round(available * 0.5f);
    // Rounding can step past a fractional size: 0.6 pixels would round to 1.
    return std::clamp(first, 0.0f, available);
}

// The part of `rect` a split along `side` at half the room would give the new node.
LayoutRect halfOf(const LayoutRect& rect, DockSide side, float gap)
{
    const bool horizontal = axisOf(side) == DockAxis::Horizontal;
    const float extent = horizontal ? rect.width : rect.height;
    // An extent of 505 with a gap of 4 leaves 501, shared as 251 and 250; taking the second half
    // as the remainder makes the parts add up. Minimum sizes are not looked at here, as dropTarget
    // checks the room first.
    const float available = std::max(extent - gap, 0.0f);
    const float first = std::round(available * 0.5f);
    const float size = isFirstSide(side) ? first : available - first;
    const float offset = isFirstSide(side) ? 0.0f : first + gap;
    if (horizontal)
        return {rect.x + offset, rect.y, size, rect.height};
    return {rect.x, rect.y + offset, rect.width, size};
}

} // namespace

const DockLeafRect* DockArrangement::leaf(DockNodeId node) const
{
    for (const DockLeafRect& placed : leaves)
        if (placed.node == node)
            return &placed;
    return nullptr;
}

DockTree::DockTree()
{
    reset();
}

// lastId keeps counting, so an id from the earlier tree finds nothing instead of naming a new
// node.
void DockTree::reset()
{
    nodes.clear();
    rootId = newNode(kNoDockNode);
}

// Returns the id and not a reference, since the next insertion may move the node.
DockNodeId DockTree::newNode(DockNodeId parent)
{
    DockNode& created = nodes.emplace_back();
    created.id = ++lastId;
    created.parent = parent;
    return created.id;
}

DockNode* DockTree::find(DockNodeId id)
{
    for (DockNode& candidate : nodes)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

const DockNode* DockTree::node(DockNodeId id) const
{
    for (const DockNode& candidate : nodes)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

// Walks depth first with its own stack: a root split into A and a node holding B and C gives A, B,
// C.
std::vector<DockNodeId> DockTree::leaves() const
{
    std::vector<DockNodeId> found;
    std::vector<DockNodeId> pending = {rootId};
    while (!pending.empty())
    {
        const DockNode* current = node(pending.back());
        pending.pop_back();
        if (current == nullptr)
            continue;
        if (current->isLeaf())
        {
            found.push_back(current->id);
            continue;
        }
        pending.push_back(current->children[1]); // the first child comes off the stack first
        pending.push_back(current->children[0]);
    }
    return found;
}

// ---- Building ----

DockSplit DockTree::split(DockNodeId id, DockSide side, float ratio)
{
    // Works on leaves and inner nodes alike. The given id stays in place as the new split, while
    // the old contents move to `opposite` under a new id, so a caller that wants the old tabs must
    // go on with the returned ids.
    if (find(id) == nullptr)
        return {};
    const DockNodeId atSide = newNode(id);
    const DockNodeId opposite = newNode(id);
    DockNode& parent = *find(id); // after the two insertions, which may move the nodes
    DockNode& other = *find(opposite);
    // the other part takes the node whole, so that no field of it can be left behind; the node keeps
    // only its place in the tree
    const DockNodeId grandparent = parent.parent;
    other = std::exchange(parent, DockNode{});
    other.id = opposite;
    other.parent = id;
    parent.id = id;
    parent.parent = grandparent;
    // When an inner node was split, its children still name the old id as their parent; the lookup
    // skips child ids that name no node.
    for (const DockNodeId child : other.children)
        if (DockNode* moved = find(child))
            moved->parent = opposite;

    parent.axis = axisOf(side);
    const float share = std::clamp(ratio, 0.01f, 0.99f);
    const bool first = isFirstSide(side);
    parent.children[0] = first ? atSide : opposite;
    parent.children[1] = first ? opposite : atSide;
    // The ratio passed in belongs to `side`, but the stored one is the first child's share: Right
    // at 0.28 is stored as 0.72.
    parent.ratio = first ? share : 1.0f - share;
    return {atSide, opposite};
}

// A window id may be docked once in the whole tree. A duplicate, an unknown node or an inner node
// leaves the tree as it was, and the selected tab stays selected.
void DockTree::addWindow(DockNodeId leafId, DockWindow window)
{
    DockNode* leaf = find(leafId);
    if (leaf == nullptr || !leaf->isLeaf() || leafOf(window.id) != kNoDockNode)
        return;
    leaf->windows.push_back(std::move(window));
}

void DockTree::addWindowToLargestGroup(DockWindow window)
{
    if (leafOf(window.id) != kNoDockNode)
        return;
    DockNodeId best = kNoDockNode;
    size_t bestCount = 0;
    for (const DockNodeId id : leaves())
    {
        const DockNode* leaf = node(id);
        // The test on best lets the first free leaf in even when it is empty. After that a leaf
        // must have more tabs to win, so with counts 1, 5 and 5 the second is taken.
        if (leaf->fixed || (best != kNoDockNode && leaf->windows.size() <= bestCount))
            continue;
        best = id;
        bestCount = leaf->windows.size();
    }
    // Reached when all leaves are fixed: a new node at the right of the whole tree takes the
    // window.
    if (best == kNoDockNode)
        best = split(rootId, DockSide::Right, 0.28f).atSide;
    addWindow(best, std::move(window));
}

void DockTree::setFixed(DockNodeId leafId, bool fixed)
{
    if (DockNode* leaf = find(leafId); leaf != nullptr && leaf->isLeaf())
        leaf->fixed = fixed;
}

void DockTree::setWindowMenuButton(DockNodeId leafId, bool shown)
{
    if (DockNode* leaf = find(leafId); leaf != nullptr && leaf->isLeaf())
        leaf->windowMenuButton = shown;
}

// ---- Windows ----

DockNodeId DockTree::leafOf(std::string_view windowId) const
{
    // A match is a leaf, because split moves the windows out of a node that becomes a split.
    for (const DockNode& candidate : nodes)
        for (const DockWindow& docked : candidate.windows)
            if (docked.id == windowId)
                return candidate.id;
    return kNoDockNode;
}

const DockWindow* DockTree::window(std::string_view windowId) const
{
    for (const DockNode& candidate : nodes)
        for (const DockWindow& docked : candidate.windows)
            if (docked.id == windowId)
                return &docked;
    return nullptr;
}

bool DockTree::isShown(std::string_view windowId) const
{
    const DockNode* leaf = node(leafOf(windowId));
    // The bounds test covers an empty leaf, where no index is valid.
    return leaf != nullptr && leaf->selected < leaf->windows.size() && leaf->windows[leaf->selected].id == windowId;
}

void DockTree::select(std::string_view windowId)
{
    DockNode* leaf = find(leafOf(windowId));
    if (leaf == nullptr)
        return;
    for (size_t i = 0; i < leaf->windows.size(); ++i)
        if (leaf->windows[i].id == windowId)
            leaf->selected = i;
}

void DockTree::setTabOrder(DockNodeId leafId, std::span<const std::string> windowIds)
{
    DockNode* leaf = find(leafId);
    if (leaf == nullptr || leaf->windows.empty())
        return;
    // Remembered by id, and as a copy, because both the index and the list of tabs are about to
    // change.
    const std::string shown = leaf->windows[std::min(leaf->selected, leaf->windows.size() - 1)].id;
    std::vector<DockWindow> ordered;
    ordered.reserve(leaf->windows.size());
    std::vector<bool> taken(leaf->windows.size(), false);
    // Tabs A, B, C with the ids C, X, A become C, A, B: the unknown X is skipped and B, which was
    // not named, follows at the end. `taken` keeps a repeated id from adding its tab twice.
    for (const std::string& id : windowIds)
    {
        for (size_t i = 0; i < leaf->windows.size(); ++i)
        {
            if (!taken[i] && leaf->windows[i].id == id)
            {
                taken[i] = true;
                ordered.push_back(leaf->windows[i]);
            }
        }
    }
    for (size_t i = 0; i < leaf->windows.size(); ++i)
        if (!taken[i])
            ordered.push_back(leaf->windows[i]);
    leaf->windows = std::move(ordered);
    select(shown);
}

// ---- Arrangement ----

void DockTree::minimumSize(DockNodeId id, const DockMetrics& metrics, float& width, float& height) const
{
    // An id without a node counts as a leaf, so the caller gets usable sizes.
    const DockNode* current = node(id);
    if (current == nullptr || current->isLeaf())
    {
        width = metrics.minNodeWidth;
        height = metrics.minNodeHeight;
        return;
    }
    float w0 = 0.0f, h0 = 0.0f, w1 = 0.0f, h1 = 0.0f;
    minimumSize(current->children[0], metrics, w0, h0);
    minimumSize(current->children[1], metrics, w1, h1);
    // Along the split axis the minimums add up with the splitter between them, for example 240 + 4
    // + 240 = 484; across it the larger one decides.
    if (current->axis == DockAxis::Horizontal)
    {
        width = w0 + metrics.splitterSize + w1;
        height = std::max(h0, h1);
    }
    else
    {
        width = std::max(w0, w1);
        height = h0 + metrics.splitterSize + h1;
    }
}

DockArrangement DockTree::arrange(const LayoutRect& host, const DockMetrics& metrics) const
{
    DockArrangement out;
    out.host = host;
    arrangeNode(rootId, host, metrics, out);
    return out;
}

// Records a split before going into its children, first child first, so the leaves come out in the
// same order as from leaves().
void DockTree::arrangeNode(DockNodeId id, const LayoutRect& rect, const DockMetrics& metrics,
                           DockArrangement& out) const
{
    const DockNode* current = node(id);
    if (current == nullptr)
        return;
    if (current->isLeaf())
    {
        DockLeafRect placed;
        placed.node = id;
        placed.rect = rect;
        // A node lower than the tab bar gives it all its height, leaving the content at zero
        // instead of negative.
        const float tabBar = current->fixed ? 0.0f : std::min(metrics.tabBarHeight, rect.height);
        placed.tabBar = {rect.x, rect.y, rect.width, tabBar};
        placed.content = {rect.x, rect.y + tabBar, rect.width, std::max(rect.height - tabBar, 0.0f)};
        out.leaves.push_back(placed);
        return;
    }

    const bool horizontal = current->axis == DockAxis::Horizontal;
    const float extent = horizontal ? rect.width : rect.height;
    const SplitSizes sizes = splitSizes(*current, extent, metrics);

    DockSplitter splitter;
    splitter.node = id;
    splitter.axis = current->axis;
    // Leaves the gap out, so that firstSize / available is the ratio resizeSplit stores.
    splitter.available = sizes.first + sizes.second;
    splitter.firstSize = sizes.first;
    // only the two nodes beside the splitter trade room, each down to its minimum
    splitter.minFirst = sizes.first - shrinkRoom(current->children[0], current->axis, true, sizes.first, metrics);
    splitter.maxFirst = sizes.first + shrinkRoom(current->children[1], current->axis, false, sizes.second, metrics);
    const float gap = sizes.gap;
    const float second = sizes.second;

    LayoutRect first = rect;
    LayoutRect last = rect;
    if (horizontal)
    {
        first.width = splitter.firstSize;
        splitter.rect = {rect.x + splitter.firstSize, rect.y, gap, rect.height};
        last.x = splitter.rect.right();
        last.width = second;
    }
    else
    {
        first.height = splitter.firstSize;
        splitter.rect = {rect.x, rect.y + splitter.firstSize, rect.width, gap};
        last.y = splitter.rect.bottom();
        last.height = second;
    }
    out.splitters.push_back(splitter);
    arrangeNode(current->children[0], first, metrics, out);
    arrangeNode(current->children[1], last, metrics, out);
}

// Expects a splitter from an arrangement of the tree as it stands, made with the same metrics: its
// sizes are taken as the current ones. The new sizes show after the next arrange.
void DockTree::resizeSplit(const DockSplitter& splitter, float firstSize, const DockMetrics& metrics)
{
    DockNode* current = find(splitter.node);
    // Without room to move there is nothing to do; this also keeps the clamp's bounds in order and
    // the division below away from zero.
    if (current == nullptr || current->isLeaf() || splitter.maxFirst <= splitter.minFirst || splitter.available <= 0.0f)
        return;
    const float first = std::clamp(std::round(firstSize), splitter.minFirst, splitter.maxFirst);
    const float change = first - splitter.firstSize;
    const DockAxis axis = current->axis;
    const DockNodeId firstChild = current->children[0];
    const DockNodeId secondChild = current->children[1];
    current->ratio = first / splitter.available;
    // the nodes past the two beside the splitter keep their sizes
    moveNearEdge(firstChild, axis, true, splitter.firstSize, change, metrics);
    // What the first child gains the second loses, hence the opposite sign; the second child's
    // edge at the splitter is its start, so atEnd is false.
    moveNearEdge(secondChild, axis, false, splitter.available - splitter.firstSize, -change, metrics);
}

// Rewrites the ratios inside a resized node so that just the part at the moved edge takes the
// change. Ignoring gaps, a split of 200 + 200 growing by 100 at its end gets ratio 200 / 500 =
// 0.4, which keeps the first child at 200; with 0.5 both would grow. It stops at a leaf or at a
// split along the other axis, whose children both span the changed length.
void DockTree::moveNearEdge(DockNodeId id, DockAxis axis, bool atEnd, float size, float change,
                            const DockMetrics& metrics)
{
    DockNode* current = find(id);
    if (current == nullptr || current->isLeaf() || current->axis != axis || change == 0.0f)
        return;
    // Read before the ratio changes: these are the sizes as arranged, minimums included, which the
    // ratio alone would not give.
    const SplitSizes before = splitSizes(*current, size, metrics);
    const float extent = std::max(size + change, 0.0f);
    // The same gap rule as in splitSizes, applied to the new size, so that the ratio turns back
    // into the intended pixels.
    const float available = std::max(extent - std::min(metrics.splitterSize, extent), 0.0f);
    if (available <= 0.0f)
        return;
    // The child away from the moved edge keeps its pixels: the first when the end moves, the
    // second when the start does.
    const float first = atEnd ? before.first : available - before.second;
    current->ratio = first / available;
    if (atEnd)
        moveNearEdge(current->children[1], axis, true, before.second, change, metrics);
    else
        moveNearEdge(current->children[0], axis, false, before.first, change, metrics);
}

DockTree::SplitSizes DockTree::splitSizes(const DockNode& split, float extent, const DockMetrics& metrics) const
{
    const bool horizontal = split.axis == DockAxis::Horizontal;
    float w0 = 0.0f, h0 = 0.0f, w1 = 0.0f, h1 = 0.0f;
    minimumSize(split.children[0], metrics, w0, h0);
    minimumSize(split.children[1], metrics, w1, h1);
    // A split narrower than its splitter gives the gap all it has: an extent of 3 with a splitter
    // of 4 means a gap of 3 and two children of 0.
    const float gap = std::min(metrics.splitterSize, std::max(extent, 0.0f));
    const float available = std::max(extent - gap, 0.0f);
    const float first = firstChildSize(split.ratio, available, horizontal ? w0 : h0, horizontal ? w1 : h1);
    // The second size is the remainder, so rounding the first doesn't lose or add a pixel.
    return {gap, first, available - first};
}

// Tells how far a node can shrink at one edge by following the children that touch that edge. If
// the first child holds A and B side by side, the splitter at its end can take room from B alone:
// with B at 300 and a minimum of 240 that is 60, however wide A is. A node already below its
// minimum gives 0, so the splitter's range still includes its present position.
float DockTree::shrinkRoom(DockNodeId id, DockAxis axis, bool atEnd, float size, const DockMetrics& metrics) const
{
    const DockNode* current = node(id);
    if (current != nullptr && !current->isLeaf() && current->axis == axis)
    {
        const SplitSizes sizes = splitSizes(*current, size, metrics);
        return atEnd ? shrinkRoom(current->children[1], axis, true, sizes.second, metrics)
                     : shrinkRoom(current->children[0], axis, false, sizes.first, metrics);
    }
    float width = 0.0f, height = 0.0f;
    minimumSize(id, metrics, width, height);
    return std::max(size - (axis == DockAxis::Horizontal ? width : height), 0.0f);
}

// ---- Drops ----

std::optional<DockDropTarget> DockTree::dropTarget(const DockArrangement& arrangement, std::string_view windowId,
                                                   float x, float y, const DockMetrics& metrics) const
{
    // Expects an arrangement of the tree as it stands; a leaf that has since gone gives no target.
    const DockNodeId source = leafOf(windowId);
    if (source == kNoDockNode)
        return std::nullopt;
    for (const DockLeafRect& placed : arrangement.leaves)
    {
        if (!placed.rect.contains(x, y))
            continue;
        const DockNode* leaf = node(placed.node);
        if (leaf == nullptr || leaf->fixed)
            return std::nullopt;
        const bool own = placed.node == source;
        // Splitting a node to move its single tab would leave the other half empty.
        const bool canSplit = !own || leaf->windows.size() >= 2;
        const DockDropTarget join{placed.node, DockDropKind::Tab, DockSide::Left, placed.rect};
        if (placed.tabBar.contains(x, y))
        {
            if (own)
                return std::nullopt; // a drag along its own tab bar only reorders
            return join;
        }

        // the nearest edge within a quarter of the node, where both halves keep their minimum size
        const LayoutRect& r = placed.rect;
        const LayoutRect& body = placed.content;
        // Needs two minimum widths and the splitter between them, for example 2 x 240 + 4 = 484
        // pixels.
        const bool splitsAcross = r.width >= 2.0f * metrics.minNodeWidth + metrics.splitterSize;
        const bool splitsDown = r.height >= 2.0f * metrics.minNodeHeight + metrics.splitterSize;
        // Top distances start below the tab bar, because a point on the bar was handled above.
        // Distances are compared as shares of the extent, so wide and tall nodes have edge zones
        // in proportion.
        const struct
        {
            DockSide side;
            float distance;
            float extent;
            bool possible;
        } edges[4] = {
            {DockSide::Left, x - r.x, r.width, splitsAcross},
            {DockSide::Right, r.right() - x, r.width, splitsAcross},
            {DockSide::Top, y - body.y, body.height, splitsDown},
            {DockSide::Bottom, r.bottom() - y, body.height, splitsDown},
        };
        std::optional<DockSide> nearest;
        // Starting at the limit means an edge has to be nearer than a quarter to count. At 60 of
        // 400 pixels from the left and 30 of 300 from the top, the shares are 0.15 and 0.10, so
        // Top wins; a tie keeps the edge listed first.
        float nearestShare = 0.25f;
        for (const auto& edge : edges)
        {
            if (!edge.possible || edge.extent <= 0.0f)
                continue;
            const float share = edge.distance / edge.extent;
            if (share < nearestShare)
            {
                nearest = edge.side;
                nearestShare = share;
            }
        }
        if (nearest && canSplit)
            return DockDropTarget{placed.node, DockDropKind::Split, *nearest,
                                  halfOf(r, *nearest, metrics.splitterSize)};
        // Away from the edges, a window over its own node has nowhere new to go, while over
        // another node it joins the tabs.
        if (own)
            return std::nullopt;
        return join;
    }
    return std::nullopt;
}

bool DockTree::dock(std::string_view windowId, const DockDropTarget& target)
{
    const DockNodeId sourceId = leafOf(windowId);
    DockNode* source = find(sourceId);
    const DockNode* destination = node(target.node);
    // The checks come before any change, so a false result leaves the tree as it was.
    if (source == nullptr || source->fixed || destination == nullptr || !destination->isLeaf() || destination->fixed)
        return false;
    if (target.node == sourceId && (target.kind == DockDropKind::Tab || source->windows.size() < 2))
        return false;

    // take the window out; the tab after it (or before it, when it was the last) is shown instead
    size_t index = 0;
    // Ends without a bounds test because leafOf found the window in this node.
    while (source->windows[index].id != windowId)
        ++index;
    DockWindow moved = std::move(source->windows[index]);
    source->windows.erase(source->windows.begin() + static_cast<std::ptrdiff_t>(index));
    // With A, B, C and C shown, taking A moves the index from 2 to 1, which is still C; taking C
    // also gives 1, now B. With B shown, taking B leaves 1, which is C.
    if (!source->windows.empty() && (source->selected > index || source->selected >= source->windows.size()))
        --source->selected;
    // Noted now, because split may move the nodes and leave `source` pointing nowhere.
    const bool sourceEmpty = source->windows.empty();

    DockNodeId landing = target.node;
    if (target.kind == DockDropKind::Split)
        landing = split(target.node, target.side, 0.5f).atSide;
    DockNode* leaf = find(landing);
    assert(leaf != nullptr && "the landing leaf was just found or made");
    // A tab index past the end lands at the end; the leaf made by a split is empty, so there the
    // place is 0.
    const size_t place =
        target.kind == DockDropKind::Tab ? std::min(target.tabIndex, leaf->windows.size()) : leaf->windows.size();
    leaf->windows.insert(leaf->windows.begin() + static_cast<std::ptrdiff_t>(place), std::move(moved));
    leaf->selected = place;

    // Last, once the window has landed. When a node is split by its own tab, sourceId now names
    // the split, but such a node had at least two tabs and so is not empty here.
    if (sourceEmpty)
        removeLeaf(sourceId);
    return true;
}

// A split needs two children, so the parent goes together with the leaf: a root holding A and a
// split of B and C becomes a root holding A and C when B is removed. The sibling keeps its id, and
// with it its tabs or its own children.
void DockTree::removeLeaf(DockNodeId id)
{
    const DockNode* leaf = node(id);
    if (leaf == nullptr || leaf->parent == kNoDockNode)
        return; // the root stays, empty
    const DockNodeId parentId = leaf->parent;
    const DockNode* parent = node(parentId);
    const DockNodeId siblingId = parent->children[0] == id ? parent->children[1] : parent->children[0];
    const DockNodeId grandId = parent->parent;

    // the sibling takes the parent's place
    find(siblingId)->parent = grandId;
    // Overwriting the slot that held the parent keeps the sibling on the same side of the
    // grandparent's split.
    if (DockNode* grand = find(grandId))
    {
        for (DockNodeId& child : grand->children)
            if (child == parentId)
                child = siblingId;
    }
    else
    {
        // The parent was the root, so the sibling becomes the root.
        rootId = siblingId;
    }
    // Erasing comes last because it invalidates the node pointers used above; the lambda works on
    // copied ids.
    std::erase_if(nodes, [&](const DockNode& n) { return n.id == id || n.id == parentId; });
}

} // namespace vexa
