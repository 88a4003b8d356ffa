/*
 * Draws sliders through Dear ImGui without a window and judges them by the triangles they leave in
 * the draw list, not by a rendered image. Each case runs one frame through the fixture, which also
 * records the slider's rectangle, then flattens the draw list into triangles that keep their draw
 * order and clip rectangle. One test compares the grab's bounds with a computed rectangle; the
 * other samples points across the slider and finds which fill and glyph end up on top. Triangles,
 * colours and rectangle have to be read before the next frame starts, because that frame replaces
 * them.
 */
#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "tests/support/headless_imgui.h"
#include "ui/color_contrast.h"
#include "ui/readable_slider.h"
#include "ui/slider_grab.h"
#include "ui/theme_style.h"

namespace
{

using vexa::test::HeadlessImgui;

// Unpacks ImGui's 8-bit channels into floats from 0 to 1, the form contrastRatio() is given.
vexa::Rgba rgbaOf(ImU32 packed)
{
    const ImVec4 c = ImGui::ColorConvertU32ToFloat4(packed);
    return {c.x, c.y, c.z, c.w};
}

struct Tri
{
    ImVec2 p[3];
    ImU32 col[3];
    bool glyph = false; // samples the atlas away from its white pixel
    // ImGui's layout: x and y are the left and top edges, z and w the right and bottom ones.
    ImVec4 clip;
};

// The triangles of `list` in draw order, each with its command's clip rectangle.
std::vector<Tri> trianglesOf(const ImDrawList& list)
{
    // ImGui gives the vertices of a plain fill exactly this texture coordinate, so an exact float
    // comparison can tell fills from glyphs.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    std::vector<Tri> tris;
    for (const ImDrawCmd& cmd : list.CmdBuffer)
    {
        // A callback command stands for a function call and has no triangles to collect.
        if (cmd.UserCallback != nullptr)
            continue;
        for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3)
        {
            Tri t;
            t.clip = cmd.ClipRect;
            for (int k = 0; k < 3; ++k)
            {
                // Indices count from the command's own vertex offset, not from the start of the
                // buffer; without VtxOffset a later command could pick up another one's vertices.
                const ImDrawVert& v = list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + i + k]];
                t.p[k] = v.pos;
                t.col[k] = v.col;
                t.glyph = t.glyph || v.uv.x != white.x || v.uv.y != white.y;
            }
            tris.push_back(t);
        }
    }
    return tris;
}

// Tests the clip rectangle first, then on which side of each edge the point lies. Mixed signs mean
// outside, so either winding works and a point on an edge counts as covered. For the triangle
// (0,0), (4,0), (0,4), the point (1,1) gives 4, 8, 4 and is inside; (3,3) gives 12, -8, 12 and is
// outside.
bool covers(const Tri& t, float x, float y)
{
    if (x < t.clip.x || x >= t.clip.z || y < t.clip.y || y >= t.clip.w)
        return false;
    const auto side = [&](const ImVec2& a, const ImVec2& b)
    { return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x); };
    const float d0 = side(t.p[0], t.p[1]), d1 = side(t.p[1], t.p[2]), d2 = side(t.p[2], t.p[0]);
    const bool negative = d0 < 0 || d1 < 0 || d2 < 0;
    const bool positive = d0 > 0 || d1 > 0 || d2 > 0;
    return !(negative && positive);
}

// All three corners must have full alpha, which leaves out the anti-aliasing fringe, whose outer
// vertices are transparent, and translucent fills.
bool opaqueFill(const Tri& t)
{
    return !t.glyph && (t.col[0] >> IM_COL32_A_SHIFT) == 255 && (t.col[1] >> IM_COL32_A_SHIFT) == 255 &&
           (t.col[2] >> IM_COL32_A_SHIFT) == 255;
}

