#pragma once

// How a labelled widget of a side panel shares its row with its label, without ImGui. ImGui puts the
// label right of the widget's frame and cuts off whatever passes the window's edge. Here every frame of
// a window leaves room beside it for the window's widest label; a row too narrow for that and for the
// frame's minimum width puts the label on a line of its own above a full-width frame, and only a label
// wider than the whole row is shortened.

#include <cstddef>

namespace vexa
{

struct LabelFit
{
    float frameWidth = 0.0f; // the widget's frame
    bool labelAbove = false; // the label goes on its own line above the frame (shortened when it is
                             // wider than the row, whole in a tooltip)

    bool operator==(const LabelFit&) const = default;
};

// A row `available` pixels wide for a frame of at least `minFrame` and a label `labelWidth` wide,
// `spacing` pixels right of it; `columnWidth` is the widest label of the window. Beside: the frame
// takes what the column leaves. Above: the frame takes the row.
LabelFit fitLabel(float available, float labelWidth, float columnWidth, float minFrame, float spacing);

// Whether `count` frames side by side, each `widest` pixels wide at least, fit a row `available` wide
// with `spacing` between them.
bool framesFitOneRow(float available, float widest, size_t count, float spacing);

} // namespace vexa
