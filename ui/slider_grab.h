#pragma once

// Where Dear ImGui draws the grab of a horizontal slider, so that a label can be redrawn over it in a
// colour that reads on the grab. Pure geometry in screen units; no ImGui.

#include <optional>

#include "ui/viewport_geometry.h"

namespace vexa
{

// The value's place along the slider, 0 at the left end and 1 at the right, as ImGui computes it:
// linear, or logarithmic for a range whose ends are both positive. Empty for a logarithmic range that
// reaches 0 or below (ImGui then bends the scale near 0). A reversed or empty range gives 0.
std::optional<float> sliderFraction(double value, double minValue, double maxValue, bool logarithmic);

// The grab's rectangle inside the slider's `frame`: ImGui keeps 2 units of padding on every side, makes
// the grab `grabMinSize` wide, or for an integer slider of `integerValueCount` values (0 for a float
// slider) one value's share of the frame when that is wider, and moves its centre from one end of the
// track to the other with `fraction`.
ScreenRect sliderGrabRect(const ScreenRect& frame, float fraction, float grabMinSize, double integerValueCount = 0);

} // namespace vexa
