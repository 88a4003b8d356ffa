#pragma once

// Widgets of the docked panels laid out so that no label or value is cut off at the window's edge.
// ImGui draws a widget's label right of its frame and clips what passes the edge; here the frames of a
// window leave room for the widest label the window drew in the frame before, and a row too narrow for
// that puts its label above the frame (label_fit.h), shortened with an ellipsis and whole in a tooltip
// only when it is wider than the row. A drag of three values goes onto three rows when the values do
// not fit side by side, and a row of buttons wraps before a button that would pass the edge.

#include <span>
#include <string>
#include <type_traits>

#include <imgui.h>

#include "ui/label_fit.h"

namespace vexa
{

// The smallest frame a labelled widget keeps, in font heights: room for values such as "24.0 px".
inline constexpr float kMinFrameEm = 6.0f;

// The label of one widget. The constructor sizes the next item (its frame at least `minFrame` wide, or
// kMinFrameEm font heights when 0) and draws the label when it goes above; the widget is then drawn
// with widgetLabel() (the label hidden behind "##", so a "###id" in it still names the widget);
// finish() draws a label that goes beside it and makes the widget ImGui's last item again.
class SideLabel
{
public:
    explicit SideLabel(const char* label, float minFrame = 0.0f);
    const char* widgetLabel() const { return hidden.c_str(); }
    void finish();

private:
    const char* text;
    const char* textEnd;
    std::string hidden;
    float textWidth = 0.0f;
    LabelFit fit;
};

// Draws `widget(label)` through a SideLabel and returns what it returned.
template <typename Widget> auto labelledWidget(const char* label, Widget&& widget)
{
    SideLabel side(label);
    if constexpr (std::is_void_v<std::invoke_result_t<Widget, const char*>>)
    {
        widget(side.widgetLabel());
        side.finish();
    }
    else
    {
        auto result = widget(side.widgetLabel());
        side.finish();
        return result;
    }
}

// A drag of three floats under its label: side by side across the row when any value of the range (as
// `format` shows the range's ends) fits its third, else one row per value, each named "X", "Y" or "Z"
// in front of it; so the choice follows the row's width alone, never the values shown. The values keep
// the ids ImGui's DragFloat3 gives them either way. True when a value changed.
bool fittedDragFloat3(const char* label, float values[3], float speed, float minValue, float maxValue,
                      const char* format);

// The frame a combo needs to show each of `choices` whole (its arrow button included): the minimum
// frame of its SideLabel, the same whichever choice is shown, so that choosing another one never moves
// the label or the rows below.
float comboFrameWidth(std::span<const char* const> choices);

// Starts the next widget, `width` pixels wide, on the same line as the one before when it fits there,
// else on the next line.
void keepOnLine(float width);

// The widths ImGui gives a button and a radio button with this label.
float buttonWidth(const char* label);
float radioButtonWidth(const char* label);

// A line of text (a label and its value) that wraps at the window's edge instead of passing it.
void wrappedText(const std::string& text);

// How many labels the window whose storage this is shortened in ImGui frame `frame` (0 when it drew
// none that frame).
int shortenedLabelCount(const ImGuiStorage& windowStorage, int frame);

} // namespace vexa
