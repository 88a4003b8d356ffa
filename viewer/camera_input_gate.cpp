#include "viewer/camera_input_gate.h"

#include <cstddef>

namespace vexa
{

CameraInputRouting CameraInputGate::route(const CameraInputFrame& frame)
{
    CameraInputRouting routing;
    bool anyOwned = false;
    bool foreignDrag = false; // a button held for a press that began elsewhere
    for (std::size_t i = 0; i < owned.size(); ++i)
    {
        const bool down = frame.buttonsDown[i];
        if (!down)
            owned[i] = false;
        else if (!wasDown[i])
        {
            owned[i] = frame.viewportHovered && !frame.blocked && !frame.imguiItemBusy; // a new press
            // the frame's delta may hold motion from before the press: a click must not drag
            routing.mouseMotion = routing.mouseMotion && !owned[i];
        }
        // a popup opening mid-drag ends the drag for good: the held button does not resume it later
        if (frame.blocked)
            owned[i] = false;
        wasDown[i] = down;
        routing.buttons[i] = owned[i];
        anyOwned = anyOwned || owned[i];
        foreignDrag = foreignDrag || (down && !owned[i]);
    }
    routing.inputActive = !frame.blocked && !foreignDrag && (frame.viewportHovered || anyOwned);
    return routing;
}

} // namespace vexa
