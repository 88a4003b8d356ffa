/*
 * Sizes labelled widgets so that text stays readable in narrow panels. A SideLabel measures its
 * text, takes the widest label width of the window's previous frame and asks fitLabel whether the
 * label goes above or beside; the caller then draws the widget and calls finish. Column widths and
 * the count of shortened labels live in the current window's ImGui storage, stamped with the frame
 * number so that old values are recognised. The remaining functions measure widgets or decide
 * where a row breaks.
 */
#include "ui/side_panel_layout.h"

#include <algorithm>
#include <cfloat>

#include <imgui.h>

#include "ui/imgui_internal_shim.h"

namespace vexa
{
namespace
{

constexpr const char* kEllipsis = "...";
constexpr const char* kShortenedKey = "vexa.sideLabels.shortened";
constexpr const char* kShortenedFrameKey = "vexa.sideLabels.shortenedFrame";

// The widest label the current window drew through SideLabel in its last frame, kept in the window's
// own storage; this frame's widths are collected for the next one.
float labelColumnWidth(float labelWidth)
{
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID columnKey = imgui_shim::storageKey("vexa.sideLabels.column");
    const ImGuiID measuredKey = imgui_shim::storageKey("vexa.sideLabels.measured");
    const ImGuiID frameKey = imgui_shim::storageKey("vexa.sideLabels.frame");
    const int frame = ImGui::GetFrameCount();
    // The first label of a frame moves the finished measurement into the column width and starts a
    // new one. If frame 10 drew labels of 80 and 120 pixels, all labels of frame 11 get 120,
    // whatever their order. In a window's first frame the result is 0.
    if (storage->GetInt(frameKey, -1) != frame)
    {
        storage->SetFloat(columnKey, storage->GetFloat(measuredKey, 0.0f));
        storage->SetFloat(measuredKey, 0.0f);
        storage->SetInt(frameKey, frame);
    }
    storage->SetFloat(measuredKey, std::max(storage->GetFloat(measuredKey, 0.0f), labelWidth));
    return storage->GetFloat(columnKey, 0.0f);
}

// The longest start of [text, end) that fits `room` pixels with an ellipsis after it.
std::string shortened(const char* text, const char* end, float room)
{
    const float ellipsisWidth = ImGui::CalcTextSize(kEllipsis).x;
    const char* cut = text;
    // Moves by whole UTF-8 characters, so none is split. With 8-pixel characters, a 9-pixel
    // ellipsis and 50 pixels of room, five characters fit (49) and a sixth does not (57). If not
    // even the first fits, the ellipsis stands alone.
    while (cut < end)
    {
        const int length = imgui_shim::utf8CharLength(cut, end);
        if (length <= 0 || ImGui::CalcTextSize(text, cut + length).x + ellipsisWidth > room)
            break;
        cut += length;
    }
    return std::string(text, cut) + kEllipsis;
}

// A label [text, end) as it fits `room`: whole, or shortened with its whole text in a tooltip.
void drawLabel(const char* text, const char* end, float room)
{
    if (ImGui::CalcTextSize(text, end).x <= room)
    {
        ImGui::TextUnformatted(text, end);
        return;
    }
    const std::string shown = shortened(text, end, room);
    ImGui::TextUnformatted(shown.c_str());
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const int frame = ImGui::GetFrameCount();
    // A count left by an earlier frame is taken as 0, so the number restarts with the frame's
    // first shortened label.
    const int earlier = storage->GetInt(imgui_shim::storageKey(kShortenedFrameKey), -1) == frame
                            ? storage->GetInt(imgui_shim::storageKey(kShortenedKey))
                            : 0;
    storage->SetInt(imgui_shim::storageKey(kShortenedKey), earlier + 1);
    storage->SetInt(imgui_shim::storageKey(kShortenedFrameKey), frame);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%.*s", static_cast<int>(end - text), text);
}

} // namespace

SideLabel::SideLabel(const char* label, float minFrame) : text(label), textEnd(imgui_shim::shownTextEnd(label))
{
    hidden = "##";
    hidden += label;
    textWidth = ImGui::CalcTextSize(text, textEnd).x;
    const float frameFloor = std::max(minFrame, ImGui::GetFontSize() * kMinFrameEm);
    const float available = ImGui::GetContentRegionAvail().x;
    fit = fitLabel(available, textWidth, labelColumnWidth(textWidth), frameFloor, ImGui::GetStyle().ItemInnerSpacing.x);
    if (fit.labelAbove && textWidth > 0.0f)
        drawLabel(text, textEnd, available);
    // Set after a label drawn above, because the width applies to the next item, which must be the
    // widget.
    ImGui::SetNextItemWidth(fit.frameWidth);
}

void SideLabel::finish()
{
    if (fit.labelAbove || textWidth <= 0.0f)
        return;
    // the widget stays the last item, for the caller's IsItemHovered() and tooltips
    imgui_shim::keepLastItemAcross(
        [this]
        {
            ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
            drawLabel(text, textEnd, ImGui::GetContentRegionAvail().x);
        });
}

bool fittedDragFloat3(const char* label, float values[3], float speed, float minValue, float maxValue,
                      const char* format)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::TextUnformatted(label, imgui_shim::shownTextEnd(label));
    const std::string hidden = std::string("##") + label;
    // sized by the widest value the range holds, not by the values now: typing one must not re-lay the row
    float widest = 0.0f;
    char shown[64];
    // For -10000 to 10000 with "%.3f" this measures "-10000.000" and "10000.000" and keeps the
    // wider one.
    for (const float bound : {minValue, maxValue})
    {
        imgui_shim::formatValue(shown, sizeof(shown), ImGuiDataType_Float, &bound, format);
        widest = std::max(widest, ImGui::CalcTextSize(shown).x + 2.0f * style.FramePadding.x);
    }
    if (framesFitOneRow(ImGui::GetContentRegionAvail().x, widest, 3, style.ItemInnerSpacing.x))
    {
        // A tiny negative width stretches the item to the right edge of the content region.
        ImGui::SetNextItemWidth(-FLT_MIN);
        return ImGui::DragFloat3(hidden.c_str(), values, speed, minValue, maxValue, format);
    }

