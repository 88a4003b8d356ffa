/*
 * Draws one tab in immediate mode and hands back what was clicked, doing none of the work itself.
 * Each call starts from empty requests, so a click is reported in one frame only and the caller
 * must act on the result it gets. Each probe call follows directly after the widget it names,
 * because it refers to the last item drawn.
 */
#include "ui/workspace_panel.h"

#include <string>
#include <vector>

#include <imgui.h>

#include "ui/docked_windows.h"
#include "ui/item_probe.h"
#include "ui/recent_file_label.h"
#include "ui/side_panel_layout.h"
#include "ui/text_selectable.h"
#include "ui/text_table.h"

namespace vexa
{
namespace
{

constexpr ImVec4 kFailureColour(0.95f, 0.35f, 0.32f, 1.0f);

// The four preset buttons: on one line when the column is wide enough, else wrapped before the button
// that would be cut off at the column's edge.
std::optional<std::string> drawPresetButtons()
{
    std::optional<std::string> clicked;
    bool first = true;
    for (const char* name : kRenderPresetNames)
    {
        // Built before the button, since its width decides whether the button still fits on the
        // current line.
        const std::string label = translatedLabel(name, std::string("Preset") + name);
        if (!first)
            keepOnLine(buttonWidth(label.c_str()));
        first = false;
        if (ImGui::Button(label.c_str()))
            clicked = name;
        probeLastItem(std::string("workspace.preset.") + name);
    }
    return clicked;
}

} // namespace

WorkspacePanelRequests drawWorkspacePanel(DockedWindows& docks, const WorkspacePanelView& view)
{
    WorkspacePanelRequests requests;
    const bool shown = docks.beginPanel(Panel::Workspace);
    probeLastItem("tab.Workspace");
    // A tab that is behind another still needs its endPanel, so both ways out of this function
    // call it.
    if (!shown)
    {
        docks.endPanel();
        return requests;
    }

    requests.save = ImGui::Button(translatedLabel("Save Workspace", "SaveWorkspace").c_str());
    probeLastItem("workspace.save");
    const std::string loadLabel = translatedLabel("Load Workspace", "LoadWorkspace");
    keepOnLine(buttonWidth(loadLabel.c_str()));
    requests.load = ImGui::Button(loadLabel.c_str());
    probeLastItem("workspace.load");
    if (!view.message.empty())
    {
        ImGui::PushStyleColor(ImGuiCol_Text,
                              view.messageIsFailure ? kFailureColour : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::PushTextWrapPos(0.0f);
        // A string_view need not end in a null character, so the end of the text is passed
        // explicitly.
        ImGui::TextUnformatted(view.message.data(), view.message.data() + view.message.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        probeLastItem("workspace.message");
    }

    ImGui::SeparatorText(translate("Presets"));
    requests.preset = drawPresetButtons();

    ImGui::SeparatorText(translate("Recent"));
    // Labels are matched to paths by index: labels[i] must belong to recentWorkspaces[i].
    const std::vector<std::string> labels = recentFileLabels(view.recentWorkspaces);
    for (size_t i = 0; i < view.recentWorkspaces.size(); ++i)
    {
        // the full path is the id: two workspaces of one name in different folders stay apart
        if (textSelectable(view.recentWorkspaces[i], labels[i], false))
            requests.recentPath = view.recentWorkspaces[i];
        // Named by position, not path: the third entry is "workspace.recent.2", whichever
        // workspace it holds.
        probeLastItem("workspace.recent." + std::to_string(i));
    }
    docks.endPanel();
    return requests;
}

} // namespace vexa
