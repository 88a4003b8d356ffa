#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "src/core/camera.h"
#include "ui/viewport_geometry.h"

namespace
{

using vexa::DisplayFrame;
using vexa::ScreenRect;

struct Vertex
{
    float x, y, u, v, a;
};

Vertex vertexAt(const vexa::BlitQuad& quad, int i)
{
    const float* p = quad.vertices.data() + i * 5;
    return {p[0], p[1], p[2], p[3], p[4]};
}

// Checks the quad of a panel inside a 1000 x 500 framebuffer: corner order, NDC, texture coordinates
// (the image is shown as stored, u = 0 on the left, v = 0 at the top) and the scissor.
TEST(ViewportGeometry, BlitQuadCoversPanel)
{
    const DisplayFrame frame{0.0f, 0.0f, 1000.0f, 500.0f, 1.0f, 1.0f};
    const ScreenRect panel{250.0f, 125.0f, 750.0f, 375.0f};
    const auto quad = vexa::makeBlitQuad(frame, panel, panel, 1.0f);
    ASSERT_TRUE(quad.has_value());
    const Vertex expected[6] = {{-0.5f, 0.5f, 0, 0, 1}, {0.5f, 0.5f, 1, 0, 1},  {0.5f, -0.5f, 1, 1, 1},
                                {-0.5f, 0.5f, 0, 0, 1}, {0.5f, -0.5f, 1, 1, 1}, {-0.5f, -0.5f, 0, 1, 1}};
    for (int i = 0; i < 6; ++i)
    {
        const Vertex v = vertexAt(*quad, i);
        EXPECT_FLOAT_EQ(v.x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(v.y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(v.u, expected[i].u) << i;
        EXPECT_FLOAT_EQ(v.v, expected[i].v) << i;
        EXPECT_FLOAT_EQ(v.a, expected[i].a) << i;
    }
    EXPECT_EQ(quad->scissorX, 250u);
    EXPECT_EQ(quad->scissorY, 125u);
    EXPECT_EQ(quad->scissorWidth, 500u);
    EXPECT_EQ(quad->scissorHeight, 250u);
    EXPECT_EQ(vexa::kBlitQuadBytes, 120u);
}

// Checks display offset, framebuffer scale, clamping to the framebuffer and the split clip.
TEST(ViewportGeometry, BlitQuadScalesAndClamps)
{
    const DisplayFrame frame{100.0f, 50.0f, 400.0f, 300.0f, 2.0f, 2.0f}; // framebuffer 800 x 600
    const ScreenRect image{50.0f, 50.0f, 600.0f, 350.0f};                // runs past both sides
    const ScreenRect clip{300.0f, 50.0f, 600.0f, 350.0f};
    const auto quad = vexa::makeBlitQuad(frame, image, clip, 3.0f);
    ASSERT_TRUE(quad.has_value());
    EXPECT_FLOAT_EQ(vertexAt(*quad, 0).x, -1.0f); // clamped to the left edge
    EXPECT_FLOAT_EQ(vertexAt(*quad, 1).x, 1.0f);  // clamped to the right edge
    EXPECT_FLOAT_EQ(vertexAt(*quad, 0).y, 1.0f);
    EXPECT_FLOAT_EQ(vertexAt(*quad, 2).y, -1.0f);
    EXPECT_FLOAT_EQ(vertexAt(*quad, 0).a, 1.0f); // alpha clamped
    EXPECT_EQ(quad->scissorX, 400u);
    EXPECT_EQ(quad->scissorY, 0u);
    EXPECT_EQ(quad->scissorWidth, 400u);
    EXPECT_EQ(quad->scissorHeight, 600u);
}

// Checks that empty frames and rectangles draw nothing.
TEST(ViewportGeometry, BlitQuadRefusesEmptyInput)
{
    const ScreenRect r{10.0f, 10.0f, 20.0f, 20.0f};
    EXPECT_FALSE(vexa::makeBlitQuad({0, 0, 0.0f, 100.0f, 1, 1}, r, r, 1.0f));
    EXPECT_FALSE(vexa::makeBlitQuad({0, 0, 100.0f, 100.0f, 0.0f, 1}, r, r, 1.0f));
    EXPECT_FALSE(vexa::makeBlitQuad({0, 0, 100.0f, 100.0f, 1, 1}, {20, 10, 20, 20}, r, 1.0f));
    EXPECT_FALSE(vexa::makeBlitQuad({0, 0, 100.0f, 100.0f, 1, 1}, r, {10, 30, 20, 20}, 1.0f));
    EXPECT_FALSE(vexa::makeBlitQuad({0, 0, 100.0f, 100.0f, 1, 1}, {200, 200, 300, 300}, r, 1.0f)); // outside
}

// Checks the split clamp, the split under the mouse and the divider's 16-unit hover band.
TEST(ViewportGeometry, CompareDivider)
{
    EXPECT_FLOAT_EQ(vexa::clampCompareSplit(0.01f), 0.05f);
    EXPECT_FLOAT_EQ(vexa::clampCompareSplit(0.99f), 0.95f);
    EXPECT_FLOAT_EQ(vexa::clampCompareSplit(0.3f), 0.3f);
    EXPECT_FLOAT_EQ(vexa::clampCompareSplit(std::numeric_limits<float>::quiet_NaN()), 0.5f);
    const ScreenRect panel{100.0f, 50.0f, 500.0f, 350.0f};
    EXPECT_FLOAT_EQ(vexa::splitAtMouse(200.0f, panel), 0.25f);
    EXPECT_FLOAT_EQ(vexa::splitAtMouse(0.0f, panel), 0.05f);
    EXPECT_FLOAT_EQ(vexa::splitAtMouse(900.0f, panel), 0.95f);
    EXPECT_TRUE(vexa::dividerHovered(292.0f, 50.0f, 300.0f, panel));
    EXPECT_TRUE(vexa::dividerHovered(308.0f, 350.0f, 300.0f, panel));
    EXPECT_FALSE(vexa::dividerHovered(308.5f, 200.0f, 300.0f, panel));
    EXPECT_FALSE(vexa::dividerHovered(300.0f, 49.0f, 300.0f, panel));
}

// Checks the drop card's size limits and centring.
TEST(ViewportGeometry, DropCard)
{
    const ScreenRect small = vexa::dropCardRect({0, 0, 400, 300});
    EXPECT_FLOAT_EQ(small.maxX - small.minX, 300.0f);
    EXPECT_FLOAT_EQ(small.maxY - small.minY, 82.0f);
    EXPECT_FLOAT_EQ(small.minX, 50.0f);
    EXPECT_FLOAT_EQ(small.minY, 109.0f);
    const ScreenRect mid = vexa::dropCardRect({0, 0, 1000, 300});
    EXPECT_FLOAT_EQ(mid.maxX - mid.minX, 340.0f);
    const ScreenRect wide = vexa::dropCardRect({0, 0, 3000, 300});
    EXPECT_FLOAT_EQ(wide.maxX - wide.minX, 440.0f);
}

// Checks that the drop card, its highlighted outline and both of its lines stay inside panels down to
// the narrow ones (a 300-unit viewport beside wide side panels), with room to the sides; the title
// is "Drop or click to open" in the UI font (about 150 units), the subtitle about 200.
TEST(ViewportGeometry, DropCardFitsNarrowPanels)
{
    struct Case
    {
        float panelWidth;
        float cardWidth;
    };
    const Case cases[] = {{3000, 440}, {1000, 340}, {400, 300}, {324, 300}, {300, 276}, {200, 176}, {120, 96}};
    for (const Case& c : cases)
    {
        const ScreenRect panel{100.0f, 50.0f, 100.0f + c.panelWidth, 450.0f};
        for (const float titleWidth : {150.0f, 260.0f})
        {
            const vexa::DropCardLayout layout = vexa::dropCardLayout(panel, titleWidth, 200.0f, 17.0f);
            const ScreenRect& card = layout.card;
            EXPECT_FLOAT_EQ(card.maxX - card.minX, c.cardWidth) << c.panelWidth;
            const float outline = vexa::kDropCardOutline * 0.5f;
            EXPECT_GE(card.minX - outline, panel.minX) << c.panelWidth;
            EXPECT_LE(card.maxX + outline, panel.maxX) << c.panelWidth;
            // the lines start inside the card and are cut at its inside
            EXPECT_GE(layout.titleX, card.minX) << c.panelWidth;
            EXPECT_GE(layout.subtitleX, card.minX) << c.panelWidth;
            EXPECT_GE(layout.textClip.minX, card.minX);
            EXPECT_LE(layout.textClip.maxX, card.maxX);
            if (titleWidth <= layout.textClip.maxX - layout.textClip.minX)
            {
                EXPECT_FLOAT_EQ(layout.titleX + titleWidth * 0.5f, (card.minX + card.maxX) * 0.5f) << "centred";
            }
        }
    }
}

// Checks the gizmo for a camera looking down -z: x to the right, y up, z towards the viewer and drawn
// last; the size limit; and the shades of an axis pointing at and away from the viewer.
TEST(ViewportGeometry, AxesGizmoFollowsView)
{
    const ScreenRect panel{0.0f, 0.0f, 400.0f, 300.0f};
    vexa::Camera camera;
    camera.setPosition(glm::vec3(0.0f, 0.0f, 5.0f));
    camera.lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const auto axes = vexa::makeAxesGizmo(camera.viewMatrix(), panel);
    ASSERT_TRUE(axes.has_value());
    const float cx = 348.0f;
    const float cy = 52.0f;
    // sorted by view z, largest first: Z points at the viewer (d.z = 1) and comes first, shade 0.56
    EXPECT_EQ((*axes)[0].label, 'Z');
    EXPECT_EQ((*axes)[0].lineAlpha, 100);
    for (const vexa::GizmoAxis& axis : *axes)
    {
        if (axis.label == 'X')
        {
            EXPECT_NEAR(axis.endX, cx + 26.0f, 1e-4);
            EXPECT_NEAR(axis.endY, cy, 1e-4);
            EXPECT_EQ(axis.lineAlpha, 245);
        }
        if (axis.label == 'Y')
        {
            EXPECT_NEAR(axis.endX, cx, 1e-4);
            EXPECT_NEAR(axis.endY, cy - 26.0f, 1e-4);
        }
    }

    vexa::Camera behind;
    behind.setPosition(glm::vec3(0.0f, 0.0f, -5.0f));
    behind.lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const auto flipped = vexa::makeAxesGizmo(behind.viewMatrix(), panel);
    ASSERT_TRUE(flipped.has_value());
    EXPECT_EQ((*flipped)[2].label, 'Z'); // pointing away (d.z = -1): drawn last with shade 1
    EXPECT_EQ((*flipped)[2].lineAlpha, 245);

    EXPECT_FALSE(vexa::makeAxesGizmo(camera.viewMatrix(), {0, 0, 95.0f, 300.0f}));
    EXPECT_FALSE(vexa::makeAxesGizmo(camera.viewMatrix(), {0, 0, 300.0f, 95.0f}));
}

// Whether a rectangle and the disc of the axes gizmo's backdrop share any point.
bool touchesGizmo(const ScreenRect& r, const ScreenRect& panel)
{
    const float cx = panel.maxX - vexa::kGizmoInset;
    const float cy = panel.minY + vexa::kGizmoInset;
    const float nearestX = std::clamp(cx, r.minX, r.maxX);
    const float nearestY = std::clamp(cy, r.minY, r.maxY);
    return std::hypot(nearestX - cx, nearestY - cy) <= vexa::kGizmoRadius;
}

// Checks the compare view's side labels: A at the top left and B at the top right as placed without
// the gizmo (where its backdrop would lie on the gizmo's circle), and B moved left of the circle, on
// A's row, while the gizmo is shown, for a narrow and a wide label text.
TEST(ViewportGeometry, CompareLabelsKeepClearOfTheGizmo)
{
    const ScreenRect panel{100.0f, 40.0f, 900.0f, 640.0f};
    for (const float textWidth : {8.0f, 30.0f})
    {
        const vexa::CompareLabel a = vexa::compareSideLabel(panel, false, true, textWidth, 16.0f);
        EXPECT_FLOAT_EQ(a.textX, 114.0f);
        EXPECT_FLOAT_EQ(a.textY, 54.0f);
        EXPECT_FLOAT_EQ(a.backdrop.minX, 106.0f);
        EXPECT_FLOAT_EQ(a.backdrop.maxY, 75.0f);

        const vexa::CompareLabel plain = vexa::compareSideLabel(panel, true, false, textWidth, 16.0f);
        EXPECT_FLOAT_EQ(plain.textX, 866.0f);
        EXPECT_FLOAT_EQ(plain.textY, 54.0f);
        EXPECT_TRUE(touchesGizmo(plain.backdrop, panel)) << "the placement without the gizmo lies on it";

        const vexa::CompareLabel b = vexa::compareSideLabel(panel, true, true, textWidth, 16.0f);
        EXPECT_FALSE(touchesGizmo(b.backdrop, panel)) << textWidth;
        EXPECT_FLOAT_EQ(b.textY, a.textY) << "B leaves A's row";
        EXPECT_FLOAT_EQ(b.backdrop.maxX, panel.maxX - vexa::kGizmoInset - vexa::kGizmoRadius - 6.0f);
        EXPECT_FLOAT_EQ(b.backdrop.maxX - b.backdrop.minX, textWidth + 16.0f);
    }
    EXPECT_TRUE(vexa::axesGizmoFits({0, 0, 96.0f, 96.0f}));
    EXPECT_FALSE(vexa::axesGizmoFits({0, 0, 95.0f, 300.0f}));
}

// Checks that transformPoint applies the full affine matrix and does not divide by w.
TEST(ViewportGeometry, TransformPointSkipsDivision)
{
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    m = glm::scale(m, glm::vec3(2.0f));
    m[3][3] = 4.0f; // a w that a division would apply
    const glm::vec3 p = vexa::transformPoint(m, glm::vec3(1.0f, -1.0f, 0.5f));
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_FLOAT_EQ(p.z, 4.0f);
}

} // namespace
