/*
 * Draws the Files panel and records what the user asks for instead of carrying it out. Buttons set
 * request flags, while the recent file rows store a path that the matching take function hands
 * over once. draw puts the notices above the recent files and the compare section last, all within
 * one beginPanel and endPanel pair. The compare section also works out, in each frame it is drawn,
 * the screen rectangle that accepts drops for slot B.
 */
#include "ui/files_panel.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "ui/docked_windows.h"
#include "ui/item_probe.h"
#include "ui/recent_file_label.h"
#include "ui/side_panel_layout.h"
#include "ui/space_wrap.h"
#include "ui/text_elide.h"
#include "ui/text_table.h"

namespace vexa
{
namespace
{

// The failure notice's colour: readable on the dark and on the light themes.
constexpr ImVec4 kFailureColor(0.93f, 0.36f, 0.33f, 1.0f);

// Text wrapped to the window, broken only at spaces: ImGui's own wrap also breaks after a '.', which
// would cut a file name in two.
void textWrappedAtSpaces(const std::string& text)
{
    const auto measure = [](std::string_view part)
    { return ImGui::CalcTextSize(part.data(), part.data() + part.size()).x; };
    // The width is what is left at the cursor in this frame, so the text wraps anew when the panel
    // is resized. Each line becomes an ImGui item of its own, which is why the notices put their
    // calls inside a group.
    for (const std::string& line : wrapAtSpaces(text, ImGui::GetContentRegionAvail().x, measure))
        ImGui::TextUnformatted(line.c_str());
}

} // namespace

void FilesPanel::setRecentFiles(const std::vector<std::string>& paths)
{
    recentFiles = paths;
    // drawRecentFiles looks up labels by the index of the path, so both lists have to be replaced
    // together and keep the same length and order.
    recentLabels = recentFileLabels(recentFiles);
}

std::string FilesPanel::takeOpenPath()
{
    // The exchange leaves an empty string behind, so a click is delivered once and an empty result
    // means nothing is waiting. A second choice made before this call replaces the first.
    return std::exchange(pendingOpenPath, std::string());
}

std::string FilesPanel::takeComparePath()
{
    return std::exchange(pendingComparePath, std::string());
}

std::string FilesPanel::takeRemoveRecentPath()
{
    return std::exchange(pendingRemovePath, std::string());
}

void FilesPanel::draw(DockedWindows& docks)
{
    // Disarmed before anything is drawn. While the panel is behind another tab, drawCompareSection
    // does not run, and the rectangle of an earlier frame would otherwise go on taking drops.
    compareDropZone.active = false;
    if (docks.beginPanel(Panel::Files))
    {
        if (ImGui::Button(translate("Open Model A")))
            openDialogRequested = true;
        drawConfigSaveNotice();
        drawConfigNotice();
        drawLoadFailure();

        ImGui::Separator();
        ImGui::TextDisabled("%s", translate("Recent Files"));
        drawRecentFiles();

        ImGui::Separator();
        ImGui::TextDisabled("%s", translate("Drop files here for Model A"));
        ImGui::TextDisabled("%s", ".ply .splat .ksplat .spz .sog");
        ImGui::Dummy(ImVec2(0.0f, ImGui::GetFrameHeight() * 0.5f));

        drawCompareSection();
    }
    docks.endPanel();
}

void FilesPanel::drawLoadFailure()
{
    if (loadFailure.path.empty())
        return;
    ImGui::PushStyleColor(ImGuiCol_Text, kFailureColor);
    // The group turns all the wrapped lines into one item, so the hover test after EndGroup covers
    // the whole notice and not just its last line.
    ImGui::BeginGroup();
    textWrappedAtSpaces(std::string(translate("Failed to open model")) + ": " + recentFileLabel(loadFailure.path));
    textWrappedAtSpaces(loadFailure.message);
    ImGui::EndGroup();
    // Popped before the tooltip is drawn, which would otherwise take the failure colour too.
    // Popping adds no item, so the group is still the last one when hovering is tested.
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", loadFailure.path.c_str());
}

void FilesPanel::drawConfigNotice()
{
    if (configKeptAside.empty())
        return;
    ImGui::PushStyleColor(ImGuiCol_Text, kFailureColor);
    ImGui::BeginGroup();
    textWrappedAtSpaces(std::string(translate("Settings could not be read and were reset; the file was kept as")) +
                        ": " + recentFileLabel(configKeptAside));
    ImGui::EndGroup();
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", configKeptAside.c_str());
    // Both settings notices can be on screen together, each with a button reading "Close"; the
    // separate ids keep ImGui from treating the two as one button.
    if (ImGui::SmallButton(translatedLabel("Close", "CloseConfigNotice").c_str()))
        configKeptAside.clear(); // said once: the next run reads the new file
}

void FilesPanel::drawConfigSaveNotice()
{
    if (configSaveFailure.path.empty())
        return;
    ImGui::PushStyleColor(ImGuiCol_Text, kFailureColor);
    ImGui::BeginGroup();
    textWrappedAtSpaces(std::string(translate("Settings cannot be saved")) + ": " + configSaveFailure.reason);
    // the path in full where it fits, else both of its ends (the folder and the file name)
    const auto measure = [](std::string_view part)
    { return ImGui::CalcTextSize(part.data(), part.data() + part.size()).x; };
    // A path may hold no space at all, so wrapping at spaces could not make it fit. The tooltip
    // below still gives it whole.
    const std::string shown = elideMiddle(configSaveFailure.path, ImGui::GetContentRegionAvail().x, "...", measure);
    ImGui::TextUnformatted(shown.c_str());
    ImGui::EndGroup();
    ImGui::PopStyleColor();
    probeLastItem("files.notice.configSave");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", configSaveFailure.path.c_str());
    if (ImGui::SmallButton(translatedLabel("Close", "CloseConfigSaveNotice").c_str()))
        configSaveFailure = {}; // said once: a later failed save of this run does not bring it back
}

void FilesPanel::drawRecentFiles()
{
    if (recentFiles.empty())
    {
        ImGui::TextDisabled("  %s", translate("(none)"));
        return;
    }
    for (size_t i = 0; i < recentFiles.size(); ++i)
    {
        const std::string& path = recentFiles[i];
        ImGui::PushID(path.c_str()); // two entries with one label must not share an id
        if (ImGui::Selectable(recentLabels[i].c_str(), false))
            pendingOpenPath = path;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", path.c_str());
        // Called without an id, the popup attaches to the last item, so no other widget may come
        // between the row and this call.
        if (ImGui::BeginPopupContextItem())
        {
            if (ImGui::MenuItem(translate("Open as Model A")))
                pendingOpenPath = path;
            if (ImGui::MenuItem(translate("Add to Compare Slot B"), nullptr, false, modelLoaded))
                pendingComparePath = path;
            ImGui::Separator();
            // Only noted here: erasing the entry now would change recentFiles while the loop and
            // the reference `path` still use it.
            if (ImGui::MenuItem(translate("Remove from Recent Files")))
                pendingRemovePath = path;
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
}

void FilesPanel::drawCompareSection()
{
    ImGui::SeparatorText(translate("Compare Slot B"));
    ImGui::BeginDisabled(!modelLoaded);
    if (ImGui::Button(translate("Load Slot B")))
        browseCompareRequested = true;
    ImGui::EndDisabled();
    keepOnLine(buttonWidth(translate("Clear Slot B")));
    ImGui::BeginDisabled(!compareInfo.loaded);
    if (ImGui::Button(translate("Clear Slot B")))
        clearCompareRequested = true;
    ImGui::EndDisabled();

    // One line more than the unwrapped content needs: with slot B loaded that is the prompt, four
    // details and the closing sentence, six in all; when empty it is the prompt, "Empty" and the
    // sentence, three in all.
    const float lines = compareInfo.loaded ? 7.0f : 4.0f;
    const ImVec2 size(0.0f, ImGui::GetTextLineHeightWithSpacing() * lines);
    if (ImGui::BeginChild("CompareSlotBDropZone", size, ImGuiChildFlags_Borders, ImGuiWindowFlags_NoScrollbar))
    {
        // only the part of the target that is on screen takes drops
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 childSize = ImGui::GetWindowSize();
        const ImDrawList* drawList = ImGui::GetWindowDrawList();
        const ImVec2 clipMin = drawList->GetClipRectMin();
        const ImVec2 clipMax = drawList->GetClipRectMax();
        // The larger minimum and the smaller maximum give the overlap of the child and its clip
        // rectangle. A child from y = 500 to 600 under a clip ending at 560 takes drops from 500
        // to 560.
        compareDropZone.minX = std::max(pos.x, clipMin.x);
        compareDropZone.minY = std::max(pos.y, clipMin.y);
        compareDropZone.maxX = std::min(pos.x + childSize.x, clipMax.x);
        compareDropZone.maxY = std::min(pos.y + childSize.y, clipMax.y);
        // Scrolled out of view, the overlap has a minimum at or beyond its maximum and the zone
        // stays disarmed. The comparison is strict because contains counts the borders as inside,
        // so a zone of no width could still be hit.
        compareDropZone.active =
            modelLoaded && compareDropZone.minX < compareDropZone.maxX && compareDropZone.minY < compareDropZone.maxY;

        ImGui::TextDisabled("%s", modelLoaded ? translate("Drop Slot B here") : translate("Load Model A first"));
        // Both conditions matter: without model A the details stay hidden even if slot B is
        // loaded.
        if (modelLoaded && compareInfo.loaded)
        {
            ImGui::Text("%s: %s", translate("Model"), compareInfo.name.c_str());
            ImGui::Text("%s: %u", translate("Splat Count"), compareInfo.splatCount);
            ImGui::Text("%s: %u", translate("SH Degree"), compareInfo.shDegree);
            ImGui::Text("%s: %s", translate("Format"), compareInfo.format.c_str());
            if (ImGui::IsWindowHovered())
                ImGui::SetTooltip("%s", compareInfo.path.c_str());
        }
        else
        {
            ImGui::TextDisabled("%s", translate("Empty"));
        }
        if (modelLoaded)
            ImGui::TextWrapped("%s", translate("Viewport wipe compares A and B."));
    }
    // Outside the if because ImGui wants EndChild after every BeginChild, even one that returned
    // false.
    ImGui::EndChild();
}

} // namespace vexa
