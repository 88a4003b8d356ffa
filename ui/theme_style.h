#pragma once

// Applying the colour themes and the shared spacing metrics to Dear ImGui's current style. Each call
// starts again from ImGui's dark (or light) colours, so switching themes leaves nothing behind.

#include <imgui.h>

#include "ui/ui_theme.h"

namespace vexa
{

// ImGui's dark colours, the common metrics, the theme's colours, then the common metrics again.
// Values other than 0, 1 and 2 get ImGui's dark colours with the common metrics.
void applyTheme(UiTheme theme);

// The same, on `style` instead of the current context's style.
void applyThemeTo(ImGuiStyle& style, UiTheme theme);

// The padding, rounding and border metrics all themes share.
void applyCommonStyle(ImGuiStyle& style);

// Each theme's colour slots over its base style (graphite and midnight over dark; drafting light
// first resets to ImGui's light colours).
void applyGraphiteColors(ImGuiStyle& style);
void applyMidnightColors(ImGuiStyle& style);
void applyDraftingLightColors(ImGuiStyle& style);

// The number of colour slots each theme writes, the docking preview's included.
int themeColorSlotCount(UiTheme theme);

// The theme's DockingPreview colour, in which the dock layer shows where a dragged tab would land (the
// packaged ImGui has no docking and no such style slot). Unknown themes get a see-through blue.
ImVec4 dockingPreviewColor(UiTheme theme);

// The colour of the figures a panel prints beside their labels (a ratio, a threshold): the pale blue
// of the dark themes where it keeps 4.5:1 on `style`'s window background, else a deep blue that does.
ImVec4 valueTextColor(const ImGuiStyle& style);

// The fill of a progress bar whose overlay is drawn in the Text colour: the pressed shade of the
// accent (ButtonActive), which every theme keeps legible under its text. PlotHistogram stays the
// histograms' colour.
ImVec4 progressFillColor(const ImGuiStyle& style);

// The colour for text drawn over `fill` (a slider's grab): `style`'s Text or WindowBg colour,
// whichever contrasts more with it.
ImVec4 textColorOn(const ImGuiStyle& style, const ImVec4& fill);

} // namespace vexa
