/*
 * Pins down what the theme code writes into an ImGuiStyle: the sizes and roundings, the colour
 * slots and the docking preview colour. Most tests let vexa::applyThemeTo fill a local style and
 * compare it with literal values or with ImGui's own dark and light styles, which needs no ImGui
 * context. The last test goes through vexa::applyTheme and ImGui's current style instead, so it
 * creates a context first and destroys it at the end.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "ui/theme_style.h"

namespace
{

using vexa::UiTheme;

// Takes colour channels as 0 to 255 but alpha as a fraction that is passed on undivided: rgba(17,
// 23, 33, 0.98f) gives x = 17 / 255, about 0.067, and w = 0.98.
ImVec4 rgba(int r, int g, int b, float a = 1.0f)
{
    // The float divisor matters: integer division would turn every channel below 255 into 0.
    return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a);
}

// Compares with EXPECT_FLOAT_EQ, which forgives a few units of float rounding but not a channel
// that is off by one step of 1/255. The checks do not stop at the first mismatch, so a wrong
// colour reports all its differing channels.
void expectColor(const ImGuiStyle& style, ImGuiCol slot, const ImVec4& expected, const char* what)
{
    const ImVec4& c = style.Colors[slot];
    EXPECT_FLOAT_EQ(c.x, expected.x) << what << " slot " << slot;
    EXPECT_FLOAT_EQ(c.y, expected.y) << what << " slot " << slot;
    EXPECT_FLOAT_EQ(c.z, expected.z) << what << " slot " << slot;
    EXPECT_FLOAT_EQ(c.w, expected.w) << what << " slot " << slot;
}

// Compares bit for bit, without the rounding tolerance of expectColor. Colors is an array member,
// so sizeof covers all slots; the metrics are not compared.
bool sameColors(const ImGuiStyle& a, const ImGuiStyle& b)
{
    return std::memcmp(a.Colors, b.Colors, sizeof(a.Colors)) == 0;
}

// Starts from a newly constructed style on each call, so nothing from an earlier theme can reach
// the result.
ImGuiStyle themed(UiTheme theme)
{
    ImGuiStyle style;
    vexa::applyThemeTo(style, theme);
    return style;
}

// Checks the shared metrics after every theme, out-of-range values included.
TEST(ThemeStyle, CommonMetricsForEveryTheme)
{
    // Plain ints are cast to the enum so that values naming no theme can be passed as well.
    for (const int value : {0, 1, 2, 3, -1})
    {
        const ImGuiStyle style = themed(static_cast<UiTheme>(value));
        // Exact comparison works here because whole numbers and 0.5 have exact float
        // representations.
        EXPECT_EQ(style.WindowPadding.x, 10.0f) << value;
        EXPECT_EQ(style.WindowPadding.y, 9.0f);
        EXPECT_EQ(style.WindowRounding, 3.0f);
        EXPECT_EQ(style.WindowBorderSize, 1.0f);
        EXPECT_EQ(style.WindowTitleAlign.x, 0.0f);
        EXPECT_EQ(style.WindowTitleAlign.y, 0.5f);
        EXPECT_EQ(style.ChildRounding, 3.0f);
        EXPECT_EQ(style.ChildBorderSize, 1.0f);
        EXPECT_EQ(style.PopupRounding, 3.0f);
        EXPECT_EQ(style.PopupBorderSize, 1.0f);
        EXPECT_EQ(style.FramePadding.x, 8.0f);
        EXPECT_EQ(style.FramePadding.y, 5.0f);
        EXPECT_EQ(style.FrameRounding, 3.0f);
        EXPECT_EQ(style.FrameBorderSize, 1.0f);
        EXPECT_EQ(style.ItemSpacing.x, 8.0f);
        EXPECT_EQ(style.ItemSpacing.y, 7.0f);
        EXPECT_EQ(style.ItemInnerSpacing.x, 6.0f);
        EXPECT_EQ(style.ItemInnerSpacing.y, 5.0f);
        EXPECT_EQ(style.CellPadding.x, 7.0f);
        EXPECT_EQ(style.CellPadding.y, 5.0f);
        EXPECT_EQ(style.IndentSpacing, 14.0f);
        EXPECT_EQ(style.ScrollbarSize, 12.0f);
        EXPECT_EQ(style.ScrollbarRounding, 5.0f);
        EXPECT_EQ(style.GrabMinSize, 10.0f);
        EXPECT_EQ(style.GrabRounding, 2.0f);
        EXPECT_EQ(style.TabRounding, 3.0f);
        EXPECT_EQ(style.TabBorderSize, 0.0f);
        EXPECT_EQ(style.ColorButtonPosition, ImGuiDir_Right);
    }
}

// Checks fixed colour slots of each theme, accents and alphas included.
TEST(ThemeStyle, ThemeColors)
{
    struct Row
    {
        ImGuiCol slot;
        // Rows are filled by position, so the colours must stay in this order; two swapped columns
        // would still compile.
        ImVec4 graphite, midnight, light;
    };
    // The accents of graphite, midnight and light, in that order, shared by several rows below.
    const ImVec4 teal = rgba(72, 196, 184), sky = rgba(83, 190, 255), blue = rgba(0, 114, 178);
    // Keeps the colour and replaces only the alpha: withAlpha(teal, 0.24f) is (72, 196, 184) / 255
    // with w = 0.24.
    const auto withAlpha = [](ImVec4 c, float a) { return ImVec4(c.x, c.y, c.z, a); };
    const Row rows[] = {
        {ImGuiCol_Text, rgba(232, 235, 239), rgba(226, 232, 240), rgba(31, 35, 40)},
        {ImGuiCol_TextDisabled, rgba(137, 146, 156), rgba(128, 143, 160), rgba(105, 115, 125)},
        {ImGuiCol_WindowBg, rgba(18, 20, 23), rgba(12, 16, 23), rgba(244, 246, 248)},
        {ImGuiCol_ChildBg, rgba(22, 25, 29), rgba(15, 21, 30), rgba(255, 255, 255)},
        {ImGuiCol_PopupBg, rgba(26, 29, 34, 0.98f), rgba(17, 23, 33, 0.98f), rgba(255, 255, 255, 0.98f)},
        {ImGuiCol_Border, rgba(55, 62, 70), rgba(42, 53, 68), rgba(196, 205, 214)},
        {ImGuiCol_FrameBg, rgba(29, 34, 40), rgba(22, 30, 42), rgba(232, 237, 242)},
        {ImGuiCol_FrameBgHovered, rgba(40, 48, 57), rgba(31, 43, 60), rgba(219, 228, 238)},
        {ImGuiCol_TitleBgActive, rgba(31, 36, 42), rgba(21, 30, 42), rgba(219, 228, 236)},
        {ImGuiCol_MenuBarBg, rgba(16, 18, 21), rgba(10, 14, 20), rgba(238, 242, 246)},
        {ImGuiCol_CheckMark, teal, sky, blue},
        {ImGuiCol_SliderGrab, teal, sky, blue},
        {ImGuiCol_SliderGrabActive, rgba(115, 224, 213), rgba(139, 218, 255), rgba(0, 94, 150)},
        {ImGuiCol_Button, rgba(38, 45, 53), rgba(29, 42, 58), rgba(224, 231, 238)},
        {ImGuiCol_ButtonHovered, rgba(52, 62, 73), rgba(42, 60, 82), rgba(208, 222, 236)},
        // pressed and selected: shades of the accents that keep the themes' text legible
        {ImGuiCol_ButtonActive, rgba(30, 106, 106), rgba(34, 100, 152), rgba(96, 166, 220)},
        {ImGuiCol_HeaderActive, rgba(30, 106, 106), rgba(34, 100, 152), rgba(96, 166, 220)},
        {ImGuiCol_Header, rgba(35, 42, 50), rgba(28, 39, 54), rgba(222, 230, 238)},
        {ImGuiCol_TabSelected, rgba(39, 48, 57), rgba(29, 42, 58), rgba(255, 255, 255)},
        {ImGuiCol_PlotLines, rgba(109, 211, 151), rgba(104, 211, 145), rgba(32, 139, 88)},
        {ImGuiCol_PlotHistogram, rgba(246, 174, 78), rgba(255, 184, 91), rgba(190, 116, 31)},
        {ImGuiCol_TextSelectedBg, withAlpha(teal, 0.24f), withAlpha(sky, 0.22f), withAlpha(blue, 0.18f)},
        {ImGuiCol_NavCursor, withAlpha(teal, 0.78f), withAlpha(sky, 0.76f), withAlpha(blue, 0.62f)},
    };
    const ImGuiStyle graphite = themed(UiTheme::Graphite);
    const ImGuiStyle midnight = themed(UiTheme::Midnight);
    const ImGuiStyle light = themed(UiTheme::Light);
    for (const Row& row : rows)
    {
        expectColor(graphite, row.slot, row.graphite, "graphite");
        expectColor(midnight, row.slot, row.midnight, "midnight");
        expectColor(light, row.slot, row.light, "light");
    }
    // slots only graphite writes
    expectColor(graphite, ImGuiCol_ModalWindowDimBg, rgba(0, 0, 0, 0.55f), "graphite");
    expectColor(graphite, ImGuiCol_TableRowBgAlt, rgba(255, 255, 255, 0.04f), "graphite");
    // The next test looks at this slot and the two above from the other side: midnight and light
    // must leave them at their base style.
    expectColor(graphite, ImGuiCol_ResizeGrip, withAlpha(teal, 0.18f), "graphite");
}

// Checks that slots a theme does not write keep its base style: ImGui dark for midnight, light for light.
TEST(ThemeStyle, UnwrittenSlotsKeepBaseStyle)
{
    ImGuiStyle dark;
    // The expected values come from ImGui itself rather than from literals. Passing the
    // destination explicitly avoids the current style, which would need a context.
    ImGui::StyleColorsDark(&dark);
    ImGuiStyle lightBase;
    ImGui::StyleColorsLight(&lightBase);
    const ImGuiStyle midnight = themed(UiTheme::Midnight);
    const ImGuiStyle light = themed(UiTheme::Light);
    for (const ImGuiCol slot :
         {ImGuiCol_ModalWindowDimBg, ImGuiCol_TableRowBgAlt, ImGuiCol_ResizeGrip, ImGuiCol_Separator})
    {
        expectColor(midnight, slot, dark.Colors[slot], "midnight");
        expectColor(light, slot, lightBase.Colors[slot], "light");
    }
    // an unknown theme is ImGui's dark colours exactly
    EXPECT_TRUE(sameColors(themed(static_cast<UiTheme>(9)), dark));

    // and each theme writes the number of slots it declares, the docking preview's included
    EXPECT_EQ(vexa::themeColorSlotCount(UiTheme::Graphite), 53);
    // Midnight declares 16 slots fewer than graphite and light 24 fewer; a change to a theme's
    // declared slots needs the matching number changed here.
    EXPECT_EQ(vexa::themeColorSlotCount(UiTheme::Midnight), 37);
    EXPECT_EQ(vexa::themeColorSlotCount(UiTheme::Light), 29);
}

// Checks each theme's docking preview colour: its accent, see-through by the theme's own amount.
TEST(ThemeStyle, DockingPreviewIsTheSeeThroughAccent)
{
    // Paired by index with the themes below, so both arrays must keep the same order and length.
    const ImVec4 expected[] = {rgba(72, 196, 184, 0.28f), rgba(83, 190, 255, 0.30f), rgba(0, 114, 178, 0.25f)};
    const UiTheme themes[] = {UiTheme::Graphite, UiTheme::Midnight, UiTheme::Light};
    for (size_t i = 0; i < 3; ++i)
    {
        const ImVec4 c = vexa::dockingPreviewColor(themes[i]);
        EXPECT_FLOAT_EQ(c.x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(c.y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(c.z, expected[i].z) << i;
        EXPECT_FLOAT_EQ(c.w, expected[i].w) << i;
    }
}

// Checks that switching themes leaves nothing of the previous one, and that a theme applied twice
// gives the same style, through ImGui's current style.
TEST(ThemeStyle, SwitchingLeavesNothingBehind)
{
    // The current style lives in the context, so this must come before any applyTheme or GetStyle
    // call.
    ImGuiContext* context = ImGui::CreateContext();
    vexa::applyTheme(UiTheme::Midnight);
    // A copy, not a reference: GetStyle returns the live style, and a reference would follow the
    // later switches and end up compared with itself.
    const ImGuiStyle midnightFresh = ImGui::GetStyle();
    vexa::applyTheme(UiTheme::Light);
    const ImGuiStyle lightFresh = ImGui::GetStyle();
    // If the two themes had equal colours, the comparisons below could not reveal a leftover.
    EXPECT_FALSE(sameColors(midnightFresh, lightFresh));

    // A slot that light sets and midnight neither writes nor resets, such as
    // ImGuiCol_ModalWindowDimBg, would keep light's value and fail the comparison.
    vexa::applyTheme(UiTheme::Midnight);
    EXPECT_TRUE(sameColors(ImGui::GetStyle(), midnightFresh));
    // Applying a theme over itself would expose a colour computed from the current style, for
    // instance an alpha scaled again.
    vexa::applyTheme(UiTheme::Midnight);
    EXPECT_TRUE(sameColors(ImGui::GetStyle(), midnightFresh));
    // Graphite declares the most slots, 53, and light the fewest, 29, so this order gives
    // leftovers the most room to show.
    vexa::applyTheme(UiTheme::Graphite);
    vexa::applyTheme(UiTheme::Light);
    EXPECT_TRUE(sameColors(ImGui::GetStyle(), lightFresh));
    // Ties the two entry points together: the context's style and a local one must get identical
    // colours.
    EXPECT_TRUE(sameColors(ImGui::GetStyle(), themed(UiTheme::Light)));
    // Reached even after a failed check, since EXPECT macros do not leave the function.
    ImGui::DestroyContext(context);
}

} // namespace
