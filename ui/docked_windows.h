#pragma once

// Panel windows placed by the default layout. The packaged Dear ImGui has no docking, so every panel
// window is begun here at the rectangle of its node (computeDockLayout), with NoMove and the other
// flags a docked window has; the panels of the right column share one window as tabs of a strip that
// wraps onto more rows when the column is too narrow for all their titles.

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/dock_layout.h"

namespace vexa
{

// Flags of every docked panel window: it stays where the layout puts it and keeps no settings.
inline constexpr ImGuiWindowFlags kDockedWindowFlags =
    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// The id of the window that holds the right column's tabs.
inline constexpr std::string_view kRightColumnWindowId = "RightColumn";

class DockedWindows
{
public:
    // Recomputes the layout for the main viewport's work area when it changed or `rebuild` is set.
    void beginFrame(float workX, float workY, float workWidth, float workHeight, bool rebuild);

    const DockLayout& layout() const { return current; }

    // Begins a panel window of its own at its node: label translatedLabel(text, id), the
    // docked flags plus `extraFlags`. Returns ImGui::Begin's result; endPanel() must follow either way.
    bool beginPanel(const char* text, std::string_view id, ImGuiWindowFlags extraFlags = 0);
    void endPanel();

    // The right column: one window at the right node with a strip of tabs. beginTab returns true when
    // the panel's tab is the selected one (then endTab must follow), and leaves the tab as ImGui's last
    // item; endRightColumn closes the window. The strip shows the tabs the previous frame began, in
    // their order; the first tab is selected until a click selects another.
    bool beginRightColumn();
    bool beginTab(const char* text, std::string_view id);
    void endTab();
    void endRightColumn();

private:
    void placeNextWindow(const LayoutRect& rect);

    struct StripTab
    {
        std::string text; // English: the key of the translated title
        std::string id;
        ImGuiID itemId = 0;
        ImVec2 min;
        ImVec2 max;
        bool drawn = false;
    };

    void drawTabStrip();

    DockLayout current;
    float lastWork[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    bool columnOpen = false;
    std::string labelScratch;
    std::vector<StripTab> stripTabs;      // as the previous frame began them
    std::vector<StripTab> tabsThisFrame;
    std::string selectedTab;             // id; empty: the first tab begun
};

} // namespace vexa
