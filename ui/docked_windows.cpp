#include "ui/docked_windows.h"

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
    const bool open = ImGui::Begin(labelScratch.c_str(), nullptr, kDockedWindowFlags | ImGuiWindowFlags_NoTitleBar);
    // every tab stays in sight (shortened titles show in full as a tooltip and in the tab list
    // button's menu) rather than scrolling the later panels out of the narrow column
    constexpr ImGuiTabBarFlags kTabBarFlags = ImGuiTabBarFlags_FittingPolicyShrink | ImGuiTabBarFlags_TabListPopupButton;
    tabBarOpen = open && ImGui::BeginTabBar("RightColumnTabs", kTabBarFlags);
    return tabBarOpen;
}

bool DockedWindows::beginTab(const char* text, std::string_view id)
{
    if (!tabBarOpen)
        return false;
    labelScratch = translatedLabel(text, id);
    return ImGui::BeginTabItem(labelScratch.c_str());
}

void DockedWindows::endTab()
{
    ImGui::EndTabItem();
}

void DockedWindows::endRightColumn()
{
    if (tabBarOpen)
        ImGui::EndTabBar();
    tabBarOpen = false;
    ImGui::End();
}

} // namespace vexa
