#include "viewer/first_draw_gate.h"

namespace vexa
{

void FirstDrawGate::panelMeasured(uint32_t width, uint32_t height)
{
    settled = measuredOnce && width == lastWidth && height == lastHeight && width != 0 && height != 0;
    lastWidth = width;
    lastHeight = height;
    measuredOnce = true;
}

} // namespace vexa
