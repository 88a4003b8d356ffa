#include <gtest/gtest.h>

#include "ui/label_fit.h"

namespace
{

using vexa::LabelFit;

// Checks where a label goes: beside a frame that leaves room for the window's widest label while the
// frame keeps its minimum, else above a frame as wide as the row (also in a row narrower than nothing).
TEST(LabelFit, BesideWhileTheFrameKeepsItsMinimum)
{
    struct Case
    {
        const char* what;
        float available, label, column, minFrame;
        LabelFit expected;
    };
    const Case cases[] = {
        {"the column decides the frame", 258, 60, 115, 90, {137, false}},
        {"a label wider than the column", 258, 130, 115, 90, {122, false}},
        {"exactly the minimum", 211, 60, 115, 90, {90, false}},
        {"one pixel short", 210, 60, 115, 90, {210, true}},
        {"a wide value needs more frame", 258, 60, 115, 160, {258, true}},
        {"no label", 258, 0, 0, 90, {252, false}},
        {"no room", -5, 60, 115, 90, {0, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexa::fitLabel(c.available, c.label, c.column, c.minFrame, 6), c.expected) << c.what;
}

// Checks whether frames fit one row: their widths and the gaps between them, none for no frames.
TEST(LabelFit, FramesFitOneRow)
{
    EXPECT_TRUE(vexa::framesFitOneRow(300, 82, 3, 6));
    EXPECT_TRUE(vexa::framesFitOneRow(258, 82, 3, 6)); // exactly
    EXPECT_FALSE(vexa::framesFitOneRow(257, 82, 3, 6.5f));
    EXPECT_FALSE(vexa::framesFitOneRow(258, 107, 3, 6));
    EXPECT_TRUE(vexa::framesFitOneRow(0, 107, 0, 6));
}

} // namespace
