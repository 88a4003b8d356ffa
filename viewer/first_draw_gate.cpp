/*
 * Three equal sizes in a row with an area settle the gate; a changed size restarts the count at 1.
 */
#include "viewer/first_draw_gate.h"

namespace vexa
{

void FirstDrawGate::panelMeasured(uint32_t width, uint32_t height)
{
    const bool same = width == lastWidth && height == lastHeight;
    sameInARow = same ? sameInARow + 1 : 1;
    lastWidth = width;
    lastHeight = height;
    settled = sameInARow >= kSettledMeasurements && width != 0 && height != 0;
}

} // namespace vexa