class ReadableSlider : public HeadlessImgui
{
protected:
    // One frame with `draw` inside a window at (20, 20); the window's draw list afterwards.
    template <typename Draw> const ImDrawList& frame(Draw draw)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(20.0f, 20.0f));
        ImGui::SetNextWindowSize(ImVec2(400.0f, 200.0f));
        ImGui::Begin("Sliders", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        // Read before End(), while the slider is still the last item; `draw` therefore has to
        // submit the slider last.
        frameMin = ImGui::GetItemRectMin();
        frameMax = ImGui::GetItemRectMax();
        ImGui::End();
        ImGui::Render();
        return *window("Sliders")->DrawList;
    }
    ImVec2 frameMin, frameMax;
};

// The bounds of the opaque fills in `colour` inside the frame: the grab ImGui drew.
vexa::ScreenRect grabDrawn(const std::vector<Tri>& tris, ImU32 colour, ImVec2 min, ImVec2 max)
{
    // Starts inside out so that the first matching vertex sets all four edges. With no match it
    // stays that way, and the comparisons in the caller fail.
    vexa::ScreenRect r{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const Tri& t : tris)
        if (opaqueFill(t) && t.col[0] == colour)
            for (const ImVec2& p : t.p)
                if (p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y)
                {
                    r.minX = std::min(r.minX, p.x);
                    r.minY = std::min(r.minY, p.y);
                    r.maxX = std::max(r.maxX, p.x);
                    r.maxY = std::max(r.maxY, p.y);
                }
    return r;
}

// Checks the grab rectangle against the one ImGui's own slider draws, for float, integer and
// logarithmic sliders at several values.
TEST_F(ReadableSlider, GrabRectMatchesImGui)
{
    vexa::applyTheme(vexa::UiTheme::Graphite);
    ImGui::GetStyle().GrabRounding = 0.0f; // square corners: the fill's vertices are the rectangle's
    struct Case
    {
        float value, minValue, maxValue;
        bool integer, logarithmic;
    };
    // Covers the middle and both ends of a range, a wide and a narrow integer step, and a
    // logarithmic range: 2 in 0.05 to 500 lies at log(40) / log(10000), about 0.40, where a linear
    // scale would give about 0.004.
    const Case cases[] = {{75, 15, 120, false, false}, {15, 15, 120, false, false}, {120, 15, 120, false, false},
                          {3, 1, 8, true, false},      {200, 0, 256, true, false},  {2.0f, 0.05f, 500, false, true}};
    for (const Case& c : cases)
    {
        float value = c.value;
        int integer = static_cast<int>(c.value);
        const ImDrawList& list = frame(
            [&]
            {
                // The label "##s" shows no text, so the item rectangle is the slider's frame
                // alone.
                ImGui::SetNextItemWidth(240.0f);
                if (c.integer)
                    ImGui::SliderInt("##s", &integer, static_cast<int>(c.minValue), static_cast<int>(c.maxValue));
                else
                    ImGui::SliderFloat("##s", &value, c.minValue, c.maxValue, "%.2f",
                                       c.logarithmic ? ImGuiSliderFlags_Logarithmic : 0);
            });
        // Nothing drags the slider, so ImGui fills the grab with SliderGrab and not with
        // SliderGrabActive.
        const vexa::ScreenRect drawn =
            grabDrawn(trianglesOf(list), ImGui::GetColorU32(ImGuiCol_SliderGrab), frameMin, frameMax);
        const std::optional<float> fraction = vexa::sliderFraction(c.value, c.minValue, c.maxValue, c.logarithmic);
        ASSERT_TRUE(fraction.has_value());
        // The last argument is the number of integer steps, or 0 for a float slider. The range 1
        // to 8 has 8 steps, each an eighth of the track; 0 to 256 has 257, each under a pixel wide
        // at 240 px.
        const vexa::ScreenRect expected =
            vexa::sliderGrabRect({frameMin.x, frameMin.y, frameMax.x, frameMax.y}, *fraction,
                                 ImGui::GetStyle().GrabMinSize, c.integer ? c.maxValue - c.minValue + 1 : 0);
        EXPECT_NEAR(drawn.minX, expected.minX, 0.01f) << c.value;
        EXPECT_NEAR(drawn.maxX, expected.maxX, 0.01f) << c.value;
        EXPECT_NEAR(drawn.minY, expected.minY, 0.01f) << c.value;
        EXPECT_NEAR(drawn.maxY, expected.maxY, 0.01f) << c.value;
    }
}

