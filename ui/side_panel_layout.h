#pragma once

// The width of the sliders in the right column's panels. ImGui draws a slider's label to the right of
// its frame; at the column's default width the default item width (65 % of the window) cuts labels
// such as "SOR Neighbors" off, so the frames leave this much room for them instead.

#include <algorithm>

#include <imgui.h>

namespace vexa
{

// Room kept right of a slider frame for its label, in font heights.
inline constexpr float kSideLabelRoomEm = 8.0f;

// The frame width of a slider in the current window: what is left of the content width after the
// label room, at least four font heights.
inline float sideSliderWidth()
{
    const float fontSize = ImGui::GetFontSize();
    return std::max(ImGui::GetContentRegionAvail().x - fontSize * kSideLabelRoomEm, fontSize * 4.0f);
}

} // namespace vexa
