#pragma once

// Every docked panel in one table: its window id, the English title that keys its translated tab
// label, and the node of the default layout it starts in. The default layout, the panels' windows,
// the App's right column and the end-to-end tests all read it. An id names its window and tab in
// ImGui (the translated title goes before "###id", so a language switch keeps each window's state) and
// in the item probe's dock facts; it stays as it is where the title changed ("Shader Effects" shows
// "Animation Effects"). Nothing saves the layout: each run starts from the default one.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexa
{

enum class Panel : uint8_t
{
    Files,
    Viewport,
    Camera,
    RenderSettings,
    Statistics,
    SplatFilter,
    Simplify,
    ShaderEffects,
    Workspace,
};

// The nodes of the default layout.
enum class DefaultDockNode : uint8_t
{
    Left,   // Files
    Centre, // the viewport, fixed
    Right,  // every other panel, as tabs of one bar
};

struct PanelEntry
{
    Panel panel;
    const char* id;       // the window id
    const char* titleKey; // English: the key of the translated title
    DefaultDockNode node;
};

// In the order of Panel; the panels of one node in the order of their tabs.
inline constexpr std::array<PanelEntry, 9> kPanels = {{
    {Panel::Files, "Files", "Files", DefaultDockNode::Left},
    {Panel::Viewport, "Viewport", "Viewport", DefaultDockNode::Centre},
    {Panel::Camera, "Camera", "Camera", DefaultDockNode::Right},
    {Panel::RenderSettings, "Render Settings", "Render Settings", DefaultDockNode::Right},
    {Panel::Statistics, "Statistics", "Statistics", DefaultDockNode::Right},
    {Panel::SplatFilter, "Splat Filter", "Splat Filter", DefaultDockNode::Right},
    {Panel::Simplify, "Simplify", "Simplify", DefaultDockNode::Right},
    {Panel::ShaderEffects, "Shader Effects", "Animation Effects", DefaultDockNode::Right},
    {Panel::Workspace, "Workspace", "Workspace", DefaultDockNode::Right},
}};

constexpr const PanelEntry& panelEntry(Panel panel)
{
    return kPanels[static_cast<size_t>(panel)];
}

constexpr bool panelsInEnumOrder()
{
    for (size_t i = 0; i < kPanels.size(); ++i)
        if (static_cast<size_t>(kPanels[i].panel) != i)
            return false;
    return true;
}
static_assert(panelsInEnumOrder(), "kPanels must list the panels in the order of Panel");

} // namespace vexa