// Checks, in every theme, that wherever a glyph of the value text lies on the grab (the last opaque
// fill under it), it is drawn in a colour that keeps 4.5:1 on that fill: the FOV slider's "75 deg"
// with the grab under its last letter, and an integer slider whose wide grab lies under its digits.
TEST_F(ReadableSlider, DigitsOnTheGrabStayLegible)
{
    struct Case
    {
        float value, minValue, maxValue;
        const char* format;
        bool integer;
    };
    // Value 2 of 0 to 4 is the middle of five steps, so its grab shares the slider's centre with
    // the text.
    const Case cases[] = {{75, 15, 120, "%.0f deg", false}, {60, 15, 120, "%.0f deg", false}, {2, 0, 4, "%d", true}};
    for (const vexa::UiTheme theme : {vexa::UiTheme::Graphite, vexa::UiTheme::Midnight, vexa::UiTheme::Light})
        for (const Case& c : cases)
        {
            vexa::applyTheme(theme);
            float value = c.value;
            int integer = static_cast<int>(c.value);
            const ImDrawList& list = frame(
                [&]
                {
                    ImGui::SetNextItemWidth(c.integer ? 60.0f : 120.0f);
                    if (c.integer)
                        vexa::readableSliderInt("##s", &integer, static_cast<int>(c.minValue),
                                                static_cast<int>(c.maxValue), c.format);
                    else
                        vexa::readableSliderFloat("##s", &value, c.minValue, c.maxValue, c.format);
                });
            const std::vector<Tri> tris = trianglesOf(list);
            const ImU32 grab = ImGui::GetColorU32(ImGuiCol_SliderGrab);
            size_t samplesOnGrab = 0;
            // Samples lie 0.5 px apart, starting 0.25 px in, which gives four per pixel and keeps
            // them off whole-pixel edges, where neighbouring triangles would both count as
            // covering.
            for (float y = frameMin.y + 0.25f; y < frameMax.y; y += 0.5f)
                for (float x = frameMin.x + 0.25f; x < frameMax.x; x += 0.5f)
                {
                    const Tri* fill = nullptr;
                    const Tri* glyph = nullptr;
                    for (const Tri& t : tris)
                    {
                        if (!covers(t, x, y))
                            continue;
                        if (opaqueFill(t))
                        {
                            fill = &t;
                            // A later opaque fill hides the text below it, so only glyphs drawn
                            // after that fill count. Text drawn again on top of the grab replaces
                            // the earlier glyph in the same way.
                            glyph = nullptr;
                        }
                        else if (t.glyph)
                            glyph = &t;
                    }
                    if (fill == nullptr || glyph == nullptr || fill->col[0] != grab)
                        continue;
                    ++samplesOnGrab;
                    // Stops at the first illegible sample instead of reporting each one. Samples
                    // cover the glyph's whole quad, its blank parts included.
                    ASSERT_GE(vexa::contrastRatio(rgbaOf(glyph->col[0]), rgbaOf(fill->col[0])), vexa::kMinTextContrast)
                        << vexa::themeDisplayName(theme) << " " << c.format << " at (" << x << ", " << y << ")";
                }
            // Without this count the test would pass even if the text never touched the grab.
            EXPECT_GT(samplesOnGrab, 0u) << "the grab lies under the text: " << c.format << " " << c.value;
        }
}

} // namespace
