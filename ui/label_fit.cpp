/*
 * Stateless pixel arithmetic that places a label beside its frame or above it.
 */
#include "ui/label_fit.h"

#include <algorithm>

namespace vexa
{

LabelFit fitLabel(float available, float labelWidth, float columnWidth, float minFrame, float spacing)
{
    const float row = std::max(available, 0.0f);
    // Row 300, spacing 4, column 100: 196 remains for the frame.
    const float beside = row - spacing - std::max(columnWidth, labelWidth);
    if (beside >= minFrame)
        return {beside, false};
    return {row, true};
}

bool framesFitOneRow(float available, float widest, size_t count, float spacing)
{
    if (count == 0)
        return true;
    // An unsigned zero count would wrap here, hence the early return.
    const float gaps = spacing * static_cast<float>(count - 1);
    return widest * static_cast<float>(count) + gaps <= available;
}

} // namespace vexa
