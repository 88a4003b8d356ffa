#include "ui/docked_windows.h"

#include <algorithm>

#include <imgui_internal.h>

#include "ui/text_table.h"

namespace vexa
{

void DockedWindows::beginFrame(float workX, float workY, float workWidth, float workHeight, bool rebuild)
{
    const float work[4] = {workX, workY, workWidth, workHeight};
    bool changed = rebuild;
    for (int i = 0; i < 4; ++i)
        changed = changed || work[i] != lastWork[i];
    if (!changed)
        return;
    current = computeDockLayout(workX, workY, workWidth, workHeight);
    for (int i = 0; i < 4; ++i)
        lastWork[i] = work[i];
}

void DockedWindows::placeNextWindow(const LayoutRect& rect)
{
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(rect.width, rect.height), ImGuiCond_Always);
}

bool DockedWindows::beginPanel(const char* text, std::string_view id, ImGuiWindowFlags extraFlags)
{
    switch (dockNodeOf(id))
    {
    case DockNode::Left:
        placeNextWindow(current.left);
        break;
    case DockNode::Centre:
        placeNextWindow(current.centre);
        break;
    case DockNode::Right:
        placeNextWindow(current.right);
        break;
    }
    labelScratch = translatedLabel(text, id);
    return ImGui::Begin(labelScratch.c_str(), nullptr, kDockedWindowFlags | extraFlags);
}

void DockedWindows::endPanel()
{
    ImGui::End();
}

bool DockedWindows::beginRightColumn()
{
    placeNextWindow(current.right);
    labelScratch = "##";
    labelScratch += kRightColumnWindowId;
    columnOpen = ImGui::Begin(labelScratch.c_str(), nullptr, kDockedWindowFlags | ImGuiWindowFlags_NoTitleBar);
    tabsThisFrame.clear();
    if (columnOpen)
        drawTabStrip();
    return columnOpen;
}

void DockedWindows::drawTabStrip()
{
    if (stripTabs.empty())
        return;
    const ImGuiStyle& style = ImGui::GetStyle();
    std::vector<float> widths;
    widths.reserve(stripTabs.size());
    for (const StripTab& tab : stripTabs)
        widths.push_back(ImGui::CalcTextSize(translate(tab.text.c_str())).x + style.FramePadding.x * 2.0f);
    const float spacing = style.ItemSpacing.x * 0.5f;
    // the width left beside a scrollbar, shown or not, so that the rows stay put when a long panel
    // brings the scrollbar in
    const float available = ImGui::GetWindowWidth() - style.WindowPadding.x * 2.0f - style.ScrollbarSize;
    const std::vector<TabSlot> slots = wrapTabStrip(widths, available, spacing);

    const ImVec2 origin = ImGui::GetCursorPos();
    const float rowHeight = ImGui::GetFrameHeight() + style.ItemSpacing.y * 0.5f;
    const std::string& selected = selectedTab.empty() ? stripTabs.front().id : selectedTab;
    for (size_t i = 0; i < stripTabs.size(); ++i)
    {
        StripTab& tab = stripTabs[i];
        const bool isSelected = tab.id == selected;
        ImGui::SetCursorPos(ImVec2(origin.x + slots[i].x, origin.y + static_cast<float>(slots[i].row) * rowHeight));
        ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[isSelected ? ImGuiCol_TabSelected : ImGuiCol_Tab]);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, style.Colors[ImGuiCol_TabHovered]);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, style.Colors[ImGuiCol_TabSelected]);
        labelScratch = translatedLabel(tab.text.c_str(), tab.id);
        if (ImGui::Button(labelScratch.c_str(), ImVec2(widths[i], 0.0f)))
            selectedTab = tab.id;
        ImGui::PopStyleColor(3);
        tab.itemId = ImGui::GetItemID();
        tab.min = ImGui::GetItemRectMin();
        tab.max = ImGui::GetItemRectMax();
        tab.drawn = true;
    }
    const float stripHeight = static_cast<float>(slots.back().row + 1) * rowHeight;
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + stripHeight));
    ImGui::Separator();
}

bool DockedWindows::beginTab(const char* text, std::string_view id)
{
    if (!columnOpen)
        return false;
    StripTab& tab = tabsThisFrame.emplace_back();
    tab.text = text;
    tab.id = std::string(id);
    for (const StripTab& shown : stripTabs)
    {
        if (shown.id == id && shown.drawn)
        {
            // the panel notes where its tab is as if it had just drawn it
            ImGui::SetLastItemData(shown.itemId, ImGuiItemFlags_None, ImGuiItemStatusFlags_None,
                                   ImRect(shown.min, shown.max));
            break;
        }
    }
    if (selectedTab.empty())
        selectedTab = tab.id;
    if (tab.id != selectedTab)
        return false;
    labelScratch = "##tab:";
    labelScratch += id;
    ImGui::PushID(labelScratch.c_str());
    return true;
}

void DockedWindows::endTab()
{
    ImGui::PopID();
}

void DockedWindows::endRightColumn()
{
    // a selected panel that no longer shows a tab hands the selection to the first one
    const bool selectedShown = std::any_of(tabsThisFrame.begin(), tabsThisFrame.end(),
                                           [this](const StripTab& tab) { return tab.id == selectedTab; });
    if (!selectedShown)
        selectedTab = tabsThisFrame.empty() ? std::string() : tabsThisFrame.front().id;
    stripTabs = std::move(tabsThisFrame);
    tabsThisFrame.clear();
    columnOpen = false;
    ImGui::End();
}

} // namespace vexa
