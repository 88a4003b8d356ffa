/*
 * Draws the bar's texts straight into the window's draw list at computed positions, then lays an
 * invisible button over the notice to make it clickable. All widths are measured first, because
 * the place of the right part decides where the left text is cut. The function keeps no state
 * between calls; the click is reported through its return value.
 */
#include "ui/status_bar.h"

#include <imgui.h>

#include "ui/popup_layout.h"

namespace vexa
{
namespace
{

constexpr ImGuiWindowFlags kStatusBarFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
constexpr ImVec4 kNoticeColor(1.0f, 0.68f, 0.2f, 1.0f);

} // namespace

bool drawStatusBar(const StatusBarTexts& texts, const LayoutRect& strip)
{
    ImGui::SetNextWindowPos(ImVec2(strip.x, strip.y));
    ImGui::SetNextWindowSize(ImVec2(strip.width, strip.height));
    // Begin takes the padding when it opens the window, so the style is popped right after it, on
    // both the visible and the hidden path.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 3.0f));
    const bool visible = ImGui::Begin("StatusBar", nullptr, kStatusBarFlags);
    ImGui::PopStyleVar();
    bool clicked = false;
    if (visible)
    {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        const float lineHeight = ImGui::GetTextLineHeight();
        const float rightWidth = ImGui::CalcTextSize(texts.right.c_str()).x;
        const float noticeWidth = texts.notice.empty() ? 0.0f : ImGui::CalcTextSize(texts.notice.c_str()).x;
        const StatusBarPlacement placement =
            placeStatusBar(origin.x, width, rightWidth, noticeWidth, ImGui::GetStyle().ItemSpacing.x);

        // the left text is cut rather than drawn under the right part
        ImDrawList* drawList = ImGui::GetWindowDrawList();
        // The last argument intersects this rectangle with the window's own clip, so the text
        // cannot pass the window's edge either.
        drawList->PushClipRect(origin, ImVec2(placement.leftClipX, origin.y + lineHeight), true);
        drawList->AddText(origin, ImGui::GetColorU32(ImGuiCol_Text), texts.left.c_str());
        drawList->PopClipRect();
        drawList->AddText(ImVec2(placement.rightX, origin.y), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                          texts.right.c_str());

        if (!texts.notice.empty())
        {
            // Starts exactly where the right text ends; the notice's leading " | " provides the
            // gap.
            const ImVec2 noticeAt(placement.rightX + rightWidth, origin.y);
            drawList->AddText(noticeAt, ImGui::GetColorU32(kNoticeColor), texts.notice.c_str());
            ImGui::SetCursorScreenPos(noticeAt);
            // Draw-list text takes no input, so this item supplies the hit area. ImGui does not
            // accept a zero-sized button, hence the test for an empty notice.
            clicked = ImGui::InvisibleButton("StatusBarUpdateLink", ImVec2(noticeWidth, lineHeight));
            if (ImGui::IsItemHovered())
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        // keeps the line's height
        ImGui::SetCursorScreenPos(origin);
        ImGui::Dummy(ImVec2(width, lineHeight));
    }
    // ImGui needs End after every Begin, even one that returned false.
    ImGui::End();
    return clicked;
}

} // namespace vexa