    // the ids of DragFloat3's components: the label's scope, then the component's index
    constexpr const char* kAxes[3] = {"X", "Y", "Z"};
    bool changed = false;
    ImGui::BeginGroup();
    ImGui::PushID(hidden.c_str());
    for (int i = 0; i < 3; ++i)
    {
        const std::string rowFormat = std::string(kAxes[i]) + "  " + format;
        ImGui::PushID(i);
        ImGui::SetNextItemWidth(-FLT_MIN);
        changed |= ImGui::DragFloat("", &values[i], speed, minValue, maxValue, rowFormat.c_str());
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::EndGroup();
    return changed;
}

float comboFrameWidth(std::span<const char* const> choices)
{
    float widest = 0.0f;
    for (const char* choice : choices)
        widest = std::max(widest, ImGui::CalcTextSize(choice, nullptr, true).x);
    // The frame height is the square arrow button's width; the padding stands on both sides of the
    // text.
    return widest + ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().FramePadding.x;
}

void keepOnLine(float width)
{
    // The room left on the line is known once the cursor stands after the previous item, so the
    // line is continued first and broken again if too narrow.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width)
        ImGui::NewLine();
}

float buttonWidth(const char* label)
{
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

float radioButtonWidth(const char* label)
{
    const float text = ImGui::CalcTextSize(label, nullptr, true).x;
    return ImGui::GetFrameHeight() + (text > 0.0f ? ImGui::GetStyle().ItemInnerSpacing.x + text : 0.0f);
}

int shortenedLabelCount(const ImGuiStorage& windowStorage, int frame)
{
    // The default -1 matches no real frame, so a window that never shortened a label gives 0.
    if (windowStorage.GetInt(imgui_shim::storageKey(kShortenedFrameKey), -1) != frame)
        return 0;
    return windowStorage.GetInt(imgui_shim::storageKey(kShortenedKey), 0);
}

void wrappedText(const std::string& text)
{
    ImGui::PushTextWrapPos(0.0f);
    // The text is not used as a format string, so a percent sign shows as it is.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

} // namespace vexa
