#pragma once

// The docked "Workspace" panel: "Save Workspace" and "Load Workspace", the four render
// presets, and the recently used workspaces. It records what was clicked; the App runs the dialogs,
// loads and saves, and applies a preset to the Render Settings panel.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexa
{

class DockedWindows;

// The preset names as applyRenderPreset takes them (English, whatever the interface language).
inline constexpr const char* kRenderPresetNames[] = {"Inspection", "Presentation", "Debug", "Performance"};

struct WorkspacePanelView
{
    std::span<const std::string> recentWorkspaces; // UTF-8 paths, newest first
    std::string_view message;                      // the outcome of the last load or save; may be empty
    bool messageIsFailure = false;                 // shown in red, else in the disabled colour
};

struct WorkspacePanelRequests
{
    bool save = false;                     // "Save Workspace": the save dialog, then the save
    bool load = false;                     // "Load Workspace": the open dialog, then the load
    std::optional<std::string> preset;     // the English name of the preset clicked
    std::optional<std::string> recentPath; // a copy of the recent entry clicked, loaded after drawing
};

// Draws the tab (nothing but its tab while another tab is in front). The recent entries show the
// file name of each path (with the parent folder when two share a name), every one under its own id.
// The item probe notes the tab ("tab.Workspace") and the widgets ("workspace.save", "workspace.load",
// "workspace.preset.<Name>", "workspace.recent.<i>", "workspace.message").
WorkspacePanelRequests drawWorkspacePanel(DockedWindows& docks, const WorkspacePanelView& view);

} // namespace vexa
