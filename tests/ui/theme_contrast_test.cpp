#include <gtest/gtest.h>

#include "ui/color_contrast.h"
#include "ui/theme_style.h"

namespace
{

using vexa::UiTheme;

vexa::Rgba rgba(const ImVec4& c)
{
    return {c.x, c.y, c.z, c.w};
}

ImGuiStyle themed(UiTheme theme)
{
    ImGuiStyle style;
    vexa::applyThemeTo(style, theme);
    return style;
}

constexpr UiTheme kThemes[] = {UiTheme::Graphite, UiTheme::Midnight, UiTheme::Light};

// Checks the ratio formula on known pairs: black on white is 21, a colour on itself 1, and ImGui's
// half-transparent white over black sits between.
TEST(ColorContrast, KnownPairs)
{
    const vexa::Rgba black{0, 0, 0, 1}, white{1, 1, 1, 1};
    EXPECT_NEAR(vexa::contrastRatio(black, white), 21.0f, 1e-4f);
    EXPECT_NEAR(vexa::contrastRatio(white, black), 21.0f, 1e-4f);
    EXPECT_NEAR(vexa::contrastRatio(white, white), 1.0f, 1e-6f);
    // (31, 35, 40) on (0, 114, 178): 3.05 by the WCAG formula
    EXPECT_NEAR(vexa::contrastRatio({31 / 255.f, 35 / 255.f, 40 / 255.f, 1}, {0, 114 / 255.f, 178 / 255.f, 1}), 3.05f,
                0.01f);
    const float half = vexa::contrastRatio({1, 1, 1, 0.5f}, black);
    EXPECT_GT(half, 1.0f);
    EXPECT_LT(half, 21.0f);
}

// Checks that every theme's text keeps 4.5:1 on each fill ImGui draws labels on: windows, frames,
// buttons and headers in all their states (the pressed and selected ones included), tabs, title and
// menu bars, and the progress bar's fill.
TEST(ThemeContrast, TextOnEveryLabelFill)
{
    const ImGuiCol fills[] = {
        ImGuiCol_WindowBg,       ImGuiCol_ChildBg,       ImGuiCol_PopupBg,       ImGuiCol_FrameBg,
        ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_TitleBg,       ImGuiCol_TitleBgActive,
        ImGuiCol_MenuBarBg,      ImGuiCol_Button,        ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive,
        ImGuiCol_Header,         ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive,  ImGuiCol_Tab,
        ImGuiCol_TabHovered,     ImGuiCol_TabSelected,   ImGuiCol_TableHeaderBg,
    };
    for (const UiTheme theme : kThemes)
    {
        const ImGuiStyle style = themed(theme);
        const vexa::Rgba text = rgba(style.Colors[ImGuiCol_Text]);
        for (const ImGuiCol fill : fills)
        {
            // a see-through fill is seen over the window
            const vexa::Rgba under = vexa::composite(rgba(style.Colors[fill]), rgba(style.Colors[ImGuiCol_WindowBg]));
            EXPECT_GE(vexa::contrastRatio(text, under), vexa::kMinTextContrast)
                << vexa::themeDisplayName(theme) << ": text on " << ImGui::GetStyleColorName(fill);
        }
        EXPECT_GE(vexa::contrastRatio(text, rgba(vexa::progressFillColor(style))), vexa::kMinTextContrast)
            << vexa::themeDisplayName(theme) << ": progress overlay on its fill";
    }
}

// Checks that the figures printed beside labels read on every theme's window, child and frame
// backgrounds, and that the dark themes keep their pale blue.
TEST(ThemeContrast, ValueTextOnBackgrounds)
{
    for (const UiTheme theme : kThemes)
    {
        const ImGuiStyle style = themed(theme);
        const vexa::Rgba value = rgba(vexa::valueTextColor(style));
        for (const ImGuiCol background : {ImGuiCol_WindowBg, ImGuiCol_ChildBg, ImGuiCol_FrameBg})
            EXPECT_GE(vexa::contrastRatio(value, rgba(style.Colors[background])), vexa::kMinTextContrast)
                << vexa::themeDisplayName(theme) << ": value text on " << ImGui::GetStyleColorName(background);
    }
    const ImVec4 pale = vexa::valueTextColor(themed(UiTheme::Graphite));
    EXPECT_FLOAT_EQ(pale.x, 0.62f);
    EXPECT_FLOAT_EQ(pale.y, 0.8f);
    EXPECT_FLOAT_EQ(pale.z, 1.0f);
}

// Checks that the text chosen for a slider's grab reads on the grab, idle and held.
TEST(ThemeContrast, TextOnSliderGrabs)
{
    for (const UiTheme theme : kThemes)
    {
        const ImGuiStyle style = themed(theme);
        for (const ImGuiCol grab : {ImGuiCol_SliderGrab, ImGuiCol_SliderGrabActive})
        {
            const ImVec4 fill = style.Colors[grab];
            EXPECT_GE(vexa::contrastRatio(rgba(vexa::textColorOn(style, fill)), rgba(fill)), vexa::kMinTextContrast)
                << vexa::themeDisplayName(theme) << ": text on " << ImGui::GetStyleColorName(grab);
        }
    }
}

} // namespace
