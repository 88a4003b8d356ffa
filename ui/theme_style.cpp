/*
 * Holds three colour tables and lays one of them over an ImGui style. applyThemeTo first resets
 * the style to ImGui's dark colours, then sets the shared metrics, and then the table of the
 * chosen theme overwrites the slots it names; a slot it leaves out keeps the base colour.
 * themeColorSlotCount and dockingPreviewColor read the tables directly and need no style.
 * valueTextColor, progressFillColor and textColorOn read the colours out of the style they are
 * given, so they follow the theme only once it has been applied there.
 */
#include "ui/theme_style.h"

#include <cstdint>
#include <span>

#include "ui/color_contrast.h"

namespace vexa
{

namespace
{

struct Rgb
{
    uint8_t r, g, b;
};

// One table row. A row written without a third value is opaque: {ImGuiCol_Button, {38, 45, 53}}
// gets alpha 1.
struct ThemeColor
{
    ImGuiCol slot;
    Rgb rgb;
    float alpha = 1.0f;
};

#ifdef IMGUI_HAS_DOCK
// With docking, the preview row is an ordinary slot that writeColors stores in the style. Without
// it, the constant is ImGuiCol_COUNT, one past the last slot: writeColors passes over the row,
// while dockingPreviewColor still finds it by comparing against this same constant.
constexpr ImGuiCol kDockingPreviewSlot = ImGuiCol_DockingPreview;
#else
// This ImGui has no docking and so no such slot: the dock layer takes the colour from the table.
constexpr ImGuiCol kDockingPreviewSlot = ImGuiCol_COUNT;
#endif

// In all three tables the accent feeds the check mark, slider grab, docking preview, selected-text
// background and navigation cursor, the last three at reduced alpha. The brighter SliderGrabActive
// is a separate literal, so a new accent needs a matching new value there.
constexpr Rgb kGraphiteAccent{72, 196, 184}; // teal
constexpr Rgb kMidnightAccent{83, 190, 255}; // sky blue
constexpr Rgb kLightAccent{0, 114, 178};     // blue

// Pressed and selected fills (ButtonActive, HeaderActive): shades of each accent on which the theme's
// own text keeps a contrast of 4.5:1, since ImGui draws every label in the one Text colour. The dark
// themes take a deeper shade, the light theme a lighter one.
constexpr Rgb kGraphitePressed{30, 106, 106};
// Midnight's text {226, 232, 240} reaches about 5.1:1 on this shade by the WCAG formula;
// lightening the shade eats into that margin.
constexpr Rgb kMidnightPressed{34, 100, 152};
// Here the text is the dark {31, 35, 40}, at about 6:1, so the margin shrinks when this shade is
// darkened.
constexpr Rgb kLightPressed{96, 166, 220};

// ---- Graphite: dark neutral greys, teal accent ----
constexpr ThemeColor kGraphiteColors[] = {
    {ImGuiCol_Text, {232, 235, 239}},
    {ImGuiCol_TextDisabled, {137, 146, 156}},
    {ImGuiCol_WindowBg, {18, 20, 23}},
    {ImGuiCol_ChildBg, {22, 25, 29}},
    {ImGuiCol_PopupBg, {26, 29, 34}, 0.98f},
    {ImGuiCol_Border, {55, 62, 70}},
    {ImGuiCol_BorderShadow, {0, 0, 0}, 0.0f},
    {ImGuiCol_FrameBg, {29, 34, 40}},
    {ImGuiCol_FrameBgHovered, {40, 48, 57}},
    {ImGuiCol_FrameBgActive, {48, 58, 69}},
    {ImGuiCol_TitleBg, {22, 25, 29}},
    {ImGuiCol_TitleBgActive, {31, 36, 42}},
    {ImGuiCol_TitleBgCollapsed, {18, 20, 23}, 0.75f},
    {ImGuiCol_MenuBarBg, {16, 18, 21}},
    {ImGuiCol_ScrollbarBg, {18, 20, 23}, 0.60f},
    {ImGuiCol_ScrollbarGrab, {55, 62, 70}},
    {ImGuiCol_ScrollbarGrabHovered, {72, 81, 92}},
    {ImGuiCol_ScrollbarGrabActive, {90, 101, 114}},
    {ImGuiCol_CheckMark, kGraphiteAccent},
    {ImGuiCol_SliderGrab, kGraphiteAccent},
    {ImGuiCol_SliderGrabActive, {115, 224, 213}},
    {ImGuiCol_Button, {38, 45, 53}},
    {ImGuiCol_ButtonHovered, {52, 62, 73}},
    {ImGuiCol_ButtonActive, kGraphitePressed},
    {ImGuiCol_Header, {35, 42, 50}},
    {ImGuiCol_HeaderHovered, {46, 56, 67}},
    {ImGuiCol_HeaderActive, kGraphitePressed},
    {ImGuiCol_Separator, {55, 62, 70}},
    {ImGuiCol_SeparatorHovered, kGraphiteAccent, 0.60f},
    {ImGuiCol_SeparatorActive, kGraphiteAccent},
    {ImGuiCol_ResizeGrip, kGraphiteAccent, 0.18f},
    {ImGuiCol_ResizeGripHovered, kGraphiteAccent, 0.45f},
    {ImGuiCol_ResizeGripActive, kGraphiteAccent, 0.80f},
    {ImGuiCol_Tab, {27, 31, 37}},
    {ImGuiCol_TabHovered, {52, 62, 73}},
    {ImGuiCol_TabSelected, {39, 48, 57}},
    {ImGuiCol_TabSelectedOverline, kGraphiteAccent},
    {ImGuiCol_TabDimmed, {22, 25, 29}},
    {ImGuiCol_TabDimmedSelected, {31, 38, 45}},
    {kDockingPreviewSlot, kGraphiteAccent, 0.28f},
    {ImGuiCol_PlotLines, {109, 211, 151}},
    {ImGuiCol_PlotHistogram, {246, 174, 78}},
    {ImGuiCol_TableHeaderBg, {31, 36, 42}},
    {ImGuiCol_TableBorderStrong, {55, 62, 70}},
    {ImGuiCol_TableBorderLight, {40, 46, 53}},
    {ImGuiCol_TableRowBg, {0, 0, 0}, 0.0f},
    {ImGuiCol_TableRowBgAlt, {255, 255, 255}, 0.04f},
    {ImGuiCol_TextSelectedBg, kGraphiteAccent, 0.24f},
    {ImGuiCol_DragDropTarget, kGraphiteAccent, 0.90f},
    {ImGuiCol_NavCursor, kGraphiteAccent, 0.78f},
    {ImGuiCol_NavWindowingHighlight, {255, 255, 255}, 0.70f},
    {ImGuiCol_NavWindowingDimBg, {0, 0, 0}, 0.40f},
    {ImGuiCol_ModalWindowDimBg, {0, 0, 0}, 0.55f},
};

// ---- Midnight: blue-tinted darks, sky-blue accent ----
constexpr ThemeColor kMidnightColors[] = {
    {ImGuiCol_Text, {226, 232, 240}},
    {ImGuiCol_TextDisabled, {128, 143, 160}},
    {ImGuiCol_WindowBg, {12, 16, 23}},
    {ImGuiCol_ChildBg, {15, 21, 30}},
    {ImGuiCol_PopupBg, {17, 23, 33}, 0.98f},
    {ImGuiCol_Border, {42, 53, 68}},
    {ImGuiCol_BorderShadow, {0, 0, 0}, 0.0f},
    {ImGuiCol_FrameBg, {22, 30, 42}},
    {ImGuiCol_FrameBgHovered, {31, 43, 60}},
    {ImGuiCol_FrameBgActive, {40, 56, 78}},
    {ImGuiCol_TitleBg, {14, 19, 27}},
    {ImGuiCol_TitleBgActive, {21, 30, 42}},
    {ImGuiCol_TitleBgCollapsed, {12, 16, 23}, 0.75f},
    {ImGuiCol_MenuBarBg, {10, 14, 20}},
    {ImGuiCol_ScrollbarBg, {10, 14, 20}, 0.60f},
    {ImGuiCol_ScrollbarGrab, {42, 53, 68}},
    {ImGuiCol_ScrollbarGrabHovered, {58, 73, 94}},
    {ImGuiCol_ScrollbarGrabActive, {76, 96, 122}},
    {ImGuiCol_CheckMark, kMidnightAccent},
    {ImGuiCol_SliderGrab, kMidnightAccent},
    {ImGuiCol_SliderGrabActive, {139, 218, 255}},
    {ImGuiCol_Button, {29, 42, 58}},
    {ImGuiCol_ButtonHovered, {42, 60, 82}},
    {ImGuiCol_ButtonActive, kMidnightPressed},
    {ImGuiCol_Header, {28, 39, 54}},
    {ImGuiCol_HeaderHovered, {38, 54, 75}},
    {ImGuiCol_HeaderActive, kMidnightPressed},
    {ImGuiCol_Tab, {18, 26, 37}},
    {ImGuiCol_TabHovered, {42, 60, 82}},
    {ImGuiCol_TabSelected, {29, 42, 58}},
    {ImGuiCol_TabDimmed, {14, 19, 27}},
    {ImGuiCol_TabDimmedSelected, {22, 32, 45}},
    {kDockingPreviewSlot, kMidnightAccent, 0.30f},
    {ImGuiCol_PlotLines, {104, 211, 145}},
    {ImGuiCol_PlotHistogram, {255, 184, 91}},
    {ImGuiCol_TextSelectedBg, kMidnightAccent, 0.22f},
    {ImGuiCol_NavCursor, kMidnightAccent, 0.76f},
};

// ---- Drafting Light: light greys, blue accent ----
constexpr ThemeColor kDraftingLightColors[] = {
    {ImGuiCol_Text, {31, 35, 40}},
    {ImGuiCol_TextDisabled, {105, 115, 125}},
    {ImGuiCol_WindowBg, {244, 246, 248}},
    {ImGuiCol_ChildBg, {255, 255, 255}},
    {ImGuiCol_PopupBg, {255, 255, 255}, 0.98f},
    {ImGuiCol_Border, {196, 205, 214}},
    {ImGuiCol_FrameBg, {232, 237, 242}},
    {ImGuiCol_FrameBgHovered, {219, 228, 238}},
    {ImGuiCol_FrameBgActive, {204, 218, 232}},
    {ImGuiCol_TitleBg, {232, 237, 242}},
    {ImGuiCol_TitleBgActive, {219, 228, 236}},
    {ImGuiCol_MenuBarBg, {238, 242, 246}},
    {ImGuiCol_CheckMark, kLightAccent},
    {ImGuiCol_SliderGrab, kLightAccent},
    {ImGuiCol_SliderGrabActive, {0, 94, 150}},
    {ImGuiCol_Button, {224, 231, 238}},
    {ImGuiCol_ButtonHovered, {208, 222, 236}},
    {ImGuiCol_ButtonActive, kLightPressed},
    {ImGuiCol_Header, {222, 230, 238}},
    {ImGuiCol_HeaderHovered, {208, 222, 236}},
    {ImGuiCol_HeaderActive, kLightPressed},
    {ImGuiCol_Tab, {228, 234, 240}},
    {ImGuiCol_TabHovered, {208, 222, 236}},
    {ImGuiCol_TabSelected, {255, 255, 255}},
    {kDockingPreviewSlot, kLightAccent, 0.25f},
    {ImGuiCol_PlotLines, {32, 139, 88}},
    {ImGuiCol_PlotHistogram, {190, 116, 31}},
    {ImGuiCol_TextSelectedBg, kLightAccent, 0.18f},
    {ImGuiCol_NavCursor, kLightAccent, 0.62f},
};

// Scales the bytes to ImGui's 0..1 range; the float divisor matters, as an integer one would turn
// every value below 255 into 0. The teal {72, 196, 184} with alpha 0.28 becomes about (0.28, 0.77,
// 0.72, 0.28).
ImVec4 toVec4(const ThemeColor& color)
{
    return ImVec4(color.rgb.r / 255.0f, color.rgb.g / 255.0f, color.rgb.b / 255.0f, color.alpha);
}

// Overwrites just the slots named in the table, so the caller must have put a complete base
// palette into the style beforehand.
void writeColors(ImGuiStyle& style, std::span<const ThemeColor> colors)
{
    for (const ThemeColor& color : colors)
    {
        // Keeps the docking row of a build without docking from indexing past the end of
        // style.Colors.
        if (color.slot < ImGuiCol_COUNT)
            style.Colors[color.slot] = toVec4(color);
    }
}

// The spans view constexpr arrays at namespace scope, so they stay valid for the whole run and
// nothing is copied.
std::span<const ThemeColor> colorsOf(UiTheme theme)
{
    switch (theme)
    {
    case UiTheme::Graphite:
        return kGraphiteColors;
    case UiTheme::Midnight:
        return kMidnightColors;
    case UiTheme::Light:
        return kDraftingLightColors;
    }
    // Reached by a value outside the enum, such as one cast from a stored number. The empty table
    // gives a slot count of 0 and sends dockingPreviewColor to its fallback.
    return {};
}

// Both colour types hold floats on the same scale, so the components are passed across unscaled,
// here and in the reverse overload below.
Rgba toRgba(const ImVec4& color)
{
    return {color.x, color.y, color.z, color.w};
}

ImVec4 toVec4(const Rgba& color)
{
    return ImVec4(color.r, color.g, color.b, color.a);
}

// the value colour the dark themes were drawn with, and its stand-in on light backgrounds
constexpr Rgba kPaleValueBlue{0.62f, 0.8f, 1.0f, 1.0f};
// By the WCAG formula this reaches about 7:1 on Drafting Light's window background {244, 246,
// 248}, where the pale blue manages about 1.5:1.
constexpr Rgba kDeepValueBlue{0.0f, 0.33f, 0.55f, 1.0f};

} // namespace

// Assigns fixed values and touches no colours, so it can be called repeatedly and on either side
// of a colour step with the same result.
void applyCommonStyle(ImGuiStyle& style)
{
    style.WindowPadding = ImVec2(10.0f, 9.0f);
    style.WindowRounding = 3.0f;
    style.WindowBorderSize = 1.0f;
    // Titles sit at the left edge (0) and are centred vertically (0.5).
    style.WindowTitleAlign = ImVec2(0.0f, 0.5f);
    style.ChildRounding = 3.0f;
    style.ChildBorderSize = 1.0f;
    style.PopupRounding = 3.0f;
    style.PopupBorderSize = 1.0f;
    style.FramePadding = ImVec2(8.0f, 5.0f);
    style.FrameRounding = 3.0f;
    // ImGui's own default is 0; at 1 the frames of buttons and inputs are outlined in the Border
    // colour.
    style.FrameBorderSize = 1.0f;
    style.ItemSpacing = ImVec2(8.0f, 7.0f);
    style.ItemInnerSpacing = ImVec2(6.0f, 5.0f);
    style.CellPadding = ImVec2(7.0f, 5.0f);
    style.IndentSpacing = 14.0f;
    style.ScrollbarSize = 12.0f;
    style.ScrollbarRounding = 5.0f;
    style.GrabMinSize = 10.0f;
    style.GrabRounding = 2.0f;
    style.TabRounding = 3.0f;
    style.TabBorderSize = 0.0f;
    style.ColorButtonPosition = ImGuiDir_Right;
}

void applyGraphiteColors(ImGuiStyle& style)
{
    writeColors(style, kGraphiteColors);
}

// The table has no rows for separators, resize grips or table cells; those stay as the base left
// them. On a style that still holds light colours this would give a mix of both, so reset to dark
// first, as applyThemeTo does.
void applyMidnightColors(ImGuiStyle& style)
{
    writeColors(style, kMidnightColors);
}

void applyDraftingLightColors(ImGuiStyle& style)
{
    // Needed even after applyThemeTo's dark reset: the table names no scrollbar, separator or
    // table slots, and without this call they would stay dark on a light window.
    ImGui::StyleColorsLight(&style);
    writeColors(style, kDraftingLightColors);
}

// Counts table rows, not writes to the style, so the result is the same with and without docking;
// a value outside the enum gives 0.
int themeColorSlotCount(UiTheme theme)
{
    return static_cast<int>(colorsOf(theme).size());
}

// Searches the table instead of a style, which works in builds whose style has no such slot. All
// three tables carry the row, so the fallback is for values outside the enum.
ImVec4 dockingPreviewColor(UiTheme theme)
{
    for (const ThemeColor& color : colorsOf(theme))
        if (color.slot == kDockingPreviewSlot)
            return toVec4(color);
    return ImVec4(0.26f, 0.59f, 0.98f, 0.30f); // ImGui dark's active header colour, see-through
}

// Judges by the window background in the style, not by a theme value, so it also suits a style
// edited by hand. The pale blue wins whenever it reaches the minimum, even if the deep blue would
// contrast more; the two are compared only when it falls short.
ImVec4 valueTextColor(const ImGuiStyle& style)
{
    const Rgba background = toRgba(style.Colors[ImGuiCol_WindowBg]);
    if (contrastRatio(kPaleValueBlue, background) >= kMinTextContrast)
        return toVec4(kPaleValueBlue);
    return toVec4(moreLegibleOn(background, kDeepValueBlue, kPaleValueBlue));
}

// For Midnight this is {34, 100, 152}, opaque because its row gives no alpha.
ImVec4 progressFillColor(const ImGuiStyle& style)
{
    return style.Colors[ImGuiCol_ButtonActive];
}

// On Midnight's slider grab {83, 190, 255} the light text reaches about 1.7:1 and the dark window
// background about 9:1, so the background colour is returned.
ImVec4 textColorOn(const ImGuiStyle& style, const ImVec4& fill)
{
    ImVec4 windowBg = style.Colors[ImGuiCol_WindowBg];
    windowBg.w = 1.0f; // drawn as text, not as a see-through background
    return toVec4(moreLegibleOn(toRgba(fill), toRgba(style.Colors[ImGuiCol_Text]), toRgba(windowBg)));
}

void applyThemeTo(ImGuiStyle& style, UiTheme theme)
{
    // Sets the whole palette, so slots an earlier theme wrote and the new table omits do not
    // survive the switch.
    ImGui::StyleColorsDark(&style);
    applyCommonStyle(style);
    // There is no default case: a value outside the enum passes through and keeps the dark palette
    // set above.
    switch (theme)
    {
    case UiTheme::Graphite:
        applyGraphiteColors(style);
        break;
    case UiTheme::Midnight:
        applyMidnightColors(style);
        break;
    case UiTheme::Light:
        applyDraftingLightColors(style);
        break;
    }
    // again, so the metrics are the same whatever a colour step touched
    applyCommonStyle(style);
}

// Needs a current ImGui context, since GetStyle returns that context's style.
void applyTheme(UiTheme theme)
{
    applyThemeTo(ImGui::GetStyle(), theme);
}

} // namespace vexa
