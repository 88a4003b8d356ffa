#pragma once

// ImGui's sliders with their value kept legible: ImGui draws the value text in the Text colour over
// the grab, where the accent swallows the digits under it ("75 de|g"). These draw the slider as ImGui
// does, then paint the grab again with the part of the text it covers in a colour that reads on it.

#include <imgui.h>

namespace vexa
{

// ImGui::SliderFloat with the covered digits redrawn; returns what ImGui returns.
bool readableSliderFloat(const char* label, float* value, float minValue, float maxValue, const char* format = "%.3f",
                         ImGuiSliderFlags flags = 0);

// ImGui::SliderInt with the covered digits redrawn; returns what ImGui returns.
bool readableSliderInt(const char* label, int* value, int minValue, int maxValue, const char* format = "%d",
                       ImGuiSliderFlags flags = 0);

} // namespace vexa
