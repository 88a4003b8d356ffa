#pragma once

// The dock layer's ImGui side, over the layout of dock_tree.h (the packaged Dear ImGui has no docking
// of its own). drawDockSpace draws into the host window "DockSpace": the splitters between nodes
// (drag to resize), one tab bar per node (reorderable; a scrolling bar with a list button when the
// tabs do not fit), and, while a tab is dragged with Shift held, the node it would land on in the
// theme's docking preview colour; the drop docks it there (on a tab bar, between the tabs it was dropped
// between), and Escape cancels the drag. Every panel window is then begun through
// beginPanel at its node, below the node's tab bar, so that the tabs stay put while the panel's own
// window scrolls. Nothing of the layout is saved.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/dock_layout.h"
#include "ui/dock_tree.h"
#include "ui/panel_table.h"

namespace vexa
{

// Flags of every docked panel window: it stays where its node puts it and keeps no settings, and when
// its tab is clicked it appears without taking the focus (which would end the tab's drag).
inline constexpr ImGuiWindowFlags kDockedWindowFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

// A tab as its tab bar drew it this frame.
struct DockedTab
{
    std::string windowId;
    ImGuiID itemId = 0;
    LayoutRect rect;
    bool wholeInView = true; // false while the bar is scrolled so that part of the tab is hidden
};

// A panel window as it was drawn this frame: where it is, and how far right its widgets reached
// against the right edge they have (what passes that edge is cut off).
struct DockedPanelExtent
{
    std::string windowId;
    LayoutRect window;
    float workRight = 0.0f;
    float reachedRight = 0.0f;
    int shortenedLabels = 0; // labels drawn shortened for want of room (side_panel_layout.h)
    float scrollY = 0.0f;    // how far the panel's content is scrolled down
};

class DockedWindows
{
public:
    // Starts with the default layout.
    DockedWindows();

    // Replaces the layout with the default one.
    void buildDefaultLayout();

    // Draws the host window "DockSpace" over `rects.host` (no rounding, border or padding) with the
    // dock space in it, and keeps `rects.statusBar` for the status bar. Once per frame before the
    // panels; `previewColor` is the theme's docking preview colour. Nodes are at least kMinNodeWidth or
    // the style's minimum window width wide, whichever is more.
    void drawDockSpace(const DockHostRects& rects, const ImVec4& previewColor);

    // Begins the panel window `id` (title translatedLabel(text, id)) at its node, with the docked
    // flags plus `extraFlags`, when it is the tab its node shows; a window the layout does not know
    // joins the node with the most tabs. Returns true when the window was begun and shows its
    // content. endPanel() must follow either way. Afterwards the panel's tab is ImGui's last item
    // (with an empty rectangle while its bar has scrolled part of it out of view).
    bool beginPanel(const char* text, std::string_view id, ImGuiWindowFlags extraFlags = 0);
    // The same for a panel of kPanels, by its id and title there.
    bool beginPanel(Panel panel, ImGuiWindowFlags extraFlags = 0);
    void endPanel();

    // Makes `windowId` the tab its node shows, from the next frame on.
    void show(std::string_view windowId);
    void show(Panel panel) { show(panelEntry(panel).id); }

    const DockTree& tree() const { return layout; }
    const DockArrangement& arrangement() const { return placed; }
    const LayoutRect& statusBarRect() const { return statusBar; }
    // What this frame drew: the tabs of drawDockSpace and the panels begun since.
    const std::vector<DockedTab>& tabs() const { return tabsDrawn; }
    const std::vector<DockedPanelExtent>& panels() const { return panelsDrawn; }
    // True while a tab is dragged with Shift held toward a place it could be docked.
    bool dockDragTargeted() const { return dragTarget.has_value(); }

private:
    DockMetrics currentMetrics() const;
    void arrange(const LayoutRect& host);
    void drawSplitters();
    void drawTabBar(const DockLeafRect& leaf);
    void updateTabDrag(const ImVec4& previewColor);
    bool mouseOverDock() const;
    const DockedTab* tabOf(std::string_view windowId) const;
    // Where among the tabs of `node` a window dropped at (x, y) goes (DockDropTarget::tabIndex).
    size_t tabIndexAt(DockNodeId node, float x, float y) const;
    void markTabAsLastItem(const DockedTab* tab);

    DockTree layout;
    DockArrangement placed;
    LayoutRect statusBar;
    int arrangedFrame = -1;
    ImGuiID hostWindowId = 0;

    // the splitter being dragged: its node, and the first child's size and the mouse where it began
    DockNodeId draggedSplit = kNoDockNode;
    float dragStartSize = 0.0f;
    float dragStartMouse = 0.0f;

    // the tab dragged with Shift held, and where it would land now
    std::string draggedTab;
    std::optional<DockDropTarget> dragTarget;

    // windows the layout chose to show (a drop, show()) that their tab bars have not been told yet;
    // otherwise each bar's own choice (a click, its scroll arrows) is taken into the layout
    std::vector<std::string> pendingShown;

    std::vector<DockedTab> tabsDrawn;
    std::vector<DockedPanelExtent> panelsDrawn;
    std::vector<ImGuiID> previousPanelWindows; // the panel windows of the frame before, for hover tests
    std::vector<ImGuiID> currentPanelWindows;  // and of this frame
    std::string openPanel;                     // the id of the window beginPanel began, until endPanel
    std::vector<std::string> laidOut;          // the panels drawn at least once
    bool panelOpen = false;
    std::string labelScratch;
};

} // namespace vexa
