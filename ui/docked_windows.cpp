#include "ui/docked_windows.h"

#include <algorithm>
#include <cassert>

#include "ui/imgui_internal_shim.h"
#include "ui/side_panel_layout.h"
#include "ui/text_table.h"

namespace vexa
{
namespace
{

// The host draws the tab bars and splitters itself: it stays behind the panels and never scrolls.
constexpr ImGuiWindowFlags kHostFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;

// How far on either side of a splitter's gap the pointer still grabs it.
constexpr float kSplitterGrabMargin = 4.0f;
// The selected tab's overline, thicker than ImGui's default so the shown tab stands out in every theme.
constexpr float kSelectedOverline = 2.0f;

ImVec2 topLeft(const LayoutRect& r)
{
    return ImVec2(r.x, r.y);
}

ImVec2 bottomRight(const LayoutRect& r)
{
    return ImVec2(r.right(), r.bottom());
}

ImU32 withAlpha(const ImVec4& colour, float alpha)
{
    return ImGui::ColorConvertFloat4ToU32(ImVec4(colour.x, colour.y, colour.z, std::clamp(alpha, 0.0f, 1.0f)));
}

ScreenRect screenRectOf(const ImVec2& min, const ImVec2& max)
{
    return {min.x, min.y, max.x, max.y};
}

} // namespace

DockedWindows::DockedWindows()
{
    buildDefaultLayout();
}

void DockedWindows::show(std::string_view windowId)
{
    layout.select(windowId);
    pendingShown.emplace_back(windowId);
}

void DockedWindows::buildDefaultLayout()
{
    buildDefaultDockLayout(layout);
    pendingShown.clear(); // new nodes, new tab bars: each starts at its first tab, as the layout does
    arrangedFrame = -1;
    draggedSplit = kNoDockNode;
    draggedTab.clear();
    dragTarget.reset();
}

DockMetrics DockedWindows::currentMetrics() const
{
    DockMetrics metrics;
    metrics.minNodeWidth = std::max(kMinNodeWidth, ImGui::GetStyle().WindowMinSize.x);
    metrics.tabBarHeight = ImGui::GetFrameHeight();
    return metrics;
}

void DockedWindows::arrange(const LayoutRect& host)
{
    placed = layout.arrange(host, currentMetrics());
    arrangedFrame = ImGui::GetFrameCount();
}

// ---- Dock space ----

void DockedWindows::drawDockSpace(const DockHostRects& rects, const ImVec4& previewColor)
{
    ImGui::SetNextWindowPos(topLeft(rects.host));
    ImGui::SetNextWindowSize(ImVec2(rects.host.width, rects.host.height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::Begin("DockSpace", nullptr, kHostFlags);
    ImGui::PopStyleVar(3);
    hostWindowId = imgui_shim::currentWindowId();
    statusBar = rects.statusBar;
    tabsDrawn.clear();
    panelsDrawn.clear();
    // the pointer may still be over a panel window of the frame before, which this frame has not begun yet
    previousPanelWindows = std::move(currentPanelWindows);
    currentPanelWindows.clear();

    arrange(rects.host);
    ImGui::PushID("MainDockSpace");
    drawSplitters();
    for (const DockLeafRect& leaf : placed.leaves)
        if (leaf.tabBar.height > 0.0f)
            drawTabBar(leaf);
    updateTabDrag(previewColor);
    ImGui::PopID();
    ImGui::End();
}

bool DockedWindows::mouseOverDock() const
{
    const ImGuiID root = imgui_shim::hoveredRootWindowId();
    if (imgui_shim::modalPopupOpen() || root == 0)
        return false;
    const auto listed = [root](const std::vector<ImGuiID>& ids)
    { return std::find(ids.begin(), ids.end(), root) != ids.end(); };
    return root == hostWindowId || listed(previousPanelWindows) || listed(currentPanelWindows);
}

void DockedWindows::drawSplitters()
{
    const ImGuiIO& io = ImGui::GetIO();
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    bool resized = false;
    for (const DockSplitter& splitter : placed.splitters)
    {
        const bool across = splitter.axis == DockAxis::Horizontal; // children side by side: a vertical bar
        const ImGuiID id = ImGui::GetID(static_cast<int>(splitter.node));
        imgui_shim::keepAliveId(id);
        const LayoutRect& gap = splitter.rect;
        const float marginX = across ? kSplitterGrabMargin : 0.0f;
        const float marginY = across ? 0.0f : kSplitterGrabMargin;
        const LayoutRect grab{gap.x - marginX, gap.y - marginY, gap.width + 2.0f * marginX,
                              gap.height + 2.0f * marginY};
        const float mouse = across ? io.MousePos.x : io.MousePos.y;

        // the panel windows cover the grab margins, so the hover test is ours rather than ImGui's
        bool active = imgui_shim::activeId() == id && draggedSplit == splitter.node;
        const bool resizable = splitter.maxFirst > splitter.minFirst;
        const bool hovered = !active && resizable && imgui_shim::activeId() == 0 && mouseOverDock() &&
                             grab.contains(io.MousePos.x, io.MousePos.y);
        if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        {
            imgui_shim::activateInCurrentWindow(id);
            draggedSplit = splitter.node;
            dragStartSize = splitter.firstSize;
            dragStartMouse = mouse;
            active = true;
        }
        if (active)
        {
            if (ImGui::IsMouseDown(ImGuiMouseButton_Left))
            {
                layout.resizeSplit(splitter, dragStartSize + (mouse - dragStartMouse), currentMetrics());
                resized = true;
            }
            else
            {
                imgui_shim::clearActiveId();
                draggedSplit = kNoDockNode;
            }
        }
        if (hovered || active)
            ImGui::SetMouseCursor(across ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
        const ImGuiCol colour =
            active ? ImGuiCol_SeparatorActive : (hovered ? ImGuiCol_SeparatorHovered : ImGuiCol_Separator);
        drawList->AddRectFilled(topLeft(splitter.rect), bottomRight(splitter.rect), ImGui::GetColorU32(colour));
    }
    if (resized)
        arrange(placed.host); // the panels of this frame already sit at the new sizes
}

void DockedWindows::drawTabBar(const DockLeafRect& leaf)
{
    const DockNode* node = layout.node(leaf.node);
    if (node == nullptr || node->windows.empty())
        return;
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiStyle& style = ImGui::GetStyle();

    ImGui::SetCursorScreenPos(topLeft(leaf.tabBar));
    ImGui::PushStyleVar(ImGuiStyleVar_TabBarOverlineSize, kSelectedOverline);
    ImGui::PushID(static_cast<int>(leaf.node));
    // the bar's child window fills the strip edge to edge; the padding goes back at once, so that the
    // tab list popup opened inside the child is padded (and framed) as every popup is
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool childShown = ImGui::BeginChild(
        "##tabs", ImVec2(leaf.tabBar.width, leaf.tabBar.height), ImGuiChildFlags_None,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    ImGuiTabBarFlags flags = ImGuiTabBarFlags_FittingPolicyScroll | ImGuiTabBarFlags_DrawSelectedOverline |
                             ImGuiTabBarFlags_NoCloseWithMiddleMouseButton;
    // with Shift held a tab drag docks instead of reordering
    if (!io.KeyShift && draggedTab.empty())
        flags |= ImGuiTabBarFlags_Reorderable;
    if (node->windowMenuButton && node->windows.size() > 1)
        flags |= ImGuiTabBarFlags_TabListPopupButton;
    if (childShown && ImGui::BeginTabBar("##bar", flags))
    {
        ImGuiTabBar* bar = imgui_shim::currentTabBar();
        std::vector<std::pair<ImGuiID, std::string>> ids;
        ids.reserve(node->windows.size());
        bool requested = false;
        for (const DockWindow& window : node->windows)
        {
            labelScratch = translatedLabel(window.title.c_str(), window.id);
            ids.emplace_back(ImGui::GetID(labelScratch.c_str()), window.id);
            requested =
                requested || std::find(pendingShown.begin(), pendingShown.end(), window.id) != pendingShown.end();
        }
        const auto takeBarSelection = [&]
        {
            const ImGuiID selected = imgui_shim::tabBarSelection(bar);
            for (const auto& [tabId, windowId] : ids)
                if (tabId == selected)
                    layout.select(windowId);
        };
        // the bar's own choice of the frame before (its scroll arrows select too), unless the layout
        // asked for another tab since
        if (!requested)
            takeBarSelection();
        // the list button is ImGui's combo "##v" inside the bar's id scope
        const bool listOpen = imgui_shim::comboPopupOpen("##v");
        std::vector<ImGuiID> barTabs; // the tabs the bar had before this frame
        imgui_shim::tabBarTabIds(bar, barTabs);

        for (size_t i = 0; i < node->windows.size(); ++i)
        {
            const DockWindow& window = node->windows[i];
            labelScratch = translatedLabel(window.title.c_str(), window.id);
            const bool shown = i == node->selected;
            ImGuiTabItemFlags itemFlags = ImGuiTabItemFlags_NoCloseWithMiddleMouseButton;
            if (const auto pending = std::find(pendingShown.begin(), pendingShown.end(), window.id);
                pending != pendingShown.end())
            {
                if (shown)
                    itemFlags |= ImGuiTabItemFlags_SetSelected;
                pendingShown.erase(pending);
            }
            // the bar lays itself out, tab list popup included, inside the first BeginTabItem of the
            // frame: while that list is open its entries must not take the hidden tabs' grey
            const bool greyed = !shown && !listOpen;
            if (greyed)
                ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
            const bool open = ImGui::BeginTabItem(labelScratch.c_str(), nullptr, itemFlags);
            if (greyed)
                ImGui::PopStyleColor();
            const ImVec2 min = ImGui::GetItemRectMin();
            const ImVec2 max = ImGui::GetItemRectMax();
            imgui_shim::pressTabOnArrival(bar, ImGui::GetItemID(), screenRectOf(min, max));
            const imgui_shim::TabBarRange scrolling = imgui_shim::tabBarScrollingRange(bar);
            const bool wholeInView = min.x >= scrolling.minX - 0.5f && max.x <= scrolling.maxX + 0.5f;
            tabsDrawn.push_back(
                {window.id, ImGui::GetItemID(), {min.x, min.y, max.x - min.x, max.y - min.y}, wholeInView});
            if (draggedTab.empty() && io.KeyShift && ImGui::IsItemActive() &&
                ImGui::IsMouseDragging(ImGuiMouseButton_Left))
                draggedTab = window.id;
            if (open)
                ImGui::EndTabItem();
        }

        // the bar's order and selection (a click, a drag along the bar) go back into the layout; a tab
        // new to the bar (a window docked here) is put where the layout has it, since the bar would
        // keep it after the others
        std::vector<ImGuiID> tabs;
        imgui_shim::tabBarTabIds(bar, tabs);
        const bool added = std::any_of(tabs.begin(), tabs.end(), [&](ImGuiID tab)
                                       { return std::find(barTabs.begin(), barTabs.end(), tab) == barTabs.end(); });
        if (added)
        {
            std::vector<ImGuiID> layoutOrder;
            layoutOrder.reserve(ids.size());
            for (const auto& [tabId, windowId] : ids)
                layoutOrder.push_back(tabId);
            imgui_shim::sortTabBarTabs(bar, layoutOrder);
            imgui_shim::tabBarTabIds(bar, tabs);
        }
        std::vector<std::string> order;
        order.reserve(tabs.size());
        for (const ImGuiID tab : tabs)
            for (const auto& [tabId, windowId] : ids)
                if (tab == tabId)
                    order.push_back(windowId);
        takeBarSelection(); // a click of this frame
        ImGui::EndTabBar();
        layout.setTabOrder(leaf.node, order);
    }
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopStyleVar();
}

void DockedWindows::updateTabDrag(const ImVec4& previewColor)
{
    dragTarget.reset();
    if (draggedTab.empty())
        return;
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false))
    {
        // cancelled: the tab stays where it was, and the press no longer drags it
        draggedTab.clear();
        imgui_shim::clearActiveId();
        return;
    }
    if (io.KeyShift)
        dragTarget = layout.dropTarget(placed, draggedTab, io.MousePos.x, io.MousePos.y, currentMetrics());
    if (dragTarget && dragTarget->kind == DockDropKind::Tab)
        dragTarget->tabIndex = tabIndexAt(dragTarget->node, io.MousePos.x, io.MousePos.y);
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left))
    {
        // dropped: docks only while Shift is still held over a place that takes the window
        if (dragTarget && layout.dock(draggedTab, *dragTarget))
        {
            arrange(placed.host);
            // every bar shows what the layout chose: the moved tab, and a neighbour where it left
            for (const DockNodeId leafId : layout.leaves())
                if (const DockNode* node = layout.node(leafId); node != nullptr && !node->windows.empty())
                    pendingShown.push_back(node->windows[node->selected].id);
        }
        draggedTab.clear();
        dragTarget.reset();
        return;
    }
    if (!dragTarget)
        return;
    ImDrawList* drawList = ImGui::GetForegroundDrawList();
    const ImVec2 min = topLeft(dragTarget->preview);
    const ImVec2 max = bottomRight(dragTarget->preview);
    drawList->AddRectFilled(min, max, withAlpha(previewColor, previewColor.w));
    drawList->AddRect(min, max, withAlpha(previewColor, previewColor.w * 3.0f), 0.0f, 0, 2.0f);
}

size_t DockedWindows::tabIndexAt(DockNodeId node, float x, float y) const
{
    // on the node's tab bar the window goes before the first tab whose middle lies right of the pointer;
    // elsewhere in the node it goes after the last
    const DockLeafRect* leaf = placed.leaf(node);
    const DockNode* docked = layout.node(node);
    if (leaf == nullptr || docked == nullptr || !leaf->tabBar.contains(x, y))
        return SIZE_MAX;
    size_t index = 0;
    for (const DockWindow& window : docked->windows)
    {
        const DockedTab* tab = tabOf(window.id);
        if (tab == nullptr || tab->rect.x + tab->rect.width * 0.5f > x)
            break;
        ++index;
    }
    return index;
}

// ---- Panels ----

const DockedTab* DockedWindows::tabOf(std::string_view windowId) const
{
    for (const DockedTab& tab : tabsDrawn)
        if (tab.windowId == windowId)
            return &tab;
    return nullptr;
}

void DockedWindows::markTabAsLastItem(const DockedTab* tab)
{
    // a tab its scrolling bar hides (in part) is no place to click: an empty rectangle then
    const bool shown = tab != nullptr && tab->wholeInView;
    const ScreenRect rect =
        shown ? ScreenRect{tab->rect.x, tab->rect.y, tab->rect.right(), tab->rect.bottom()} : ScreenRect{};
    imgui_shim::setLastItem(tab != nullptr ? tab->itemId : 0, rect);
}

bool DockedWindows::beginPanel(const char* text, std::string_view id, ImGuiWindowFlags extraFlags)
{
    assert(!panelOpen && "endPanel() must follow every beginPanel()");
    if (layout.leafOf(id) == kNoDockNode)
    {
        layout.addWindowToLargestGroup({std::string(id), text});
        arrangedFrame = -1;
    }
    if (arrangedFrame != ImGui::GetFrameCount())
    {
        // no dock space this frame (or the layout changed): the panels go by the main viewport
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        arrange(
            dockHostRects(viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y).host);
    }
    const DockLeafRect* leaf = placed.leaf(layout.leafOf(id));
    const DockedTab* tab = tabOf(id);
    if (!layout.isShown(id) || leaf == nullptr || leaf->content.width <= 0.0f || leaf->content.height <= 0.0f)
    {
        markTabAsLastItem(tab);
        return false;
    }

    ImGui::SetNextWindowPos(topLeft(leaf->content), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(leaf->content.width, leaf->content.height), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    labelScratch = translatedLabel(text, id);
    const bool visible = ImGui::Begin(labelScratch.c_str(), nullptr, kDockedWindowFlags | extraFlags);
    ImGui::PopStyleVar();
    panelOpen = true;
    openPanel = std::string(id);
    // the first frame of a panel lays its widgets out unseen: rows sized by the widest label of the
    // frame before (side_panel_layout.h) have no such frame yet
    if (std::find(laidOut.begin(), laidOut.end(), openPanel) == laidOut.end())
    {
        laidOut.push_back(openPanel);
        imgui_shim::hideCurrentWindowThisFrame();
    }
    // a window made this frame starts behind everything: the host goes back behind it
    imgui_shim::sendWindowToBack(hostWindowId);
    currentPanelWindows.push_back(imgui_shim::currentWindowId());
    markTabAsLastItem(tab);
    return visible;
}

bool DockedWindows::beginPanel(Panel panel, ImGuiWindowFlags extraFlags)
{
    const PanelEntry& entry = panelEntry(panel);
    return beginPanel(entry.titleKey, entry.id, extraFlags);
}

void DockedWindows::endPanel()
{
    if (!panelOpen)
        return;
    const imgui_shim::WindowExtent window = imgui_shim::currentWindowExtent();
    DockedPanelExtent extent;
    extent.windowId = openPanel;
    extent.window = {window.x, window.y, window.width, window.height};
    extent.workRight = window.workRight;
    extent.reachedRight = window.reachedRight;
    extent.shortenedLabels = shortenedLabelCount(*window.storage, ImGui::GetFrameCount());
    extent.scrollY = window.scrollY;
    panelsDrawn.push_back(std::move(extent));
    ImGui::End();
    panelOpen = false;
}

} // namespace vexa
