#pragma once

// Panel windows placed by the default layout. The packaged Dear ImGui has no docking, so every panel
// window is begun here at the rectangle of its node (computeDockLayout), with NoMove and the other
// flags a docked window has; the panels of the right column share one window as tabs of its tab bar.

#include <string>
#include <string_view>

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

    // The right column: one window at the right node with a tab bar. beginTab returns true when the
    // panel's tab is the selected one (then endTab must follow); endRightColumn closes the window.
    bool beginRightColumn();
    bool beginTab(const char* text, std::string_view id);
    void endTab();
    void endRightColumn();

private:
    void placeNextWindow(const LayoutRect& rect);

    DockLayout current;
    float lastWork[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    bool tabBarOpen = false;
    std::string labelScratch;
};

} // namespace vexa
