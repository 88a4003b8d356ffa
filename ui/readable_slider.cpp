#include "ui/readable_slider.h"

#include <algorithm>
#include <optional>

#include <imgui.h>

#include "ui/imgui_internal_shim.h"
#include "ui/slider_grab.h"
#include "ui/theme_style.h"

namespace vexa
{

namespace
{

// Where the next item's frame starts and how wide it is, read before ImGui places it.
struct SliderFrame
{
    ImVec2 min;
    float width = 0.0f;
};

SliderFrame nextFrame()
{
    return {ImGui::GetCursorScreenPos(), ImGui::CalcItemWidth()};
}

// Paints the grab of the slider just submitted again, with the part of `text` it covers.
void redrawCoveredText(const SliderFrame& frame, std::optional<float> fraction, double integerValueCount,
                       const char* text)
{
    const ImGuiID id = ImGui::GetItemID();
    // a Ctrl+click turned the slider into a text field; a logarithmic range through 0 is left as drawn
    if (!fraction || !ImGui::IsItemVisible() || imgui_shim::textInputReplaces(id))
        return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ScreenRect box{frame.min.x, frame.min.y, frame.min.x + frame.width, frame.min.y + ImGui::GetFrameHeight()};
    const ScreenRect grab = sliderGrabRect(box, *fraction, style.GrabMinSize, integerValueCount);
    if (grab.maxX <= grab.minX || grab.maxY <= grab.minY)
        return;

    // the grab as ImGui drew it, over the digits ImGui put on it
    const bool held = imgui_shim::activeId() == id;
    const ImVec4 grabColour = ImGui::GetStyleColorVec4(held ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab);
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->AddRectFilled(ImVec2(grab.minX, grab.minY), ImVec2(grab.maxX, grab.maxY), ImGui::GetColorU32(grabColour),
                            style.GrabRounding);

    // the text where ImGui centres it, cut to the grab
    const ImVec2 size = ImGui::CalcTextSize(text);
    const ImVec2 at(std::max(box.minX, box.minX + (box.maxX - box.minX - size.x) * 0.5f),
                    std::max(box.minY, box.minY + (box.maxY - box.minY - size.y) * 0.5f));
    const ImVec4 clip(grab.minX, grab.minY, std::min(grab.maxX, box.maxX), std::min(grab.maxY, box.maxY));
    drawList->AddText(nullptr, 0.0f, at, ImGui::GetColorU32(textColorOn(style, grabColour)), text, nullptr, 0.0f,
                      &clip);
}

} // namespace

bool readableSliderFloat(const char* label, float* value, float minValue, float maxValue, const char* format,
                         ImGuiSliderFlags flags)
{
    const SliderFrame frame = nextFrame();
    const bool changed = ImGui::SliderFloat(label, value, minValue, maxValue, format, flags);
    char text[64];
    imgui_shim::formatValue(text, sizeof(text), ImGuiDataType_Float, value, format);
    redrawCoveredText(frame, sliderFraction(*value, minValue, maxValue, (flags & ImGuiSliderFlags_Logarithmic) != 0),
                      0.0, text);
    return changed;
}

bool readableSliderInt(const char* label, int* value, int minValue, int maxValue, const char* format,
                       ImGuiSliderFlags flags)
{
    const SliderFrame frame = nextFrame();
    const bool changed = ImGui::SliderInt(label, value, minValue, maxValue, format, flags);
    char text[64];
    imgui_shim::formatValue(text, sizeof(text), ImGuiDataType_S32, value, format);
    const double valueCount = static_cast<double>(maxValue) - static_cast<double>(minValue) + 1.0;
    redrawCoveredText(frame, sliderFraction(*value, minValue, maxValue, (flags & ImGuiSliderFlags_Logarithmic) != 0),
                      valueCount, text);
    return changed;
}

} // namespace vexa
