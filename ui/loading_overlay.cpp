/*
 * Stores the last state given to show and paints it through one ImGui window spanning the main
 * viewport. show and hide only change stored values; draw reads them and computes its positions
 * anew, so a resized window or new progress appears at the next call. Backdrop, card, spinner and
 * bar go straight to the window's draw list in screen coordinates, while the layout cursor places
 * the texts and reserves room for the spinner and bar. The animations follow ImGui's clock, so no
 * counters are kept.
 */
#include "ui/loading_overlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui.h>

#include "ui/loading_overlay_layout.h"

namespace vexa
{

void LoadingOverlay::show(const LoadingOverlayState& state)
{
    shown = true;
    // Copies the strings, so the caller's state need not outlive the call.
    current = state;
}

void LoadingOverlay::hide()
{
    shown = false;
    current = LoadingOverlayState{};
}

void LoadingOverlay::draw() const
{
    if (!shown)
        return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(viewport->Size, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.0f);
    // Focusing brings the window in front of the panels, so it covers them and receives the mouse.
    ImGui::SetNextWindowFocus();
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNavInputs |
                                   ImGuiWindowFlags_NoNavFocus;
    if (ImGui::Begin("##GlobalLoadingOverlay", nullptr, flags))
    {
        ImDrawList* drawList = ImGui::GetWindowDrawList();
        // The backdrop spans the full viewport, whereas the card is laid out in the work area,
        // which leaves out main menu bars.
        const ImVec2 vpMax(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y);
        drawList->AddRectFilled(viewport->Pos, vpMax, IM_COL32(3, 5, 8, 190));

        // card
        const OverlayCard card =
            overlayCard(viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y);
        const float x = card.x;
        const float y = card.y;
        const float w = card.width;
        const float h = card.height;
        const ImGuiStyle& style = ImGui::GetStyle();
        // The shadow must precede the card, which covers all but the 7 pixels below its bottom
        // edge when the window colour is opaque.
        drawList->AddRectFilled(ImVec2(x, y + 5.0f), ImVec2(x + w, y + h + 7.0f), IM_COL32(0, 0, 0, 90), 10.0f);
        drawList->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h),
                                ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]), 10.0f);
        drawList->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 3.0f), IM_COL32(79, 195, 247, 255), 10.0f,
                                ImDrawFlags_RoundCornersTop);
        drawList->AddRect(ImVec2(x, y), ImVec2(x + w, y + h),
                          ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Border]), 10.0f, 0, 1.0f);

        ImGui::SetCursorScreenPos(ImVec2(x + 24.0f, y + 24.0f));
        ImGui::BeginGroup();

        // spinner: twelve strokes whose alpha rises around the circle, turning at 5 rad/s
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImVec2 centre(p.x + 13.0f, p.y + 15.0f);
        const double t = ImGui::GetTime() * 5.0;
        for (int i = 0; i < 12; ++i)
        {
            // Stroke 3 sits a quarter turn past stroke 0 with alpha 4/12; adding t turns all
            // twelve together.
            const double angle = static_cast<double>(i) / 12.0 * 2.0 * std::numbers::pi + t;
            const float c = static_cast<float>(std::cos(angle));
            const float s = static_cast<float>(std::sin(angle));
            const ImU32 colour =
                ImGui::ColorConvertFloat4ToU32(ImVec4(0.31f, 0.76f, 0.97f, static_cast<float>(i + 1) / 12.0f));
            drawList->AddLine(ImVec2(centre.x + c * 10.0f, centre.y + s * 10.0f),
                              ImVec2(centre.x + c * 13.0f, centre.y + s * 13.0f), colour, 3.0f);
        }
        // Draw list calls do not move the cursor, so this reserves the spinner's space and gives
        // SameLine an item to follow.
        ImGui::Dummy(ImVec2(32.0f, 30.0f));
        if (!current.title.empty())
        {
            ImGui::SameLine();
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5.0f);
            ImGui::TextUnformatted(current.title.c_str());
        }

        ImGui::Dummy(ImVec2(1.0f, 12.0f));
        // The wrap position is window-local, hence the subtraction; 24 matches the card's left
        // padding.
        ImGui::PushTextWrapPos(x + w - 24.0f - ImGui::GetWindowPos().x);
        if (!current.detail.empty())
            ImGui::TextWrapped("%s", current.detail.c_str());
        ImGui::PopTextWrapPos();

        if (current.showBar)
        {
            ImGui::Spacing();
            const ImVec2 bar = ImGui::GetCursorScreenPos();
            // Takes off 24 pixels of padding per side: a card 400 wide gives a track of 352.
            const float track = w - 48.0f;
            drawList->AddRectFilled(bar, ImVec2(bar.x + track, bar.y + 12.0f),
                                    ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_FrameBg]), 4.0f);
            const ImU32 fill = ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Header]);
            if (current.determinate)
            {
                const float filled = progressFillWidth(current.progress, track);
                if (filled > 0.0f)
                    drawList->AddRectFilled(bar, ImVec2(bar.x + filled, bar.y + 12.0f), fill, 4.0f);
            }
            else if (const auto segment = slidingSegment(ImGui::GetTime(), track))
            {
                drawList->AddRectFilled(ImVec2(bar.x + segment->start, bar.y),
                                        ImVec2(bar.x + segment->end, bar.y + 12.0f), fill, 4.0f);
            }
            ImGui::Dummy(ImVec2(track, 12.0f));
        }
        ImGui::EndGroup();
    }
    // ImGui requires End even when Begin returned false.
    ImGui::End();
}

} // namespace vexa
